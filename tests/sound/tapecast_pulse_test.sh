# Live playback through the real ALSA library into a private PulseAudio daemon,
# recorded from the sink's monitor: the sink gets the encoder's exact samples
# in real time while the console shows the progress.
. "$TESTS_DIR/tools/lib.sh"
. "$TESTS_DIR/sound/pulse.sh"
. "$TESTS_DIR/sound/underrun.sh"
trap 'stop_pulse; rm -rf "$WORK"' EXIT

printf 'HELLO, APPLE ][' >"$WORK/in.bin"
if ! start_pulse "$WORK/pulse" 44100 22050; then
    fail "no private PulseAudio daemon"
    finish
    exit
fi
export ALSA_CONFIG_PATH="$WORK/pulse/asound.conf"

run timeout 20 "$TAPECAST" -l
expect_stdout "-l" "${cast_banner}0: tape44100 Tape sink at 44100\n1: tape22050 Tape sink at 22050\n"
expect_code "-l" 0

# The machine's configuration after ours, whose plugin packages define
# pulse, and Debian's pulse hook, which sees the server through PULSE_SERVER
# and makes it the default while it runs: the list keeps the server's entry,
# and its numbers stay when the server stops (below).
list_with_system() {
    run env ALSA_CONFIG_PATH="/usr/share/alsa/alsa.conf:$ALSA_CONFIG_PATH" \
        PULSE_SERVER="unix:$pulse_socket" timeout 20 "$TAPECAST" -l
}
list_with_system
cp "$WORK/stdout" "$WORK/list-running"
expect_output "system -l: ours first" <(head -n 5 "$WORK/list-running") \
    "${cast_banner}0: tape44100 Tape sink at 44100\n1: tape22050 Tape sink at 22050\n"
expect_true "system -l: the server's entry" grep -Eq '^[0-9]+: pulse PulseAudio Sound Server$' \
    "$WORK/list-running"
expect_true "system -l: no line for the default" \
    test -z "$(grep -E '^[0-9]+: default' "$WORK/list-running")"

# The default device at the default rate, then the second listed device at
# 22050, where the same samples take twice as long.
"$TAPECAST" -i "$WORK/in.bin" -p 400 -o "$WORK/expected.wav" >/dev/null
samples=$(($(stat -c %s "$WORK/expected.wav") - 44))
# With alsa-lib's own locking off, as a user may have it, since only one
# thread may call ALSA on the device; outside a sanitizer build, whose runtime
# must load first, a preloaded check names any call from a second thread on
# standard error.
player=(env LIBASOUND_THREAD_SAFE=0)
[ -n "${TAPE_SANITIZE:-}" ] || player+=(LD_PRELOAD="$THREAD_CHECK")
for options in "" "-f 22050 -d 1"; do
    rate=44100
    [ -z "$options" ] || rate=22050
    record_sink "$rate" "$WORK/capture-$rate.raw" || fail "no recorder at $rate"
    started=$(date +%s%N)
    # shellcheck disable=SC2086 # the options are words
    run timeout 30 "${player[@]}" "$TAPECAST" -i "$WORK/in.bin" -p 400 $options
    elapsed_ms=$((($(date +%s%N) - started) / 1000000))
    sleep 0.3 # the recorder's last fragments, and silence after the end
    stop_recorder
    expect_code "play at $rate" 0
    expect_only_warnings "play at $rate"
    expect_output "play at $rate: heading" <(head -n 4 "$WORK/stdout") \
        "${cast_banner}File $WORK/in.bin: 15 bytes\n"
    expect_true "play at $rate: progress" \
        python3 "$TESTS_DIR/sound/check_progress.py" "$WORK/stdout"
    expect_true "play at $rate: the exact samples reach the sink" \
        python3 "$TESTS_DIR/sound/find_samples.py" "$WORK/capture-$rate.raw" "$WORK/expected.wav"
    # A playback that returns early is caught here; one that is slow, as on
    # a busy machine, only by the timeout.
    duration_ms=$((samples * 1000 / rate))
    expect_true "play at $rate: ${elapsed_ms} ms for a ${duration_ms} ms signal" \
        test "$elapsed_ms" -ge $((duration_ms * 9 / 10))
done

# A BASIC program: both blocks in one playback, with one progress line.
basic=(-t applesoft -i "$EXAMPLES_DIR/hello-applesoft.bin" -p 2678)
"$TAPECAST" "${basic[@]}" -o "$WORK/basic.wav" >/dev/null
record_sink 44100 "$WORK/capture-basic.raw" || fail "no recorder for BASIC"
run timeout 30 "$TAPECAST" "${basic[@]}"
sleep 0.3
stop_recorder
expect_code "play BASIC" 0
expect_stderr "play BASIC" ""
expect_output "play BASIC: heading" <(head -n 5 "$WORK/stdout") \
    "${cast_banner}File $EXAMPLES_DIR/hello-applesoft.bin: 36 bytes\nApplesoft program: 2 lines, 36 bytes, loads at \$0801\n"
expect_true "play BASIC: progress" python3 "$TESTS_DIR/sound/check_progress.py" "$WORK/stdout"
expect_true "play BASIC: both blocks reach the sink" \
    python3 "$TESTS_DIR/sound/find_samples.py" "$WORK/capture-basic.raw" "$WORK/basic.wav"

# The player stopped for 3 s, as a busy machine stops it: the server runs
# dry, the pulse plugin reports the underrun (EPIPE), and the run stops there.
head -c 3000 /dev/urandom >"$WORK/long.bin"
"$TAPECAST" -i "$WORK/long.bin" -p 400 -o "$WORK/long.wav" >/dev/null
record_sink 44100 "$WORK/capture-stopped.raw" || fail "no recorder for the stopped player"
"$TAPECAST" -i "$WORK/long.bin" -p 400 >"$WORK/stdout" 2>"$WORK/stderr" </dev/null &
stop_player $! "$WORK/stdout"
sleep 0.3
stop_recorder
expect_stopped_at_gap "stopped player" "$WORK/capture-stopped.raw" "$WORK/long.wav"

# The server vanishing mid-play: the run still ends and blanks its line, and
# says that the playback failed instead of passing it off as played.
timeout 30 "$TAPECAST" -i "$WORK/in.bin" -p 3000 </dev/null >"$WORK/stdout" 2>"$WORK/stderr" &
player=$!
wait_for "playback to begin" grep -q 'Playback: [1-9]' "$WORK/stdout"
stop_pid "$pulse_pid"
pulse_pid=""
wait "$player"
code=$?
expect_code "server gone" 1
expect_true "server gone: line 60" \
    grep -q '^\.\\waveout:60: Playback stopped before the end: .' "$WORK/stderr"
expect_output "server gone: blanked" <(tail -c 33 "$WORK/stdout") '\r                                '

list_with_system
expect_true "server stopped: the same list" cmp -s "$WORK/stdout" "$WORK/list-running"

finish
