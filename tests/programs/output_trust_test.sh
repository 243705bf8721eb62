# Outputs that must not betray whoever owns them or what they are. A name as
# long as the system allows is written, its temporary name shortened; a loop
# of symbolic links is refused, not replaced. Replacing a file keeps its
# owner and group and its permission bits, never setuid, setgid or sticky; a
# file whose owner the process cannot give to the new one is refused. Each
# row checks the exit code, the lines, the file left, and that no temporary
# file remains. The owners' rows run as root and as nobody (setpriv).
. "$TESTS_DIR/tools/lib.sh"
. "$TESTS_DIR/tools/seams.sh"

head -c 100 /dev/urandom >"$WORK/small.bin"
"$TAPECAST" -i "$WORK/small.bin" -o "$WORK/small.wav" >/dev/null
printf 'the old output\n' >"$WORK/old"

# 1. Names up to the longest the folder takes (the lengths below are the
# output's name without its .wav or .bin), new and existing: the
# temporary name ".NAME.XXXXXX" is shortened to fit, at the start of a
# character (é is two bytes in UTF-8). At seam.2 (tapecast) and seam.3
# (tapescan) the temporary file exists: its name is checked there.
longest=$(getconf NAME_MAX "$WORK")
while read -r length what; do
    dir=$WORK/names
    rm -rf "$dir" && mkdir "$dir"
    name=$(head -c "$length" /dev/zero | tr '\0' a)
    # Cut inside the fifth é, one byte short of the longest name.
    [ "$what" = accented ] && name=$(head -c $((longest - 17)) /dev/zero | tr '\0' a)éééééé
    for old in new existing; do
        [ "$old" = existing ] && cp "$WORK/old" "$dir/$name.wav" && cp "$WORK/old" "$dir/$name.bin"
        for program in tapecast tapescan; do
            if [ "$program" = tapecast ]; then
                out=$name.wav made=$WORK/small.wav seam=2
                start "$dir" "$TAPECAST_SEAMS" -i "$WORK/small.bin" -o "$out"
            else
                out=$name.bin made=$WORK/small.bin seam=3
                start "$dir" "$TAPESCAN_SEAMS" "$WORK/small.wav" "$out"
            fi
            for ((n = 1; n < seam; n++)); do pass_seam "$dir" "$n"; done
            if at_seam "$dir" "$seam"; then
                temporary=$(cd "$dir" && ls -A | grep -v "^seam\.\|^$name\.\(wav\|bin\)\$")
                stem=${temporary#.}
                stem=${stem%.??????}
                expect_true "$what name, $old, $program: temporary name $temporary fits" \
                    test "${#temporary}" -le "$longest"
                expect_true "$what name, $old, $program: its name begins with the output's" \
                    test -n "$stem" -a "${out#"$stem"}" != "$out"
                expect_true "$what name, $old, $program: whole characters" \
                    iconv -f UTF-8 -t UTF-8 <<<"$temporary" >/dev/null
            fi
            release "$dir"
            expect_code "$what name, $old, $program" 0
            expect_true "$what name, $old, $program: written" cmp -s "$dir/$out" "$made"
            no_temporary "$out" "$dir"
        done
    done
done <<TABLE
$((longest - 12)) longest-unshortened
$((longest - 11)) once-shortened
$((longest - 4)) longest
0 accented
TABLE

# 2. A loop of symbolic links is refused with the failure's line, and stays.
dir=$WORK/loop
mkdir "$dir"
ln -s l2 "$dir/l1"
ln -s l1 "$dir/l2"
run "$TAPECAST" -i "$WORK/small.bin" -o "$dir/l1"
loop_reason="($(python3 -c 'import errno, os; print(os.strerror(errno.ELOOP))'))"
expect_stderr "link loop, tapecast" "Can't write file $dir/l1!\n$loop_reason\n"
expect_code "link loop, tapecast" 1
run "$TAPESCAN" "$WORK/small.wav" "$dir/l1"
expect_stderr "link loop, tapescan" "can't open file for writing: $dir/l1\n$loop_reason\n"
expect_code "link loop, tapescan" 1
expect_true "link loop: the links stay" test -L "$dir/l1" -a -L "$dir/l2"
expect_true "link loop: nothing else" test "$(ls -A "$dir" | wc -l)" -eq 2

# 3. An output path that reaches standard output, when that is a regular
# file, a pipe or a socket, is written through it: at its offset, not
# emptied, and the report goes to standard error, byte for byte as it is
# on standard output otherwise. /dev/null keeps the report on standard
# output. A standard output that is the input is refused first.
run "$TAPESCAN" "$WORK/small.wav" "$WORK/decoded.bin"
cp "$WORK/stdout" "$WORK/scan_report"
cast_report() {
    printf '%b' "${cast_banner}File $WORK/small.bin: 100 bytes\n$(apple_line '$64 bytes' 63 them 800.863R)File $1 written\n"
}
head -c 5000 /dev/urandom >"$WORK/longer"
# with_stdout HOW FILE PROGRAM ARGS...: runs the program with its standard
# output connected to FILE as HOW says, its standard error in FILE.stderr.
with_stdout() {
    local how=$1 file=$2
    shift 2
    case $how in
        file) "$@" >"$file" ;;
        append) "$@" >>"$file" ;;
        pipe)
            "$@" | cat >"$file"
            return "${PIPESTATUS[0]}"
            ;;
        socket) python3 -c '
