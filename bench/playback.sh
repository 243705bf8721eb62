#!/usr/bin/env bash
# How far the end of live playback lags the signal's duration, and how much
# CPU time the run takes while it waits, through a private PulseAudio null
# sink (see tests/sound/pulse.sh). Goals: lag under about 150 ms, CPU time a small
# fraction of the duration. Then how long -l takes for a configuration of
# 2000 hinted devices; goal: well under a second, as the hints are read once.
# Usage: bench/playback.sh [TAPECAST] [RUNS]   (default build/tapecast, 5 runs)
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
tapecast=$(realpath "${1:-$here/build/tapecast}")
runs=${2:-5}
WORK=$(mktemp -d)
. "$here/tests/sound/pulse.sh"
trap 'stop_pulse; rm -rf "$WORK"' EXIT

start_pulse "$WORK/pulse" 44100 22050 || exit 1
export ALSA_CONFIG_PATH="$WORK/pulse/asound.conf"
printf 'HELLO, APPLE ][' >"$WORK/in.bin"
"$tapecast" -i "$WORK/in.bin" -o "$WORK/signal.wav" >/dev/null
samples=$(($(stat -c %s "$WORK/signal.wav") - 44))

echo "rate   signal_ms  elapsed_ms  lag_ms  cpu_ms (user+sys)"
for rate in 44100 22050; do
    for run in $(seq "$runs"); do
        /usr/bin/time -v -o "$WORK/time" "$tapecast" -i "$WORK/in.bin" -f "$rate" >/dev/null ||
            { echo "playback failed" >&2; exit 1; }
        awk -v samples="$samples" -v rate="$rate" '
            /Elapsed \(wall clock\)/ { n = split($NF, t, ":"); wall = t[n] + (n > 1 ? 60 * t[n - 1] : 0) }
            /User time/ { cpu += $NF }
            /System time/ { cpu += $NF }
            END {
                signal = samples * 1000 / rate
                printf "%-6d %9.0f  %10.0f  %6.0f  %6.0f\n", rate, signal, wall * 1000, wall * 1000 - signal, cpu * 1000
            }' "$WORK/time"
    done
done

{
    echo "namehint.pcm {"
    for device in $(seq 2000); do echo "    d$device \"device$device|Device $device\""; done
    echo "}"
} >"$WORK/many.conf"
started=$(date +%s%N)
lines=$(ALSA_CONFIG_PATH="$WORK/many.conf" "$tapecast" -l | grep -c '^[0-9]*: ')
echo "-l: $lines devices in $((($(date +%s%N) - started) / 1000000)) ms"
