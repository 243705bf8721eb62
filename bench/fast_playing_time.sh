#!/bin/bash
# The playing time of 8 KB and 32 KB of random bytes at ROM speed and in the
# fast format, at 44100, measured on the WAV files with soxi -D. The fast
# WAVs come from the fast_playing_time helper (the fast recording as tapecast
# makes it) until tapecast's -s option lands; the ROM-speed ones from
# tapecast. Usage: bench/fast_playing_time.sh BUILD_DIR
set -eu
build=${1:-build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for kb in 8 32; do
    head -c $((kb * 1024)) /dev/urandom >"$work/$kb.bin"
    "$build/tapecast" -i "$work/$kb.bin" -o "$work/rom$kb.wav" >/dev/null
    "$build/tests/fast_playing_time" "$work/$kb.bin" "$work/fast$kb.wav"
    printf '%2d KB: rom %6.1f s, fast %5.1f s\n' "$kb" \
        "$(soxi -D "$work/rom$kb.wav")" "$(soxi -D "$work/fast$kb.wav")"
done
