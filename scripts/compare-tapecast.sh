#!/usr/bin/env bash
# compare-tapecast.sh REF_DIR NEW_DIR: two builds of tapecast, each the
# program "tapecast" in its folder, run on the same command lines must give
# the same standard output, standard error, both merged into one pipe, exit
# code and files. The command lines are those below (the examples, random
# files with -f, -p and -d values good and junk, random BASIC programs and
# listings, the command line's edges) and every one that tapecast's program
# tests run: those tests run once more with a wrapper as their tapecast that
# compares the two builds on each call and then answers as the new build.
set -euo pipefail

# compare_run NAME ARGS...: both builds, NAME as their argv[0], in the current
# folder; a difference goes to $COMPARE_LOG. The files that -o names are put
# back as they were between the runs and left as the new build wrote them.
compare_run() {
    local name=$1
    shift
    local scratch
    scratch=$(mktemp -d)
    local outputs=()
    mapfile -t outputs < <(output_paths "$@")
    save_outputs "$scratch/before" "${outputs[@]}"
    local build status=0
    for build in ref new; do
        local program=$COMPARE_REF/tapecast
        [ "$build" = new ] && program=$COMPARE_NEW/tapecast
        restore_outputs "$scratch/before" "${outputs[@]}"
        set +e
        (exec -a "$name" "$program" "$@") >"$scratch/$build.stdout" 2>"$scratch/$build.stderr"
        echo $? >"$scratch/$build.code"
        set -e
        save_outputs "$scratch/$build.files" "${outputs[@]}"
        restore_outputs "$scratch/before" "${outputs[@]}"
        set +e
        (exec -a "$name" "$program" "$@") 2>&1 | cat >"$scratch/$build.merged"
        echo "${PIPESTATUS[0]}" >>"$scratch/$build.code"
        set -e
    done
    local part
    for part in stdout stderr merged code; do
        cmp -s "$scratch/ref.$part" "$scratch/new.$part" || {
            report_difference "$part" "$scratch" "$@"
            status=1
        }
    done
    diff -r "$scratch/ref.files" "$scratch/new.files" >/dev/null || {
        report_difference files "$scratch" "$@"
        status=1
    }
    echo "$*" >>"$COMPARE_LOG.runs"
    if [ -n "${COMPARE_ANSWER:-}" ]; then
        cat "$scratch/new.stdout"
        cat "$scratch/new.stderr" >&2
        status=$(head -n 1 "$scratch/new.code")
    fi
    rm -rf "$scratch"
    return "$status"
}

report_difference() {
    local part=$1 scratch=$2
    shift 2
    {
        printf 'DIFFERENT %s: tapecast' "$part"
        printf ' %q' "$@"
        printf ' (in %s)\n' "$PWD"
        [ "$part" = files ] || diff <(od -c "$scratch/ref.$part") <(od -c "$scratch/new.$part") | head -8
    } >>"$COMPARE_LOG"
}

