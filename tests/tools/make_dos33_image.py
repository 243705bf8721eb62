"""A freshly formatted DOS 3.3 disk as a 143,360-byte image in DOS order,
made here for the tests: the VTOC at track 17, sector 0, with the volume at
byte 6; the catalog's chain on track 17, sectors 15 down to 1; tracks 0-2
seeded random bytes, standing in for DOS itself; a short HELLO on track 18;
every other byte zero.

  make_dos33_image.py [VOLUME] > FILE   (VOLUME 254 by default)"""
import random
import sys

TRACKS, SECTORS, SECTOR_BYTES = 35, 16, 256
CATALOG_TRACK = 17
HELLO_TRACK = 18

volume = int(sys.argv[1]) if len(sys.argv) > 1 else 254
image = bytearray(TRACKS * SECTORS * SECTOR_BYTES)


def sector(track, number):
    """The offset of a logical sector in the DOS-order image."""
    return (track * SECTORS + number) * SECTOR_BYTES


# DOS on tracks 0-2: any bytes do, so long as few sectors are one value.
generator = random.Random(33)
for offset in range(sector(0, 0), sector(3, 0)):
    image[offset] = generator.getrandbits(8)

vtoc = sector(CATALOG_TRACK, 0)
image[vtoc + 1] = CATALOG_TRACK  # the first catalog sector
image[vtoc + 2] = SECTORS - 1
image[vtoc + 3] = 3  # DOS 3.3
image[vtoc + 6] = volume
image[vtoc + 0x27] = 122  # track/sector pairs a list holds
image[vtoc + 0x34] = TRACKS
image[vtoc + 0x35] = SECTORS
image[vtoc + 0x36] = 0x00  # bytes a sector, low byte first
image[vtoc + 0x37] = 0x01
# The free sectors, four bytes a track: tracks 3-34 free but for the
# catalog's and HELLO's.
for track in range(3, TRACKS):
    if track not in (CATALOG_TRACK, HELLO_TRACK):
        image[vtoc + 0x38 + 4 * track : vtoc + 0x3A + 4 * track] = b"\xff\xff"
image[vtoc + 0x38 + 4 * HELLO_TRACK : vtoc + 0x3A + 4 * HELLO_TRACK] = b"\x3f\xff"

# Each catalog sector links to the one below it; sector 1 ends the chain.
for number in range(SECTORS - 1, 1, -1):
    image[sector(CATALOG_TRACK, number) + 1] = CATALOG_TRACK
    image[sector(CATALOG_TRACK, number) + 2] = number - 1

# HELLO, an Applesoft program of one line: its entry in the first catalog
# sector, its track/sector list in sector 15 and its program in sector 14.
entry = sector(CATALOG_TRACK, SECTORS - 1) + 0x0B
image[entry] = HELLO_TRACK
image[entry + 1] = 15
image[entry + 2] = 0x02  # Applesoft
image[entry + 3 : entry + 33] = b"HELLO".ljust(30)
for at in range(entry + 3, entry + 33):
    image[at] |= 0x80
image[entry + 33] = 2  # sectors, low byte first
list_sector = sector(HELLO_TRACK, 15)
image[list_sector + 0x0C] = HELLO_TRACK
image[list_sector + 0x0D] = 14
program = bytes([0x0C, 0x00, 0x0B, 0x08, 0x0A, 0x00, 0xBA, 0x22, 0x48, 0x49, 0x22, 0x00, 0x00, 0x00])
image[sector(HELLO_TRACK, 14) : sector(HELLO_TRACK, 14) + len(program)] = program

sys.stdout.buffer.write(image)
