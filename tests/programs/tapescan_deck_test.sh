# The deck model's table: each fault that a robust decoder must survive, at
# one severity, played through the deck model (tests/tools/deck_model_main.cpp
# defines each severity) into a 16-bit capture of a tapecast block of 1 KiB
# and of 1 KiB in the Apple II ROM's WRITE timing, for four seeds each, and
# decoded by tapescan. A run reads (exit 0, every byte right), fails (exit 1)
# or reads wrong (exit 0, wrong bytes): the block's XOR checksum cannot be
# trusted to catch a false sync or a slip.
#
# Each row is marked with the worst that today's decoder does in its runs:
#   reads  every run reads;
#   fails  some runs fail, none reads wrong;
#   wrong  some runs read wrong bytes with exit 0.
# Run bare (ctest tapescan_deck), the reads and fails rows are held to their
# mark. With --waiting (ctest tapescan_deck_waiting), the wrong rows are run
# against the robust decoder's aim, no run reading wrong: while some still do,
# the test exits 77, which ctest reports as skipped, naming them. A row that
# does better than its mark fails either test until its mark is moved up.
. "$TESTS_DIR/tools/lib.sh"

waiting=0
[ "${1:-}" != --waiting ] || waiting=1

# The deck's own playback, as in bench/robust.sh.
baseline="--lowpass 4000:2 --highpass 20:2"
seeds="1 2 3 4"

for seed in $seeds; do
    python3 "$TESTS_DIR/tools/random_bytes.py" "$seed" 1024 >"$WORK/data-$seed.bin"
    "$TAPECAST" -i "$WORK/data-$seed.bin" -o "$WORK/tape-$seed.wav" >/dev/null
done

# play_and_scan OPTIONS TAPE SEED: the capture decoded; prints tapescan's
# exit code and the run's class (reads, fails or wrong), or "- deck-model"
# when the deck model refuses. Files of its own, for running beside others.
play_and_scan() {
    local input capture=$WORK/capture-$2-$3 code=0
    if [ "$2" = rom ]; then input=(--rom "$WORK/data-$3.bin"); else input=("$WORK/tape-$3.wav"); fi
    # shellcheck disable=SC2086
    if ! "$DECK_MODEL" $baseline $1 --seed "$3" "${input[@]}" "$capture.wav"; then
        echo "- deck-model"
        return
    fi
    "$TAPESCAN" "$capture.wav" "$capture.bin" >/dev/null 2>&1 </dev/null || code=$?
    if [ "$code" -ne 0 ]; then
        echo "$code fails"
    elif cmp -s "$capture.bin" "$WORK/data-$3.bin"; then
        echo "$code reads"
    else
        echo "$code wrong"
    fi
    rm -f "$capture.wav" "$capture.bin"
}

still_waiting=""
# row | today's mark | the deck model's options
while IFS='|' read -r row mark options; do
    row_waits=0
    [ "$mark" != wrong ] || row_waits=1
    [ "$row_waits" = "$waiting" ] || continue
    declare -A count=([reads]=0 [fails]=0 [wrong]=0)
    # A row's runs side by side (the ctest reserves a processor for each).
    for tape in tapecast rom; do
        for seed in $seeds; do
            play_and_scan "$options" "$tape" "$seed" >"$WORK/result-$tape-$seed" &
        done
    done
    wait
    for tape in tapecast rom; do
        for seed in $seeds; do
            read -r code class <"$WORK/result-$tape-$seed"
            run_name="$row, $tape tape, seed $seed"
            if [ "$class" = deck-model ]; then
                fail "$run_name: the deck model refused $options"
                continue
            fi
            count[$class]=$((count[$class] + 1))
            expect_true "$run_name: exit 0 or 1, got $code" test "$code" -le 1
            if [ "$mark" != wrong ]; then
                expect_true "$run_name: exit 0 with wrong bytes" test "$class" != wrong
            fi
            if [ "$mark" = reads ]; then
                expect_true "$run_name: reads, got $class" test "$class" = reads
            fi
        done
    done
    runs=$((count[reads] + count[fails] + count[wrong]))
    echo "$row ($mark): ${count[reads]} of $runs read, ${count[fails]} fail, ${count[wrong]} wrong"
    case $mark in
        fails) expect_true "$row: every run reads now; mark it reads" test "${count[reads]}" -lt "$runs" ;;
        wrong)
            expect_true "$row: no run reads wrong now; mark it fails or reads" test "${count[wrong]}" -gt 0
            [ "${count[wrong]}" -eq 0 ] || still_waiting="$still_waiting $row"
            ;;
    esac
    unset count
done <<'TABLE'
no-fault|reads|
hum-10dB|fails|--hum -10:50
asymmetry-60%|fails|--asymmetry -60
dc-step-0.5|fails|--dc-step 0.5@leader
glitch-1-leader|wrong|--glitch 1@leader
glitch-3-leader|wrong|--glitch 3@leader
dropout-5ms-leader|fails|--hiss 30 --dropout 5:-20@leader
dropout-20ms-leader|wrong|--hiss 30 --dropout 20:-20@leader
dropout-5ms-data|fails|--hiss 30 --dropout 5:-20@data
dropout-20ms-data|fails|--hiss 30 --dropout 20:-20@data
ac-coupled-end|fails|--hiss 30 --highpass 400:1
dead-channel-hum-0dB|fails|--dead-channel 0
hiss-12dB|fails|--hiss 12
TABLE

if [ -n "$still_waiting" ] && [ "$failures" -eq 0 ]; then
    echo "waiting for the robust decoder, some runs read wrong bytes with exit 0:$still_waiting"
    finish
    exit 77
fi
finish
