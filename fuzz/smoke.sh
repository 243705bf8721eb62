#!/usr/bin/env bash
# A short fuzzing run for CI: the four targets at once for 90 seconds from fresh
# seeds; fails on any crash or hang (or when afl++ is missing).
. "$(dirname "$0")/lib.sh"
require_afl
build_fuzz
smoke=$FUZZ_BUILD/smoke
rm -rf "$smoke"
fuzz_target tapescan 90 1 "$smoke/tapescan" &
scan=$!
fuzz_target tapecast 90 1 "$smoke/tapecast" &
cast=$!
fuzz_target basic 90 1 "$smoke/basic" &
basic=$!
fuzz_target segments 90 1 "$smoke/segments" &
segments=$!
status=0
wait "$scan" || status=1
wait "$cast" || status=1
wait "$basic" || status=1
wait "$segments" || status=1
report tapescan "$smoke/tapescan" || status=1
report tapecast "$smoke/tapecast" || status=1
report basic "$smoke/basic" || status=1
report segments "$smoke/segments" || status=1
exit "$status"
