"""Finds an encoder's samples in a recording of the sound sink.

Usage: find_samples.py CAPTURE WAV [SILENCE_AFTER]. Passes when the samples
after the WAV file's 44-byte header occur in the raw u8 capture byte for byte,
with nothing but silence (128) before and after them and some silence after,
so that the end was recorded too. With SILENCE_AFTER, only that many samples
of silence must follow them, and what comes later is not looked at (a sound
service that clicks when its device is closed).
"""
import sys

SILENCE = 128


def main(capture_path, wav_path, silence_after=None):
    with open(capture_path, "rb") as file:
        capture = file.read()
    with open(wav_path, "rb") as file:
        samples = file.read()[44:]
    start = capture.find(samples)
    if start < 0:
        sys.exit(f"the {len(samples)} samples are not in the {len(capture)}-byte capture")
    end = start + len(samples)
    if silence_after is not None:
        tail = capture[end:end + int(silence_after)]
        if len(tail) < int(silence_after) or any(value != SILENCE for value in tail):
            sys.exit(f"no {silence_after} samples of silence after the samples at {start}..{end}")
        capture = capture[:end]
    for offset, value in enumerate(capture):
        if not start <= offset < end and value != SILENCE:
            sys.exit(f"capture byte {offset} is {value}, not silence (samples at {start}..{end})")
    if silence_after is None and end == len(capture):
        sys.exit("the capture ends with the samples: their end may be missing")


if __name__ == "__main__":
    main(*sys.argv[1:])
