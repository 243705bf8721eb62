# Playback that ends early through the real ALSA library: ALSA's file plugin
# writes the samples into a FIFO, so that the test sets how fast the device
# takes them. A reader at the device's pace stands for a sound card; with no
# reader the device stops taking samples once the FIFO is full.
. "$TESTS_DIR/tools/lib.sh"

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

finish
