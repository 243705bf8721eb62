# Shared by the BASIC tests (-t applesoft, -t integer): fixtures from hex, and
# the round trip of a program through both built programs.

# bytes NAME HEX...: $WORK/NAME.bin holding these bytes.
bytes() {
    local name=$1
    shift
    printf '%s' "$*" | xxd -r -p >"$WORK/$name.bin"
}

# expect_loadable NAME INPUT PROGRAM HEADER-HEX OPTIONS REPORT [WARNING]: tapecast
# prints REPORT after the length line (WARNING on standard error, else nothing)
# and writes one WAV file, in which
# tapescan finds the header block and the program block, both with checksum
# OK; the program block holds the bytes of file PROGRAM (and, for Applesoft,
# the 00 that LOAD reads after them), recovered as the README says.
expect_loadable() {
    local name=$1 input=$2 program=$3 header=$4 options=$5 report=$6 warning=${7:-}
    local wav=$WORK/loadable.wav decoded=$WORK/loadable.out recovered=$WORK/loadable.program
    # shellcheck disable=SC2086
    run "$TAPECAST" -i "$input" -o "$wav" $options
    expect_stdout "$name" "${cast_banner}File $input: $(stat -c %s "$input") bytes\n$report\nFile $wav written\n"
    expect_stderr "$name" "$warning"
    expect_code "$name" 0
    run "$TAPESCAN" "$wav" "$decoded"
    expect_code "$name: decoded" 0
    expect_true "$name: two blocks, both OK" test "$(grep -c 'checksum OK$' "$WORK/stdout")" -eq 2
    expect_true "$name: the header block" cmp -s <(head -c $((${#header} / 2)) "$decoded") \
        <(printf '%s' "$header" | xxd -r -p)
    if [ "${options#*applesoft}" != "$options" ]; then
        tail -c +4 "$decoded" | head -c -1 >"$recovered"
        expect_true "$name: the 00 after the program" cmp -s <(tail -c 1 "$decoded") <(printf '\0')
    else
        tail -c +3 "$decoded" >"$recovered"
    fi
    expect_true "$name: the program bytes" cmp -s "$recovered" "$program"
    rm -f "$wav" "$decoded" "$recovered"
}