import socket, subprocess, sys
parent, child = socket.socketpair()
process = subprocess.Popen(sys.argv[2:], stdout=child)
child.close()
with open(sys.argv[1], "wb") as out:
    while data := parent.recv(65536):
        out.write(data)
sys.exit(process.wait())' "$file" "$@" ;;
        in-place) "$@" 1<>"$file" ;;
    esac 2>"$file.stderr" </dev/null
}
dir=$WORK/to_stdout
while read -r program path how; do
    rm -rf "$dir" && mkdir "$dir"
    out=$dir/out
    what="$program -o $path, standard output $how"
    [ "$path" = own-name ] && path=$out
    if [ "$program" = tapecast ]; then
        made=$WORK/small.wav
        cast_report "$path" >"$WORK/report"
    else
        made=$WORK/small.bin
        cp "$WORK/scan_report" "$WORK/report"
    fi
    # What was there before, and what is there after.
    case $how in
        append)
            cp "$WORK/old" "$out"
            { cat "$WORK/old" "$made"; } >"$WORK/expected"
            ;;
        in-place)
            cp "$WORK/longer" "$out"
            { cat "$made"; tail -c +$(($(wc -c <"$made") + 1)) "$WORK/longer"; } >"$WORK/expected"
            ;;
        *) cp "$made" "$WORK/expected" ;;
    esac
    if [ "$program" = tapecast ]; then
        with_stdout "$how" "$out" "$TAPECAST" -i "$WORK/small.bin" -o "$path"
    else
        with_stdout "$how" "$out" "$TAPESCAN" "$WORK/small.wav" "$path"
    fi
    code=$?
    expect_code "$what" 0
    expect_true "$what: the output" cmp -s "$out" "$WORK/expected"
    expect_output "$what: the report on standard error" "$out.stderr" "$(cat "$WORK/report")\n"
    no_temporary out "$dir"
done <<'TABLE'
tapecast /dev/stdout file
tapecast /proc/self/fd/1 pipe
tapecast /dev/fd/1 append
tapecast own-name in-place
tapecast /dev/stdout socket
tapescan /dev/stdout file
tapescan /dev/fd/1 pipe
tapescan /proc/self/fd/1 append
tapescan own-name in-place
tapescan /proc/self/fd/1 socket
TABLE
expect_true "a WAV file through a pipe reads in sox" \
    sh -c '"$1" -i "$2" -o /dev/stdout 2>/dev/null | sox -t wav - -n stat 2>/dev/null' \
    sh "$TAPECAST" "$WORK/small.bin"

