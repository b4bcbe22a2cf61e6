#!/usr/bin/env bash
# What the real program costs while nothing happens, on a private Xvfb with trayer: CPU (% of one
# core) and wake-ups a second (context switches of all its threads), with only the tray icon,
# with the main window open, covered by another window, iconified, and closed again (threads that
# end during a measurement take their last wake-ups with them). Prints the medians of the runs
# (5 unless given). Usage: bench/idle-window.sh [build dir] [runs] [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-5}
seconds=${3:-10}

source bench/xvfb-session.sh
build_program
start_display

# switches <pid>: "thread-id context-switches" for each thread.
switches() {
    for status in /proc/"$1"/task/*/status; do
        awk -v tid="$(basename "$(dirname "$status")")" \
            '/^(non)?voluntary_ctxt_switches/ { sum += $2 } END { print tid, sum }' "$status" \
            2>/dev/null || true
    done
}

# ticks <pid>: CPU clock ticks of the process, ended threads included.
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

# sample <pid>: "cpu_percent wakeups_per_second" over the measuring time. Wake-ups are counted
# per thread, so a thread that ends meanwhile takes away none of the others' count.
sample() {
    local ticks_before switches_before
    ticks_before=$(ticks "$1")
    switches_before=$(switches "$1")
    sleep "$seconds"
    local ticks_after switches_after
    ticks_after=$(ticks "$1")
    switches_after=$(switches "$1")
    local woken
    woken=$(awk 'FNR == NR { before[$1] = $2; next } { sum += $2 - before[$1] } END { print sum + 0 }' \
        <(echo "$switches_before") <(echo "$switches_after"))
    awk -v t="$((ticks_after - ticks_before))" -v w="$woken" -v s="$seconds" \
        -v hz="$(getconf CLK_TCK)" 'BEGIN { printf "%.2f %.1f\n", t * 100 / hz / s, w / s }'
}

# The main window: the widest child of the root named "Dravik" (the tray icon and the HUD handle
# are small), once it is at least 1000 pixels wide.
main_window() {
    xwininfo -root -children 2>/dev/null | awk '/"Dravik": \("drav"/ {
            split($5, size, "x")
            if (size[1] + 0 > widest) { widest = size[1] + 0; id = $1 }
        }
        END { if (widest >= 1000) print id }'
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
