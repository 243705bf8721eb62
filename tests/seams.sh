# Shared by the tests that run the programs' *_SEAMS builds, which wait at
# fixed steps (common/test_seam.h): start a run in the background, wait for
# it at a seam, let it go on, and look for temporary files left behind.
# $seam_launcher (an array, empty by default) runs the program, e.g. (wine).
seam_launcher=()

# no_temporary NAME DIR: no ".NAME.XXXXXX" left in DIR.
no_temporary() {
    checks=$((checks + 1))
    local left
    left=$(find "$2" -maxdepth 1 -name ".$1.??????")
    [ -z "$left" ] || fail "a temporary file is left: $left"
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
