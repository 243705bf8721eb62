#!/usr/bin/env bash
# Times `tapescan` on a 60-minute 16-bit stereo capture at 44100 (blocks of
# about 10 s made by tapecast, converted by sox, back to back after one
# header), which it converts to 8-bit mono at 96000 before the scan: best of
# $BENCH_RUNS (default 7), input frames per second, nanoseconds per converted
# sample, and the peak memory beside the capture's size plus the converted
# samples'. Measured on tmpfs (/dev/shm) and on the disk-backed $TMPDIR
# (/tmp), or in the folders of $BENCH_FOLDERS.
# Then a capture over 2 GiB, once (see below).
# Usage: bench/capture.sh [BUILD_DIR]   (needs sox, hyperfine and /usr/bin/time)
. "$(dirname "$0")/../scripts/deps.sh"
install_missing_packages hyperfine time sox
. "$TAPE_ROOT/bench/lib.sh"
build=$(realpath "${1:-$TAPE_ROOT/build}")
tapecast=$build/tapecast
tapescan=$build/tapescan
blocks=360

for folder in $(bench_folders); do
    work=$(mktemp -d "$folder/tapescan-capture-bench.XXXXXX")
    trap 'rm -rf "$work"' EXIT
    head -c 827 /dev/urandom >"$work/block.bin"
    "$tapecast" -i "$work/block.bin" -o "$work/block.wav" >/dev/null
    sox -D -V1 "$work/block.wav" -b 16 -c 2 -t raw "$work/block.raw"
    block_bytes=$(stat -c %s "$work/block.raw")
    data_bytes=$((block_bytes * blocks))
    recording=$work/capture.wav
    {
        python3 -c 'import struct, sys
size = int(sys.argv[1])
sys.stdout.buffer.write(b"RIFF" + struct.pack("<I", size + 36) + b"WAVEfmt " +
    struct.pack("<IHHIIHH", 16, 1, 2, 44100, 44100 * 4, 4, 16) + b"data" + struct.pack("<I", size))' \
            "$data_bytes"
        for ((i = 0; i < blocks; i++)); do cat "$work/block.raw"; done
    } >"$recording"
    frames=$((data_bytes / 4))

    # A real decode: every block comes back.
    "$tapescan" "$recording" "$work/decoded.bin" >"$work/report"
    for ((i = 0; i < blocks; i++)); do cat "$work/block.bin"; done | cmp -s - "$work/decoded.bin" ||
        { echo "decoding $blocks blocks gave other bytes" >&2; exit 1; }
    converted=$(awk -v f="$frames" 'BEGIN { printf "%d", (f - 1) * 96000 / 44100 + 1 }')

    scan_seconds=$(best_seconds null "rm -f $work/decoded.bin" "$tapescan" "$recording" "$work/decoded.bin")
    rss=$(peak_kib "$tapescan" "$recording" "$work/decoded.bin")
    echo "in $folder ($(df --output=fstype "$folder" | tail -1)), best of $BENCH_RUNS:"
    printf '%-8s %10s %10s %9s %12s %12s %9s %9s %11s\n' capture frames converted seconds \
        "Mframes/s" "ns/sample" "peak MiB" "file MiB" "+8-bit MiB"
    awk -v f="$frames" -v n="$converted" -v s="$scan_seconds" -v rss="$rss" \
        -v bytes="$(stat -c %s "$recording")" 'BEGIN {
        printf "%-8s %10d %10d %9.3f %12.1f %12.2f %9.1f %9.1f %11.1f\n", sprintf("%.0f min", f / 44100 / 60),
            f, n, s, f / s / 1e6, s / n * 1e9, rss / 1024, bytes / 1048576, (bytes + n) / 1048576 }'
    rm -rf "$work"
    echo
done

# A capture over 2 GiB, which a 64-bit build reads whole since its limit is
# its converted samples: a 16-bit mono header at 96000 over 2300000000 bytes
# of data, sparse but for one block at the start. One run: its wall time and
# peak memory, beside the file's size plus its converted samples'.
read -r folder _ <<<"$(bench_folders)"
work=$(mktemp -d "$folder/tapescan-capture-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
head -c 827 /dev/urandom >"$work/block.bin"
"$tapecast" -i "$work/block.bin" -o "$work/block.wav" >/dev/null
sox -D -V1 "$work/block.wav" -r 96000 -b 16 -t raw "$work/block.raw"
data_bytes=2300000000
python3 -c 'import struct, sys
size = int(sys.argv[1])
with open(sys.argv[2], "wb") as out:
    out.write(b"RIFF" + struct.pack("<I", size + 36) + b"WAVEfmt " +
              struct.pack("<IHHIIHH", 16, 1, 1, 96000, 96000 * 2, 2, 16) + b"data" + struct.pack("<I", size))
    out.write(open(sys.argv[3], "rb").read())
    out.truncate(44 + size)' "$data_bytes" "$work/capture.wav" "$work/block.raw"
/usr/bin/time -v "$tapescan" "$work/capture.wav" "$work/decoded.bin" >"$work/report" 2>"$work/time" ||
    { cat "$work/report" "$work/time" >&2; exit 1; }
cmp -s "$work/block.bin" "$work/decoded.bin" || { echo "the capture over 2 GiB gave other bytes" >&2; exit 1; }
echo "a capture over 2 GiB in $folder, one run:"
awk -v bytes=$((data_bytes + 44)) -v n=$((data_bytes / 2)) -F': ' '
    /Elapsed \(wall clock\)/ { wall = $2 }
    /Maximum resident set size/ { rss = $2 }
    END {
        printf "%12s %10s %9s %9s %11s\n", "file bytes", "wall", "peak MiB", "file MiB", "+8-bit MiB"
        printf "%12.0f %10s %9.1f %9.1f %11.1f\n", bytes, wall, rss / 1024, bytes / 1048576, (bytes + n) / 1048576
    }' "$work/time"