# Standard output that is the input: refused with the line for any output
# that is the input, and the input stays byte for byte.
rm -rf "$dir" && mkdir "$dir"
cp "$WORK/small.bin" "$dir/in.bin"
cp "$WORK/small.wav" "$dir/in.wav"
"$TAPECAST" -i "$dir/in.bin" -o /dev/stdout >>"$dir/in.bin" 2>"$WORK/stderr"
code=$?
expect_code "tapecast, standard output is the input" 1
expect_stderr "tapecast, standard output is the input" \
    "${cast_banner}Can't write file /dev/stdout: it is the input file!\n"
expect_true "tapecast, standard output is the input: it stays" cmp -s "$dir/in.bin" "$WORK/small.bin"
"$TAPESCAN" "$dir/in.wav" /dev/stdout >>"$dir/in.wav" 2>"$WORK/stderr"
code=$?
expect_code "tapescan, standard output is the recording" 1
expect_stderr "tapescan, standard output is the recording" \
    "${scan_banner}can't write over the recording: /dev/stdout\n"
expect_true "tapescan, standard output is the recording: it stays" \
    cmp -s "$dir/in.wav" "$WORK/small.wav"
no_temporary in.bin "$dir"
no_temporary in.wav "$dir"

# /dev/null is opened by its name as before, and the report stays on
# standard output.
run "$TAPECAST" -i "$WORK/small.bin" -o /dev/stdout
cp "$WORK/stdout" "$WORK/null_check"
"$TAPECAST" -i "$WORK/small.bin" -o /dev/stdout >/dev/null 2>"$WORK/stderr"
code=$?
expect_code "tapecast -o /dev/stdout into /dev/null" 0
expect_stderr "tapecast -o /dev/stdout into /dev/null" ""
"$TAPESCAN" "$WORK/small.wav" /dev/stdout >/dev/null 2>"$WORK/stderr"
code=$?
expect_code "tapescan /dev/stdout into /dev/null" 0
expect_stderr "tapescan /dev/stdout into /dev/null" ""

# So is a terminal: the banner comes there, before the WAV file's bytes.
python3 -c 'import os, pty, subprocess, sys
master, terminal = pty.openpty()
with open(sys.argv[1] + ".stderr", "wb") as errors:
    process = subprocess.Popen(sys.argv[2:], stdout=terminal, stderr=errors)
os.close(terminal)
shown = b""
while True:
    try:
        piece = os.read(master, 65536)
    except OSError:
        break
    if not piece:
        break
    shown += piece
open(sys.argv[1], "wb").write(shown)
sys.exit(process.wait())' "$WORK/terminal" "$TAPECAST" -i "$WORK/small.bin" -o /dev/stdout
code=$?
expect_code "tapecast -o /dev/stdout on a terminal" 0
expect_output "tapecast -o /dev/stdout on a terminal: the banner there" \
    <(head -c 22 "$WORK/terminal") 'Tapecast\r\n$Rev: 30 $\r\n'
expect_output "tapecast -o /dev/stdout on a terminal: stderr" "$WORK/terminal.stderr" ""

# The -o that decides is found before the banner, as the parse would keep
# it: the last one, none after -l or after an option that getopt refuses;
# getopt's own message comes once.
usage_text="Save as WAV: \n\t$TAPECAST -i <infile> -o <outfile> [-f samplefreq] [-p leadingtone_msec]\nEnumerate sound devices: \n\t$TAPECAST -l\nOutput sound: \n\t$TAPECAST -i <infile> [-f samplefreq] [-p leadingtone_msec] [-d device]\n\nRun tapecast --help for every option.\n"
while read -r where options; do
    # shellcheck disable=SC2086
    "$TAPECAST" $options >"$WORK/stdout" 2>"$WORK/stderr"
    code=$?
    what="tapecast $options"
    expect_code "$what" 1
    if [ "$where" = stderr ]; then
        expect_stdout "$what" ""
        expect_stderr "$what" "${cast_banner}$TAPECAST: invalid option -- 'x'\n$usage_text"
    else
        expect_stdout "$what" "$cast_banner"
        expect_stderr "$what" "$TAPECAST: invalid option -- 'x'\n$usage_text"
    fi
