# A private PipeWire to play into through the real ALSA library, as a desktop
# runs it: a session bus of our own, pipewire, wireplumber and pipewire-pulse,
# one u8 mono null sink named tape, and two ALSA configurations that play on
# it, through PipeWire's ALSA plugin and through ALSA's pulse plugin into
# pipewire-pulse. Needs the Debian packages pipewire, pipewire-bin (pw-record),
# wireplumber (wpctl), dbus and libasound2-plugins.
#
# PipeWire's ALSA plugin (pipewire-alsa) and pipewire-pulse are not installed:
# the first conflicts with pulseaudio, which the PulseAudio test needs, and the
# second enables its socket for every user, beside PulseAudio's. Their
# packages, of the installed PipeWire's version, are unpacked into a cache
# folder instead. The process helpers come from pulse.sh.
. "$TESTS_DIR/sound/pulse.sh"

pipewire_pids=()

# fetch_pipewire_packages CACHE: unpacks pipewire-alsa and pipewire-pulse of
# the installed libpipewire's version into CACHE/VERSION unless they are there
# already, and sets pipewire_root to that folder. apt-get download needs no
# root, but a network and current package lists.
fetch_pipewire_packages() {
    local cache=$1 version arch part package
    # Matched by pattern: some releases rename the library package (a t64 suffix).
    version=$(dpkg-query -W -f='${db:Status-Abbrev}|${Version}\n' 'libpipewire-0.3-0*' 2>/dev/null |
        sed -n 's/^ii *|//p' | head -n 1)
    if [ -z "$version" ]; then
        echo "needs pipewire: its library libpipewire-0.3-0 is not installed" >&2
        return 1
    fi
    arch=$(dpkg --print-architecture)
    pipewire_root="$cache/$version"
    [ -f "$pipewire_root/unpacked" ] && return 0
    mkdir -p "$cache" && part=$(mktemp -d "$cache/part.XXXXXX") || return 1
    for package in pipewire-alsa pipewire-pulse; do
        if ! (cd "$part" && apt-get download -q "$package:$arch=$version") >"$part/apt.log" 2>&1 ||
            ! dpkg-deb -x "$part/${package}_"*.deb "$part/root"; then
            echo "could not fetch $package $version (apt-get update may help):" >&2
            cat "$part/apt.log" >&2
            rm -rf "$part"
            return 1
        fi
    done
    touch "$part/root/unpacked"
    # A run beside ours may have finished first: its folder is as good.
    mv -T "$part/root" "$pipewire_root" 2>/dev/null
    rm -rf "$part"
    [ -f "$pipewire_root/unpacked" ]
}

# start_pipewire DIR CACHE: starts the services and writes DIR/pipewire.conf
# and DIR/pulse.conf, whose default device is the sink by either route.
start_pipewire() {
    local dir=$1 cache=$2 program
    for program in pipewire wireplumber wpctl pw-record dbus-daemon; do
        if ! command -v "$program" >/dev/null; then
            echo "needs pipewire, pipewire-bin, wireplumber and dbus (no $program)" >&2
            return 1
        fi
    done
    fetch_pipewire_packages "$cache" || return 1
    mkdir -p "$dir/home" "$dir/run" "$dir/config/pipewire/pipewire.conf.d" \
        "$dir/config/wireplumber/main.lua.d" "$dir/config/wireplumber/bluetooth.lua.d"
    chmod 700 "$dir/run"
    export HOME="$dir/home" XDG_RUNTIME_DIR="$dir/run" XDG_CONFIG_HOME="$dir/config"
    # Nothing may lead the clients or the services to a desktop's own ones.
    unset PIPEWIRE_REMOTE PIPEWIRE_RUNTIME_DIR PIPEWIRE_CONFIG_DIR PULSE_SERVER \
        PULSE_RUNTIME_PATH XDG_STATE_HOME XDG_DATA_HOME
    # On a desktop the sound cards and cameras are the desktop's: WirePlumber
    # would reserve them on our bus, which no other program watches.
    echo 'alsa_monitor.enabled = false v4l2_monitor.enabled = false' \
        'libcamera_monitor.enabled = false' >"$dir/config/wireplumber/main.lua.d/51-tape.lua"
    echo 'bluez_monitor.enabled = false' >"$dir/config/wireplumber/bluetooth.lua.d/51-tape.lua"
    # The graph may run at the stream's rate instead of resampling to 48000.
    cat >"$dir/config/pipewire/pipewire.conf.d/tape.conf" <<'EOF'
context.properties = {
    default.clock.allowed-rates = [ 22050 44100 48000 ]
}
context.objects = [
    { factory = adapter
        args = {
            factory.name = support.null-audio-sink
            node.name = tape
            node.description = "Tape sink"
            media.class = Audio/Sink
            audio.format = U8
            audio.channels = 1
            audio.position = [ MONO ]
            audio.rate = 44100
        }
    }
]
EOF
    local lib
    lib=$(echo "$pipewire_root"/usr/lib/*/alsa-lib/libasound_module_pcm_pipewire.so)
    {
        echo "pcm_type.pipewire { lib \"$lib\" }"
        echo "pcm.!default { type pipewire playback_node tape }"
    } >"$dir/pipewire.conf"
    echo "pcm.!default { type pulse server \"unix:$dir/run/pulse/native\" device tape }" \
        >"$dir/pulse.conf"

    dbus-daemon --session --nofork --nopidfile --address="unix:path=$dir/run/bus" \
        </dev/null >"$dir/dbus.log" 2>&1 &
    pipewire_pids+=($!)
    export DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/run/bus"
    wait_for "the session bus" test -S "$dir/run/bus" || return 1
    pipewire </dev/null >"$dir/pipewire.log" 2>&1 &
    pipewire_pids+=($!)
    wait_for "PipeWire's socket" test -S "$dir/run/pipewire-0" || { cat "$dir/pipewire.log" >&2; return 1; }
    wireplumber </dev/null >"$dir/wireplumber.log" 2>&1 &
    pipewire_pids+=($!)
    # The package's pipewire-pulse is a link to pipewire, which takes its
    # configuration.
    pipewire -c "$pipewire_root/usr/share/pipewire/pipewire-pulse.conf" \
        </dev/null >"$dir/pipewire-pulse.log" 2>&1 &
    pipewire_pids+=($!)
    wait_for "pipewire-pulse's socket" test -S "$dir/run/pulse/native" ||
        { cat "$dir/pipewire-pulse.log" >&2; return 1; }
    wait_for "the tape sink as the default" sh -c \
        'wpctl inspect @DEFAULT_AUDIO_SINK@ 2>/dev/null | grep -q "node.name = \"tape\""' ||
        { cat "$dir/wireplumber.log" >&2; return 1; }
}

# record_monitor RATE FILE: records what the sink plays as raw u8 samples.
record_monitor() {
    pw-record --target tape -P '{ stream.capture.sink = true }' --format u8 --channels 1 \
        --rate "$1" - </dev/null >"$2" 2>"$2.log" &
    recorder_pid=$!
    wait_for "the recorder" test -s "$2"
}

stop_pipewire() {
    stop_recorder
    local i
    # The clients first, the bus last.
    for ((i = ${#pipewire_pids[@]} - 1; i >= 0; i--)); do
        stop_pid "${pipewire_pids[i]}"
    done
    pipewire_pids=()
}
