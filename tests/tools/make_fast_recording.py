"""A recording in tapecast's fast format, made from the format itself for the
tapescan tests: blocks at ROM speed (the loader's place), then the fast
part, 8-bit unsigned mono.

  make_fast_recording.py OUT.wav RATE LOADER.bin[,...] FILE@ADDR... [OPTION...]

Each of the comma-separated LOADER files is one ROM-speed block, with 1 s of
leader (a LOAD pair is two); none (an empty word) leaves the fast part
alone. ADDR is hex. Options:
  --damage data:K     one data byte of segment K flipped after its check
  --damage header:K   segment K's header address changed after its check
  --damage drop:K     one half-cycle of segment K's data left out
  --damage end        the end record's go address changed after its check
  --stop data:K       the recording ends inside segment K's data record
  --leader CYCLES     each ROM-speed block's leader (770 cycles, 1 s)

The fast part: each bit one full cycle, a positive half-sine then a negative
one of the same length, 45 us halves for a 0, 80 us for a 1, evaluated at
each sample's exact time, the half boundaries kept in whole nanoseconds.
Bytes go most significant bit first; a record is a gap of 1 bits (3750 for
the lead-in, 100 after), a 0 bit, its bytes, then s1 and s2 (from $5A and
$A5, s1 += byte, s2 += s1); a tail of 100 1 bits ends the part."""
import math
import sys
import wave

ZERO_HALF_NS = 45000
ONE_HALF_NS = 80000


def rom_block(rate, data, leader):
    """Leader, sync, bit cells, the XOR checksum from $FF, the end cycle; each
    cycle rate / frequency samples, high first, the low half the longer."""
    samples = []

    def cycle(frequency):
        length = rate // frequency
        high = length // 2
        samples.extend([228] * high + [28] * (length - high))

    for _ in range(leader):
        cycle(769)
    cycle(2200)
    checksum = 0xFF
    for byte in list(data) + [None]:
        value = checksum if byte is None else byte
        if byte is not None:
            checksum ^= byte
        for bit in range(7, -1, -1):
            cycle(1000 if value >> bit & 1 else 2000)
    cycle(200)
    return samples


def check(data):
    s1, s2 = 0x5A, 0xA5
    for byte in data:
        s1 = (s1 + byte) & 0xFF
        s2 = (s2 + s1) & 0xFF
    return [s1, s2]


def bits_of(data):
    return [byte >> bit & 1 for byte in data for bit in range(7, -1, -1)]


def fast_halves(segments, damage, stop):
    """Half-cycle lengths in ns; a segment is (bytes, address)."""
    halves = []

    def record(gap, data, damaged=None, drop=False, cut=False):
        body = list(data) + check(data)
        if damaged:
            damaged(body)
        bits = [1] * gap + [0] + bits_of(body)
        start = len(halves)
        for bit in bits:
            half = ONE_HALF_NS if bit else ZERO_HALF_NS
            halves.extend([half, half])
        if drop:
            del halves[start + 2 * (gap + 1) + 11]
        if cut:
            del halves[start + 2 * (gap + 1) + len(bits) :]

    count = len(segments)
    for k, (data, address) in enumerate(segments, 1):
        length = len(data)
        header = [k, count, address & 0xFF, address >> 8, length & 0xFF, length >> 8]

        def new_address(body):
            body[3] ^= 0x10

        def flip(body):
            body[len(body) // 2] ^= 0x04

        record(3750 if k == 1 else 100, header, new_address if damage == ("header", k) else None)
        record(100, data, flip if damage == ("data", k) else None, damage == ("drop", k))
        if stop == ("data", k):
            halves[len(halves) - 40 :] = []
            return halves

    def new_go(body):
        body[2] ^= 0x01

    record(100, [0, count, 0, 0, 0, 0], new_go if damage == ("end", 0) else None)
    halves.extend([ONE_HALF_NS] * 200)
    return halves


def fast_samples(rate, halves):
    samples = []
    start = 0  # ns
    n = 0
    sign = 1
    for half in halves:
        end = start + half
        while n * 1e9 < end * rate:
            t = n / rate
            samples.append(round(128 + sign * 100 * math.sin(math.pi * (t - start * 1e-9) / (half * 1e-9))))
            n += 1
        start = end
        sign = -sign
    return samples


def parse_option(text):
    kind, _, number = text.partition(":")
    return (kind, int(number) if number else 0)


def main(argv):
    out_path, rate, loader_path = argv[1], int(argv[2]), argv[3]
    segments, damage, stop, leader = [], None, None, 770
    rest = argv[4:]
    while rest:
        word = rest.pop(0)
        if word == "--damage":
            damage = parse_option(rest.pop(0))
        elif word == "--stop":
            stop = parse_option(rest.pop(0))
        elif word == "--leader":
            leader = int(rest.pop(0))
        else:
            path, _, address = word.partition("@")
            segments.append((open(path, "rb").read(), int(address, 16)))
    samples = []
    for path in filter(None, loader_path.split(",")):
        samples += rom_block(rate, open(path, "rb").read(), leader)
    samples += fast_samples(rate, fast_halves(segments, damage, stop))
    with wave.open(out_path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(1)
        out.setframerate(rate)
        out.writeframes(bytes(samples))


main(sys.argv)
