#!/usr/bin/env bash
# Faults at the worst moments of a dictation, on the real program (see bench/faults.py): a kill
# right after the reply, or the X server lost at the upload and at the paste. Prints what the
# history kept and, for display losses, how many ended in a crash.
# Usage: bench/faults.sh [build dir] [kill-at-reply|display-loss] [rounds (100)]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
mode=${2:-display-loss}
rounds=${3:-100}
if [ -f "$build/build.ninja" ]; then cmake --build "$build" --target drav >/dev/null; fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "load $(cut -d' ' -f1 /proc/loadavg) on $(nproc) processors"
python3 bench/faults.py "$(realpath "$build/app/drav")" "$PWD/tests/fixtures/audio/speech-ru-44k.wav" \
    "$mode" "$rounds" "$work"
