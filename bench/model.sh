#!/usr/bin/env bash
# Times the test model (tests/model/) running a loop that polls the cassette
# input as a fast loader does, over tapecast's WAVs of 4 KiB and 32 KiB of
# random bytes (about 25 s and 200 s at ROM speed), on both processors: the
# model's own figures, best of $BENCH_RUNS (default 7), and the peak memory.
# Usage: bench/model.sh [BUILD_DIR]   (needs /usr/bin/time; a build with tests)
. "$(dirname "$0")/../scripts/deps.sh"
install_missing_packages time
. "$TAPE_ROOT/bench/lib.sh"
build=$(realpath "${1:-$TAPE_ROOT/build}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for kib in 4 32; do
    head -c $((kib * 1024)) /dev/urandom >"$work/$kib.bin"
    "$build/tapecast" -i "$work/$kib.bin" -o "$work/$kib.wav" >/dev/null
    for cpu in 6502 65C02; do
        best=""
        for ((run = 0; run < BENCH_RUNS; run++)); do
            line=$("$build/tests/model_bench" "$work/$kib.wav" "$cpu")
            wall=$(sed -n 's/.* \([0-9.]*\) s wall.*/\1/p' <<<"$line")
            if [ -z "$best" ] || awk -v a="$wall" -v b="$best" 'BEGIN { exit !(a < b) }'; then
                best=$wall
                best_line=$line
            fi
        done
        echo "$kib KiB, $cpu: ${best_line#*: }; peak $(($(peak_kib "$build/tests/model_bench" "$work/$kib.wav" "$cpu") / 1024)) MiB"
    done
done
