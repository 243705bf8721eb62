"""A freshly formatted DOS 3.3 disk as a 143,360-byte image in DOS order, made
here from the catalog's layout, for the tests of the disk recording:

  make_dos33_image.py OUT.dsk [--volume N] [--seed N]

Tracks 0-2 hold seeded random bytes in place of DOS itself. Track 17 sector 0
is the VTOC: the catalog at track 17 sector 15, release 3, the volume (254 by
default) at byte 6, 122 track/sector pairs a list at $27, the last track
allocated and its direction at $30-$31, 35 tracks at $34, 16 sectors at $35,
256 bytes a sector at $36-$37 (00 01), and from $38 each track's free
sectors. The catalog is the chain of track 17's sectors 15 down to 1, its
first entry a HELLO program (10 PRINT "HELLO") whose track/sector list is at
track 18 sector 15 and its one data sector at 18/14. Everything else is
zero, as INIT leaves it."""
import random
import sys

TRACKS = 35
SECTORS = 16
SECTOR_BYTES = 256
CATALOG_TRACK = 17
HELLO_TRACK = 18
HELLO_LIST_SECTOR = 15
HELLO_DATA_SECTOR = 14


def sector(image, track, number):
    start = (track * SECTORS + number) * SECTOR_BYTES
    return memoryview(image)[start:start + SECTOR_BYTES]


def hello_program():
    """10 PRINT "HELLO" as Applesoft stores it at $0801, with its length."""
    line = bytes([0xBA]) + b'"HELLO"' + bytes([0])
    link = 0x0801 + 4 + len(line)
    program = bytes([link & 0xFF, link >> 8, 10, 0]) + line + bytes([0, 0])
    return bytes([len(program) & 0xFF, len(program) >> 8]) + program


def make_image(volume, seed):
    image = bytearray(TRACKS * SECTORS * SECTOR_BYTES)
    dos = random.Random(seed)
    for offset in range(3 * SECTORS * SECTOR_BYTES):
        image[offset] = dos.randrange(256)

    vtoc = sector(image, CATALOG_TRACK, 0)
    vtoc[1] = CATALOG_TRACK
    vtoc[2] = SECTORS - 1
    vtoc[3] = 3
    vtoc[6] = volume
    vtoc[0x27] = 122
    vtoc[0x30] = HELLO_TRACK
    vtoc[0x31] = 1
    vtoc[0x34] = TRACKS
    vtoc[0x35] = SECTORS
    vtoc[0x36] = 0x00
    vtoc[0x37] = 0x01
    for track in range(TRACKS):
        free = 0xFFFF
        if track < 3 or track == CATALOG_TRACK:
            free = 0
        elif track == HELLO_TRACK:
            free &= ~(1 << HELLO_LIST_SECTOR | 1 << HELLO_DATA_SECTOR)
        vtoc[0x38 + 4 * track] = free >> 8
        vtoc[0x39 + 4 * track] = free & 0xFF

    for number in range(SECTORS - 1, 0, -1):
        entry = sector(image, CATALOG_TRACK, number)
        if number > 1:
            entry[1] = CATALOG_TRACK
            entry[2] = number - 1

    first = sector(image, CATALOG_TRACK, SECTORS - 1)
    first[0x0B] = HELLO_TRACK
    first[0x0C] = HELLO_LIST_SECTOR
    first[0x0D] = 0x02  # Applesoft
    name = b"HELLO".ljust(30)
    first[0x0E:0x0E + 30] = bytes(c | 0x80 for c in name)
    first[0x2C] = 2  # sectors, the list's included

    sector(image, HELLO_TRACK, HELLO_LIST_SECTOR)[0x0C:0x0E] = bytes(
        [HELLO_TRACK, HELLO_DATA_SECTOR])
    program = hello_program()
    sector(image, HELLO_TRACK, HELLO_DATA_SECTOR)[:len(program)] = program
    return image


def main(arguments):
    if not arguments:
        sys.exit(__doc__)
    out = arguments[0]
    options = {"--volume": 254, "--seed": 1}
    rest = arguments[1:]
    while rest:
        if rest[0] not in options or len(rest) < 2:
            sys.exit(__doc__)
        options[rest[0]] = int(rest[1])
        rest = rest[2:]
    if not 1 <= options["--volume"] <= 254:
        sys.exit("the volume is 1 to 254")
    with open(out, "wb") as file:
        file.write(make_image(options["--volume"], options["--seed"]))


if __name__ == "__main__":
    main(sys.argv[1:])
