#!/usr/bin/env bash
# Times `tapecast -o` on 64 KiB, 1 MiB and 4 MiB of random and all-0xFF input,
# with the time dd takes to write the same number of bytes as the floor.
# Usage: bench/encoder.sh [BUILD_DIR]   (needs /usr/bin/time, Debian package time)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tapecast=${1:-$root/build}/tapecast
work=$(mktemp -d "${TMPDIR:-/tmp}/tapecast-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# measure VAR_PREFIX COMMAND...: elapsed seconds and peak RSS (KiB) of one run.
measure() {
    local prefix=$1
    shift
    # Earlier runs' dirty pages are written back first, so they don't slow this one.
    sync
    /usr/bin/time -v "$@" >/dev/null 2>"$work/time"
    local elapsed rss
    elapsed=$(awk -F': ' '/Elapsed \(wall clock\)/ {n = split($2, t, ":"); s = 0;
        for (i = 1; i <= n; i++) s = s * 60 + t[i]; print s}' "$work/time")
    rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time")
    printf -v "${prefix}_seconds" '%s' "$elapsed"
    printf -v "${prefix}_rss" '%s' "$rss"
}

printf '%-14s %12s %9s %12s %10s %9s %8s\n' input samples seconds "Msamples/s" "peak MiB" "dd s" "x dd"
for size_kib in 64 1024 4096; do
    for content in random ones; do
        input=$work/input.bin
        if [ "$content" = random ]; then
            head -c $((size_kib * 1024)) /dev/urandom >"$input"
        else
            head -c $((size_kib * 1024)) /dev/zero | tr '\0' '\377' >"$input"
        fi
        measure encode "$tapecast" -i "$input" -o "$work/out.wav"
        bytes=$(stat -c %s "$work/out.wav")
        samples=$((bytes - 44))
        rm -f "$work/out.wav"
        measure floor dd if=/dev/zero of="$work/floor.bin" bs=1M count=$(((bytes + 1048575) / 1048576)) status=none
        rm -f "$work/floor.bin"
        awk -v name="${size_kib}KiB-$content" -v n="$samples" -v s="$encode_seconds" \
            -v rss="$encode_rss" -v f="$floor_seconds" 'BEGIN {
            if (s <= 0) s = 0.005; if (f <= 0) f = 0.005;
            printf "%-14s %12d %9.3f %12.0f %10.1f %9.3f %8.2f\n",
                name, n, s, n / s / 1e6, rss / 1024, f, s / f }'
    done
done
