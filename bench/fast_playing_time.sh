#!/bin/bash
# The playing time of 8 KB and 32 KB of random bytes at ROM speed and with
# the fast loader from the monitor (-s fast) and from LOAD (-s load), at
# 44100 with the default leader, measured on tapecast's WAV files with
# soxi -D. Usage: bench/fast_playing_time.sh BUILD_DIR
set -eu
build=${1:-build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for kb in 8 32; do
    head -c $((kb * 1024)) /dev/urandom >"$work/$kb.bin"
    for speed in rom fast load; do
        "$build/tapecast" -s "$speed" -i "$work/$kb.bin" -a 2000 -o "$work/$speed$kb.wav" >/dev/null
    done
    printf '%2d KB: rom %6.1f s, fast %5.1f s, load %5.1f s\n' "$kb" \
        "$(soxi -D "$work/rom$kb.wav")" "$(soxi -D "$work/fast$kb.wav")" \
        "$(soxi -D "$work/load$kb.wav")"
done
