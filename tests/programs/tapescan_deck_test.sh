# The deck model's table: each fault that a robust decoder must survive, at
# one severity, played through the deck model (tests/tools/deck_model_main.cpp
# defines each severity) into a 16-bit capture of a tapecast block of 1 KiB
# and of 1 KiB in the Apple II ROM's WRITE timing, for four seeds each, and
# decoded by tapescan. A run reads (exit 0, every byte right), fails (exit 1)
# or reads wrong (exit 0, wrong bytes): the block's XOR checksum cannot be
# trusted to catch a false sync or a slip.
#
# Each row is marked with the worst that the decoder of converted captures
# does in its runs:
#   reads  every run reads;
#   fails  some runs fail, none reads wrong.
# No run may read wrong. The rows marked `once wrong` are those that the
# decoder of 8-bit recordings, which converted captures had before, read
# wrong bytes in with exit 0 (a false sync in a glitch or a dropout in the
# leader): run bare (ctest tapescan_deck) the other rows are held to their
# mark, with --waiting (ctest tapescan_deck_waiting) these. A row that does
# better than its mark fails either test until its mark is moved up.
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

# row | mark | once wrong | the deck model's options
while IFS='|' read -r row mark once options; do
    row_waits=0
    [ "$once" != "once wrong" ] || row_waits=1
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
            expect_true "$run_name: exit 0 with wrong bytes" test "$class" != wrong
            if [ "$mark" = reads ]; then
                expect_true "$run_name: reads, got $class" test "$class" = reads
            fi
        done
    done
    runs=$((count[reads] + count[fails] + count[wrong]))
    echo "$row ($mark): ${count[reads]} of $runs read, ${count[fails]} fail, ${count[wrong]} wrong"
    if [ "$mark" = fails ]; then
        expect_true "$row: every run reads now; mark it reads" test "${count[reads]}" -lt "$runs"
    fi
    unset count
done <<'TABLE'
no-fault|reads||
hum-10dB|reads||--hum -10:50
asymmetry-60%|reads||--asymmetry -60
dc-step-0.5|reads||--dc-step 0.5@leader
glitch-1-leader|reads|once wrong|--glitch 1@leader
glitch-3-leader|reads|once wrong|--glitch 3@leader
dropout-5ms-leader|reads||--hiss 30 --dropout 5:-20@leader
dropout-20ms-leader|reads|once wrong|--hiss 30 --dropout 20:-20@leader
dropout-5ms-data|reads||--hiss 30 --dropout 5:-20@data
dropout-20ms-data|reads||--hiss 30 --dropout 20:-20@data
ac-coupled-end|reads||--hiss 30 --highpass 400:1
dead-channel-hum-0dB|reads||--dead-channel 0
hiss-12dB|reads||--hiss 12
TABLE

finish
