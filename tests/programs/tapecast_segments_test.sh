# Files at addresses of their own, several in one recording (-i FILE -a ADDR,
# -g, -s), through the built programs: every refusal and note at its edge,
# the line to type, the playing time against sox's, and the ROM-speed blocks
# as today's one-block WAVs back to back, read back by tapescan.
. "$TESTS_DIR/tools/lib.sh"

cd "$WORK" || exit 1
printf 'A' >one.bin
random_bytes 16 1 >f16.bin
random_bytes 300 2 >f300.bin
random_bytes 4096 3 >f4k.bin
: >empty.bin

# The refusals, one line each (several faults at once, one line for each),
# and nothing written. STDOUT is what follows the banner.
while IFS='|' read -r name options stdout stderr; do
    # shellcheck disable=SC2086
    run "$TAPECAST" $options -o out.wav
    expect_stdout "$name" "$cast_banner$stdout"
    expect_stderr "$name" "$stderr\n"
    expect_code "$name" 1
    expect_true "$name: nothing written" test ! -e out.wav
done <<'TABLE'
five digits|-i f16.bin -a 12345||-a "12345" is not an address: 1 to 4 hex digits, after an optional $ or 0x!
$ alone|-i f16.bin -a $||-a "$" is not an address: 1 to 4 hex digits, after an optional $ or 0x!
0x alone|-i f16.bin -a 0x||-a "0x" is not an address: 1 to 4 hex digits, after an optional $ or 0x!
not hex|-i f16.bin -a 80g||-a "80g" is not an address: 1 to 4 hex digits, after an optional $ or 0x!
a sign|-i f16.bin -a -800||-a "-800" is not an address: 1 to 4 hex digits, after an optional $ or 0x!
two prefixes|-i f16.bin -a $0x800||-a "$0x800" is not an address: 1 to 4 hex digits, after an optional $ or 0x!
five digits after 0x|-i f16.bin -a 0x12345||-a "0x12345" is not an address: 1 to 4 hex digits, after an optional $ or 0x!
-g not hex|-i f16.bin -a 800 -g zz||-g "zz" is not an address: 1 to 4 hex digits, after an optional $ or 0x!
-a before any -i|-a 800 -i f16.bin||-a 800 has no -i before it: each -a gives the address of the -i before it!
two -a for one -i|-i f16.bin -a 800 -a 900||-i f16.bin has two -a, 800 and 900: one address for each -i!
the last -i without -a|-i f16.bin -a 800 -i one.bin||-i one.bin has no -a: once one -i has an address, every -i needs its own!
the first -i without -a|-i one.bin -i f16.bin -a 800||-i one.bin has no -a: once one -i has an address, every -i needs its own!
-g without -a|-i f16.bin -g 800||-g 800 runs code once the files are loaded: it needs -i FILE -a ADDR!
-s fast without -a|-s fast -i f16.bin||-s fast loads files at addresses of their own: give each -i its -a!
-s load without -a|-s LOAD -i f16.bin||-s load loads files at addresses of their own: give each -i its -a!
unknown -s|-s turbo -i f16.bin -a 800||Unknown -s speed "turbo": the speeds are rom, fast and load!
-s fast at 22050|-s fast -f 22050 -i f16.bin -a 800||-s fast makes its signal at the run's rate: -f 44100 or -f 48000, not 22050!
-s load at 96000|-s load -f 96000 -i f16.bin -a 800||-s load makes its signal at the run's rate: -f 44100 or -f 48000, not 96000!
-t applesoft with -a|-t applesoft -i f16.bin -a 800||-t applesoft makes a program for BASIC's LOAD, which puts it where BASIC keeps it: it takes no -a!
-t integer with -a|-t Integer -i f16.bin -a 800||-t integer makes a program for BASIC's LOAD, which puts it where BASIC keeps it: it takes no -a!
-r with -a|-r -i f16.bin -a 800||-r makes an Applesoft program run when LOAD has it: it takes no -a!
empty segment|-i empty.bin -a 800||File empty.bin at $0800 is empty: a segment needs at least one byte!
zero page|-i one.bin -a 0|File one.bin: 1 bytes\n|File one.bin at $0000-$0000: byte $0000 is in the zero page and the stack; segments may use $0300-$03CF and $0400-$BFFF!
stack|-i f16.bin -a 1F8|File f16.bin: 16 bytes\n|File f16.bin at $01F8-$0207: byte $01F8 is in the zero page and the stack; segments may use $0300-$03CF and $0400-$BFFF!
input buffer, $02FF|-i one.bin -a 2FF|File one.bin: 1 bytes\n|File one.bin at $02FF-$02FF: byte $02FF is in the input buffer; segments may use $0300-$03CF and $0400-$BFFF!
vectors, $03D0|-i f16.bin -a 3C1|File f16.bin: 16 bytes\n|File f16.bin at $03C1-$03D0: byte $03D0 is in the vectors of DOS and the monitor; segments may use $0300-$03CF and $0400-$BFFF!
over the vectors|-i f300.bin -a 300|File f300.bin: 300 bytes\n|File f300.bin at $0300-$042B: byte $03D0 is in the vectors of DOS and the monitor; segments may use $0300-$03CF and $0400-$BFFF!
I/O, $C000|-i f16.bin -a BFF1|File f16.bin: 16 bytes\n|File f16.bin at $BFF1-$C000: byte $C000 is in I/O and ROM; segments may use $0300-$03CF and $0400-$BFFF!
past $FFFF|-i f16.bin -a FFF8|File f16.bin: 16 bytes\n|File f16.bin at $FFF8-$10007: byte $FFF8 is in I/O and ROM; segments may use $0300-$03CF and $0400-$BFFF!
fast: the loader's room|-s fast -i f16.bin -a 3C0|File f16.bin: 16 bytes\n|File f16.bin at $03C0-$03CF: byte $03C0 is in the room fast loading keeps free; segments may use $0400-$07FF and $0A10-$BFFF!
fast: the loader's first byte, $0800|-s fast -i one.bin -a 7FF -i one.bin -a 800|File one.bin: 1 bytes\nFile one.bin: 1 bytes\n|File one.bin at $0800-$0800: byte $0800 is in the loader's memory; segments may use $0400-$07FF and $0A10-$BFFF!
fast: the byte after the loader, $0A0F, which LOAD's block fills|-s fast -i f16.bin -a A0F|File f16.bin: 16 bytes\n|File f16.bin at $0A0F-$0A1E: byte $0A0F is in the loader's memory; segments may use $0400-$07FF and $0A10-$BFFF!
fast: $C000|-s fast -i f16.bin -a BFF1|File f16.bin: 16 bytes\n|File f16.bin at $BFF1-$C000: byte $C000 is in I/O and ROM; segments may use $0400-$07FF and $0A10-$BFFF!
overlap by one byte|-i f16.bin -a 800 -i one.bin -a 80F|File f16.bin: 16 bytes\nFile one.bin: 1 bytes\n|File one.bin at $080F-$080F overlaps file f16.bin at $0800-$080F by 1 byte!
every fault at once|-i f16.bin -a 2FA -i f300.bin -a 1000 -i f16.bin -a 10F0|File f16.bin: 16 bytes\nFile f300.bin: 300 bytes\nFile f16.bin: 16 bytes\n|File f16.bin at $02FA-$0309: byte $02FA is in the input buffer; segments may use $0300-$03CF and $0400-$BFFF!\nFile f16.bin at $10F0-$10FF overlaps file f300.bin at $1000-$112B by 16 bytes!
TABLE

