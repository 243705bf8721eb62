# What a new user meets first, through the built programs: help and version,
# the usage text after a mistake, the notes on a BASIC program or a recording
# given to the wrong program, every faulty listing line at once, warnings on
# numbers that are plainly slips, and the numbers to type on the Apple II.
# With TAPE_WINE=1, $TAPECAST and $TAPESCAN are the Windows programs, run
# under wine (scripts/test-windows.sh), and the same table holds for them.
. "$TESTS_DIR/tools/lib.sh"

cd "$WORK" || exit 1
if [ "${TAPE_WINE:-}" = 1 ]; then
    export WINEDEBUG=-all WINEPREFIX="$WORK/wine" WINEDLLOVERRIDES="mscoree,mshtml="
    trap 'wineserver -k 2>/dev/null; rm -rf "$WORK"' EXIT
    wineboot --init >/dev/null 2>&1
    # One wineserver for the whole script, not one started and ended with
    # every program.
    wineserver -p
    launch=(wine)
    program() {
        run wine "$@"
        sed -i 's/\r$//' "$WORK/stdout" "$WORK/stderr"
    }
    # As the programs name themselves, with backslashes kept for printf %b.
    shown() { winepath -w "$1" | sed 's/\\/\\\\/g'; }
else
    launch=()
    program() { run "$@"; }
    shown() { printf '%s' "$1"; }
fi
cast_name=$(shown "$TAPECAST")
scan_name=$(shown "$TAPESCAN")

cast_usage="Save as WAV: \n\t$cast_name -i <infile> -o <outfile> [-f samplefreq] [-p leadingtone_msec]\nEnumerate sound devices: \n\t$cast_name -l\nOutput sound: \n\t$cast_name -i <infile> [-f samplefreq] [-p leadingtone_msec] [-d device]\n\n"
scan_usage="$scan_name <infile> <outfile>\nInput file: a WAV recording (8, 16, 24 or 32 bits, float, mono or stereo, any rate), or raw 8-bit unsigned data\n\n"
cast_options="More options:
\t-t type: binary (the default), applesoft or integer: a BASIC program, tokenized or as a text listing, as the two blocks of BASIC's LOAD; disk: a 140 KB disk image (.dsk, .do or .po) that a writer of its own puts onto a disk in the Apple II's drive
\t\tfor instance: tapecast -t applesoft -i hello.bas -o hello.wav
\t-r: with -t applesoft: the program runs as soon as LOAD has it
\t\tfor instance: tapecast -t applesoft -r -i hello.bas -o hello.wav
\t-a ADDR: the address at which the -i before it loads, in hex ('\$800', 0x800 or 800); several -i FILE -a ADDR pairs make one recording
\t\tfor instance: tapecast -i prog.bin -a 2000 -i pic.bin -a 4000 -o both.wav
\t-g ADDR: with -a: runs the code at ADDR once every file is loaded
\t\tfor instance: tapecast -i prog.bin -a 6000 -i pic.bin -a 2000 -g 6000 -o game.wav
\t-s speed: rom (the default: the monitor's R reads each block), fast (a loader read at ROM speed, then about 8000 bits a second, started from the monitor) or load (the same, started by Applesoft's LOAD); fast and load need -a, and -f 44100 or 48000; -t disk takes fast (its default) or load
\t\tfor instance: tapecast -s fast -i pic.bin -a 2000 -o pic.wav
\t-u SLOT,DRIVE: with -t disk: the slot of the disk card (1 to 7) and the drive (1 or 2) that the disk is written in; 6,1 by default
\t\tfor instance: tapecast -t disk -u 5,2 -i game.dsk -o game.wav
\t-h, --help: this text
\t\tfor instance: tapecast --help
\t--version: the version and the revision, on one line
\t\tfor instance: tapecast --version\n"
scan_options="More options, each as the only argument:
\t-h, --help: this text
\t\tfor instance: tapescan --help
\t--version: the version and the revision, on one line
\t\tfor instance: tapescan --version
As the first argument:
\t-x <folder> <infile> [<outfile>]: reads past faults, and writes each block to its own file in the new folder, BASIC programs listed, with index.tsv
\t\tfor instance: tapescan -x tape1 tape1.wav\n"

