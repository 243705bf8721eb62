#!/bin/bash
# The playing time of tapecast -t disk on a 140 KB image of random bytes and
# on a freshly formatted DOS 3.3 image (tests/tools/make_dos33_image.py), at
# 44100 and 48000 with the default leader, from the monitor (-s fast) and
# from LOAD (-s load), measured on the WAV files with sox --i -D, against
# the goals: 240 s for the random image, 70 s for the formatted one.
# Usage: bench/disk_playing_time.sh BUILD_DIR
set -eu
build=${1:-build}
here=$(dirname "$0")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
head -c 143360 /dev/urandom >"$work/random.dsk"
python3 "$here/../tests/tools/make_dos33_image.py" "$work/formatted.do"
for image in random.dsk formatted.do; do
    goal=$([ "$image" = random.dsk ] && echo 240 || echo 70)
    for rate in 44100 48000; do
        for speed in fast load; do
            "$build/tapecast" -t disk -s "$speed" -f "$rate" -i "$work/$image" \
                -o "$work/disk.wav" >/dev/null
            printf '%-12s at %d, -s %s: %6.1f s (goal %d s)\n' "$image" "$rate" "$speed" \
                "$(sox --i -D "$work/disk.wav")" "$goal"
        done
    done
done