# With -s load the BASIC program and the loader come first at $0800: where
# they end is the loader's own business.
run "$TAPECAST" -s load -i f16.bin -a 800 -o out.wav
expect_true "-s load over the program" grep -q '^File f16.bin at \$0800-\$080F: byte \$0800 is in the LOAD program and its loader; segments may use \$0400-\$07FF and \$0[89A-F][0-9A-F][0-9A-F]-\$BFFF!$' "$WORK/stderr"
expect_code "-s load over the program" 1

# expect_playing_time NAME WAV: the playing-time line gives WAV's length as
# sox measures it, and with the fast loader the two parts add up to it.
expect_playing_time() {
    local line seconds
    line=$(grep '^Note: plays ' "$WORK/stdout")
    seconds=$(soxi -D "$2" | awk '{ printf "%.1f", $1 }')
    case $line in
        "Note: plays $seconds s at ROM speed.") checks=$((checks + 1)) ;;
        "Note: plays $seconds s: "*" s of loader at ROM speed, then "*" s at 8000 bits a second.")
            expect_true "$1: the parts add up to $seconds s" awk -v line="$line" -v total="$seconds" 'BEGIN {
                split(line, word, " ")
                exit !(int(10 * word[5] + 0.5) + int(10 * word[13] + 0.5) == int(10 * total + 0.5)) }'
            ;;
        *) fail "$1: \"$line\", not $seconds s" ;;
    esac
}

