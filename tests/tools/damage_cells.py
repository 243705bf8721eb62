"""Damages one bit cell of a block in an 8-bit WAV that tapecast wrote, each
cell two halves of opposite levels: the blocks are found by their sync
(a half shorter than 15 samples after the leader's), and their cells follow
it, most significant bit first.

  damage_cells.py IN.wav OUT.wav swap BLOCK BYTE BIT
      swaps the first two unlike neighbours among the cells from BIT on,
      which keeps every later cell in place but changes the byte, so the
      checksum fails
  damage_cells.py IN.wav OUT.wav stretch BLOCK BYTE BIT
      holds the cell's second half at its level for 40 samples, over the
      start of the next cell: a half too long for any bit, a decoding error

BLOCK counts from 1, BYTE from 0 in the block's data, BIT from 0 for the
most significant."""
import sys

HEADER = 44
SYNC_LONGEST = 15
LEADER_SHORTEST = 25


def runs(samples):
    """(start, length) of each run of high or low samples."""
    found = []
    start = 0
    for i in range(1, len(samples) + 1):
        if i == len(samples) or (samples[i] >= 128) != (samples[start] >= 128):
            found.append((start, i - start))
            start = i
    return found


def cell_starts(samples, block):
    """The sample where each cell of the block's data starts, and its runs."""
    halves = runs(samples)
    seen = 0
    for k in range(1, len(halves)):
        if halves[k][1] < SYNC_LONGEST and halves[k - 1][1] >= LEADER_SHORTEST:
            seen += 1
            if seen == block:
                # The sync's two halves, then the cells two halves each.
                return halves[k + 2 :: 2], halves[k + 2 :]
    sys.exit("block %d not found" % block)


def main():
    source, target, action = sys.argv[1:4]
    block, byte, bit = (int(v) for v in sys.argv[4:7])
    data = bytearray(open(source, "rb").read())
    samples = data[HEADER:]
    cells, halves = cell_starts(samples, block)
    index = 8 * byte + bit
    start, first = cells[index]
    second = halves[2 * index + 1][1]
    if action == "swap":
        while cells[index][1] == cells[index + 1][1]:
            index += 1
            if index % 8 == 7:
                sys.exit("no unlike cells from bit %d on" % bit)
        start, first = cells[index]
        second = halves[2 * index + 1][1]
        next_start, next_first = cells[index + 1]
        next_second = halves[2 * index + 3][1]
        this = samples[start : start + first + second]
        following = samples[next_start : next_start + next_first + next_second]
        samples[start : next_start + next_first + next_second] = following + this
    elif action == "stretch":
        level = samples[start + first]
        for i in range(start + first, start + first + 40):
            samples[i] = level
    else:
        sys.exit("unknown action " + action)
    data[HEADER:] = samples
    open(target, "wb").write(data)


main()
