"""Checks the progress that tapecast prints while it plays.

Usage: check_progress.py STDOUT SAMPLES RATE [FIRST_MAX]. After the last line
end, the output must be "\rPlayback: N%" updates and then "\r" with 32
spaces. The percentages start near 0 (at most FIRST_MAX, default 5, for a
service that counts what it has buffered as played), never fall, end above 50 and stay within 100
(the position follows the playback), and there are about
as many updates as 50 ms polls fit into the signal's duration.
"""
import re
import sys

POLL_SECONDS = 0.05


def main(stdout_path, samples, rate, first_max=5):
    with open(stdout_path, "rb") as file:
        text = file.read().decode("ascii")
    tail = text[text.rfind("\n") + 1 :]
    if not re.fullmatch(r"(\rPlayback: (0|[1-9][0-9]*)%)+\r {32}", tail):
        sys.exit(f"not progress lines and a blanking line: {tail!r}")
    percents = [int(p) for p in re.findall(r"Playback: ([0-9]+)%", tail)]
    if percents[0] > int(first_max) or percents != sorted(percents) or not 50 <= percents[-1] <= 100:
        sys.exit(f"percentages out of order: {percents}")
    polls = int(samples) / int(rate) / POLL_SECONDS
    # Generous: a loaded machine polls less often, and the end lags a little.
    if not polls / 2 <= len(percents) <= polls + 30:
        sys.exit(f"{len(percents)} updates for about {polls:.0f} polls: {percents}")


if __name__ == "__main__":
    main(*sys.argv[1:])
