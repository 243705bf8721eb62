"""Captures that sox cannot make, for the tapescan tests: a block shaped like
the one the Apple II ROM's WRITE routine records, a tape with flutter, and
the header forms of other writers.

  make_capture.py rom OUT.wav DATA.bin       16-bit stereo at 44100
  make_capture.py flutter IN.wav OUT.wav     10 Hz, +-0.5 % speed
  make_capture.py extensible IN.wav OUT.wav  WAVE_FORMAT_EXTENSIBLE header
  make_capture.py streamed IN.wav OUT.wav    sizes left at 0xFFFFFFFF
IN.wav is 16-bit PCM."""
import math
import struct
import sys
import wave

RATE = 44100
CLOCK = 1022700  # the Apple II's clock, cycles a second


def write_wav(path, channels, frames):
    """frames: one list of 16-bit values per channel."""
    with wave.open(path, "wb") as out:
        out.setnchannels(channels)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(b"".join(struct.pack("<" + "h" * channels, *values) for values in zip(*frames)))


def read_wav(path):
    with wave.open(path, "rb") as wav:
        channels = wav.getnchannels()
        count = wav.getnframes()
        values = struct.unpack("<" + "h" * (channels * count), wav.readframes(count))
    return [list(values[c::channels]) for c in range(channels)]


def square(half_cycles, level):
    """A square wave of half-cycles given in seconds, high first, each sample
    the mean of the wave over its span, so that edges fall between samples."""
    total = sum(half_cycles)
    samples = [0.0] * (int(total * RATE) + 2)
    start = 0.0
    sign = 1
    for length in half_cycles:
        end = start + length
        first, last = start * RATE, end * RATE
        i, j = int(first), int(last)
        if i == j:
            samples[i] += sign * (last - first)
        else:
            samples[i] += sign * (i + 1 - first)
            for k in range(i + 1, j):
                samples[k] = sign
            samples[j] += sign * (last - j)
        start = end
        sign = -sign
    return [round(level * s) for s in samples]


def rom(out_path, data_path):
    data = open(data_path, "rb").read()
    checksum = 0xFF
    for byte in data:
        checksum ^= byte
    cycles = lambda n: n / CLOCK
    halves = [cycles(652)] * (2 * round(10.5 / (2 * cycles(652))))
    halves += [cycles(195), cycles(250)]
    for byte in data + bytes([checksum]):
        for bit in range(7, -1, -1):
            halves += [cycles(500)] * 2 if byte >> bit & 1 else [cycles(250)] * 2
    # Silence before the leader. After the last cell the output goes high
    # once more and stays there, which the cassette input's coupling turns
    # into a slow decay to silence.
    level = 22000
    silence = [0] * (RATE // 10)
    decay = [round(level * math.exp(-i / (0.005 * RATE))) for i in range(RATE // 4)]
    signal = silence + square(halves, level) + decay
    write_wav(out_path, 2, [signal, signal])


def flutter(in_path, out_path):
    channels = read_wav(in_path)
    count = len(channels[0])
    out = [[] for _ in channels]
    position = 0.0
    n = 0
    while position < count - 1:
        i = int(position)
        fraction = position - i
        for c, values in enumerate(channels):
            out[c].append(round(values[i] + (values[i + 1] - values[i]) * fraction))
        n += 1
        position += 1 + 0.005 * math.sin(2 * math.pi * 10 * n / RATE)
    write_wav(out_path, len(channels), out)


def rewrite_header(in_path, out_path, extensible, streamed):
    with wave.open(in_path, "rb") as wav:
        channels, rate = wav.getnchannels(), wav.getframerate()
        data = wav.readframes(wav.getnframes())
    align = 2 * channels
    fmt = struct.pack("<HHIIHH", 0xFFFE if extensible else 1, channels, rate, rate * align, align, 16)
    if extensible:
        guid = struct.pack("<I", 1) + bytes.fromhex("000010008000 00aa00389b71".replace(" ", ""))
        fmt += struct.pack("<HHI", 22, 16, 3) + guid
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data"
    riff_size = 0xFFFFFFFF if streamed else len(body) + 4 + len(data)
    data_size = 0xFFFFFFFF if streamed else len(data)
    with open(out_path, "wb") as out:
        out.write(b"RIFF" + struct.pack("<I", riff_size) + body + struct.pack("<I", data_size) + data)


if __name__ == "__main__":
    command, *paths = sys.argv[1:]
    if command == "rom":
        rom(*paths)
    elif command == "flutter":
        flutter(*paths)
    else:
        rewrite_header(*paths, extensible=command == "extensible", streamed=command == "streamed")
