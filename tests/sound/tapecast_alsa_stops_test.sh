# Playback that ends early through the real ALSA library: ALSA's file plugin
# writes the samples into a FIFO, so that the test sets how fast the device
# takes them. A reader at the device's pace stands for a sound card; with no
# reader the device stops taking samples once the FIFO is full. Underruns
# come from a device on the machine's clock (alsa_clock_plugin.cpp).
. "$TESTS_DIR/tools/lib.sh"
. "$TESTS_DIR/sound/underrun.sh"

head -c 3000 /dev/urandom >"$WORK/in.bin"
heading="${cast_banner}File $WORK/in.bin: 3000 bytes\n"
"$TAPECAST" -i "$WORK/in.bin" -o "$WORK/expected.wav" >/dev/null
samples=$(($(stat -c %s "$WORK/expected.wav") - 44))
mkfifo "$WORK/device"
cat >"$WORK/fifo.conf" <<CONF
pcm.!default {
    type file
    file "$WORK/device"
    format raw
    slave.pcm { type null }
}
CONF
export ALSA_CONFIG_PATH=$WORK/fifo.conf

# A device that stops taking samples: after 5 s without a move, the error
# line of the queued buffer's step, exit 1. The timeout only guards a hang.
exec 3<>"$WORK/device"
run timeout 120 "$TAPECAST" -i "$WORK/in.bin"
exec 3>&-
expect_stderr "stalled device" ".\\\\waveout:60: The sound output stopped playing.\n"
expect_code "stalled device" 1
expect_output "stalled device: heading" <(head -n 4 "$WORK/stdout") "$heading"

# SIGTERM, SIGINT or SIGHUP while a device plays at 44100 16-bit samples per
# second: the sound stops at once, without playing what is queued, and the
# process ends by the signal, long before the 20 s of the whole signal.
for signal in TERM INT HUP; do
    python3 -c 'import sys, time
with open(sys.argv[1], "rb") as device, open(sys.argv[2], "wb") as kept:
    while chunk := device.read(8820):
        kept.write(chunk)
        time.sleep(0.1)' "$WORK/device" "$WORK/played.raw" &
    reader=$!
    env --default-signal=INT "$TAPECAST" -i "$WORK/in.bin" >"$WORK/stdout" 2>"$WORK/stderr" &
    player=$!
    sleep 1
    kill -s "$signal" "$player"
    wait "$player"
    code=$?
    wait "$reader"
    expect_code "SIG$signal during playback" $((128 + $(kill -l "$signal")))
    expect_stderr "SIG$signal during playback" ""
    played=$(($(stat -c %s "$WORK/played.raw") / 2))
    expect_true "SIG$signal during playback: stopped at once ($played of $samples samples)" \
        test "$played" -lt $((samples / 2))
done

# A device on the machine's clock, as a card or PipeWire plays: a playback
# that keeps up gets every sample; stopped for 3 s, the device runs dry and
# the run stops there, reporting the share played. A card says so with
# EPIPE; with hide_underruns the device plays silence through the gap, and
# the gap shows on the clock. After the gap it got no sample, or only the
# rest of the write under way: one chunk of 1024 at most.
printf 'HELLO, APPLE ][' >"$WORK/short.bin"
for clip in short in; do
    "$TAPECAST" -i "$WORK/$clip.bin" -p 400 -o "$WORK/$clip.wav" >/dev/null
    tail -c +45 "$WORK/$clip.wav" | sox -t raw -r 44100 -e unsigned -b 8 -c 1 - \
        -t raw -e signed -b 16 -L "$WORK/$clip-16.raw"
done
count=$(($(stat -c %s "$WORK/in.wav") - 44))
for hide in false true; do
    cat >"$WORK/clock.conf" <<CONF
pcm_type.clock { lib "$CLOCK_PLUGIN" }
pcm.!default { type clock file "$WORK/kept.raw" hide_underruns $hide }
CONF
    export ALSA_CONFIG_PATH=$WORK/clock.conf
    what="clock device, hide_underruns $hide"
    run timeout 30 "$TAPECAST" -i "$WORK/short.bin" -p 400
    expect_code "$what: played" 0
    expect_only_warnings "$what: played"
    expect_true "$what: played: every sample" cmp -s "$WORK/kept.raw" "$WORK/short-16.raw"

    "$TAPECAST" -i "$WORK/in.bin" -p 400 >"$WORK/stdout" 2>"$WORK/stderr" </dev/null &
    stop_player $! "$WORK/stdout"
    kept=$(($(stat -c %s "$WORK/kept.raw") / 2))
    expect_true "$what: stopped: the device got the start ($kept samples)" \
        cmp -s "$WORK/kept.raw" <(head -c $((kept * 2)) "$WORK/in-16.raw")
    late=$(($(stat -c %s "$WORK/kept.raw.late") / 2))
    if [ "$hide" = true ]; then
        expect_true "$what: stopped: $late samples after the gap" test "$late" -le 1024
        expect_interrupted "$what: stopped" $(((kept - 1024) * 100 / count)) $((kept * 100 / count))
    else
        expect_true "$what: stopped: $late samples after the gap" test "$late" -eq 0
        expect_interrupted "$what: stopped" $((kept * 100 / count)) $((kept * 100 / count))
    fi
    expect_true "$what: stopped in the data ($kept of $count samples)" \
        test "$kept" -ge $((count / 100)) -a "$kept" -lt "$count"
done

finish
