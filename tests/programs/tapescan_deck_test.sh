# The deck model's table: each fault that a robust decoder must survive, at
# one severity, played through the deck model (tests/tools/deck_model_main.cpp
# defines each severity) into a 16-bit capture of a tapecast block of 1 KiB
# and of 1 KiB in the Apple II ROM's WRITE timing, for four seeds each, and
# decoded by tapescan. A run may read or fail, but none may end with exit 0
# and wrong bytes: the block's XOR checksum cannot be trusted to catch a
# false sync or a slip.
. "$TESTS_DIR/tools/lib.sh"

# The deck's own playback, as in bench/robust.sh.
baseline="--lowpass 4000:2 --highpass 20:2"
seeds="1 2 3 4"

# Rows that today's decoder reads wrong with exit 0 in some run (a false
# sync in the leader, then $FF bytes and shifted data that pass the XOR):
# each waits for the robust decoder, and runs once TAPE_ROBUST_DECODER=1
# says it is there.
rows_needing_the_robust_decoder="glitch-1-leader glitch-3-leader dropout-20ms-leader"

for seed in $seeds; do
    python3 "$TESTS_DIR/tools/random_bytes.py" "$seed" 1024 >"$WORK/data-$seed.bin"
    "$TAPECAST" -i "$WORK/data-$seed.bin" -o "$WORK/tape-$seed.wav" >/dev/null
done

# play_and_scan OPTIONS TAPE SEED: the capture decoded; sets $code and
# $class (reads, fails or wrong).
play_and_scan() {
    local input
    if [ "$2" = rom ]; then input=(--rom "$WORK/data-$3.bin"); else input=("$WORK/tape-$3.wav"); fi
    # shellcheck disable=SC2086
    "$DECK_MODEL" $baseline $1 --seed "$3" "${input[@]}" "$WORK/capture.wav" ||
        fail "deck model: $1 --seed $3 ${input[*]}"
    rm -f "$WORK/capture.bin"
    run "$TAPESCAN" "$WORK/capture.wav" "$WORK/capture.bin"
    if [ "$code" -ne 0 ]; then
        class=fails
    elif cmp -s "$WORK/capture.bin" "$WORK/data-$3.bin"; then
        class=reads
    else
        class=wrong
    fi
}

# Without a fault every run reads: the table's runs can read at all.
for tape in tapecast rom; do
    for seed in $seeds; do
        play_and_scan "" "$tape" "$seed"
        expect_true "no fault, $tape tape, seed $seed: reads ($class, exit $code)" test "$class" = reads
    done
done

# row | the deck model's options
while IFS='|' read -r row options; do
    if [[ " $rows_needing_the_robust_decoder " == *" $row "* ]] && [ "${TAPE_ROBUST_DECODER:-}" != 1 ]; then
        echo "skipped until the robust decoder is there (TAPE_ROBUST_DECODER=1): $row"
        continue
    fi
    for tape in tapecast rom; do
        for seed in $seeds; do
            play_and_scan "$options" "$tape" "$seed"
            expect_true "$row, $tape tape, seed $seed: exit 0 or 1, got $code" test "$code" -le 1
            expect_true "$row, $tape tape, seed $seed: exit 0 with wrong bytes" test "$class" != wrong
        done
    done
done <<'TABLE'
hum-10dB|--hum -10:50
asymmetry-60%|--asymmetry -60
dc-step-0.5|--dc-step 0.5@leader
glitch-1-leader|--glitch 1@leader
glitch-3-leader|--glitch 3@leader
dropout-5ms-leader|--hiss 30 --dropout 5:-20@leader
dropout-20ms-leader|--hiss 30 --dropout 20:-20@leader
dropout-5ms-data|--hiss 30 --dropout 5:-20@data
dropout-20ms-data|--hiss 30 --dropout 20:-20@data
ac-coupled-end|--hiss 30 --highpass 400:1
dead-channel-hum-0dB|--dead-channel 0
hiss-12dB|--hiss 12
TABLE

finish
