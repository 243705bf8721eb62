#!/usr/bin/env bash
# Times `tapecast -o` on 64 KiB, 1 MiB and 4 MiB of random and all-0xFF input
# against the floor `head -c N /dev/zero > FILE` in the same folder, N being
# the WAV file's byte count, in one run: best of $BENCH_RUNS (default 7) each,
# samples per second, nanoseconds per sample (for the cost's linearity) and
# the peak memory. Every timed run starts without its output file, and earlier
# runs' dirty pages are written back first. Measured on tmpfs (/dev/shm) and
# on the disk-backed $TMPDIR (/tmp), or in the folders of $BENCH_FOLDERS.
# Usage: bench/encoder.sh [BUILD_DIR]   (needs hyperfine and /usr/bin/time)
. "$(dirname "$0")/../scripts/deps.sh"
install_missing_packages hyperfine time
. "$TAPE_ROOT/bench/lib.sh"
tapecast=$(realpath "${1:-$TAPE_ROOT/build}")/tapecast

for folder in $(bench_folders); do
    work=$(mktemp -d "$folder/tapecast-bench.XXXXXX")
    trap 'rm -rf "$work"' EXIT
    echo "in $folder ($(df --output=fstype "$folder" | tail -1)), best of $BENCH_RUNS:"
    printf '%-14s %11s %9s %9s %7s %11s %8s %9s\n' input samples tapecast "head s" "x head" \
        "Gsamples/s" "ns/smp" "peak MiB"
    for size_kib in 64 1024 4096; do
        for content in random ones; do
            input=$work/input.bin
            if [ "$content" = random ]; then
                head -c $((size_kib * 1024)) /dev/urandom >"$input"
            else
                head -c $((size_kib * 1024)) /dev/zero | tr '\0' '\377' >"$input"
            fi
            output=$work/out.wav
            "$tapecast" -i "$input" -o "$output" >/dev/null
            bytes=$(stat -c %s "$output")
            samples=$((bytes - 44))
            encode_seconds=$(best_seconds null "sync; rm -f $output" "$tapecast" -i "$input" -o "$output")
            rss=$(peak_kib "$tapecast" -i "$input" -o "$output")
            rm -f "$output"
            floor=$work/floor.bin
            floor_seconds=$(best_seconds "$floor" "sync; rm -f $floor" head -c "$bytes" /dev/zero)
            [ "$(stat -c %s "$floor")" = "$bytes" ] || { echo "the floor wrote another size" >&2; exit 1; }
            rm -f "$floor"
            awk -v name="${size_kib}KiB-$content" -v n="$samples" -v s="$encode_seconds" \
                -v f="$floor_seconds" -v rss="$rss" 'BEGIN {
                printf "%-14s %11d %9.4f %9.4f %7.2f %11.3f %8.3f %9.1f\n",
                    name, n, s, f, s / f, n / s / 1e9, s / n * 1e9, rss / 1024 }'
        done
    done
    rm -rf "$work"
    echo
done
