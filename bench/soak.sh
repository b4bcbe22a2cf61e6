#!/usr/bin/env bash
# Memory over a long day: the real program on a private Xvfb with trayer, its recording read from
# a sample file and its chat requests answered on loopback, dictates through held Right Ctrl
# presses, and its resident memory is printed after the first dictation and every CHECKPOINT.
# Not run by CI: 1 000 dictations take about half an hour.
# Usage: bench/soak.sh [build dir] [count (1000)] [checkpoint (100)] [hold seconds (1.5)]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
count=${2:-1000}
checkpoint=${3:-100}
hold=${4:-1.5}

source bench/xvfb-session.sh
build_program
start_display

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
export DRAV_SERVICES_HOST="http://127.0.0.1:$port"
home=$(new_home)
printf '{"launch_at_login":false,"onboarding_done_v2":true,"use_embedded_key":false,"openrouter_api_key":"sk-or-soak"}' \
    >"$home/config/Drav/defaults.json"
DRAV_MIC_FILE="$PWD/tests/fixtures/audio/speech-ru-44k.wav" \
    in_home "$home" "$build/app/drav" >"$bench_work/drav.out" 2>&1 &
pid=$!
bench_pids+=("$pid")

echo "$(machine_load)"
status=0
python3 bench/soak.py "$pid" "$port" "$count" "$checkpoint" "$hold" "$home/data/Drav/drav.log" ||
    status=$?
# A failed dictation leaves its reason in the log.
[ "$status" -eq 0 ] || tail -20 "$home/data/Drav/drav.log"
echo "$(machine_load)"
exit "$status"
