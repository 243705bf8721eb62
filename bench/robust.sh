#!/usr/bin/env bash
# The robustness sweep: every family of faults of the deck model
# (tests/tools/deck_model_main.cpp defines each severity) over its severities
# and $ROBUST_SEEDS (default 1 2 3 4), on three tapes per seed: tapecast's
# blocks of 1 KiB and 16 KiB of seeded random bytes, and 1 KiB in the Apple II
# ROM's WRITE timing. Each run makes the capture with the built deck_model,
# decodes it with the built tapescan and counts as
#   reads  exit 0 and every byte right
#   fails  exit 1 (of which: no block found, a decoding error, a bad checksum)
#   wrong  exit 0 and wrong bytes: the worst outcome.
# Prints the counts per family and severity, the totals, the wall time, and
# the commands that make each wrong run again. Every run plays through a deck
# of the baseline response below, which a family's own options replace; the
# deck's seed is the run's seed, then the severity's place in its list.
# $ROBUST_JOBS runs at a time (default the processors, at most 8);
# $ROBUST_FAMILIES, a regular expression, picks families; $ROBUST_RESULTS
# names a file for each run's result line.
# Usage: bench/robust.sh [BUILD_DIR]   (needs python3)
. "$(dirname "$0")/../scripts/deps.sh"
build=$(realpath "${1:-$TAPE_ROOT/build}")
tapecast=$build/tapecast
tapescan=$build/tapescan
deck_model=$build/tests/deck_model
for program in "$tapecast" "$tapescan" "$deck_model"; do
    [ -x "$program" ] || { echo "not built: $program (build with -DBUILD_TESTING=ON)" >&2; exit 1; }
done
seeds=${ROBUST_SEEDS:-1 2 3 4}
jobs=${ROBUST_JOBS:-$(($(nproc) < 8 ? $(nproc) : 8))}
families_wanted=${ROBUST_FAMILIES:-.}

# A deck's own playback: high-frequency loss and AC coupling.
baseline="--lowpass 4000:2 --highpass 20:2"
# family | severities | the deck model's options, %s the severity
families='hiss-white|18 15 13.5 12|--hiss %s
hiss-pink|18 15 13.5 12|--hiss %s:pink
hum-50|-30 -20 -10 0|--hum %s:50
hum-60|-30 -20 -10 0|--hum %s:60
wow|2 5 10 20|--wow %s:1
flutter|2 5 10 20|--flutter %s:10
speed|-15 -8 8 15|--speed %s
dropout-leader-5ms|-10 -20 -30 -40|--hiss 30 --dropout 5:%s@leader
dropout-leader-20ms|-10 -20 -30 -40|--hiss 30 --dropout 20:%s@leader
dropout-data-5ms|-10 -20 -30 -40|--hiss 30 --dropout 5:%s@data
dropout-data-20ms|-10 -20 -30 -40|--hiss 30 --dropout 20:%s@data
hf-loss|2000 1000 700 500|--lowpass %s:2
ac-coupling|100 200 400 800|--highpass %s:2
ac-end|200 300 400 600|--hiss 30 --highpass %s:1
phase|45 90 135 180|--phase %s
asymmetry|-20 -40 -60 -80|--asymmetry %s
azimuth|50 100 150 200|--azimuth %s
clipping|0.5 0.25 0.1 0.05|--clip %s
clipping-hum|0.5 0.25 0.1 0.05|--hum -20:50 --clip %s
dc-step-leader|0.1 0.25 0.5 1|--dc-step %s@leader
dc-step-data|0.1 0.25 0.5 1|--dc-step %s@data
fade|6 12 20 30|--hiss 30 --fade %s
dead-channel|-20 -6 0 6|--dead-channel %s
glitch-1|0.1 0.25 0.5 1|--glitch 1:%s@leader
glitch-3|0.1 0.25 0.5 1|--glitch 3:%s@leader'
tapes="1k 16k rom"

random_bytes="python3 $TAPE_ROOT/tests/tools/random_bytes.py"

work=$(mktemp -d "$([ -d /dev/shm ] && echo /dev/shm || echo "${TMPDIR:-/tmp}")/robust.XXXXXX")
trap 'rm -rf "$work"' EXIT
started=$SECONDS

for seed in $seeds; do
    for size in 1k 16k; do
        bytes=$((${size%k} * 1024))
        $random_bytes "$seed" "$bytes" >"$work/data-$size-$seed.bin"
        "$tapecast" -i "$work/data-$size-$seed.bin" -o "$work/tape-$size-$seed.wav" >/dev/null
    done
done

# tape_input TAPE SEED: the deck model's input for a tape.
tape_input() {
    if [ "$1" = rom ]; then
        echo "--rom $work/data-1k-$2.bin"
    else
        echo "$work/tape-$1-$2.wav"
    fi
}

