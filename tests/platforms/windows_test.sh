# The Windows programs, run under wine, behave exactly as the Linux ones:
# the same bytes in every file they write and the same console text apart
# from line ends. Needs $TAPECAST and $TAPESCAN (Linux), $TAPECAST_EXE and
# $TAPESCAN_EXE (Windows), and $TAPESCAN_WAV_ONLY, the Linux tapescan built
# without libsndfile as the Windows one is (or $TAPESCAN where it has none).
. "$TESTS_DIR/tools/lib.sh"
. "$TESTS_DIR/sound/pulse.sh"

export WINEDEBUG=-all WINEPREFIX="$WORK/wine" WINEDLLOVERRIDES="mscoree,mshtml="
trap 'wineserver -k 2>/dev/null; stop_pulse; rm -rf "$WORK"' EXIT

# wine_run PROGRAM ARGS...: like run, with the console's CR LF line ends
# turned back into LF.
# Both programs print their banner before anything else, so a run that
# printed nothing at all never started: wine, on a busy machine, has ended
# such a run at once with code 1. It is said, and run once more.
wine_run() {
    run wine "$@"
    if [ "$code" -ne 0 ] && [ ! -s "$WORK/stdout" ] && [ ! -s "$WORK/stderr" ]; then
        echo "note: wine ran $* printing nothing (exit code $code); running it once more" >&2
        run wine "$@"
    fi
    sed -i 's/\r$//' "$WORK/stdout" "$WORK/stderr"
}

# The Windows build, compared with the Linux one, runs under wine and names
# itself by its Windows path.
run_other() { wine_run "$@"; }
name_of_other() { winepath -w "$1" | sed 's/\\/\\\\/g'; }

compare_runs() { compare_programs "$1" "$TAPECAST" "$TAPECAST_EXE" "${@:2}"; }
compare_scans() { compare_programs "$1" "$TAPESCAN" "$TAPESCAN_EXE" "${@:2}"; }

# Wine's sound driver plays into a private PulseAudio daemon (see pulse.sh);
# it must run before wine starts, which then lists its sink.
start_pulse "$WORK/pulse" 44100 || fail "no private PulseAudio daemon"
export PULSE_SERVER="unix:$pulse_socket"
wineboot --init >/dev/null 2>&1
# One wineserver for the whole script, not one started and ended with
# every program.
wineserver -p
cd "$WORK"
printf 'abc' >abc.bin
printf '\000' >zero.bin
head -c 65536 /dev/urandom >random.bin
head -c 3000 /dev/zero | tr '\0' '\377' >ones.bin
: >empty.bin
# Disk images: random bytes in DOS order, zeros in ProDOS order, one byte short.
head -c 143360 /dev/urandom >random.dsk
head -c 143360 /dev/zero >zero.po
head -c 143359 /dev/zero >short.dsk
# BASIC programs: the Applesoft example, and a structural Integer BASIC one,
# each also in the DOS form (length, program, padding); one that parses in
# both forms, and the smallest Applesoft program too large to load.
cp "$TESTS_DIR/../examples/hello-applesoft.bin" applesoft.bin
{ printf '\044\000'; cat applesoft.bin; printf '\252\252'; } >applesoft-dos.bin
printf '\007\012\000\125\001\146\001\004\024\000\001' >integer.bin
{ printf '\013\000'; cat integer.bin; printf '\000\000'; } >integer-dos.bin
printf '\004\000\004\001\004\001\000\001' >integer-both.bin
{ cat applesoft.bin; head -c 47067 /dev/zero; } >applesoft-47103.bin
# Applesoft listings: the example, and one with CR LF line ends and notes.
cp "$TESTS_DIR/../examples/hello.bas" hello.bas
printf '10 IF A THEN 20\r\n10 PRINT "AGAIN"\r\n20 END\r\n' >notes.bas
# More notes than the 20 listed: the rest counted in one line.
{ echo '1 IF A THEN 1'; for ((copy = 0; copy < 24; copy++)); do echo '2 END'; done; } >capped.bas
# Integer BASIC listings: edits with their notes, a stored key; and faulty
# lines of every kind of answer.
printf '20 END\r\n10 print "hi"\r\n20 GOTO 10\r\n15 PRINT "{$87}{$88}"\r\n30\r\n' >integer.bas
printf '10 CAT=1\n20 X=32768\n30 X=-(((((((((((((1)))))))))))))\n40 PRINT "_"\n' >faulty.bas

