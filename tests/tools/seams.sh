# Shared by the tests that run the programs' *_SEAMS builds, which wait at
# fixed steps (common/test_seam.h): start a run in the background, wait for
# it at a seam, let it go on, and look for temporary files left behind.
# $seam_launcher (an array, empty by default) runs the program, e.g. (wine).
seam_launcher=()

# no_temporary NAME DIR: no ".NAME.XXXXXX" left in DIR, also with NAME
# shortened, as the programs shorten a name too long for the six letters.
no_temporary() {
    checks=$((checks + 1))
    local left="" file stem
    for file in "$2"/.*.??????; do
        [ -e "$file" ] || continue
        stem=${file##*/}
        stem=${stem#.}
        stem=${stem%.??????}
        if [ -n "$stem" ] && [ "${1#"$stem"}" != "$1" ]; then left+=" $file"; fi
    done
    [ -z "$left" ] || fail "a temporary file is left:$left"
}

# start DIR PROGRAM ARGS...: runs in DIR in the background, $pid its process.
start() {
    local dir=$1
    shift
    (cd "$dir" && exec "${seam_launcher[@]}" "$@" >"$WORK/stdout" 2>"$WORK/stderr" </dev/null) &
    pid=$!
}

# at_seam DIR N: waits (60 s at most) until the program waits at seam N.
at_seam() {
    local i
    for ((i = 0; i < 6000; i++)); do
        [ -e "$1/seam.$2" ] && return 0
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.01
    done
    fail "never reached seam $2"
    return 1
}

pass_seam() { at_seam "$1" "$2" && rm -f "$1/seam.$2"; }

# finish_run: waits for the run, $code its exit status.
finish_run() {
    wait "$pid"
    code=$?
}

# release DIR: lets the program past every seam it comes to until it ends.
release() {
    while kill -0 "$pid" 2>/dev/null; do
        rm -f "$1"/seam.*
        sleep 0.01
    done
    finish_run
}

# expect_link_swaps TAPECAST_SEAMS TAPESCAN_SEAMS: the output name becomes a
# symbolic link to the input during the run, before the output is opened
# (refused) or once its temporary file exists (the link is replaced); the
# input stays either way. The inputs are $WORK/small.bin and its WAV file.
expect_link_swaps() {
    local tapecast=$1 tapescan=$2 program seam expected_code what dir refusal first_output_seam n
    while read -r program seam expected_code what; do
        dir=$WORK/swap
        rm -rf "$dir" && mkdir "$dir"
        if [ "$program" = tapecast ]; then
            cp "$WORK/small.bin" "$dir/in"
            start "$dir" "$tapecast" -i in -o out
            refusal="Can't write file out: it is the input file!\n"
            first_output_seam=1
        else
            cp "$WORK/small.wav" "$dir/in"
            start "$dir" "$tapescan" in out
            refusal="can't write over the recording: out\n"
            first_output_seam=2
        fi
        cp "$dir/in" "$WORK/in.orig"
        for ((n = 1; n < seam; n++)); do pass_seam "$dir" "$n"; done
        at_seam "$dir" "$seam" && ln -s in "$dir/out"
        release "$dir"
        expect_code "$what" "$expected_code"
        expect_true "$what: the input stays" cmp -s "$dir/in" "$WORK/in.orig"
        if [ "$seam" -eq "$first_output_seam" ]; then
            expect_stderr "$what" "$refusal"
        else
            expect_true "$what: the link is replaced by the output" test -f "$dir/out" -a ! -L "$dir/out"
        fi
        no_temporary out "$dir"
    done <<'TABLE'
tapecast 1 1 tapecast, link made before the output is opened
tapecast 2 0 tapecast, link made once the temporary file exists
tapescan 2 1 tapescan, link made before the output is opened
tapescan 3 0 tapescan, link made once the temporary file exists
TABLE
}
