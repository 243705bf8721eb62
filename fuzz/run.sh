#!/usr/bin/env bash
# One fuzzing campaign: fuzz/run.sh TARGET SECONDS [INSTANCES]
#   TARGET: tapescan (arbitrary recordings), tapecast (arbitrary input files
#   and -f, -p, -d texts) or basic (tapecast with -t, for BASIC programs and
#   listings) or segments (tapecast with -s, -g and two -a, for files at
#   their own addresses); INSTANCES: parallel fuzzers, one per core (default 1).
# Findings go to build-fuzz/findings/TARGET; a second run resumes the campaign.
# Fails when any crash or hang has been found.
. "$(dirname "$0")/lib.sh"
if [ $# -lt 2 ]; then
    echo "usage: $0 tapescan|tapecast|basic|segments SECONDS [INSTANCES]" >&2
    exit 2
fi
require_afl
build_fuzz
fuzz_target "$1" "$2" "${3:-1}" "$FUZZ_BUILD/findings/$1"
report "$1" "$FUZZ_BUILD/findings/$1"