# tapecast: identical WAV files for a table of inputs and options.
while read -r input options; do
    name="$input $options"
    # shellcheck disable=SC2086
    compare_runs "$name" -i "$input" -o linux.wav $options
    # shellcheck disable=SC2086
    wine_run "$TAPECAST_EXE" -i "$input" -o windows.wav $options
    expect_true "$name: same WAV bytes" cmp -s linux.wav windows.wav
    rm -f linux.wav windows.wav
done <<'TABLE'
abc.bin
zero.bin -p 0
random.bin -p 1
ones.bin -f 22050 -p 2s
abc.bin -f -1 -p -5
abc.bin -f abc -p 2147484
abc.bin -f 99999999999 -p 10
applesoft.bin -t applesoft -p 2678
applesoft.bin -rt applesoft
applesoft-dos.bin -t applesoft
integer.bin -t integer -f 48000 -p 2915
integer-dos.bin -t integer
hello.bas -t applesoft
notes.bas -rt applesoft
capped.bas -t applesoft
hello.bas -t integer
integer.bas -t integer
abc.bin -a 800 -i zero.bin -a $2000 -g 800 -p 2321
abc.bin -a 0x400 -s fast -f 48000
abc.bin -a 6000 -s load -g 6000
random.dsk -t disk
zero.po -t DISK -u 5,2 -s load -f 48000
TABLE

# The same messages and exit codes for bad command lines and inputs.
compare_runs "no arguments"
compare_runs "unknown option" -x -l
# The silent pass for -o stops at the refused option, and getopt starts
# again for its message, which comes once.
compare_runs "unknown option after -o" -i abc.bin -o out.wav -x
compare_runs "missing argument" -i
compare_runs "operand only" abc.bin
compare_runs "missing input" -i missing.bin -o out.wav
compare_runs "empty input" -i empty.bin -o out.wav
compare_runs "options after operands" stray -p 0 -i abc.bin -o perm.wav more
compare_runs "grouped options" -p0 -iabc.bin -operm2.wav
compare_runs "end of options" -- -i abc.bin
compare_runs "missing directory" -i abc.bin -o no/such/dir/out.wav
compare_runs "unknown -t type" -t Apple -i abc.bin -o out.wav
compare_runs "-t in any case" -t Applesoft -i abc.bin -o out.wav
compare_runs "-r without -t applesoft" -r -t integer -i integer.bin -o out.wav
compare_runs "-p too short for LOAD" -t applesoft -p 2677 -i applesoft.bin -o out.wav
compare_runs "-p that wraps" -t integer -p 2147484 -i integer.bin -o out.wav
compare_runs "not an Applesoft program" -t applesoft -i zero.bin -o out.wav
compare_runs "a listing line without a number" -t applesoft -i abc.bin -o out.wav
compare_runs "a faulty Integer BASIC listing" -t integer -i faulty.bas -o out.wav
compare_runs "not an Integer BASIC program" -t integer -i applesoft.bin -o out.wav
compare_runs "both forms" -t integer -i integer-both.bin -o out.wav
compare_runs "too large for Applesoft" -t applesoft -i applesoft-47103.bin -o out.wav
expect_true "refused BASIC programs write nothing" test ! -e out.wav
compare_runs "a file over I/O and ROM" -i random.bin -a BFFF -i abc.bin -a BFFE -o out.wav
compare_runs "-a before any -i" -a 800 -i abc.bin -o out.wav
compare_runs "-s fast at 22050" -s fast -f 22050 -i abc.bin -a 800 -o out.wav
compare_runs "-t disk, one byte short" -t disk -i short.dsk -o out.wav
compare_runs "-t disk, no disk image by its name" -t disk -i abc.bin -o out.wav
compare_runs "-t disk, drive 3" -t disk -u 6,3 -i random.dsk -o out.wav
expect_true "refused segments write nothing" test ! -e out.wav
truncate -s 3G huge.bin
compare_runs "3 GiB input" -i huge.bin -o huge.wav
rm -f huge.bin

