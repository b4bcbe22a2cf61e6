#!/usr/bin/env bash
# Times launch to a docked tray icon and measures the resident memory after 10 s idle, for drav
# and for a minimal Qt tray program, in the same run on a private Xvfb with trayer. Prints the
# medians of three runs each and the ratios. Usage: bench/launch-to-tray.sh [build dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cmake --build "$build" --target drav bench_minimal_tray >/dev/null

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

display=95
while [ -e "/tmp/.X${display}-lock" ] || [ -e "/tmp/.X11-unix/X${display}" ]; do
    display=$((display + 1))
done
Xvfb ":${display}" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=":${display}"
for _ in $(seq 1 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
trayer --edge bottom --widthtype request >/dev/null 2>&1 &
pids+=($!)
sleep 1

# The tray icon is docked once the window of that name sits inside trayer's panel.
docked() {
    xwininfo -root -tree 2>/dev/null | awk -v name="\"$1\"" '
        /"panel": \("panel" "trayer"\)/ { inside = 1; next }
        /^     0x/ { inside = 0 }
        inside && index($0, name) { found = 1 }
        END { exit !found }'
}

# measure <label> <tray name> <command...>: prints "milliseconds rss_kib".
measure() {
    local name=$1
    shift
    local home="$work/home-$RANDOM"
    mkdir -p "$home/data" "$home/config/Drav" "$home/run"
    chmod 700 "$home/run" "$home/config/Drav"
    printf '{"launch_at_login":false,"onboarding_done_v2":true}' >"$home/config/Drav/defaults.json"
    local start end
    start=$(date +%s%N)
    env HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" \
        XDG_RUNTIME_DIR="$home/run" DRAV_WEB_HOST=http://127.0.0.1:9 \
        DRAV_SPEECH_HOST=http://127.0.0.1:9 DRAV_OPENROUTER_HOST=http://127.0.0.1:9 \
        PULSE_SERVER="unix:$home/no-pulse" "$@" >/dev/null 2>&1 &
    local pid=$!
    pids+=("$pid")
    until docked "$name"; do sleep 0.002; done
    end=$(date +%s%N)
    sleep 10
    local rss
    rss=$(awk '/VmRSS/ { print $2 }' "/proc/$pid/status")
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    echo "$(((end - start) / 1000000)) $rss"
}

median() { sort -n | sed -n 2p; }

declare -A ms rss
for program in minimal drav; do
    results=()
    for _ in 1 2 3; do
        if [ "$program" = minimal ]; then
            results+=("$(measure MinimalTray "$build/bench/bench_minimal_tray")")
        else
            results+=("$(measure Dravik "$build/app/drav")")
        fi
    done
    ms[$program]=$(printf '%s\n' "${results[@]}" | awk '{ print $1 }' | median)
    rss[$program]=$(printf '%s\n' "${results[@]}" | awk '{ print $2 }' | median)
done

printf 'launch to tray icon: drav %s ms, minimal Qt tray %s ms, ratio %s (target < 4)\n' \
    "${ms[drav]}" "${ms[minimal]}" "$(awk -v a="${ms[drav]}" -v b="${ms[minimal]}" 'BEGIN { printf "%.2f", a / b }')"
printf 'idle RSS after 10 s:  drav %s KiB, minimal Qt tray %s KiB, ratio %s (target < 2.5)\n' \
    "${rss[drav]}" "${rss[minimal]}" "$(awk -v a="${rss[drav]}" -v b="${rss[minimal]}" 'BEGIN { printf "%.2f", a / b }')"
