"""Compares where two signals at the same rate change sign: each is taken
about its own mean, and each change is placed between its two samples by
linear interpolation. Every change of the first must lie within TOLERANCE
samples of one of the second, and they must be as many.

  sign_changes.py FIRST.raw u8 SECOND.raw s16 TOLERANCE"""
import bisect
import struct
import sys


def values(path, kind):
    data = open(path, "rb").read()
    if kind == "u8":
        return [b - 128 for b in data]
    return list(struct.unpack("<%dh" % (len(data) // 2), data))


def changes(samples):
    mean = sum(samples) / len(samples)
    centred = [v - mean for v in samples]
    found = []
    for i in range(1, len(centred)):
        a, b = centred[i - 1], centred[i]
        if (a < 0) != (b < 0):
            found.append(i - 1 + a / (a - b))
    return found


first = changes(values(sys.argv[1], sys.argv[2]))
second = changes(values(sys.argv[3], sys.argv[4]))
tolerance = float(sys.argv[5])
worst = 0.0
for change in first:
    k = bisect.bisect_left(second, change)
    nearest = min(abs(change - second[j]) for j in (k - 1, k) if 0 <= j < len(second))
    worst = max(worst, nearest)
print("%d and %d sign changes, the farthest apart %.4f samples" % (len(first), len(second), worst))
sys.exit(0 if len(first) == len(second) and worst <= tolerance else 1)
