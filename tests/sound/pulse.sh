# A private PulseAudio daemon to play into through the real ALSA library: one
# u8 mono null sink per rate, named tape<RATE>, on a socket of our own, and an
# ALSA configuration that plays on them. Needs the Debian packages pulseaudio,
# pulseaudio-utils (parec) and libasound2-plugins (ALSA's pulse plugin).
#
# As root PulseAudio only warns without --system. HOME and XDG_RUNTIME_DIR
# point into our folder, so neither the daemon nor its clients touch the real
# ones; -n loads no default script (no hardware, no D-Bus), and as every client
# names the server, none tries to spawn one.

pulse_pid=""
recorder_pid=""

# wait_for WHAT COMMAND...: polls COMMAND for up to 10 seconds.
wait_for() {
    local what=$1 try
    shift
    for try in $(seq 100); do
        "$@" && return 0
        sleep 0.1
    done
    echo "gave up waiting for $what" >&2
    return 1
}

# start_pulse DIR RATE...: starts the daemon and writes DIR/asound.conf, whose
# default device is the first rate's sink and which lists one device per rate.
start_pulse() {
    local dir=$1 rate
    shift
    if ! command -v pulseaudio >/dev/null || ! command -v parec >/dev/null; then
        echo "needs pulseaudio, pulseaudio-utils and libasound2-plugins" >&2
        return 1
    fi
    mkdir -p "$dir/home" "$dir/run"
    chmod 700 "$dir/run"
    export HOME="$dir/home" XDG_RUNTIME_DIR="$dir/run"
    pulse_socket="$dir/native"
    {
        for rate in "$@"; do
            echo "load-module module-null-sink sink_name=tape$rate rate=$rate format=u8" \
                "channels=1 norewinds=1"
        done
        echo "load-module module-native-protocol-unix socket=$pulse_socket auth-anonymous=1"
    } >"$dir/tape.pa"
    {
        echo "pcm.!default { type pulse server \"unix:$pulse_socket\" device tape$1 }"
        for rate in "$@"; do
            echo "pcm.tape$rate { type pulse server \"unix:$pulse_socket\" device tape$rate" \
                "hint { show on description \"Tape sink at $rate\" } }"
        done
    } >"$dir/asound.conf"
    pulseaudio -n --daemonize=no --disable-shm=yes --exit-idle-time=-1 --use-pid-file=no \
        --log-target=stderr -F "$dir/tape.pa" </dev/null >"$dir/pulse.log" 2>&1 &
    pulse_pid=$!
    wait_for "PulseAudio's socket" test -S "$pulse_socket" || { cat "$dir/pulse.log" >&2; return 1; }
}

# record_sink RATE FILE: records the sink's monitor as raw u8 samples; it sends
# silence from the start, so the first bytes show that the recorder runs.
record_sink() {
    parec --server="unix:$pulse_socket" --device="tape$1.monitor" --format=u8 --channels=1 \
        --rate="$1" --raw --latency-msec=20 </dev/null >"$2" 2>"$2.log" &
    recorder_pid=$!
    wait_for "the recorder" test -s "$2"
}

# stop_pid PID: asks the process to end, kills it after 5 seconds, reaps it.
stop_pid() {
    local try
    kill "$1" 2>/dev/null
    for try in $(seq 50); do
        kill -0 "$1" 2>/dev/null || break
        sleep 0.1
    done
    kill -9 "$1" 2>/dev/null
    wait "$1" 2>/dev/null
}

stop_recorder() {
    [ -z "$recorder_pid" ] || stop_pid "$recorder_pid"
    recorder_pid=""
}

stop_pulse() {
    stop_recorder
    [ -z "$pulse_pid" ] || stop_pid "$pulse_pid"
    pulse_pid=""
}