# run_one "FAMILY|SEVERITY|TAPE|SEED|OPTIONS": one result line,
# FAMILY|SEVERITY|TAPE|SEED|CLASS|DETAIL. OPTIONS end in the deck's own seed.
run_one() {
    local family severity tape seed options
    IFS='|' read -r family severity tape seed options <<<"$1"
    local capture=$work/capture-$family-$severity-$tape-$seed
    local data=$work/data-${tape/rom/1k}-$seed.bin
    # shellcheck disable=SC2046,SC2086
    if ! "$deck_model" $baseline $options $(tape_input "$tape" "$seed") \
        "$capture.wav" 2>"$capture.deck"; then
        echo "$family|$severity|$tape|$seed|error|deck model: $(head -1 "$capture.deck")"
        rm -f "$capture".*
        return
    fi
    local code=0
    "$tapescan" "$capture.wav" "$capture.bin" >/dev/null 2>"$capture.err" || code=$?
    local class detail=""
    if [ "$code" -eq 0 ]; then
        if cmp -s "$capture.bin" "$data"; then class=reads; else class=wrong; fi
    elif [ "$code" -eq 1 ]; then
        class=fails
        if grep -q '^no cassette block found' "$capture.err"; then
            detail="no block"
        elif grep -q '^decoding error' "$capture.err"; then
            detail="decoding error"
        elif grep -q 'failed the checksum' "$capture.err"; then
            detail="checksum"
        else
            detail="other: $(head -1 "$capture.err")"
        fi
    else
        class=error
        detail="tapescan exit $code: $(head -1 "$capture.err")"
    fi
    echo "$family|$severity|$tape|$seed|$class|$detail"
    rm -f "$capture".*
}
export -f run_one tape_input
export work baseline deck_model tapescan

# The deck's seed differs from run to run, so that a fault's seeded place
# moves from severity to severity too.
while IFS='|' read -r family severities template; do
    [[ $family =~ $families_wanted ]] || continue
    index=0
    for severity in $severities; do
        index=$((index + 1))
        # shellcheck disable=SC2059
        options=$(printf -- "$template" "$severity")
        for tape in $tapes; do
            for seed in $seeds; do
                echo "$family|$severity|$tape|$seed|$options --seed $((seed * 10 + index))"
            done
        done
    done
done <<<"$families" >"$work/runs"

xargs -d '\n' -P "$jobs" -n 1 bash -c 'run_one "$1"' _ <"$work/runs" >"$work/results"
elapsed=$((SECONDS - started))
[ -z "${ROBUST_RESULTS:-}" ] || sort -t'|' -k1,1 -k2,2g -k3,3 -k4,4n "$work/results" >"$ROBUST_RESULTS"

echo "baseline deck: $baseline; tapes: tapecast 1 KiB, 16 KiB and the ROM's WRITE timing with 1 KiB;"
echo "seeds: $seeds; $(wc -l <"$work/runs") runs, $jobs at a time, in ${elapsed} s"
echo
# The families and severities in the order of the table above.
awk -F'|' -v order="$(cut -d'|' -f1-2 "$work/runs" | uniq | tr '\n' ';')" '
    {
        key = $1 "|" $2
        count[key, $5]++
        total[$5]++
        if ($5 == "fails") { detail[key, $6]++; totalDetail[$6]++ }
        if ($5 == "error") errors = errors "  " $0 "\n"
    }
    END {
        printf "%-20s %8s %6s %6s %6s   %9s %9s %9s\n", "family", "severity", "reads", "fails",
            "wrong", "no block", "dec. err", "checksum"
        n = split(order, keys, ";")
        for (i = 1; i < n; i++) {
            split(keys[i], part, "|")
            k = keys[i]
            printf "%-20s %8s %6d %6d %6d   %9d %9d %9d\n", part[1] == last ? "" : part[1], part[2],
                count[k, "reads"], count[k, "fails"], count[k, "wrong"], detail[k, "no block"],
                detail[k, "decoding error"], detail[k, "checksum"]
            last = part[1]
        }
        printf "%-20s %8s %6d %6d %6d   %9d %9d %9d\n", "total", "", total["reads"],
            total["fails"], total["wrong"], totalDetail["no block"], totalDetail["decoding error"],
            totalDetail["checksum"]
        if (errors != "") { printf "\nruns that did not finish:\n%s", errors; exit 1 }
    }' "$work/results" || status=$?

# The commands that make each wrong run again, from the repository's root.
grep '|wrong|' "$work/results" | sort -t'|' -k1,1 -k3,3 -k4,4n | while IFS='|' read -r family severity tape seed _; do
    options=$(grep -F "$family|$severity|$tape|$seed|" "$work/runs" | head -1 | cut -d'|' -f5)
    size=${tape/rom/1k}
    echo
    echo "wrong: $family $severity, $tape tape, seed $seed:"
    echo "  $random_bytes $seed $((${size%k} * 1024)) >data.bin"
    if [ "$tape" = rom ]; then
        input="--rom data.bin"
    else
        echo "  $tapecast -i data.bin -o tape.wav"
        input=tape.wav
    fi
    echo "  $deck_model $baseline $options $input capture.wav"
    echo "  $tapescan capture.wav decoded.bin; cmp decoded.bin data.bin"
done
exit "${status:-0}"
