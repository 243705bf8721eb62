# Sourced by fuzz/run.sh and fuzz/smoke.sh: builds the instrumented programs
# and their seeds, runs afl-fuzz on a target and reports what it found.
# FUZZ_BUILD_DIR (default build-fuzz) chooses the build.
set -euo pipefail

FUZZ_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
FUZZ_BUILD=${FUZZ_BUILD_DIR:-$FUZZ_ROOT/build-fuzz}

# Unattended: as root, without a terminal, CPU frequency control or a core
# dump handler of afl's liking, resuming a campaign whose findings exist.
export AFL_SKIP_CPUFREQ=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1 AFL_NO_UI=1 AFL_NO_AFFINITY=1
export AFL_AUTORESUME=1
# afl-fuzz insists on abort_on_error and symbolize=0. Allocations stop at
# 16 MiB, so that a long leader (-p) ends at once in tapecast's "Out of
# memory!" rather than filling memory; leaks are valgrind's job in the tests.
export ASAN_OPTIONS=abort_on_error=1:symbolize=0:detect_leaks=0:allocator_may_return_null=1:max_allocation_size_mb=16
export UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1:symbolize=0

require_afl() {
    if ! command -v afl-fuzz >/dev/null 2>&1 || ! command -v afl-clang-fast++ >/dev/null 2>&1; then
        echo "afl-fuzz and afl-clang-fast++ not found: install the Debian package afl++" >&2
        exit 1
    fi
}

# The programs with afl's instrumentation, ASan and UBSan, and the seeds.
build_fuzz() {
    cmake -S "$FUZZ_ROOT" -B "$FUZZ_BUILD" -G Ninja -DCMAKE_CXX_COMPILER=afl-clang-fast++ \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAPE_FUZZ=ON -DTAPE_SANITIZE=ON \
        -DTAPE_SOUND_SERVICE=none -DBUILD_TESTING=OFF >/dev/null
    cmake --build "$FUZZ_BUILD"
    "$FUZZ_ROOT/fuzz/make_corpus.sh" "$FUZZ_BUILD/tapecast" "$FUZZ_BUILD/corpus"
}

# fuzz_target TARGET SECONDS INSTANCES FINDINGS: one main and INSTANCES - 1
# secondary fuzzers on TARGET for SECONDS, their logs beside FINDINGS. Exit
# code 1 (a decoding error, bad input) is normal; only a signal is a crash.
fuzz_target() {
    local target=$1 seconds=$2 instances=$3 findings=$4
    local command
    case $target in
        tapescan) command=("$FUZZ_BUILD/tapescan" @@ /dev/null) ;;
        tapecast) command=("$FUZZ_BUILD/fuzz/tapecast_fuzz" @@) ;;
        basic) command=("$FUZZ_BUILD/fuzz/tapecast_basic_fuzz" @@) ;;
        segments) command=("$FUZZ_BUILD/fuzz/tapecast_segments_fuzz" @@) ;;
        *)
            echo "unknown target '$target': tapescan, tapecast, basic or segments" >&2
            return 1
            ;;
    esac
    mkdir -p "$(dirname "$findings")"
    local i role pids=() failed=0
    for ((i = 0; i < instances; i++)); do
        if [ "$i" -eq 0 ]; then role=(-M main); else role=(-S "secondary$i"); fi
        afl-fuzz -i "$FUZZ_BUILD/corpus/$target" -o "$findings" "${role[@]}" -t 2000 \
            -V "$seconds" -- "${command[@]}" >"$findings-$i.log" 2>&1 </dev/null &
        pids+=($!)
    done
    for i in "${!pids[@]}"; do
        if ! wait "${pids[$i]}"; then
            echo "afl-fuzz on $target failed, see $findings-$i.log:" >&2
            tail -n 5 "$findings-$i.log" >&2
            failed=1
        fi
    done
    return "$failed"
}

# report TARGET FINDINGS: the figures of each fuzzer; false on any crash or hang.
report() {
    local target=$1 findings=$2 stats dir found=0
    for stats in "$findings"/*/fuzzer_stats; do
        dir=$(dirname "$stats")
        awk -F' *: ' -v name="$target/$(basename "$dir")" '
            { value[$1] = $2 }
            END {
                printf "%s: %s s, %s execs (%s/s), corpus %s, edges %s of %s, bitmap %s, crashes %s, hangs %s\n",
                    name, value["run_time"], value["execs_done"], value["execs_per_sec"],
                    value["corpus_count"], value["edges_found"], value["total_edges"], value["bitmap_cvg"],
                    value["saved_crashes"], value["saved_hangs"]
            }' "$stats"
        for finding in "$dir"/crashes/id:* "$dir"/hangs/id:*; do
            [ -e "$finding" ] || continue
            echo "FOUND: $finding" >&2
            found=1
        done
    done
    [ "$found" -eq 0 ]
}