# What tapecast makes of segments: STDOUT follows the banner, up to the
# playing time, which expect_playing_time checks; STDERR its warnings.
while IFS='|' read -r name options stdout stderr; do
    # shellcheck disable=SC2086
    run "$TAPECAST" $options -o out.wav
    expect_code "$name" 0
    expect_stderr "$name" "$stderr"
    expect_playing_time "$name" out.wav
    grep -v '^Note: plays ' "$WORK/stdout" >"$WORK/lines"
    expect_output "$name: stdout" "$WORK/lines" "$cast_banner${stdout}File out.wav written\n"
    rm -f out.wav
done <<'TABLE'
first free byte, $0300|-i one.bin -a 300|File one.bin: 1 bytes\nOn the Apple II: 300.300R\n|
last below the vectors, $03CF|-i f16.bin -a 3C0|File f16.bin: 16 bytes\nOn the Apple II: 3C0.3CFR\n|
last below I/O, $BFFF|-i f16.bin -a $BFF0|File f16.bin: 16 bytes\nOn the Apple II: BFF0.BFFFR\nNote: file f16.bin at $BFF0-$BFFF overwrites DOS 3.3, which takes $9600 and up; start the Apple II without DOS, or the monitor's beep after that block goes through DOS's output hook and hangs.\n|
below DOS, $95FF|-i f16.bin -a 95F0|File f16.bin: 16 bytes\nOn the Apple II: 95F0.95FFR\n|
into DOS, $9600|-i f16.bin -a 0x95f1|File f16.bin: 16 bytes\nOn the Apple II: 95F1.9600R\nNote: file f16.bin at $95F1-$9600 overwrites DOS 3.3, which takes $9600 and up; start the Apple II without DOS, or the monitor's beep after that block goes through DOS's output hook and hangs.\n|
address forms|-i one.bin -a 0X0800 -i one.bin -a c01 -i one.bin -a $40d|File one.bin: 1 bytes\nFile one.bin: 1 bytes\nFile one.bin: 1 bytes\nOn the Apple II: 800.800R C01.C01R 40D.40DR\n|
adjacent, and -g inside|-i f16.bin -a 800 -i f16.bin -a 810 -g 810|File f16.bin: 16 bytes\nFile f16.bin: 16 bytes\nOn the Apple II: 800.80FR 810.81FR 810G\n|
-g outside every segment|-i f16.bin -a 800 -g $3d0|File f16.bin: 16 bytes\nOn the Apple II: 800.80FR 3D0G\nNote: -g $03D0 runs code outside every segment: it must be in the Apple II's memory already.\n|
-g one past the end|-i f16.bin -a 800 -g 810|File f16.bin: 16 bytes\nOn the Apple II: 800.80FR 810G\nNote: -g $0810 runs code outside every segment: it must be in the Apple II's memory already.\n|
-s rom as the default|-s ROM -i f16.bin -a 800|File f16.bin: 16 bytes\nOn the Apple II: 800.80FR\n|
-s rom without -a|-s rom -i f16.bin|File f16.bin: 16 bytes\nOn the Apple II: $10 bytes; ADDR.ADDR+FR loads them at ADDR, the address the program was built for (for instance 800.80FR).\n|
-s rom keeps the -f warning|-s rom -f 48000 -i f16.bin -a 800|File f16.bin: 16 bytes\nOn the Apple II: 800.80FR\n|Warning: at -f 48000 every tone plays 8.8 % high; the Apple II still reads it, but 44100 is the rate the signal is made for.\n
fast|-s fast -i f4k.bin -a 2000 -i f16.bin -a 400|File f4k.bin: 4096 bytes\nFile f16.bin: 16 bytes\nOn the Apple II: 814.A0ER 814G\n|
fast at 48000, no -f warning|-s Fast -f 48000 -i f16.bin -a BFF0 -g 3D0|File f16.bin: 16 bytes\nOn the Apple II: 814.A0ER 814G\nNote: file f16.bin at $BFF0-$BFFF overwrites DOS 3.3, which takes $9600 and up; DOS is gone until the Apple II starts it again.\nNote: -g $03D0 runs code outside every segment: it must be in the Apple II's memory already.\n|
fast: -f read as a number|-s fast -f 48000x -i f16.bin -a 400|File f16.bin: 16 bytes\nOn the Apple II: 814.A0ER 814G\n|Warning: -f 48000x is read as 48000.\n
fast: beside the loader, $07FF and $0A10|-s fast -i one.bin -a 7FF -i one.bin -a A10|File one.bin: 1 bytes\nFile one.bin: 1 bytes\nOn the Apple II: 814.A0ER 814G\n|
load|-s load -i f4k.bin -a 2000 -g 2000|File f4k.bin: 4096 bytes\nOn the Apple II: LOAD\n|
load below the program|-s load -i f16.bin -a 7F0|File f16.bin: 16 bytes\nOn the Apple II: LOAD\n|
TABLE

