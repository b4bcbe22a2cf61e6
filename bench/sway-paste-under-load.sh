#!/usr/bin/env bash
# Lost pastes on sway under load: the real program in a headless sway (the Wayland tier of the
# tests) dictates COUNT times into a native Wayland text field through held Right Ctrl presses,
# while BURNERS processes each keep a core busy. Prints each dictation (pasted or lost, key-up to
# text, the clipboard given back), the lost count, and how long after each keystroke the target
# read the text. Not run by CI: 50 dictations take about four minutes.
# Usage: bench/sway-paste-under-load.sh [build dir] [count (50)] [burners (processors)]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
count=${2:-50}
burners=${3:-$(nproc)}

cmake --build "$build" -j4 --target test_wayland
output=$(mktemp)
trap 'rm -f "$output"' EXIT
DRAV_PASTE_DICTATIONS=$count DRAV_PASTE_BURNERS=$burners \
    "$build/tests/test_wayland" --gtest_filter='DravOnSway.EveryDictationIsPastedWhileTheProcessorsAreBusy' \
    >"$output" || true
grep -E '^(dictation|lost)' "$output"
grep -o 'read the text [0-9]* ms' "$output" | awk '{print $4}' | sort -n |
    awk '{a[NR] = $1} END {
        if (NR) printf "paste to read: %d reads, median %d ms, 90th percentile %d ms, max %d ms\n",
            NR, a[int((NR + 1) / 2)], a[int(NR * 0.9 + 0.5)], a[NR] }'
grep -q '^lost 0 of' "$output"
