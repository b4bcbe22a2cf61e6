# Sourced by the bench scripts that run the real program: a private Xvfb with trayer as the tray
# host, fresh XDG folders per program, the web, speech and chat hosts pointed at loopback, and
# everything started here stopped on exit. The caller sets `build` and `set -euo pipefail`.

bench_work=$(mktemp -d)
bench_pids=()
bench_cleanup() {
    for pid in "${bench_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$bench_work"
}
trap bench_cleanup EXIT

# build_program: builds the program in $build; a folder holding only app/drav (another build's
# program) is measured as it is.
build_program() {
    if [ -f "$build/build.ninja" ]; then cmake --build "$build" --target drav >/dev/null; fi
}

# start_display: Xvfb on a free display number and trayer on it; exports DISPLAY.
start_display() {
    local display=95
    while [ -e "/tmp/.X${display}-lock" ] || [ -e "/tmp/.X11-unix/X${display}" ]; do
        display=$((display + 1))
    done
    Xvfb ":${display}" -screen 0 1440x900x24 -nolisten tcp >/dev/null 2>&1 &
    bench_pids+=($!)
    export DISPLAY=":${display}"
    for _ in $(seq 1 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
    trayer --edge bottom --widthtype request >/dev/null 2>&1 &
    bench_pids+=($!)
    sleep 1
}

# docked <name>: true once the tray icon of that name sits inside trayer's panel.
docked() {
    xwininfo -root -tree 2>/dev/null | awk -v name="\"$1\"" '
        /"panel": \("panel" "trayer"\)/ { inside = 1; next }
        /^     0x/ { inside = 0 }
        inside && index($0, name) { found = 1 }
        END { exit !found }'
}

# new_home: a fresh home with the onboarding done; prints its path.
new_home() {
    local home="$bench_work/home-$RANDOM$RANDOM"
    mkdir -p "$home/data" "$home/config/Drav" "$home/run" "$home/tmp"
    chmod 700 "$home/run" "$home/config/Drav" "$home/tmp"
    printf '{"launch_at_login":false,"onboarding_done_v2":true}' >"$home/config/Drav/defaults.json"
    echo "$home"
}

# in_home <home> <command...>: becomes the command, with that home's folders (its own temporary
# folder too: a recording another run left in the shared one would be taken up at start) and the
# web, speech and chat hosts on loopback (at DRAV_SERVICES_HOST when set, else at a closed port).
# It replaces the calling shell, so call it in the background (`$!` is then the program) or in a
# subshell.
in_home() {
    local home=$1
    shift
    exec env HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" \
        XDG_RUNTIME_DIR="$home/run" TMPDIR="$home/tmp" \
        DRAV_WEB_HOST="${DRAV_SERVICES_HOST:-http://127.0.0.1:9}" \
        DRAV_SPEECH_HOST="${DRAV_SERVICES_HOST:-http://127.0.0.1:9}" \
        DRAV_OPENROUTER_HOST="${DRAV_SERVICES_HOST:-http://127.0.0.1:9}" \
        PULSE_SERVER="unix:$home/no-pulse" "$@"
}

# rss_kib <pid>
rss_kib() { awk '/VmRSS/ { print $2 }' "/proc/$1/status"; }

# median: the middle line of numbers on stdin (the lower middle of an even count).
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# machine_load: the one-minute load average and the number of processors.
machine_load() { echo "load $(cut -d' ' -f1 /proc/loadavg) on $(nproc) processors"; }