# output_paths ARGS...: the argument of every -o, read as getopt reads
# tapecast's options (grouped, attached or in the next word, after operands
# too, up to "--").
output_paths() {
    while [ $# -gt 0 ]; do
        local word=$1
        shift
        [ "$word" = -- ] && return
        [ "${word:0:1}" = - ] && [ ${#word} -gt 1 ] || continue
        local at letter value
        for ((at = 1; at < ${#word}; at++)); do
            letter=${word:at:1}
            case $letter in
                f | i | o | d | p | t | a | g | s)
                    value=${word:at+1}
                    if [ -z "$value" ] && [ $# -gt 0 ]; then
                        value=$1
                        shift
                    fi
                    [ "$letter" = o ] && printf '%s\n' "$value"
                    break
                    ;;
            esac
        done
    done
}

# save_outputs DIR PATHS...: in DIR, each path's file (or that there is none,
# or that it is no plain file) and the names in its folder, which show any
# file left behind.
save_outputs() {
    local dir=$1 i=0 path
    shift
    mkdir -p "$dir"
    for path in "$@"; do
        i=$((i + 1))
        if [ -f "$path" ]; then
            cp "$path" "$dir/$i.file"
        elif [ -e "$path" ]; then
            echo special >"$dir/$i.none"
        else
            echo missing >"$dir/$i.none"
        fi
        case $(realpath -m -- "${path:-.}") in
            /dev/* | /proc/* | /sys/*) continue ;;
        esac
        if [ -d "$(dirname -- "$path")" ] && { [ -n "$path" ] && [ ! -e "$path" ] || [ -f "$path" ]; }; then
            ls -A "$(dirname -- "$path")" >"$dir/$i.folder"
        fi
    done
}

# restore_outputs DIR PATHS...: the paths as save_outputs found them, and
# their folders without the files that came since.
restore_outputs() {
    local dir=$1 i=0 path name
    shift
    for path in "$@"; do
        i=$((i + 1))
        if [ -f "$dir/$i.file" ]; then
            cp "$dir/$i.file" "$path"
        elif [ -f "$path" ] && grep -qx missing "$dir/$i.none"; then
            rm -f -- "$path"
        fi
        [ -f "$dir/$i.folder" ] || continue
        while IFS= read -r name; do
            grep -qxF -- "$name" "$dir/$i.folder" || rm -f -- "$(dirname -- "$path")/$name"
        done < <(ls -A "$(dirname -- "$path")")
    done
}

# As the wrapper: one call of a program test.
if [ "${1:-}" = --as ]; then
    shift
    COMPARE_ANSWER=1 compare_run "$@" || exit $?
    exit 0
fi

if [ $# -ne 2 ] || [ ! -x "$1/tapecast" ] || [ ! -x "$2/tapecast" ]; then
    echo "usage: $0 REF_DIR NEW_DIR (each holding a tapecast program)" >&2
    exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
COMPARE_REF=$(realpath "$1")
COMPARE_NEW=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
COMPARE_LOG=$work/differences
: >"$COMPARE_LOG"
: >"$COMPARE_LOG.runs"
export COMPARE_REF COMPARE_NEW COMPARE_LOG

# cast ARGS...: one command line, compared, in $work/run.
mkdir "$work/run"
cast() { (cd "$work/run" && compare_run tapecast "$@") || true; }

echo "== the command line's edges"
printf 'A' >"$work/one.bin"
one=$work/one.bin
cast
cast -x
cast -x -l
cast -l
cast -l -x
cast -lx
cast -l -i "$work/missing"
cast -i "$work/missing" -l
cast -li "$one"
cast -i "$one" -o out.wav -l
cast -i "$one" -l -o out.wav
cast -i
cast -o
cast -i "$one" -o
cast -i "$one" -o out.wav -f
cast -i "$one" -o out.wav -p
cast -i "$one" -o out.wav -d
cast -i "$one" -o out.wav -t
cast -h
cast --help
cast -- -l
cast -i "$one" -- -o out.wav
cast stray
cast stray -i "$one" -o out.wav more
cast -i "$one" -i "$work/missing" -o out.wav
cast -i "$work/missing" -i "$one" -o out.wav
cast -i "" -o out.wav
cast -i "$one" -o ""
cast -i "$one" -o "$work/no/such/folder/out.wav"
cast -i "$one" -o /dev/full
cast -i "$one" -o "$one"
cast -i "$work" -o out.wav
cast -i /dev/null -o out.wav
cast -i"$one" -oout.wav -p0 -f22050
cast -t nonsense -l
cast -t nonsense -r -l
cast -l -t nonsense
cast -r -t binary -i "$one" -o out.wav
cast -t applesoft -x
cast -x -t applesoft
cast -t applesoft -p 100 -l
# Playback, on whatever sound output this machine has (none, most often).
cast -i "$one" -p 0
cast -i "$one" -p 0 -d 7
cast -i "$one" -p 0 -d junk

echo "== the examples, as binaries and as BASIC"
for example in "$root"/examples/*; do
    [ -f "$example" ] || continue
    cast -i "$example" -o out.wav
    cast -i "$example" -o out.wav -f 48000 -p 100
    for type in applesoft integer; do
        cast -t "$type" -i "$example" -o out.wav
        cast -t "$type" -i "$example" -o out.wav -p 2000
        cast -t "$type" -r -i "$example" -o out.wav
    done
    cast -rt applesoft -i "$example" -o out.wav -f 22050
done

echo "== random files with -f, -p and -d"
python3 - "$work" <<'RANDOM'
import random, sys
work, rng = sys.argv[1], random.Random(22)
for size in (0, 1, 2, 3, 17, 255, 256, 1000, 4096, 65537):
    open(f"{work}/random-{size}.bin", "wb").write(rng.randbytes(size))
RANDOM
values_f=(44100 22050 48000 48k -1 0 "" " 8000" 99999999999 -99999999999 abc)
values_p=(3000 0 1 2 -1 48k "" 2s 2147483 2147484 -2147483 -2147484)
values_d=(-1 0 3 junk "")
for size in 0 1 2 3 17 255 256 1000 4096 65537; do
    input=$work/random-$size.bin
    cast -i "$input" -o out.wav
    for f in "${values_f[@]}"; do
        cast -i "$input" -o out.wav -f "$f" -p 10
    done
    # The longest leaders on one file only: 2792566 cycles are 150 MiB.
    for p in "${values_p[@]}"; do
        case $p in 2147483 | -2147484) [ "$size" -eq 1 ] || continue ;; esac
        cast -i "$input" -o out.wav -p "$p"
    done
    for d in "${values_d[@]}"; do
        cast -i "$input" -o out.wav -p 5 -d "$d"
    done
    for type in applesoft integer; do
        cast -t "$type" -i "$input" -o out.wav
        cast -t "$type" -i "$input" -o out.wav -p 2677
        cast -t "$type" -i "$input" -o out.wav -f 48k -p 2915
        cast -t "$type" -i "$input" -o out.wav -f -1
        cast -t "$type" -i "$input" -o out.wav -f 99999999 -p ""
    done
done

echo "== random BASIC programs and listings"
python3 - "$work" "$root/examples/hello-applesoft.bin" <<'BASIC'
import random, sys
work, hello = sys.argv[1], open(sys.argv[2], "rb").read()
rng = random.Random(2222)
keywords = ["PRINT", "GOTO", "IF", "THEN", "AT", "TO", "FOR", "NEXT", "REM", "DATA", "LET",
            "HGR", "ON", "ERR", "NOT", "END", "GOSUB", "RETURN", "ATN", "OR", "AND", "HOME"]
pieces = keywords + ["A", "LE", "HEN", "X=1", ":", "\"", "?", " ", "  ", "10", "0", "-151",
                     "(", ")", "<>", "=", "x", "print", "`{|}~", "$", ";", ","]
ends = ["\n", "\r\n", "\r"]
def listing():
    lines = []
    for _ in range(rng.randint(0, 12)):
        kind = rng.random()
        if kind < 0.08:
            lines.append(" " * rng.randint(0, 3))
            continue
        number = str(rng.choice([rng.randint(0, 60), rng.randint(0, 64010), 99999999999]))
        if kind < 0.12:
            number = " ".join(number)
        body = "".join(rng.choice(pieces) for _ in range(rng.randint(0, 12)))
        if kind > 0.97:
            body = "X" * rng.randint(200, 260)
        lines.append(rng.choice(["", " ", "0"]) + number + rng.choice(["", " "]) + body)
    text = "".join(line + rng.choice(ends) for line in lines)
    if rng.random() < 0.1 and text:
        at = rng.randrange(len(text))
        text = text[:at] + rng.choice(["\t", "\x1b", "\x7f", "\xc3", "\x00"]) + text[at + 1:]
    if rng.random() < 0.03:
        text = "\ufeff" + text
    return text.encode("latin-1", "replace") if "\ufeff" not in text else text.encode("utf-8")
for i in range(300):
    open(f"{work}/listing-{i}.bin", "wb").write(listing())
# The tokenized example, damaged: bytes changed, cut short, given a DOS length.
for i in range(200):
    program = bytearray(hello)
    for _ in range(rng.randint(1, 3)):
        program[rng.randrange(len(program))] = rng.choice([0, 1, 4, 8, 0x80, 0xFF, rng.randrange(256)])
    if rng.random() < 0.3:
        program = program[: rng.randint(0, len(program))]
    if rng.random() < 0.3:
        program = len(program).to_bytes(2, "little") + program + bytes(rng.randint(0, 4))
    open(f"{work}/program-{i}.bin", "wb").write(bytes(program))
BASIC
for i in $(seq 0 299); do
    # At one sample per second a leader of one cycle is long enough for LOAD.
    cast -t applesoft -i "$work/listing-$i.bin" -o out.wav -f 1 -p 1
    cast -t applesoft -i "$work/listing-$i.bin" -o out.wav -p 2678 -r
done
for i in $(seq 0 199); do
    cast -t applesoft -i "$work/program-$i.bin" -o out.wav -f 1 -p 1
    cast -t integer -i "$work/program-$i.bin" -o out.wav -f 1 -p 1
    cast -rt applesoft -i "$work/program-$i.bin" -o out.wav -p 2678
done

echo "== tapecast's program tests, each call compared"
mkdir "$work/wrapper"
printf '#!/usr/bin/env bash\nexec bash %q --as "$0" "$@"\n' "$(realpath "$0")" >"$work/wrapper/tapecast"
chmod +x "$work/wrapper/tapecast"
for test in tapecast_command_line tapecast_basic tapecast_listing bad_input same_file; do
    if TAPECAST=$work/wrapper/tapecast TAPESCAN=$COMPARE_NEW/tapescan TESTS_DIR=$root/tests \
        EXAMPLES_DIR=$root/examples bash "$root/tests/programs/${test}_test.sh" >"$work/$test.log" 2>&1; then
        echo "$test: $(tail -n 1 "$work/$test.log")"
    else
        echo "$test failed with the new build as tapecast:" >&2
        grep FAIL "$work/$test.log" | head -5 >&2
        echo "DIFFERENT: the program test $test fails" >>"$COMPARE_LOG"
    fi
done

runs=$(wc -l <"$COMPARE_LOG.runs")
if [ -s "$COMPARE_LOG" ]; then
    cat "$COMPARE_LOG" >&2
    echo "$(grep -c '^DIFFERENT' "$COMPARE_LOG") differences in $runs command lines" >&2
    exit 1
fi
echo "the same in all $runs command lines: stdout, stderr, merged, exit code, files"
