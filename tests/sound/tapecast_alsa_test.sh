# Playback and the device list through the real ALSA library, without a sound
# server: ALSA's file plugin over its null device takes the samples as fast as
# they come and keeps them, and private configurations fix the device list.
. "$TESTS_DIR/tools/lib.sh"

printf 'HELLO' >"$WORK/in.bin"
heading="${cast_banner}File $WORK/in.bin: 5 bytes\n$(apple_line '$5 bytes' 4 them 800.804R)"
# -p 50 keeps the runs short, with a warning that READ would miss the block.
short=$(short_leader_warning 50 0.08)
"$TAPECAST" -i "$WORK/in.bin" -p 50 -o "$WORK/expected.wav" >/dev/null
tail -c +45 "$WORK/expected.wav" >"$WORK/expected.raw"
# What every device gets, as the layer plays 16 bits: sox's own conversion.
sox -t raw -r 44100 -e unsigned -b 8 -c 1 "$WORK/expected.raw" \
    -t raw -e signed -b 16 -L "$WORK/expected16.raw"

# With ALSA_CONFIG_PATH set, ALSA reads this file instead of its alsa.conf, so
# nothing is predefined: each device is written out whole, and only those with
# a hint section, or a line of their own in namehint.pcm, are listed. upmix
# (libasound2-plugins) takes only 16-bit samples; a description's first line
# names a device; an input (IOID Input) is not listed. The cards' devices are
# hint lines as ALSA makes them for a card, and plughw plays into a file per
# card device; the card Held is busy, as one that a sound server holds.
cat >"$WORK/devices.conf" <<CONF
pcm_type.busy { lib "$BUSY_PLUGIN" }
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
pcm.plughw {
    @args [ CARD DEV ]
    @args.CARD { type string }
    @args.DEV { type integer }
    type file
    file { @func concat strings [ "$WORK/card-" \$CARD "-" \$DEV ".raw" ] }
    format raw
    slave.pcm { @func concat strings [ "card_" \$CARD ] }
}
pcm.card_PCH { type null }
pcm.card_Held { type busy }
CONF

# The hints beside those: the plugin packages' entries, the servers', the
# cards', the wave mapper's, and some of the configuration's own. Each row:
# the hint (name|description, "\n" a line end, |IOID...), a tab, and its line
# in the list without the number, or - for none.
cat >"$WORK/hints" <<'TABLE'
lavrate|Rate Converter Plugin Using Libav/FFmpeg Library	-
samplerate|Rate Converter Plugin Using Samplerate Library	-
speexrate|Rate Converter Plugin Using Speex Resampler	-
speex|Plugin using Speex DSP (resample, agc, denoise, echo, dereverb)	-
upmix|Plugin for channel upmix (4,6,8)	-
vdownmix|Plugin for channel downmix (stereo) with a simple spacialization	-
a52|Plugin to convert multichannel stream to A52 (AC3) bitstream	-
usb_stream|USB Stream Output	-
usbstream:CARD=PCH|HDA Intel PCH\nUSB Stream Output	-
arcam_av|Arcam-AV Amplifier	-
jack|JACK Audio Connection Kit	-
oss|Open Sound System	-
null|Discard all samples (playback) or generate zero samples (capture)	-
default|Playback/recording through the PulseAudio sound server	-
pulse|PulseAudio Sound Server	pulse PulseAudio Sound Server
microphone|Microphone|IOIDInput	-
speaker|Speaker|IOIDOutput	speaker Speaker
bare	bare
default:CARD=PCH|HDA Intel PCH, ALC892 Analog\nDefault Audio Device	-
sysdefault:CARD=PCH|HDA Intel PCH, ALC892 Analog\nDefault Audio Device	-
front:CARD=PCH,DEV=0|HDA Intel PCH, ALC892 Analog\nFront output / input	-
surround51:CARD=PCH,DEV=0|HDA Intel PCH, ALC892 Analog\n5.1 Surround output	-
hw:CARD=PCH,DEV=0|HDA Intel PCH, ALC892 Analog\nDirect hardware device without any conversions	-
plughw:CARD=PCH,DEV=0|HDA Intel PCH, ALC892 Analog\nHardware device with all software conversions	plughw:CARD=PCH,DEV=0 HDA Intel PCH, ALC892 Analog
dmix:CARD=PCH,DEV=0|HDA Intel PCH, ALC892 Analog\nDirect sample mixing device	-
dsnoop:CARD=PCH,DEV=0|HDA Intel PCH, ALC892 Analog\nDirect sample snooping device|IOIDInput	-
hdmi:CARD=PCH,DEV=0|HDA Intel PCH, HDMI 0\nHDMI Audio Output|IOIDOutput	-
hw:CARD=PCH,DEV=3|HDA Intel PCH, HDMI 0\nDirect hardware device without any conversions	-
plughw:CARD=PCH,DEV=3|HDA Intel PCH, HDMI 0\nHardware device with all software conversions	plughw:CARD=PCH,DEV=3 HDA Intel PCH, HDMI 0
sysdefault:CARD=Held|USB Audio, USB Audio\nDefault Audio Device	-
plughw:CARD=Held,DEV=0|USB Audio, USB Audio\nHardware device with all software conversions	plughw:CARD=Held,DEV=0 USB Audio, USB Audio
front:CARD=Old,DEV=0|Old Card, Old Analog\nFront output / input	-
sysdefault:CARD=Old|Old Card, Old Analog\nDefault Audio Device	sysdefault:CARD=Old Old Card, Old Analog
pipewire|PipeWire Sound Server	pipewire PipeWire Sound Server
TABLE
{
    echo "namehint.pcm {"
    row=0
    while IFS=$'\t' read -r hint _; do
        row=$((row + 1))
        printf '    h%d "%b"\n' "$row" "$hint"
    done <"$WORK/hints"
    echo "}"
} >>"$WORK/devices.conf"
listing="0: tape Tape recorder\n1: wide Sixteen bits only\n"
number=2
while IFS=$'\t' read -r _ line; do
    [ "$line" = - ] && continue
    listing+="$number: $line\n"
    number=$((number + 1))
