#!/usr/bin/env bash
# Times `tapescan` on recordings of 10 s, 10 min and 60 min of cassette signal
# (blocks of about 10 s made by tapecast, back to back after one header)
# against the floor `cat FILE > /dev/null` on the same file, in one run: best
# of $BENCH_RUNS (default 7) each, samples per second, nanoseconds per sample
# (for the cost's linearity) and the peak memory beside the recording's size.
# Measured on tmpfs (/dev/shm) and on the disk-backed $TMPDIR (/tmp), or in
# the folders of $BENCH_FOLDERS.
# Usage: bench/decoder.sh [BUILD_DIR]   (needs hyperfine and /usr/bin/time)
. "$(dirname "$0")/../scripts/deps.sh"
install_missing_packages hyperfine time
. "$TAPE_ROOT/bench/lib.sh"
build=$(realpath "${1:-$TAPE_ROOT/build}")
tapecast=$build/tapecast
tapescan=$build/tapescan

for folder in $(bench_folders); do
    work=$(mktemp -d "$folder/tapescan-bench.XXXXXX")
    trap 'rm -rf "$work"' EXIT
    # One block of 827 random bytes after the default leader: 441000 samples or so.
    head -c 827 /dev/urandom >"$work/block.bin"
    "$tapecast" -i "$work/block.bin" -o "$work/block.wav" >/dev/null
    tail -c +45 "$work/block.wav" >"$work/block.raw"

    echo "in $folder ($(df --output=fstype "$folder" | tail -1)), best of $BENCH_RUNS:"
    printf '%-8s %10s %9s %9s %7s %11s %8s %9s %9s %9s\n' recording samples "tapescan" "cat s" \
        "x cat" "Gsamples/s" "ns/smp" "peak MiB" "file MiB" "decoded"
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

        scan_seconds=$(best_seconds null "rm -f $work/decoded.bin" "$tapescan" "$recording" "$work/decoded.bin")
        cat_seconds=$(best_seconds null true cat "$recording")
        rss=$(peak_kib "$tapescan" "$recording" "$work/decoded.bin")
        awk -v n="$samples" -v s="$scan_seconds" -v c="$cat_seconds" -v rss="$rss" -v bytes="$bytes" \
            -v decoded="$decoded" 'BEGIN {
            real = n / 44100
            name = real < 60 ? sprintf("%.0f s", real) : sprintf("%.0f min", real / 60)
            printf "%-8s %10d %9.4f %9.4f %7.2f %11.3f %8.3f %9.1f %9.1f %9d\n",
                name, n, s, c, s / c, n / s / 1e9, s / n * 1e9, rss / 1024, bytes / 1048576, decoded }'
        rm -f "$recording"
    done
    rm -rf "$work"
    echo
done
