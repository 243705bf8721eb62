# Live playback through the real ALSA library into a private PipeWire, by both
# routes a desktop offers: PipeWire's own ALSA plugin, and ALSA's pulse plugin
# into pipewire-pulse. The sink, recorded with pw-record, must get the
# encoder's exact samples with true silence around them and the end intact.
. "$TESTS_DIR/tools/lib.sh"
. "$TESTS_DIR/sound/pipewire.sh"
. "$TESTS_DIR/sound/underrun.sh"
trap 'stop_pipewire; rm -rf "$WORK"' EXIT

printf 'HELLO, APPLE ][' >"$WORK/in.bin"
# A machine without the packages, or without the network to fetch the two
# unpacked ones on the first run, fails here: it cannot show that playback
# through PipeWire works.
expect_true "a private PipeWire starts" start_pipewire "$WORK/pipewire" "$PIPEWIRE_CACHE"
if [ "$failures" -gt 0 ]; then
    finish
    exit
fi

# The samples are the same at any -f; only the header differs.
"$TAPECAST" -i "$WORK/in.bin" -p 400 -o "$WORK/expected.wav" >/dev/null
for route in pipewire pulse; do
    export ALSA_CONFIG_PATH="$WORK/pipewire/$route.conf"
    for rate in 44100 22050; do
        capture="$WORK/capture-$route-$rate.raw"
        record_monitor "$rate" "$capture" || fail "$route at $rate: no recorder"
        run timeout 30 "$TAPECAST" -i "$WORK/in.bin" -p 400 -f "$rate"
        sleep 0.5 # the recorder's last fragments, and silence after the end
        stop_recorder
        expect_code "$route at $rate" 0
        expect_only_warnings "$route at $rate"
        expect_true "$route at $rate: the exact samples reach the sink" \
            python3 "$TESTS_DIR/sound/find_samples.py" "$capture" "$WORK/expected.wav"
    done
done

# The player stopped for 3 s, as a busy machine stops it: the run stops at the
# gap by either route. PipeWire's pulse server makes the pulse plugin report
# the underrun (EPIPE); PipeWire's own plugin plays silence through it, and
# the gap shows on the clock.
head -c 3000 /dev/urandom >"$WORK/long.bin"
"$TAPECAST" -i "$WORK/long.bin" -p 400 -o "$WORK/long.wav" >/dev/null
for route in pipewire pulse; do
    export ALSA_CONFIG_PATH="$WORK/pipewire/$route.conf"
    capture="$WORK/capture-$route-stopped.raw"
    record_monitor 44100 "$capture" || fail "$route, stopped: no recorder"
    "$TAPECAST" -i "$WORK/long.bin" -p 400 >"$WORK/stdout" 2>"$WORK/stderr" </dev/null &
    stop_player $! "$WORK/stdout"
    sleep 0.5
    stop_recorder
    expect_stopped_at_gap "$route, stopped player" "$capture" "$WORK/long.wav"
done

finish
