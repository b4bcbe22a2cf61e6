#!/usr/bin/env bash
# Times launch to a docked tray icon and measures the resident memory after 10 s idle, for drav
# and for a minimal Qt tray program, in the same run on a private Xvfb with trayer. Prints the
# medians of the runs (5 unless given) and the ratios. Usage: bench/launch-to-tray.sh [build dir] [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-5}
cmake --build "$build" --target drav bench_minimal_tray >/dev/null

source bench/xvfb-session.sh
start_display

# measure <label> <tray name> <command...>: prints "milliseconds rss_kib".
measure() {
    local name=$1
    shift
    local home
    home=$(new_home)
    local start end
    start=$(date +%s%N)
    in_home "$home" "$@" >/dev/null 2>&1 &
    local pid=$!
    bench_pids+=("$pid")
    until docked "$name"; do sleep 0.002; done
    end=$(date +%s%N)
    sleep 10
    local rss
    rss=$(rss_kib "$pid")
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    echo "$(((end - start) / 1000000)) $rss"
}

# The two programs take turns, so a change in the machine's load falls on both.
declare -A results
for _ in $(seq 1 "$runs"); do
    results[minimal]+="$(measure MinimalTray "$build/bench/bench_minimal_tray")"$'\n'
    results[drav]+="$(measure Dravik "$build/app/drav")"$'\n'
done
declare -A ms rss
for program in minimal drav; do
    ms[$program]=$(printf '%s' "${results[$program]}" | awk 'NF { print $1 }' | median)
    rss[$program]=$(printf '%s' "${results[$program]}" | awk 'NF { print $2 }' | median)
done

echo "medians of $runs runs each, $(machine_load)"
printf 'launch to tray icon: drav %s ms, minimal Qt tray %s ms, ratio %s (target < 2)\n' \
    "${ms[drav]}" "${ms[minimal]}" "$(awk -v a="${ms[drav]}" -v b="${ms[minimal]}" 'BEGIN { printf "%.2f", a / b }')"
printf 'idle RSS after 10 s:  drav %s KiB, minimal Qt tray %s KiB, ratio %s (target < 2)\n' \
    "${rss[drav]}" "${rss[minimal]}" "$(awk -v a="${rss[drav]}" -v b="${rss[minimal]}" 'BEGIN { printf "%.2f", a / b }')"
