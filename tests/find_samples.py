"""Finds an encoder's samples in a recording of the sound sink.

Usage: find_samples.py CAPTURE WAV. Passes when the samples after the WAV
file's 44-byte header occur in the raw u8 capture byte for byte, with nothing
but silence (128) before and after them and some silence after, so that the
end was recorded too.
"""
import sys

SILENCE = 128


def main(capture_path, wav_path):
    with open(capture_path, "rb") as file:
        capture = file.read()
    with open(wav_path, "rb") as file:
        samples = file.read()[44:]
    start = capture.find(samples)
    if start < 0:
        sys.exit(f"the {len(samples)} samples are not in the {len(capture)}-byte capture")
    end = start + len(samples)
    for offset, value in enumerate(capture):
        if not start <= offset < end and value != SILENCE:
            sys.exit(f"capture byte {offset} is {value}, not silence (samples at {start}..{end})")
    if end == len(capture):
        sys.exit("the capture ends with the samples: their end may be missing")


if __name__ == "__main__":
    main(*sys.argv[1:])
