#!/usr/bin/env bash
# Runs two builds of the programs on the same inputs and checks that they
# behave the same, byte for byte: standard output, standard error, the exit
# code and the file written, each compared on its own. REF_DIR is the build
# to hold the other to, for instance one of the commit before a change.
# Recordings are made by REF_DIR's tapecast (NEW_DIR's where REF_DIR has
# none): the example, random inputs under several -f and -p, captures
# converted by sox, damaged recordings, and files that can't be read at all.
# tapecast's own command lines are compared by compare-tapecast.sh, which
# this runs last. A program that either folder lacks is left out.
#   scripts/compare-builds.sh REF_DIR NEW_DIR    (needs sox and python3)
set -u
if [ $# -ne 2 ]; then
    echo "usage: $0 REF_DIR NEW_DIR" >&2
    exit 1
fi
ref=$(realpath "$1")
new=$(realpath "$2")
TAPE_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$TAPE_ROOT/tests/tools/lib.sh"

has() { [ -x "$ref/$1" ] && [ -x "$new/$1" ]; }

# The end of the comparison: tapecast's command lines, then the count.
finish_all() {
    local tapecast_status=0
    if has tapecast; then
        "$TAPE_ROOT/scripts/compare-tapecast.sh" "$ref" "$new" || tapecast_status=1
    fi
    finish && [ "$tapecast_status" -eq 0 ]
}

# Each case runs in $WORK. Before each build's run `prepare` is evaluated
# (by default: no output file there; only a regular file is ever removed),
# and the reference's output is kept aside, so that the new build starts
# from the same files.
output=out
clear_output() { if [ -f "$output" ] || [ -L "$output" ]; then rm -f -- "$output"; fi; }
keep_output() { if [ -f "$output" ]; then cp -- "$output" "$1"; else rm -f "$1"; fi; }
prepare=clear_output
run_other() {
    keep_output reference.out
    eval "$prepare"
    run "$@"
}

# compare NAME PROGRAM OUTPUT ARGS...: PROGRAM of both builds on ARGS.
compare() {
    local name=$1 program=$2
    output=$3
    shift 3
    eval "$prepare"
    compare_programs "$name" "$ref/$program" "$new/$program" "$@"
    keep_output new.out
    expect_true "$name: the same file $output" same_or_both_missing reference.out new.out
    prepare=clear_output
}

# compare_stdout NAME WAY PROGRAM OUTPUT ARGS...: the same with standard
# output a full device or a closed pipe (WAY: full or pipe); standard error
# and the exit code compared.
closed_pipe() { python3 -c 'import os, subprocess, sys
read, write = os.pipe()
os.close(read)
sys.exit(subprocess.run(sys.argv[1:], stdout=write, stderr=open("stderr", "w")).returncode)' "$@"; }
compare_stdout() {
    local name=$1 way=$2 program=$3 build codes=()
    output=$4
    shift 4
    for build in "$ref" "$new"; do
        if [ ${#codes[@]} -eq 1 ]; then
            mv stderr reference.stderr
            keep_output reference.out
        fi
        clear_output
        if [ "$way" = pipe ]; then
            closed_pipe "$build/$program" "$@"
        else
            "$build/$program" "$@" >/dev/full 2>stderr </dev/null
        fi
        codes+=($?)
    done
    checks=$((checks + 1))
    cmp -s stderr reference.stderr || fail "$name, standard output a $way: stderr differs: $(cat stderr)"
    expect_true "$name, standard output a $way: exit code ${codes[1]}, ${codes[0]} from the reference" \
        test "${codes[0]}" = "${codes[1]}"
    keep_output new.out
    expect_true "$name, standard output a $way: the same file" same_or_both_missing reference.out new.out
}

cd "$WORK"
# The example files; the example tape's archive folder is not an input.
find "$TAPE_ROOT/examples" -maxdepth 1 -type f -exec cp {} . \;
make_sample_inputs

encoder=$ref/tapecast
[ -x "$encoder" ] || encoder=$new/tapecast
if [ ! -x "$encoder" ]; then
    echo "neither folder has a tapecast to make the recordings with" >&2
    exit 1
fi

# The recordings, each named for its input and options; tapecast itself is
# compared on them where both folders have it.
recordings=()
while read -r input options; do
    wav="${input%.*}${options// /}.wav"
    rm -f "$wav"
    # shellcheck disable=SC2086
    "$encoder" -i "$input" -o "$wav" $options >/dev/null 2>&1
    [ -e "$wav" ] && recordings+=("$wav")
done <<'TABLE'
hello.bin
hello.bin -f 22050
hello-applesoft.bin -t applesoft
hello-applesoft.bin -t applesoft -r
hello.bas -t applesoft
hello.bas -t applesoft -r
abc.bin
abc.bin -p 0
abc.bin -p 1
zero.bin -p 1000
ones.bin -f 48000
ones.bin -f 96000 -p 500
random-255.bin -p 1
random-255.bin -t integer
random-4096.bin
random-4096.bin -f 96000
random-4096.bin -f 11025
random-65536.bin -p 5000
empty.bin
missing.bin
random-255.bin -p 99999999999
TABLE
# tapecast's command lines are compared by compare-tapecast.sh, below; here
# only its standard output a full device or a closed pipe.
if has tapecast; then
    compare_stdout "tapecast" full tapecast out.wav -i abc.bin -o out.wav
    compare_stdout "tapecast" pipe tapecast out.wav -i abc.bin -o out.wav
fi

if ! has tapescan; then
    finish_all
    exit
fi

# Damaged recordings, as lib.sh makes them.
make_damaged_recordings
recordings+=(cut.wav cut-end.wav checksum.wav sync.wav second-half.wav noisy.wav blocks.wav
    good-then-error.wav)

# Captures, converted by tapescan itself: resampled, 16-bit stereo and
# mono, float, 24 and 32-bit, 8-bit stereo, a deck's speed error, a channel
# inverted, and one with its data chunk's size past the end.
for rate in 22050 32000 48000 96000; do
    sox -D -V1 random-4096.wav -r "$rate" "resampled-$rate.wav"
    recordings+=("resampled-$rate.wav")
done
sox -D -V1 hello.wav -b 16 -c 2 stereo-16.wav
sox -D -V1 hello.wav -r 48000 -b 16 mono-16.wav
sox -D -V1 hello-applesoft-tapplesoft.wav -e floating-point -b 32 -c 2 float.wav remix 1 1v-0.5
sox -D -V1 abc.wav -e floating-point -b 64 float-64.wav
sox -D -V1 random-4096.wav -b 24 -c 2 stereo-24.wav
sox -D -V1 abc.wav -r 192000 -b 32 mono-32.wav
sox -D -V1 abc.wav -c 2 stereo-8.wav remix 1v0.1 1
sox -D -V1 hello.wav -b 16 speed-16.wav speed 0.97
sox -D -V1 random-255-p1.wav -r 8000 -b 16 low-16.wav
python3 -c 'import sys
data = bytearray(open(sys.argv[1], "rb").read())
data[40:44] = (len(data) * 2).to_bytes(4, "little")
sys.stdout.buffer.write(data)' mono-16.wav >long-data-size.wav
head -c -3001 stereo-16.wav >cut-stereo-16.wav
recordings+=(stereo-16.wav mono-16.wav float.wav float-64.wav stereo-24.wav mono-32.wav stereo-8.wav
    speed-16.wav low-16.wav long-data-size.wav cut-stereo-16.wav)

# Headers that are read but not converted, raw samples, silence, noise, and
# files of no samples or almost none: 0, 100, 128 and 129 bytes, and
# converted ones of 46 and 128 bytes.
sox -D -V1 abc.wav -r 22050 slow-8.wav
sox -D -V1 abc.wav -e u-law ulaw.wav
tail -c +45 hello.wav >hello.raw
head -c 100000 /dev/zero | tr '\0' '\200' >silence.raw
random_bytes 100000 5 >noise.raw
: >empty.raw
random_bytes 100 6 >100.raw
random_bytes 128 7 >128.raw
random_bytes 129 8 >129.raw
head -c 46 mono-16.wav >converted-46.wav
head -c 128 mono-16.wav >converted-128.wav
head -c 44 mono-16.wav >header-only-16.wav
recordings+=(slow-8.wav ulaw.wav hello.raw silence.raw noise.raw empty.raw 100.raw 128.raw 129.raw
    converted-46.wav converted-128.wav header-only-16.wav missing.wav hello.bin)

for recording in "${recordings[@]}"; do
    compare "tapescan $recording" tapescan out.bin "$recording" out.bin
done

# What the output does: an existing file kept through a decoding error and
# replaced after a good scan, the recording named as output by another path
# or a link, a folder, a missing folder, a read-only folder, /dev/null, the
# standard output full or a closed pipe; and bad operands.
prepare='printf "keep me" >"$output"'
compare "tapescan, a decoding error over a file" tapescan kept.out sync.wav kept.out
prepare='printf "keep me" >"$output"'
compare "tapescan over a file" tapescan kept.out abc.wav kept.out
ln -s abc.wav link.wav
mkdir folder read-only
chmod a-w read-only
while read -r name output_named recording; do
    prepare=:
    compare "tapescan, $name" tapescan "$output_named" "$recording" "$output_named"
done <<'TABLE'
recording-as-output abc.wav abc.wav
recording-as-output-by-another-path ./abc.wav abc.wav
recording-as-output-by-a-link link.wav abc.wav
converted-recording-as-output mono-16.wav mono-16.wav
output-a-folder folder abc.wav
output-/dev/null /dev/null abc.wav
TABLE
compare "tapescan a folder" tapescan out.bin folder out.bin
compare "tapescan into a missing folder" tapescan missing/out.bin abc.wav missing/out.bin
compare "tapescan into a read-only folder" tapescan read-only/out.bin abc.wav read-only/out.bin
compare "tapescan without operands" tapescan out.bin
compare "tapescan with one operand" tapescan out.bin abc.wav
compare "tapescan with three operands" tapescan out.bin abc.wav out.bin more
compare "tapescan with dashes" tapescan -out.bin -- -out.bin
for recording in abc.wav sync.wav silence.raw; do
    compare_stdout "tapescan $recording" full tapescan out.bin "$recording" out.bin
    compare_stdout "tapescan $recording" pipe tapescan out.bin "$recording" out.bin
done

# A FIFO, with no writer and with one.
mkfifo fifo
compare "tapescan a FIFO" tapescan out.bin fifo out.bin
prepare='clear_output; (head -c 1000 /dev/zero >fifo 2>/dev/null &)'
compare "tapescan a FIFO with a writer" tapescan out.bin fifo out.bin
# The writer of the last run, still waiting for a reader.
timeout 5 cat fifo >/dev/null 2>&1 || true

finish_all