# expect_run NAME CODE STDOUT STDERR: the last run, exactly.
expect_run() {
    expect_code "$1" "$2"
    expect_stdout "$1" "$3"
    expect_stderr "$1" "$4"
}

# 1. Help and version, and the usage text after a mistake.
for word in -h --help; do
    program "$TAPECAST" "$word"
    expect_run "tapecast $word" 0 "$cast_banner$cast_usage$cast_options" ""
    program "$TAPESCAN" "$word"
    expect_run "tapescan $word" 0 "$scan_banner$scan_usage$scan_options" ""
done
program "$TAPECAST" --version
expect_run "tapecast --version" 0 'tapecast 0.1.0 ($Rev: 30 $)\n' ""
program "$TAPESCAN" --version
expect_run "tapescan --version" 0 'tapescan 0.1.0 ($Rev: 20 $)\n' ""
# --help among other options, and --version after a stray operand; not as
# the value of -i, nor after -- or -l, where reading stops.
program "$TAPECAST" -i missing.bin -p 5 --help
expect_run "tapecast --help among options" 0 "$cast_banner$cast_usage$cast_options" ""
program "$TAPECAST" stray --version
expect_run "tapecast --version after an operand" 0 'tapecast 0.1.0 ($Rev: 30 $)\n' ""
program "$TAPECAST" -i --help
expect_run "tapecast -i --help" 1 "$cast_banner" "Can't open file --help!\n(no such file)\n"
program "$TAPECAST" -f44100 -i --version -o out.wav
expect_run "tapecast -i --version, grouped" 1 "$cast_banner" "Can't open file --version!\n(no such file)\n"
program "$TAPECAST" -- --help
expect_run "tapecast -- --help" 1 "$cast_banner" "${cast_usage}Run tapecast --help for every option.\n"
program "$TAPECAST" -x
expect_run "tapecast -x" 1 "$cast_banner" \
    "$cast_name: invalid option -- 'x'\n${cast_usage}Run tapecast --help for every option.\n"
program "$TAPECAST"
expect_run "tapecast alone" 1 "$cast_banner" "${cast_usage}Run tapecast --help for every option.\n"
program "$TAPESCAN"
expect_run "tapescan alone" 1 "$scan_banner" "${scan_usage}Run tapescan --help for every option.\n"
# tapescan takes them only alone: otherwise they are file names.
program "$TAPESCAN" --help out.bin
expect_run "tapescan --help out.bin" 1 "$scan_banner" "can't open file for reading: --help\n(no such file)\n"
program "$TAPESCAN" --version extra
expect_run "tapescan --version extra" 1 "$scan_banner" "can't open file for reading: --version\n(no such file)\n"

# 2. A BASIC program without -t, and a recording given to tapecast.
cp "$TESTS_DIR/../examples/hello.bas" hello.bas
cp "$TESTS_DIR/../examples/hello-applesoft.bin" hello-applesoft.bin
cp "$TESTS_DIR/../examples/hello.bin" hello.bin
listing_note="Note: this looks like a BASIC listing; to load it with LOAD, use -t applesoft, or -t integer for Integer BASIC.\n"
program_note="Note: this looks like an Applesoft program; to load it with LOAD, use -t applesoft.\n"
program "$TAPECAST" -i hello.bas -o hello-bas.wav
expect_run "a listing without -t" 0 \
    "${cast_banner}File hello.bas: 39 bytes\n$(apple_line '$27 bytes' 26 them 800.826R)${listing_note}File hello-bas.wav written\n" ""
program "$TAPECAST" -i hello-applesoft.bin -o hello-applesoft.wav
expect_run "a tokenized program without -t" 0 \
    "${cast_banner}File hello-applesoft.bin: 36 bytes\n$(apple_line '$24 bytes' 23 them 800.823R)${program_note}File hello-applesoft.wav written\n" ""