done <<'TABLE'
stderr -o /dev/stdout -x
stderr -o a.wav -o /dev/stdout -x
stdout -o /dev/stdout -o a.wav -x
stdout -x -o /dev/stdout
TABLE
"$TAPECAST" -o /dev/stdout -l >"$WORK/stdout" 2>"$WORK/stderr"
expect_stdout "tapecast -o /dev/stdout -l" ""
expect_output "tapecast -o /dev/stdout -l: banner" <(head -n 3 "$WORK/stderr") "$cast_banner"
"$TAPECAST" -l -o /dev/stdout >"$WORK/stdout" 2>"$WORK/stderr"
expect_output "tapecast -l -o /dev/stdout: banner" <(head -n 3 "$WORK/stdout") "$cast_banner"

# 4. Owners and modes, as root and as nobody.
if [ "$(id -u)" -ne 0 ] || ! command -v setpriv >/dev/null; then
    echo "SKIP: owners and modes: needs root and setpriv"
    finish
    exit
fi
as_nobody() { setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; }
chmod 755 "$WORK"
owner_line='(it belongs to another user; replacing it would change its owner)\n'

# In a sticky folder open to all, one user makes a file
# that another user writes over: who, what the old file is (owner:group and
# mode), and then what is left: the new file's owner:group and mode, or
# "refused" with the old file kept.
while read -r writer old_owner mode expected what; do
    dir=$WORK/sticky
    rm -rf "$dir" && mkdir -m 1777 "$dir"
    for name in out.wav out.bin; do
        cp "$WORK/old" "$dir/$name"
        chown "$old_owner" "$dir/$name"
        chmod "$mode" "$dir/$name"
    done
    launch=()
    [ "$writer" = nobody ] && launch=(as_nobody)
    for program in tapecast tapescan; do
        if [ "$program" = tapecast ]; then
            name=out.wav
            run "${launch[@]}" "$TAPECAST" -i "$WORK/small.bin" -o "$dir/$name"
            failure="Can't write file $dir/$name!\n"
            made=$WORK/small.wav
        else
            name=out.bin
            run "${launch[@]}" "$TAPESCAN" "$WORK/small.wav" "$dir/$name"
            failure="can't open file for writing: $dir/$name\n"
            made=$WORK/small.bin
        fi
        if [ "$expected" = refused ]; then
            expect_code "$what, $program" 1
            expect_output "$what, $program: stderr" "$WORK/stderr" "$failure$owner_line"
            expect_true "$what, $program: the old file stays" cmp -s "$dir/$name" "$WORK/old"
            left=$(stat -c %u:%g:%a "$dir/$name")
            expect_true "$what, $program: its owner and mode stay ($left)" \
                test "$left" = "$old_owner:$mode"
        else
            expect_code "$what, $program" 0
            expect_true "$what, $program: the new file" cmp -s "$dir/$name" "$made"
            left=$(stat -c %u:%g:%a "$dir/$name")
            expect_true "$what, $program: owner and mode $left, expected $expected" \
                test "$left" = "$expected"
        fi
        no_temporary "$name" "$dir"
    done
done <<'TABLE'
root 65534:65534 4755 65534:65534:755 root over another user's setuid file
root 65534:65534 2775 65534:65534:775 root over another user's setgid file
root 65534:0 6711 65534:0:711 root over a setuid and setgid file of another user and group
nobody 65534:65534 4755 65534:65534:755 a user over its own setuid file
nobody 0:0 666 refused a user over another user's writable file
nobody 65534:0 666 refused a user over its own file in a group it is not in
TABLE

finish
