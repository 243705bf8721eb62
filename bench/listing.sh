#!/usr/bin/env bash
# Times `tapecast -t applesoft` on an 80 MB listing of 20 million lines
# `1 A`, each typed again over the one before: the program stays one line,
# and every line after the first is a note, of which 20 are printed and the
# rest counted. Prints the wall time and the peak memory from one run under
# /usr/bin/time -v, beside the listing's size. Run it on a build without the
# sanitizers. Measured in /dev/shm, or in $BENCH_FOLDERS' first folder.
# Usage: bench/listing.sh [BUILD_DIR]   (needs /usr/bin/time)
. "$(dirname "$0")/../scripts/deps.sh"
install_missing_packages time
. "$TAPE_ROOT/bench/lib.sh"
build=$(realpath "${1:-$TAPE_ROOT/build}")
lines=20000000

read -r folder _ <<<"$(bench_folders)"
work=$(mktemp -d "$folder/tapecast-listing-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
{ yes '1 A' || true; } | head -n "$lines" >"$work/listing.bas"
/usr/bin/time -v "$build/tapecast" -t applesoft -i "$work/listing.bas" -o "$work/listing.wav" \
    >"$work/report" 2>"$work/time" || { cat "$work/report" "$work/time" >&2; exit 1; }
grep -qx "File $work/listing.bas: and $((lines - 1 - 20)) more notes." "$work/report" ||
    { echo "the notes were not capped at 20:" >&2; tail -3 "$work/report" >&2; exit 1; }
awk -v bytes="$(stat -c %s "$work/listing.bas")" -v lines="$lines" -F': ' '
    /Elapsed \(wall clock\)/ { wall = $2 }
    /User time/ { user = $2 }
    /Maximum resident set size/ { rss = $2 }
    END {
        printf "%-10s %10s %11s %9s %9s %12s\n", "lines", "MiB", "wall", "user s", "peak MiB", "over input"
        printf "%-10d %10.1f %11s %9.2f %9.1f %12.1f\n", lines, bytes / 1048576, wall, user,
            rss / 1024, rss / 1024 - bytes / 1048576
    }' "$work/time"
