#!/usr/bin/env bash
# What the real program costs while nothing happens, on a private Xvfb with trayer: CPU (% of one
# core) and wake-ups a second (context switches of all its threads), with only the tray icon,
# with the main window open, covered by another window, iconified, and closed again. Prints the
# medians of the runs (5 unless given). Usage: bench/idle-window.sh [build dir] [runs] [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-5}
seconds=${3:-10}

source bench/xvfb-session.sh
build_program
start_display

# ticks_and_switches <pid>: CPU clock ticks (of the process, ended threads included) and the
# context switches of its threads.
ticks_and_switches() {
    local ticks switches
    ticks=$(awk '{ print $14 + $15 }' "/proc/$1/stat")
    switches=$(cat /proc/"$1"/task/*/status 2>/dev/null |
        awk '/^(non)?voluntary_ctxt_switches/ { sum += $2 } END { print sum }')
    echo "$ticks $switches"
}

# sample <pid>: "cpu_percent wakeups_per_second" over the measuring time.
sample() {
    local before after
    before=$(ticks_and_switches "$1")
    sleep "$seconds"
    after=$(ticks_and_switches "$1")
    awk -v b="$before" -v a="$after" -v s="$seconds" -v hz="$(getconf CLK_TCK)" 'BEGIN {
        split(b, x, " "); split(a, y, " ")
        printf "%.2f %.1f\n", (y[1] - x[1]) * 100 / hz / s, (y[2] - x[2]) / s }'
}

# The main window: a child of the root named "Dravik" at its first size.
main_window() {
    xwininfo -root -children 2>/dev/null | awk '/"Dravik"/ && /1240x820/ { print $1; exit }'
}

states=(tray open covered iconified closed)
declare -A figures
for run in $(seq 1 "$runs"); do
    home=$(new_home)
    in_home "$home" "$build/app/drav" >"$bench_work/drav-$run.log" 2>&1 &
    pid=$!
    bench_pids+=("$pid")
    until docked Dravik; do sleep 0.05; done
    sleep 3
    figures[tray]+="$(sample "$pid")"$'\n'

    # A second start hands over, and the first shows its window.
    (in_home "$home" "$build/app/drav" >/dev/null 2>&1) || true
    until [ -n "$(main_window)" ]; do sleep 0.05; done
    window=$(main_window)
    sleep 3
    figures[open]+="$(sample "$pid")"$'\n'

    python3 bench/xwindow.py cover &
    cover=$!
    bench_pids+=("$cover")
    sleep 2
    figures[covered]+="$(sample "$pid")"$'\n'
    kill "$cover"
    wait "$cover" 2>/dev/null || true

    python3 bench/xwindow.py iconify "$window"
    sleep 2
    figures[iconified]+="$(sample "$pid")"$'\n'
    python3 bench/xwindow.py restore "$window"
    sleep 1
    python3 bench/xwindow.py close "$window"
    sleep 2
    figures[closed]+="$(sample "$pid")"$'\n'

    kill "$pid"
    wait "$pid" 2>/dev/null || true
done

echo "medians of $runs runs of ${seconds} s each, $(machine_load)"
for state in "${states[@]}"; do
    cpu=$(printf '%s' "${figures[$state]}" | awk 'NF { print $1 }' | median)
    wakeups=$(printf '%s' "${figures[$state]}" | awk 'NF { print $2 }' | median)
    printf '%-10s %6s %% CPU  %7s wake-ups/s\n' "$state" "$cpu" "$wakeups"
done