# The monitor takes 255 typed characters: 22 segments at $1000-$1015, one at
# $800 and "800G" make 255; 23 at $1000-$1016 and "80G" make 256.
options=() lines=""
for at in $(seq 0 21); do
    options+=(-i one.bin -a $((1000 + at)))
    lines+="File one.bin: 1 bytes\n"
done
run "$TAPECAST" "${options[@]}" -i one.bin -a 800 -g 800 -o out.wav
typed=$(sed -n 's/^On the Apple II: //p' "$WORK/stdout")
expect_true "255 characters typed: ${#typed}" test "${#typed}" -eq 255
expect_code "255 characters typed" 0
run "$TAPECAST" "${options[@]}" -i one.bin -a 1022 -g 80 -o long.wav
expect_stdout "256 characters typed" "$cast_banner${lines}File one.bin: 1 bytes\n"
expect_stderr "256 characters typed" "The line to type on the Apple II would have 256 characters, more than the monitor's 255: load fewer files, or use -s fast!\n"
expect_code "256 characters typed" 1
expect_true "256 characters typed: nothing written" test ! -e long.wav

# At ROM speed each segment is today's one-block WAV: the first with -p's
# leader, every later one with at least the 4.5 s that LOAD's second block
# gets (-p 2678 at 44100, 2915 at 48000), or -p's when that is as long; the
# default -p 3000 is. tapescan reads
# each block's bytes back.
samples() { tail -c +45 "$1"; }
while read -r rate first later options; do
    name="ROM speed at $rate, $options"
    # shellcheck disable=SC2086
    "$TAPECAST" -f "$rate" $options -i f4k.bin -a 2000 -i f300.bin -a 4000 -i one.bin -a BFFF \
        -o segments.wav >/dev/null 2>&1
    encode f4k -f "$rate" -p "$first" 2>/dev/null
    encode f300 -f "$rate" -p "$later" 2>/dev/null
    encode one -f "$rate" -p "$later" 2>/dev/null
    expect_true "$name: one block after another" cmp -s <(samples segments.wav) \
        <(cat <(samples f4k.wav) <(samples f300.wav) <(samples one.wav))
    expect_true "$name: the header's rate" cmp -s <(head -c 28 segments.wav | tail -c 4) \
        <(head -c 28 f4k.wav | tail -c 4)
done <<'TABLE'
44100 3000 3000
44100 0 2678 -p 0
44100 2677 2678 -p 2677
44100 6000 6000 -p 6000
48000 2914 2915 -p 2914
TABLE
run "$TAPESCAN" segments.wav decoded.bin
expect_true "tapescan: three blocks, checksum OK" test "$(grep -c 'checksum OK$' "$WORK/stdout")" -eq 3
expect_true "tapescan: every block's bytes in order" cmp -s decoded.bin <(cat f4k.bin f300.bin one.bin)
expect_code "tapescan" 0

finish
