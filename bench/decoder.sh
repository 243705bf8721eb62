#!/usr/bin/env bash
# Times `tapescan` on recordings of 10 s, 10 min and 60 min of cassette signal
# (blocks of about 10 s made by tapecast, back to back after one header), with
# the time `cat FILE > /dev/null` takes to read the same file as the floor.
# Reports samples per second, the speed against real time at 44100 samples a
# second and the peak memory beside the recording's size.
# Usage: bench/decoder.sh [BUILD_DIR]   (needs hyperfine and /usr/bin/time)
. "$(dirname "$0")/../scripts/deps.sh"
install_missing_packages hyperfine time
build=${1:-$TAPE_ROOT/build}
tapecast=$build/tapecast
tapescan=$build/tapescan
work=$(mktemp -d "${TMPDIR:-/tmp}/tapescan-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# mean_seconds COMMAND...: the mean wall time of several runs, output discarded.
mean_seconds() {
    hyperfine -N --warmup 2 --min-runs 10 --export-csv "$work/times.csv" "$*" >/dev/null 2>&1
    awk -F, 'NR == 2 {print $2}' "$work/times.csv"
}

# peak_kib COMMAND...: the peak resident memory of one run.
peak_kib() {
    /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ {print $2}'
}

# One block of 827 random bytes after the default leader: 441000 samples or so.
head -c 827 /dev/urandom >"$work/block.bin"
"$tapecast" -i "$work/block.bin" -o "$work/block.wav" >/dev/null
tail -c +45 "$work/block.wav" >"$work/block.raw"

printf '%-8s %10s %9s %11s %13s %9s %9s %9s %8s %7s\n' recording samples seconds \
    "Msamples/s" "x real time" "peak MiB" "file MiB" "decoded" "cat s" "x cat"
for blocks in 1 60 360; do
    recording=$work/recording.wav
    { head -c 44 "$work/block.wav"; for ((i = 0; i < blocks; i++)); do cat "$work/block.raw"; done; } \
        >"$recording"
    bytes=$(stat -c %s "$recording")
    samples=$((bytes - 128))

    # A real decode: every block comes back.
    "$tapescan" "$recording" "$work/decoded.bin" >/dev/null
    for ((i = 0; i < blocks; i++)); do cat "$work/block.bin"; done | cmp -s - "$work/decoded.bin" ||
        { echo "decoding $blocks blocks gave other bytes" >&2; exit 1; }
    decoded=$(stat -c %s "$work/decoded.bin")

    scan_seconds=$(mean_seconds "$tapescan" "$recording" "$work/decoded.bin")
    rss=$(peak_kib "$tapescan" "$recording" "$work/decoded.bin")
    cat_seconds=$(mean_seconds cat "$recording")
    awk -v blocks="$blocks" -v n="$samples" -v s="$scan_seconds" -v rss="$rss" -v bytes="$bytes" \
        -v decoded="$decoded" -v c="$cat_seconds" 'BEGIN {
        real = n / 44100
        name = real < 60 ? sprintf("%.0f s", real) : sprintf("%.0f min", real / 60)
        printf "%-8s %10d %9.4f %11.0f %13.0f %9.1f %9.1f %9d %8.4f %7.1f\n",
            name, n, s, n / s / 1e6, real / s, rss / 1024, bytes / 1048576, decoded, c, s / c }'
    rm -f "$recording"
done