done <"$WORK/hints"
export ALSA_CONFIG_PATH="$WORK/devices.conf"

run timeout 20 "$TAPECAST" -l
expect_stdout "-l" "${cast_banner}${listing}"
expect_code "-l" 0

# No pacing here: the progress may show any number of updates before the blank.
expect_played() {
    local what=$1 file=$2
    expect_code "$what" 0
    expect_stderr "$what" "$short"
    expect_output "$what: heading" <(head -c "$(printf '%b' "$heading" | wc -c)" "$WORK/stdout") "$heading"
    local cr=$'\r'
    expect_true "$what: progress and blank" \
        grep -Eqz "^[^$cr]*(${cr}Playback: [0-9]+%)*$cr {32}\$" "$WORK/stdout"
    expect_true "$what: the device got the samples as 16 bits" cmp -s "$file" "$WORK/expected16.raw"
    rm -f "$WORK/default.raw" "$WORK/tape.raw" "$WORK/wide.raw" "$WORK"/card-*.raw
}

# Every device gets 16-bit samples, also one that would take 8 bits.
while read -r device file; do
    run timeout 20 "$TAPECAST" -i "$WORK/in.bin" -p 50 -d "$device"
    expect_played "-d $device" "$WORK/$file"
done <<'TABLE'
-1 default.raw
-7 default.raw
0 tape.raw
1 wide.raw
5 card-PCH-0.raw
6 card-PCH-3.raw
TABLE

# A card that a sound server holds: the message points to the server's
# entry, PipeWire's where both are listed.
run timeout 20 "$TAPECAST" -i "$WORK/in.bin" -p 50 -d 7
expect_stdout "busy card" "$heading"
expect_stderr "busy card" "$short.\\\\waveout:48: The sound output device is busy: a sound server or another program holds it. Play through the server with -d 9 (pipewire), or use -o FILE to save a WAV file instead.\n"
expect_code "busy card" 1

for device in 10 2147483647; do
    run timeout 20 "$TAPECAST" -i "$WORK/in.bin" -p 50 -d "$device"
    expect_stdout "-d $device" "$heading"
    expect_stderr "-d $device" "$short.\\\\waveout:48: There is no sound output device of that number (-l lists them).\n"
    expect_code "-d $device" 1
done

# 0 and -5 reach the device as 0 and 4294967291 samples per second.
for rate in 0 -5; do
    run timeout 20 "$TAPECAST" -i "$WORK/in.bin" -p 50 -f "$rate"
    expect_stdout "-f $rate" "$heading"
    expect_stderr "-f $rate" "Warning: at -f $rate no sound output plays it; 44100 is the rate the signal is made for.\n.\\\\waveout:48: The sound output device refuses 16-bit mono samples at this sample rate: Invalid argument.\n"
    expect_code "-f $rate" 1
    expect_true "-f $rate plays nothing" test ! -s "$WORK/default.raw"
