"""Seeded random bytes, the same for a seed on every machine, for the deck
model's sweep and its test table.

  random_bytes.py SEED COUNT > FILE"""
import random
import sys

seed, count = (int(value) for value in sys.argv[1:])
generator = random.Random(seed)
sys.stdout.buffer.write(bytes(generator.getrandbits(8) for _ in range(count)))
