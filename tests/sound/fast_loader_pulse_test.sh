# A fast recording played live through the real ALSA library into a private
# PulseAudio sink running at 48000, recorded from its monitor, cut to the
# played samples and loaded by the fast loader on the 6502 model.
. "$TESTS_DIR/tools/lib.sh"
. "$TESTS_DIR/sound/pulse.sh"
trap 'stop_pulse; rm -rf "$WORK"' EXIT

random_bytes 4096 5 >"$WORK/segment.bin"
if ! start_pulse "$WORK/pulse" 48000; then
    fail "no private PulseAudio daemon"
    finish
    exit
fi
export ALSA_CONFIG_PATH="$WORK/pulse/asound.conf"

"$TAPECAST" -s fast -f 48000 -i "$WORK/segment.bin" -a 2000 -o "$WORK/expected.wav" >/dev/null
record_sink 48000 "$WORK/capture.raw" || fail "no recorder at 48000"
run timeout 60 "$TAPECAST" -s fast -f 48000 -i "$WORK/segment.bin" -a 2000
sleep 0.3
stop_recorder
expect_code "play" 0
expect_true "the sink got the samples" \
    python3 "$TESTS_DIR/sound/find_samples.py" "$WORK/capture.raw" "$WORK/expected.wav"
# The capture from the first sample played on, as a WAV at the sink's rate.
python3 - "$WORK/capture.raw" "$WORK/expected.wav" "$WORK/capture.wav" <<'PY'
import sys, wave
capture = open(sys.argv[1], 'rb').read()
played = open(sys.argv[2], 'rb').read()[44:]
start = capture.find(played[:4096])
out = wave.open(sys.argv[3], 'wb')
out.setnchannels(1), out.setsampwidth(1), out.setframerate(48000)
out.writeframes(capture[max(start, 0):])
PY
run env FAST_LOADER_CAPTURE="$WORK/capture.wav" FAST_LOADER_SEGMENT="$WORK/segment.bin" \
    "$MODEL_TESTS" --gtest_filter=FastLoader.LoadsALiveCapture
expect_code "the model loads the capture" 0
expect_true "the model ran the row" grep -q '^\[ row      \] live capture at 48000' "$WORK/stdout"
finish
