# The largest cassette blocks the sample buffer can hold, 2^31 - 1024
# samples and just below, are made and written whole. Each builds about
# 2 GiB of samples, so the test runs alone and only where that memory is free;
# the WAV bytes go through a pipe that only counts them.
. "$TESTS_DIR/tools/lib.sh"

available_kib=$(awk '/^MemAvailable:/ { print $2 }' /proc/meminfo)
if [ -n "${TAPE_SANITIZE:-}" ] || [ "${available_kib:-0}" -lt $((6 * 1024 * 1024)) ]; then
    echo "skipped: needs a plain build and 6 GiB of free memory"
    exit 0
fi

# zero bytes, samples of the block, the warning on the leader, options
while read -r size samples leader options; do
    case $leader in
        -) warning="" ;;
        none) warning=$(short_leader_warning 0) ;;
        *) warning=$(short_leader_warning 99 "$leader") ;;
    esac
    head -c "$size" /dev/zero >"$WORK/zeros.bin"
    # shellcheck disable=SC2086
    bytes=$({
        "$TAPECAST" -i "$WORK/zeros.bin" -o /dev/fd/3 $options 3>&1 >"$WORK/stdout" 2>"$WORK/stderr"
        echo $? >"$WORK/code"
    } | wc -c)
    code=$(cat "$WORK/code")
    hex=$(printf '%X' "$size")
    expect_stdout "$size zero bytes $options" "${cast_banner}File $WORK/zeros.bin: $size bytes\\nOn the Apple II: \$$hex bytes.\\nFile /dev/fd/3 written\\n"
    expect_stderr "$size zero bytes $options" "$warning$(too_big_warning "$hex")"
    expect_code "$size zero bytes $options" 0
    expect_true "$size zero bytes $options: $samples samples" test "$bytes" -eq $((44 + samples))
done <<'TABLE'
12201561 2147482624 0.16 -p 99
12200339 2147482613 -
12201602 2147482544 none -p 0
TABLE

finish
