# Sourced by the benchmarks: timing and memory figures for one command.
# Needs hyperfine and /usr/bin/time (Debian package time).

BENCH_RUNS=${BENCH_RUNS:-7}

# best_seconds OUTPUT PREPARE COMMAND...: the shortest wall time of
# $BENCH_RUNS runs (after one warm-up), with the command's standard output
# sent to OUTPUT (null, or a path) and PREPARE (no single quotes) run by a
# shell before each run. The command itself runs without a shell.
best_seconds() {
    local output=$1 prepare=$2
    shift 2
    local csv
    csv=$(mktemp)
    hyperfine -N --warmup 1 --runs "$BENCH_RUNS" --prepare "sh -c '$prepare'" --output="$output" \
        --export-csv "$csv" -- "$*" >/dev/null 2>&1 || { rm -f "$csv"; echo "failed: $*" >&2; return 1; }
    awk -F, 'NR == 1 {for (i = 1; i <= NF; i++) if ($i == "min") column = i} NR == 2 {print $column}' "$csv"
    rm -f "$csv"
}

# peak_kib COMMAND...: the peak resident memory of one run, in KiB.
peak_kib() {
    /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ {print $2}'
}

# bench_folders: the folders to measure in, tmpfs first and then the disk.
bench_folders() {
    echo "${BENCH_FOLDERS:-/dev/shm ${TMPDIR:-/tmp}}"
}