# tapescan: the same reports, exit codes and output files for the same
# recordings, from a clean block to a decoding error and bad operands.
"$TAPECAST" -i random.bin -p 100 -o random.wav >/dev/null
"$TAPECAST" -i abc.bin -o abc.wav >/dev/null
"$TAPECAST" -t applesoft -i applesoft.bin -o basic.wav >/dev/null
cat random.wav <(tail -c +45 abc.wav) >two-blocks.wav
# A 33-sample pulse in a bit cell's second half is too long: a decoding error.
python3 - <<'BREAK'
data = bytearray(open("abc.wav", "rb").read())
data[-2000:-1967] = bytes([28]) * 33
open("broken.wav", "wb").write(data)
BREAK
# A failed checksum and a cut block are written and fail; silence and
# swapped operands hold no block and write nothing. A 16-bit stereo and a
# float capture are converted, to the same samples on both systems.
cp abc.wav fail.wav
printf '\344%.0s' $(seq 11) >cells
printf '\034%.0s' $(seq 11) >>cells
printf '\344%.0s' $(seq 22) >>cells
printf '\034%.0s' $(seq 22) >>cells
dd if=cells of=fail.wav bs=1 seek=$((44 + 222357 + 20 + 748)) conv=notrunc status=none
head -c -220 abc.wav >cut.wav
{ head -c 128 /dev/zero; head -c 10000 /dev/zero | tr '\0' '\200'; } >silence.raw
sox -D -V1 abc.wav -b 16 -c 2 stereo-16.wav
sox -D -V1 random.wav -e floating-point -b 32 -c 2 float.wav remix 1 1v-0.5
# A fast recording, and one whose second segment fails its check.
head -c 8192 random.bin >random-8k.bin
"$TAPECAST" -s fast -i random-8k.bin -a 1000 -i ones.bin -a A000 -o fast.wav >/dev/null
python3 "$TESTS_DIR/tools/make_fast_recording.py" fast-fail.wav 48000 \
    "$TESTS_DIR/../6502/fast_loader_814.bin" ones.bin@2000 zero.bin@4000 --damage data:2
for recording in random.wav two-blocks.wav basic.wav broken.wav fail.wav cut.wav silence.raw stereo-16.wav \
    float.wav fast.wav fast-fail.wav random.bin; do
    rm -f linux.out windows.out
    compare_scans "tapescan $recording" "$recording" linux.out
    wine_run "$TAPESCAN_EXE" "$recording" windows.out
    case $recording in stereo-16.wav | float.wav) expect_code "tapescan $recording" 0 ;; esac
    expect_true "tapescan $recording: same output file" same_or_both_missing linux.out windows.out
done

# tapescan -x: the same report, the same exit code and the same files in the
# folder, block by block, listings and index included.
sox basic.wav random.wav kinds.wav
for recording in kinds.wav two-blocks.wav broken.wav fail.wav cut.wav silence.raw stereo-16.wav; do
    rm -rf archive linux-archive
    run "$TAPESCAN" -x archive "$recording" linux.out
    mv archive linux-archive
    cp "$WORK/stdout" linux.stdout
    cp "$WORK/stderr" linux.stderr
    linux_code=$code
    wine_run "$TAPESCAN_EXE" -x archive "$recording" windows.out
    expect_true "tapescan -x $recording: stdout" cmp -s "$WORK/stdout" linux.stdout
    expect_true "tapescan -x $recording: stderr" cmp -s "$WORK/stderr" linux.stderr
    expect_true "tapescan -x $recording: exit code" test "$code" -eq "$linux_code"
    expect_true "tapescan -x $recording: the same files" diff -r linux-archive archive
    expect_true "tapescan -x $recording: same output file" same_or_both_missing linux.out windows.out
    rm -f linux.out windows.out
done
# The folders refused the same way.
mkdir full && : >full/kept
for folder in abc.bin full abc.wav no/such/folder; do
    compare_scans "tapescan -x $folder" -x "$folder" abc.wav
    expect_code "tapescan -x $folder" 1
done

# The same file as recording and output, or as tapecast's input and output,
# by any path: refused by the file's identity, and the file survives.
ln abc.wav abc-hard.wav
ln -s abc.wav abc-link.wav
ln abc.bin abc-hard.bin
ln -s abc.bin abc-link.bin
cp abc.wav abc.wav.orig
cp abc.bin abc.bin.orig
for way in "" ./ -hard -link; do
    if [ "$way" = ./ ]; then wav=./abc.wav bin=./abc.bin; else wav=abc$way.wav bin=abc$way.bin; fi
    compare_scans "tapescan abc.wav $wav" abc.wav "$wav"
    expect_true "tapescan abc.wav $wav: refused" grep -q "can't write over the recording" "$WORK/stderr"
    compare_runs "tapecast -i abc.bin -o $bin" -i abc.bin -o "$bin"
    expect_true "tapecast -i abc.bin -o $bin: refused" grep -q "it is the input file" "$WORK/stderr"