program "$TAPECAST" -i hello.bin -o hello.wav
expect_run "the example" 0 \
    "${cast_banner}File hello.bin: 38 bytes\n$(apple_line '$26 bytes' 25 them 800.825R)File hello.wav written\n" ""
cp hello.wav expected-hello.wav

printf 'the old program\n' >prog.bin
cp prog.bin prog.bin.orig
program "$TAPECAST" -i hello.wav -o prog.bin
expect_run "a recording over a program" 1 "$cast_banner" \
    "Can't write file prog.bin from file hello.wav!\n(the input is a recording and the output is not; to read a recording, use tapescan)\n"
expect_true "a recording over a program: the old file stays" cmp -s prog.bin prog.bin.orig
recording_warning="Warning: file hello.wav is a recording; to read a recording, use tapescan.\n"
for output in new.wav hello-bas.wav; do
    program "$TAPECAST" -i hello.wav -o "$output"
    expect_code "a recording to $output" 0
    expect_stderr "a recording to $output" "$recording_warning$(too_big_warning "$(printf '%X' "$(stat -c %s hello.wav)")")"
    expect_true "a recording to $output: written" test -s "$output"
done

# 3. Every faulty line of a listing in one run.
for line in $(seq 1 25); do printf '%s PRINT "A\tB"\n' "$((line * 10))"; done >tabs.bas
tab_fault() { printf 'File tabs.bas, line %s, column %s: byte 0x09 is a tab, which the Apple II does not store as typed; use blanks instead.\\n' "$1" "$2"; }
expected=""
for line in $(seq 1 20); do
    number=$((line * 10))
    expected+=$(tab_fault "$line" $((${#number} + 10)))
done
program "$TAPECAST" -t applesoft -i tabs.bas -o tabs.wav
expect_run "25 faulty lines" 1 "${cast_banner}File tabs.bas: $(stat -c %s tabs.bas) bytes\n" \
    "${expected}File tabs.bas: and 5 more faulty lines.\n"
expect_true "25 faulty lines: nothing written" test ! -e tabs.wav
{ printf '10 PRINT "A\tB"\n'; for line in $(seq 2 21); do printf 'PRINT %s\n' "$line"; done; } >more.bas
expected=$(printf 'File more.bas, line 1, column 12: byte 0x09 is a tab, which the Apple II does not store as typed; use blanks instead.\\n')
for line in $(seq 2 20); do
    expected+=$(printf 'File more.bas, line %s has no line number, so the Apple II would run it at once instead of storing it; number it or remove it.\\n' "$line")
done
program "$TAPECAST" -t APPLESOFT -i more.bas -o more.wav
expect_run "21 faulty lines, -t in capitals" 1 "${cast_banner}File more.bas: $(stat -c %s more.bas) bytes\n" \
    "${expected}File more.bas: and 1 more faulty line.\n"

# The characters that a web page or a word processor puts in, by their
# UTF-8 bytes and their Windows-1252 byte: at column 10, after '10 PRINT '.
while read -r utf8 windows point name advice; do
    printf '10 PRINT %b\n20 END\n' "$utf8" >curly.bas
    program "$TAPECAST" -t Applesoft -i curly.bas -o curly.wav
    expect_run "U+$point in UTF-8" 1 "${cast_banner}File curly.bas: $(stat -c %s curly.bas) bytes\n" \
        "File curly.bas, line 1, column 10: ${name//_/ } (U+$point); type a plain ${advice//_/ } instead.\n"
    printf '10 PRINT %b\n20 END\n' "\\x$windows" >curly.bas
    program "$TAPECAST" -t applesoft -i curly.bas -o curly.wav
    expect_run "U+$point in Windows-1252" 1 "${cast_banner}File curly.bas: $(stat -c %s curly.bas) bytes\n" \
        "File curly.bas, line 1, column 10: ${name//_/ } (byte 0x$windows in Windows-1252); type a plain ${advice//_/ } instead.\n"
done <<'TABLE'
\xE2\x80\x98 91 2018 a_curly_quote '
\xE2\x80\x99 92 2019 a_curly_quote '
\xE2\x80\x9C 93 201C a_curly_quote "
\xE2\x80\x9D 94 201D a_curly_quote "
\xC2\xA0 A0 00A0 a_non-breaking_space blank
\xE2\x80\x93 96 2013 a_dash -
\xE2\x80\x94 97 2014 a_dash -
TABLE
expect_true "curly characters: nothing written" test ! -e curly.wav

# A DOS end-of-file mark and its padding end the listing.
{ cat hello.bas; printf '\032%.0s' $(seq 100); } >padded.bas
program "$TAPECAST" -t applesoft -i padded.bas -o padded.wav
expect_code "0x1A end" 0
expect_stderr "0x1A end" ""
"${launch[@]}" "$TAPECAST" -t applesoft -i hello.bas -o unpadded.wav >/dev/null
expect_true "0x1A end: the listing's blocks" cmp -s padded.wav unpadded.wav

# 4. Numbers: one warning line an option, the WAV as typed. Each WAV is
# compared with the one of the value typed plainly (-f changes only the
# header's rate fields); 'none' is no warning.
band="(20 % slow to 15 % fast) that the Apple II reads with a margin, so the load may fail; 44100 is the rate the signal is made for."
while IFS='|' read -r options plain warning; do
    eval "arguments=($options)"
    program "$TAPECAST" -i hello.bin -o typed.wav "${arguments[@]}"
    expect_code "$options" 0
    [ "$warning" = none ] && warning="" || warning="Warning: $warning\n"
    expect_stderr "$options" "$warning"
    # shellcheck disable=SC2086
    "${launch[@]}" "$TAPECAST" -i hello.bin -o plain.wav $plain >/dev/null 2>&1
    expect_true "$options: the WAV of $plain" cmp -s typed.wav plain.wav
done <<TABLE
-f 35279|-f 35279|at -f 35279 every tone plays 20.0 % low, outside the 35280 to 50715 $band
-f 35280|-f 35280|at -f 35280 every tone plays 20.0 % low; the Apple II still reads it, but 44100 is the rate the signal is made for.
-f 44100|-f 44100|none
-f 50715|-f 50715|at -f 50715 every tone plays 15.0 % high; the Apple II still reads it, but 44100 is the rate the signal is made for.
-f 50716|-f 50716|at -f 50716 every tone plays 15.0 % high, outside the 35280 to 50715 $band
-f 48000|-f 48000|at -f 48000 every tone plays 8.8 % high; the Apple II still reads it, but 44100 is the rate the signal is made for.
-f 0|-f 0|at -f 0 no player opens the WAV; 44100 is the rate the signal is made for.
-f 48k|-f 48|-f 48k is read as 48; at -f 48 every tone plays 99.9 % low, outside the 35280 to 50715 $band
-f ""|-f 0|-f "" is read as 0; at -f 0 no player opens the WAV; 44100 is the rate the signal is made for.
-f "44100 "|-f 44100|-f "44100 " is read as 44100.
-f 99999999999|-f 2147483647|-f 99999999999 is read as 2147483647; at -f 2147483647 every tone plays 4869477.4 % high, outside the 35280 to 50715 $band\\nWarning: -p 3000 gives a leader of 0.00 s at 2147483647 samples per second, too short for the monitor's R command (3.9 s at least: READ's blind wait, and the moment to start playing); no -p gives that, so lower -f.
-p 0|-p 0|-p 0 gives no leader, so the Apple II cannot read the block; use -p 2321 or more.
-p -1|-p -1|-p -1 gives no leader, so the Apple II cannot read the block; use -p 2321 or more.
-p 5s|-p 5|-p 5s is read as 5; -p 5 gives a leader of 0.00 s at 44100 samples per second, too short for the monitor's R command (3.9 s at least: READ's blind wait, and the moment to start playing); use -p 2321 or more.
-p 2321|-p 2321|none
-p 2320|-p 2320|-p 2320 gives a leader of 3.89 s at 44100 samples per second, too short for the monitor's R command (3.9 s at least: READ's blind wait, and the moment to start playing); use -p 2321 or more.
-p ""|-p 0|-p "" is read as 0; -p 0 gives no leader, so the Apple II cannot read the block; use -p 2321 or more.
-p 2147484|-p 2147484|-p 2147484 gives no leader, so the Apple II cannot read the block; use -p 2321 or more, up to 2147483, above which -p wraps around.
-f 48000 -p 2527|-f 48000 -p 2527|at -f 48000 every tone plays 8.8 % high; the Apple II still reads it, but 44100 is the rate the signal is made for.
-d 2x|-d 2|-d 2x is read as 2.
TABLE
# Two options, a line each, in the order -f, -p, -d.
program "$TAPECAST" -i hello.bin -o typed.wav -d 1x -p 2526 -f 48000
expect_stderr "-f, -p and -d together" \
    "Warning: at -f 48000 every tone plays 8.8 % high; the Apple II still reads it, but 44100 is the rate the signal is made for.\nWarning: -p 2526 gives a leader of 3.89 s at 48000 samples per second, too short for the monitor's R command (3.9 s at least: READ's blind wait, and the moment to start playing); use -p 2527 or more.\nWarning: -d 1x is read as 1.\n"
# A BASIC program's leader is LOAD's, refused below 4.5 s: no READ warning.
program "$TAPECAST" -t applesoft -i hello.bas -o basic.wav -p 2678
expect_run "BASIC at the least LOAD leader" 0 \
    "${cast_banner}File hello.bas: 39 bytes\nApplesoft listing: 2 lines, 36 bytes, loads at \$0801\nFile basic.wav written\n" ""

# 5. The numbers to type, and the too-big warning at its edge.
while read -r length shown last instance; do
    head -c "$length" /dev/zero >zeros.bin
    program "$TAPECAST" -i zeros.bin -o zeros.wav -p 0
    hex=$(printf '%X' "$length")
    case $instance in
        -) line="On the Apple II: \$$hex bytes.\n" ;;
        *) line=$(apple_line "${shown//_/ }" "$last" them "$instance") ;;
    esac
    expect_stdout "$length bytes" "${cast_banner}File zeros.bin: $length bytes\n${line}File zeros.wav written\n"
    expected=$(short_leader_warning 0)
    [ "$length" -gt 47104 ] && expected+=$(too_big_warning "$hex")
    expect_stderr "$length bytes" "$expected"
