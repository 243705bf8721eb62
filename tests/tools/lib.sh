# Shared helpers for the end-to-end tests: run a program, capture what it
# prints and its exit code, and compare them exactly.
set -u

failures=0
checks=0
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# What each program prints first, in the escapes of expect_output.
cast_banner='Tapecast\n$Rev: 30 $\n\n'
scan_banner='Tapescan\n$Rev: 20 $\n\n'

# apple_line '$N bytes' HEX them|it INSTANCE: the line that follows the length
# of a binary input (ADDR+HEX is its last byte), in the escapes of
# expect_output.
apple_line() {
    printf 'On the Apple II: %s; ADDR.ADDR+%sR loads %s at ADDR, the address the program was built for (for instance %s).\\n' "$@"
}

# too_big_warning HEX: the warning for a binary input of $HEX bytes, more
# than fit in the Apple II's memory; short_leader_warning MS [S]: the one for
# -p MS, whose leader of S seconds at 44100 is too short for the monitor's R
# command (no S: no leader at all).
too_big_warning() {
    printf 'Warning: $%s bytes cannot fit between $0800 and $BFFF, the memory a program loads into on the Apple II: 47104 bytes ($B800) at most.\\n' "$1"
}
short_leader_warning() {
    if [ $# -eq 1 ]; then
        printf 'Warning: -p %s gives no leader, so the Apple II cannot read the block; use -p 2321 or more.\\n' "$1"
    else
        printf "Warning: -p %s gives a leader of %s s at 44100 samples per second, too short for the monitor's R command (3.9 s at least: READ's blind wait, and the moment to start playing); use -p 2321 or more.\\\\n" "$1" "$2"
    fi
}

# encode NAME [OPTIONS...]: $WORK/NAME.bin to $WORK/NAME.wav with tapecast.
encode() {
    local name=$1
    shift
    "$TAPECAST" -i "$WORK/$name.bin" -o "$WORK/$name.wav" "$@" >/dev/null
}

# random_bytes COUNT SEED: COUNT bytes, the same for the same SEED on every
# machine.
random_bytes() {
    python3 -c 'import random, sys
random.seed(int(sys.argv[2]))
sys.stdout.buffer.write(random.randbytes(int(sys.argv[1])))' "$1" "$2"
}

# make_sample_inputs: in the current folder, the inputs that two builds are
# compared on: a few bytes, a zero, 3000 ones, random files of 255, 4096 and
# 65536 bytes, and an empty file.
make_sample_inputs() {
    printf 'abc' >abc.bin
    printf '\000' >zero.bin
    head -c 3000 /dev/zero | tr '\0' '\377' >ones.bin
    random_bytes 255 1 >random-255.bin
    random_bytes 4096 2 >random-4096.bin
    random_bytes 65536 3 >random-65536.bin
    : >empty.bin
}

# make_damaged_recordings: in the current folder, from abc.wav, hello.wav,
# random-4096.wav and random-255-p1.wav, recordings damaged in the ways a
# decoder must report: cut inside the block (cut.wav) and at its end
# (cut-end.wav), a checksum cell pair swapped (checksum.wav), the sync
# stretched into a decoding error (sync.wav), a second half too long
# (second-half.wav), noise on every sample (noisy.wav), blocks back to back
# with a failing one among them (blocks.wav), and a good block before a
# decoding error (good-then-error.wav).
make_damaged_recordings() {
    head -c -220 abc.wav >cut.wav
    head -c -5000 random-4096.wav >cut-end.wav
    cp abc.wav checksum.wav
    { level '\344' 11; level '\034' 11; level '\344' 22; level '\034' 22; } |
        dd of=checksum.wav bs=1 seek=$((44 + 222357 + 20 + 748)) conv=notrunc status=none
    cp abc.wav sync.wav
    level '\034' 11 | dd of=sync.wav bs=1 seek=$((44 + 222357 + 20)) conv=notrunc status=none
    cp abc.wav second-half.wav
    level '\034' 40 | dd of=second-half.wav bs=1 seek=$((44 + 222357 + 20 + 11)) conv=notrunc status=none
    python3 -c 'import random, sys
random.seed(4)
data = bytearray(open(sys.argv[1], "rb").read())
for i in range(44, len(data)):
    data[i] = max(0, min(255, data[i] + random.randint(-40, 40)))
sys.stdout.buffer.write(data)' random-4096.wav >noisy.wav
    { head -c 44 abc.wav; tail -c +45 random-255-p1.wav; tail -c +45 checksum.wav; tail -c +45 hello.wav; } >blocks.wav
    { head -c 44 abc.wav; tail -c +45 hello.wav; tail -c +45 sync.wav; } >good-then-error.wav
}

# expect_rate_estimate NAME REPORT RATE: tapescan's estimate of the sample
# rate in REPORT is within 10 % of RATE. It comes from the leader alone, so it
# follows the real rate of a resampled recording.
expect_rate_estimate() {
    local estimate
    estimate=$(sed -n 's/.*samplefreq is ~\([0-9.]*\)$/\1/p' "$2")
    expect_true "$1: estimate $estimate within 10 %" \
        awk -v e="$estimate" -v r="$3" 'BEGIN { exit !(e > r * 0.9 && e < r * 1.1) }'
}

# level OCTAL-ESCAPE COUNT: COUNT samples of one value, to patch a signal with.
level() { printf '%*s' "$2" '' | tr ' ' "$1"; }

# run PROGRAM ARGS...: sets $out, $err (exact bytes, via files) and $code.
run() {
    "$@" >"$WORK/stdout" 2>"$WORK/stderr" </dev/null
    code=$?
}

fail() {
    failures=$((failures + 1))
    echo "FAIL: $*" >&2
}

# expect_file NAME FILE EXPECTED-TEXT: byte-exact comparison (printf %b escapes).
expect_output() {
    local what=$1 file=$2 expected=$3
    checks=$((checks + 1))
    if ! cmp -s "$file" <(printf '%b' "$expected"); then
        fail "$what differs"
        echo "--- expected" >&2; printf '%b' "$expected" | od -c | head -20 >&2
        echo "--- got" >&2; od -c "$file" | head -20 >&2
    fi
}

expect_stdout() { expect_output "$1: stdout" "$WORK/stdout" "$2"; }
expect_stderr() { expect_output "$1: stderr" "$WORK/stderr" "$2"; }

# expect_only_warnings NAME: standard error holds nothing but warnings, as
# the short leaders and other rates that the sound tests play get.
expect_only_warnings() {
    checks=$((checks + 1))
    if grep -qv '^Warning: ' "$WORK/stderr"; then
        fail "$1: stderr holds more than warnings: $(head -c 300 "$WORK/stderr")"
    fi
}

expect_code() {
    checks=$((checks + 1))
    [ "$code" -eq "$2" ] || fail "$1: exit code $code, expected $2"
}

expect_true() {
    local what=$1
    shift
    checks=$((checks + 1))
    "$@" || fail "$what"
}

# run_other PROGRAM ARGS...: how compare_programs runs the build it compares
# with the reference; name_of_other PROGRAM: how that build names itself in
# its messages. A script that runs it another way (wine, an emulator)
# defines its own.
run_other() { run "$@"; }
name_of_other() { printf '%s' "$1"; }

# compare_programs NAME REFERENCE OTHER ARGS...: both builds with the same
# arguments give the same stdout, stderr (program name aside) and exit code;
# their files are compared by the caller.
compare_programs() {
    local name=$1 reference=$2 other=$3
    shift 3
    run "$reference" "$@"
    cp "$WORK/stdout" "$WORK/reference.stdout"
    sed "s|$reference|PROGRAM|g" "$WORK/stderr" >"$WORK/reference.stderr"
    local reference_code=$code
    run_other "$other" "$@"
    checks=$((checks + 3))
    cmp -s "$WORK/stdout" "$WORK/reference.stdout" ||
        fail "$name: stdout differs: $(diff "$WORK/reference.stdout" "$WORK/stdout" | head -5)"
    sed "s|$(name_of_other "$other")|PROGRAM|g" "$WORK/stderr" |
        cmp -s - "$WORK/reference.stderr" || fail "$name: stderr differs: $(cat "$WORK/stderr")"
    [ "$code" -eq "$reference_code" ] ||
        fail "$name: exit code $code, $reference_code from the reference build"
}

# same_or_both_missing FILE FILE: equal bytes, or neither file there.
same_or_both_missing() {
    if [ -e "$1" ] || [ -e "$2" ]; then cmp -s "$1" "$2"; fi
}

finish() {
    echo "$((checks - failures)) passed, $failures failed"
    [ "$failures" -eq 0 ]
}