done
expect_true "same file: the recording survives" cmp -s abc.wav abc.wav.orig
expect_true "same file: the input survives" cmp -s abc.bin abc.bin.orig
compare_scans "tapescan to /dev/null" abc.wav /dev/null
compare_runs "tapecast to a new file" -i abc.bin -o new.wav

head -c 100 abc.wav >short.wav
compare_scans "tapescan: no operands"
compare_scans "tapescan: missing recording" missing.wav out.bin
compare_scans "tapescan: no samples" short.wav out.bin
compare_scans "tapescan: output into a missing folder" abc.wav no/such/dir/out.bin
# Headers that are not read, each with its cause: a rate no recording has,
# A-law, and 16-bit float; and a FLAC file, which the build without libsndfile
# names with the sox command that converts it.
python3 - <<'HEADERS'
import struct
for name, tag, channels, rate, bits in (("rate-1", 1, 1, 1, 16), ("a-law", 6, 1, 8000, 8),
                                        ("half-float", 3, 1, 44100, 16)):
    frame = channels * bits // 8
    data = bytes(1000)
    open(name + ".wav", "wb").write(
        b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " +
        struct.pack("<IHHIIHH", 16, tag, channels, rate, rate * frame, frame, bits) +
        b"data" + struct.pack("<I", len(data)) + data)
HEADERS
sox -D -V1 abc.wav abc.flac
for recording in rate-1.wav a-law.wav half-float.wav abc.flac; do
    compare_programs "tapescan $recording" "$TAPESCAN_WAV_ONLY" "$TAPESCAN_EXE" "$recording" out.bin
    expect_code "tapescan $recording" 1
done
expect_true "tapescan abc.flac: named, with the sox command" \
    grep -qF "(it is a FLAC file, which tapescan does not read: convert it to 16-bit PCM, which tapescan resamples itself: sox 'abc.flac' -e signed-integer -b 16 'abc-16bit.wav')" "$WORK/stderr"

# Live playback through the system's waveform-audio service, recorded from the
# sink's monitor. The end cycle's first edge closes the checksum's last bit
# cell, so the samples must arrive whole, with silence after them, before the
# service closes the device.
wine_run "$TAPECAST_EXE" -l
expect_output "-l: banner" <(head -n 3 "$WORK/stdout") "$cast_banner"
expect_true "-l: numbered devices" grep -q '^0: .' "$WORK/stdout"
expect_code "-l" 0
"$TAPECAST" -i abc.bin -p 400 -o expected.wav >/dev/null
# play_into_capture: plays abc.bin through wine while the sink is recorded.
play_into_capture() {
    record_sink 44100 capture.raw || fail "no recorder"
    wine_run "$TAPECAST_EXE" -i abc.bin -p 400
    sleep 0.3
    stop_recorder
}
play_into_capture
# Wine feeds the sound server from a thread of its own, which a machine busy
# with other builds can starve; a gap there is no fault of tapecast, which
# sees none. Such a capture is said, and the playback tried once more.
if ! python3 "$TESTS_DIR/sound/find_samples.py" capture.raw expected.wav 1; then
    echo "note: the capture missed samples; playing once more" >&2
    play_into_capture
fi
expect_code "play" 0
expect_stderr "play" "$(short_leader_warning 400 0.67)"
expect_output "play: heading" <(head -n 4 "$WORK/stdout") "${cast_banner}File abc.bin: 3 bytes\n"
# Wine counts about 100 ms that it has buffered as played.
expect_true "play: progress" python3 "$TESTS_DIR/sound/check_progress.py" "$WORK/stdout" 25
expect_true "play: the whole signal reaches the sink" \
    python3 "$TESTS_DIR/sound/find_samples.py" capture.raw expected.wav 1

wine_run "$TAPECAST_EXE" -i abc.bin -p 400 -d 7
expect_stderr "bad device" "$(short_leader_warning 400 0.67).\\waveout:48: A device ID has been used that is out of range for your system.\n"
expect_code "bad device" 1

finish