done <<'TABLE'
2 $2_bytes 1 800.801R
255 $FF_bytes FE 800.8FER
4096 $1000_bytes FFF 800.17FFR
47104 $B800_bytes B7FF 800.BFFFR
47105 $B801_bytes B800 800.C000R
63488 $F800_bytes F7FF 800.FFFFR
63489 - - -
TABLE

# 6. -l with no sound output says so (ALSA without devices, or no sound layer).
if [ "${TAPE_WINE:-}" != 1 ]; then
    : >empty.conf
    ALSA_CONFIG_PATH=$WORK/empty.conf program "$TAPECAST" -l
    expect_run "-l without outputs" 0 \
        "${cast_banner}No sound outputs found.\nNote: use -o FILE to save a WAV file and play it with another player.\n" ""
fi

# 8. A reason line after every file failure, made real, in the same words on
# Linux and Windows: INPUT for both programs, or OUTPUT for tapecast's WAV and
# tapescan's bytes. ulimit -f and a folder closed to another user are Linux's.
mkdir folder closed
: >empty.bin
head -c 128 /dev/zero >header-only.raw
# Decoded bytes beyond the full disk's 64 KiB and the 25 KiB of ulimit -f.
{ printf '\0'; head -c 69999 /dev/urandom; } >large.bin
"${launch[@]}" "$TAPECAST" -i large.bin -p 2321 -o large.wav >/dev/null 2>&1
full=$WORK/full
mkdir "$full"
mounted=""
mount -t tmpfs -o size=64k tape-first-contact "$full" 2>/dev/null && mounted=1
[ -n "$mounted" ] || echo "SKIP: a full disk: no tmpfs can be mounted here (needs root)"
nobody=""
if [ "${TAPE_WINE:-}" != 1 ] && [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null; then
    chmod 755 "$WORK" && chmod 555 closed && nobody=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi
while IFS='|' read -r what kind path cast_line scan_line reason; do
    if [ "$kind" = output ]; then
        [ "$what" = "a full disk" ] && [ -z "$mounted" ] && continue
        [ "$what" = "a folder closed to its user" ] && [ -z "$nobody" ] && continue
        limit=unlimited
        [ "$what" = "ulimit -f" ] && { [ "${TAPE_WINE:-}" = 1 ] && continue; limit=50; }
        prefix=()
        [ "$what" = "a folder closed to its user" ] && prefix=("${nobody[@]}")
        wav=$path.wav bytes=$path.out
        [ -d "$path" ] && wav=$path bytes=$path
        (ulimit -f "$limit" && program "${prefix[@]}" "$TAPECAST" -i hello.bin -o "$wav" && exit "$code")
        code=$?
        expect_code "$what: tapecast" 1
        expect_stderr "$what: tapecast" "${cast_line//PATH/$wav}\n$reason\n"
        (ulimit -f "$limit" && program "${prefix[@]}" "$TAPESCAN" large.wav "$bytes" && exit "$code")
        code=$?
        expect_code "$what: tapescan" 1
        expect_stderr "$what: tapescan" "${scan_line//PATH/$bytes}\n$reason\n"
    else
        # Windows opens no folder for reading: its line is the one of a
        # file that cannot be opened, with the same reason.
        if [ "${TAPE_WINE:-}" = 1 ] && [ -d "$path" ]; then
            cast_line="Can't open file PATH!" scan_line="can't open file for reading: PATH"
        fi
        program "$TAPECAST" -i "$path" -o input.wav
        expect_run "$what: tapecast" 1 "$cast_banner" "${cast_line//PATH/$path}\n$reason\n"
        program "$TAPESCAN" "$path" input.out
        expect_run "$what: tapescan" 1 "$scan_banner" "${scan_line//PATH/$path}\n$reason\n"
    fi
done <<'TABLE'
a missing file|input|missing.bin|Can't open file PATH!|can't open file for reading: PATH|(no such file)
a folder|input|folder|Can't read file PATH!|can't read file: PATH|(it is a folder)
an empty file|input|empty.bin|Can't read file PATH!|no samples in file: PATH|(it is empty)
a missing folder|output|no/such/out|Can't write file PATH!|can't open file for writing: PATH|(the folder does not exist)
a folder|output|folder|Can't write file PATH!|can't open file for writing: PATH|(it is a folder)
a full disk|output|full/out|Can't write file PATH!|can't write file: PATH|(no space left on the disk)
ulimit -f|output|limited|Can't write file PATH!|can't write file: PATH|(over the file-size limit)
a folder closed to its user|output|closed/out|Can't write file PATH!|can't open file for writing: PATH|(the folder cannot be written)
TABLE
[ -n "$mounted" ] && umount "$full"
program "$TAPESCAN" header-only.raw input.out
expect_run "128 bytes: tapescan" 1 "$scan_banner" \
    "no samples in file: header-only.raw\n(it holds only the 128 bytes skipped before the samples)\n"

# 7. tapescan's lines, both streams into one pipe, in the order made.
{ head -c 128 /dev/zero; head -c 1000 /dev/zero | tr '\0' '\100'; } >silent.raw
"${launch[@]}" "$TAPESCAN" silent.raw silent.bin 2>&1 | tr -d '\r' >merged
expect_output "tapescan 2>&1 into a pipe" merged \
    "${scan_banner}DC=-64.00\n\nTotal: 0 bytes\nno cassette block found in: silent.raw\nNote: tapescan -x DIR FILE reads damaged tapes past their faults.\n"

finish
