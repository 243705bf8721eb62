"""Checks the progress that tapecast prints while it plays.

Usage: check_progress.py STDOUT [FIRST_MAX]. After the last line end, the
output must be "\rPlayback: N%" updates and then "\r" with 32 spaces, which
ends the line. The percentages start near 0 (at most FIRST_MAX, default 5,
for a service that counts what it has buffered as played), never fall, stay
within 100 and move: the position follows the playback. How many updates
there are depends on how busy the machine is, and is not checked.
"""
import re
import sys


def main(stdout_path, first_max=5):
    with open(stdout_path, "rb") as file:
        text = file.read().decode("ascii")
    tail = text[text.rfind("\n") + 1 :]
    if not re.fullmatch(r"(\rPlayback: (0|[1-9][0-9]*)%)+\r {32}", tail):
        sys.exit(f"not progress lines and a blanking line: {tail!r}")
    percents = [int(p) for p in re.findall(r"Playback: ([0-9]+)%", tail)]
    if percents[0] > int(first_max) or percents != sorted(percents) or percents[-1] > 100:
        sys.exit(f"percentages out of order: {percents}")
    if percents[-1] == percents[0]:
        sys.exit(f"the position never moved: {percents}")


if __name__ == "__main__":
    main(*sys.argv[1:])