done

# The machine's own configuration, with whatever plugin packages it has:
# none of their entries is listed, nor the wave mapper, and the numbers run
# from 0 without a gap.
plugins='lavrate|samplerate|speexrate|speex|upmix|vdownmix|a52|usb_stream|usbstream|arcam_av|jack|oss|null|default'
run env -u ALSA_CONFIG_PATH HOME="$WORK" timeout 20 "$TAPECAST" -l
expect_code "system -l" 0
expect_true "system -l: no plugin entry" \
    test -z "$(tail -n +4 "$WORK/stdout" | grep -E "^[0-9]+: ($plugins)(:| |\$)")"
expect_true "system -l: numbered from 0" \
    test -z "$(tail -n +4 "$WORK/stdout" | awk -F: '$1 != NR - 1')"

# Where there is no sound card, playing on the wave mapper that cannot be
# opened means that there is no sound output at all.
if compgen -G '/dev/snd/controlC*' >/dev/null; then
    no_output() { echo "The sound output device cannot be opened: $1. Use -o FILE to save a WAV file instead."; }
    no_server() { echo "The sound output device cannot be opened: its sound server is not running ($1). Use -o FILE to save a WAV file instead."; }
else
    no_output() { echo "There is no sound output: no sound card, and no sound server running ($1). Use -o FILE to save a WAV file instead."; }
    no_server() { no_output "$1"; }
fi

# No device at all: an empty configuration has not even a default.
: >"$WORK/empty.conf"
export ALSA_CONFIG_PATH="$WORK/empty.conf"
run timeout 20 "$TAPECAST" -l
expect_stdout "no devices: -l" "${cast_banner}No sound outputs found.\nNote: use -o FILE to save a WAV file and play it with another player.\n"
expect_code "no devices: -l" 0
run timeout 20 "$TAPECAST" -i "$WORK/in.bin"
expect_stdout "no devices: play" "$heading"
expect_stderr "no devices: play" ".\\\\waveout:48: $(no_output "No such file or directory")\n"
expect_code "no devices: play" 1
run timeout 20 "$TAPECAST" -i "$WORK/in.bin" -d 0
expect_stderr "no devices: -d 0" ".\\\\waveout:48: There is no sound output device of that number (-l lists them).\n"
expect_code "no devices: -d 0" 1

# A sound server that is not running, as the default and as a listed device;
# a busy default with no server listed; a listed name that ALSA cannot open.
cat >"$WORK/pulse.conf" <<CONF
pcm_type.busy { lib "$BUSY_PLUGIN" }
pcm.!default { type pulse server "unix:$WORK/no-server" }
pcm.gone { type pulse server "unix:$WORK/no-server" hint { show on description "Gone" } }
pcm.held { type busy hint { show on description "Held" } }
pcm.unwritable {
    type file
    file "$WORK/no/such/folder/tape.raw"
    slave.pcm { type null }
    hint { show on description "Unwritable" }
}
namehint.pcm { ghost "ghost|Not defined" }
CONF
export ALSA_CONFIG_PATH="$WORK/pulse.conf" HOME="$WORK"
while IFS=$'\t' read -r device what text; do
    run timeout 20 "$TAPECAST" -i "$WORK/in.bin" -d "$device"
    expect_stdout "$what" "$heading"
    expect_stderr "$what" ".\\\\waveout:48: $text\n"
    expect_code "$what" 1
done <<TABLE
-1	no server	$(no_server "Connection refused")
0	no server: -d 0	The sound output device cannot be opened: its sound server is not running (Connection refused). Use -o FILE to save a WAV file instead.
1	busy, no server listed	The sound output device is busy: another program holds it. Use -o FILE to save a WAV file instead.
3	not defined	The sound output device cannot be opened: No such file or directory. Use -o FILE to save a WAV file instead.
TABLE

# The file plugin opens its file only once the samples come: playback stops
# early, the line is blanked, and the close's result is reported.
run timeout 20 "$TAPECAST" -i "$WORK/in.bin" -d 2
expect_output "stopped early: heading" <(head -c "$(printf '%b' "$heading" | wc -c)" "$WORK/stdout") "$heading"
expect_output "stopped early: blanked" <(tail -c 33 "$WORK/stdout") '\r                                '
expect_stderr "stopped early" ".\\\\waveout:60: Playback stopped before the end: Input/output error.\n"
expect_code "stopped early" 1

finish
