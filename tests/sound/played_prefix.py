"""Measures how far a recording of the sound sink got into an encoder's signal.

Usage: played_prefix.py CAPTURE WAV. The signal's samples are never 128, the
sinks' silence, so what the sink played is the capture without its silence.
That must be the start of the samples after the WAV file's 44-byte header,
in order and byte for byte. Prints the samples played before the first gap
of silence and those played after it, in all.
"""
import re
import sys


def main(capture_path, wav_path):
    with open(capture_path, "rb") as file:
        capture = file.read()
    with open(wav_path, "rb") as file:
        samples = file.read()[44:]
    runs = [run.group() for run in re.finditer(rb"[^\x80]+", capture)]  # 0x80: 128
    played = b"".join(runs)
    if not played or samples[: len(played)] != played:
        sys.exit(f"the {len(played)} samples played are not the start of the {len(samples)}")
    print(len(runs[0]), len(played) - len(runs[0]))


if __name__ == "__main__":
    main(*sys.argv[1:])
