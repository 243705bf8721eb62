# Playback and the device list through the real ALSA library, without a sound
# server: ALSA's file plugin over its null device takes the samples as fast as
# they come and keeps them, and private configurations fix the device list.
. "$TESTS_DIR/lib.sh"

banner='Tapecast\n$Rev: 30 $\n\n'
blank='\r                                '
printf 'HELLO' >"$WORK/in.bin"
heading="${banner}File $WORK/in.bin: 5 bytes\n"
"$TAPECAST" -i "$WORK/in.bin" -p 50 -o "$WORK/expected.wav" >/dev/null
tail -c +45 "$WORK/expected.wav" >"$WORK/expected.raw"
# What a device that takes only 16 bits must get: sox's own 8-to-16-bit conversion.
sox -t raw -r 44100 -e unsigned -b 8 -c 1 "$WORK/expected.raw" \
    -t raw -e signed -b 16 -L "$WORK/expected16.raw"

# With ALSA_CONFIG_PATH set, ALSA reads this file instead of its alsa.conf, so
# nothing is predefined: each device is written out whole, and only those with
# a hint section, or a line of their own in namehint.pcm, are listed. upmix
# (libasound2-plugins) takes only 16-bit samples; a description's first line
# names a device; an input (IOID Input) is not listed.
cat >"$WORK/devices.conf" <<CONF
pcm.!default {
    type file
    file "$WORK/default.raw"
    format raw
    slave.pcm { type null }
}
pcm.tape {
    type file
    file "$WORK/tape.raw"
    format raw
    slave.pcm { type null }
    hint { show on description "Tape recorder
cassette input" }
}
pcm.wide {
    type file
    file "$WORK/wide.raw"
    format raw
    slave.pcm { type upmix channels 4 slave.pcm { type null } }
    hint { show on description "Sixteen bits only" }
}
pcm.unlisted { type null }
namehint.pcm {
    microphone "microphone|Microphone|IOIDInput"
    speaker "speaker|Speaker|IOIDOutput"
    bare "bare"
}
CONF
export ALSA_CONFIG_PATH="$WORK/devices.conf"

run timeout 20 "$TAPECAST" -l
expect_stdout "-l" "${banner}0: tape Tape recorder\n1: wide Sixteen bits only\n2: speaker Speaker\n3: bare\n"
expect_code "-l" 0

# No pacing here: the progress may show any number of updates before the blank.
expect_played() {
    local what=$1 file=$2 expected=$3
    expect_code "$what" 0
    expect_stderr "$what" ""
    expect_output "$what: heading" <(head -c "$(printf '%b' "$heading" | wc -c)" "$WORK/stdout") "$heading"
    local cr=$'\r'
    expect_true "$what: progress and blank" \
        grep -Eqz "^[^$cr]*(${cr}Playback: [0-9]+%)*$cr {32}\$" "$WORK/stdout"
    expect_true "$what: the device got the samples" cmp -s "$file" "$expected"
    rm -f "$WORK/default.raw" "$WORK/tape.raw" "$WORK/wide.raw"
}

for device in -1 -7; do
    run timeout 20 "$TAPECAST" -i "$WORK/in.bin" -p 50 -d "$device"
    expect_played "-d $device: the default" "$WORK/default.raw" "$WORK/expected.raw"
done
run timeout 20 "$TAPECAST" -i "$WORK/in.bin" -p 50 -d 0
expect_played "-d 0" "$WORK/tape.raw" "$WORK/expected.raw"
run timeout 20 "$TAPECAST" -i "$WORK/in.bin" -p 50 -d 1
expect_played "-d 1: 16 bits" "$WORK/wide.raw" "$WORK/expected16.raw"

for device in 4 2147483647; do
    run timeout 20 "$TAPECAST" -i "$WORK/in.bin" -p 50 -d "$device"
    expect_stdout "-d $device" "$heading"
    expect_stderr "-d $device" ".\\\\waveout:48: There is no sound output device of that number (-l lists them).\n"
    expect_code "-d $device" 1
done

# 0 and -5 reach the device as 0 and 4294967291 samples per second.
for rate in 0 -5; do
    run timeout 20 "$TAPECAST" -i "$WORK/in.bin" -p 50 -f "$rate"
    expect_stdout "-f $rate" "$heading"
    expect_stderr "-f $rate" ".\\\\waveout:48: The sound output device refuses 8-bit mono samples at this sample rate: Invalid argument.\n"
    expect_code "-f $rate" 1
    expect_true "-f $rate plays nothing" test ! -s "$WORK/default.raw"
done

# No device at all: an empty configuration has not even a default.
: >"$WORK/empty.conf"
export ALSA_CONFIG_PATH="$WORK/empty.conf"
run timeout 20 "$TAPECAST" -l
expect_stdout "no devices: -l" "$banner"
expect_code "no devices: -l" 0
run timeout 20 "$TAPECAST" -i "$WORK/in.bin"
expect_stdout "no devices: play" "$heading"
expect_stderr "no devices: play" ".\\\\waveout:48: The sound output device cannot be opened: No such file or directory.\n"
expect_code "no devices: play" 1
run timeout 20 "$TAPECAST" -i "$WORK/in.bin" -d 0
expect_stderr "no devices: -d 0" ".\\\\waveout:48: There is no sound output device of that number (-l lists them).\n"
expect_code "no devices: -d 0" 1

# A sound server that is not running.
echo "pcm.!default { type pulse server \"unix:$WORK/no-server\" }" >"$WORK/pulse.conf"
export ALSA_CONFIG_PATH="$WORK/pulse.conf" HOME="$WORK"
run timeout 20 "$TAPECAST" -i "$WORK/in.bin"
expect_stdout "no server" "$heading"
expect_stderr "no server" ".\\\\waveout:48: The sound output device cannot be opened: Connection refused.\n"
expect_code "no server" 1

finish
