# Underruns made on purpose, as a busy machine makes them: tapecast stopped
# for 3 s (SIGSTOP, then SIGCONT) while it plays, shorter than the 5 s stall
# check. Sourced after tools/lib.sh.

# stop_player PID STDOUT: once the progress in STDOUT has left 0 %, stops the
# player for 3 s; then waits for it to end and sets $code.
stop_player() {
    local pid=$1 stdout=$2 try
    for try in $(seq 100); do
        grep -q 'Playback: [1-9]' "$stdout" && break
        sleep 0.1
    done
    kill -STOP "$pid"
    sleep 3
    kill -CONT "$pid"
    wait "$pid"
    code=$?
}

# expect_interrupted WHAT LEAST MOST: the run in $WORK/stdout and stderr
# stopped at the underrun: its line, the only one beside warnings, names a
# share from LEAST to MOST %, the progress line is ended there, not blanked,
# and the exit code is 1.
expect_interrupted() {
    local what=$1 least=$2 most=$3 share shown
    expect_code "$what" 1
    share=$(sed -n 's/^\.\\waveout:60: Playback was interrupted at \([0-9]*\)% (the sound output ran out of samples); play it again\.$/\1/p' "$WORK/stderr")
    expect_true "$what: the line ($(cat "$WORK/stderr"))" test -n "$share" -a "$(grep -cv '^Warning: ' "$WORK/stderr")" -eq 1
    expect_true "$what: at $share %, from $least to $most" test "${share:-0}" -ge "$least" -a "${share:-0}" -le "$most"
    shown=$(tail -c 20 "$WORK/stdout" | tr '\r' '\n' | sed -n 's/^Playback: \([0-9]*\)%$/\1/p' | tail -n 1)
    expect_true "$what: the progress ends at $shown % with a line end" \
        test -n "$shown" -a "$(tail -c 1 "$WORK/stdout" | od -An -c | tr -d ' ')" = '\n' -a "${shown:-101}" -le "${share:-0}"
}

# expect_stopped_at_gap WHAT CAPTURE WAV: a sound server's sink, recorded in
# CAPTURE, got the start of WAV's samples up to the gap and then almost
# nothing: the sound stopped at once, not after the rest of the signal. The
# server played all that was written before it ran dry, or, where its client
# thread was stopped with the player, all but what was still queued then
# (0.1 s); the share named lies from the samples before the gap to that.
expect_stopped_at_gap() {
    local what=$1 capture=$2 wav=$3 count prefix before after
    count=$(($(stat -c %s "$wav") - 44))
    prefix=$(python3 "$TESTS_DIR/sound/played_prefix.py" "$capture" "$wav")
    expect_true "$what: the sink got the start of the signal" test -n "$prefix"
    read -r before after <<<"${prefix:-0 0}"
    expect_true "$what: stopped in the data ($before of $count samples)" \
        test "$before" -ge $((count / 100)) -a "$before" -lt $((count / 2))
    expect_true "$what: $after samples after the gap" test "$after" -le 4096
    expect_interrupted "$what" $((before * 100 / count)) $(((before + after + 8192) * 100 / count))
}
