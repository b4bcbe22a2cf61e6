#!/usr/bin/env bash
# Memory over a long day: the real program on a private Xvfb with trayer, its recording read from
# a sample file and its chat requests answered on loopback, dictates through held Right Ctrl
# presses, and its resident memory is printed after the first dictation and every CHECKPOINT.
# Not run by CI: 1 000 dictations take about half an hour.
# Usage: bench/soak.sh [build dir] [count (1000)] [checkpoint (100)] [hold seconds (1.5)]
# Ends with the growth from the first checkpoint to the last dictation. A hold under 1.2 s makes
# recordings the program drops as too short.
# SOAK_WRAPPER runs the program under a tool, for example
#   SOAK_WRAPPER="heaptrack -o /tmp/soak-400" bench/soak.sh build 400
# and the program is killed at the end, so what it still holds shows as leaked.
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
program=$(realpath "$build/app/drav")
# shellcheck disable=SC2086 # the wrapper is a command line
DRAV_MIC_FILE="$PWD/tests/fixtures/audio/speech-ru-44k.wav" \
    in_home "$home" ${SOAK_WRAPPER:-} "$program" >"$bench_work/drav.out" 2>&1 &
pid=$!
bench_pids+=("$pid")
if [ -n "${SOAK_WRAPPER:-}" ]; then
    # The wrapper's child is the program whose memory counts.
    wrapper=$pid
    for _ in $(seq 1 100); do
        for child in $(pgrep -P "$wrapper"); do
            [ "$(readlink "/proc/$child/exe")" = "$program" ] && pid=$child
        done
        [ "$pid" != "$wrapper" ] && break
        sleep 0.1
    done
    bench_pids=("$pid" "${bench_pids[@]}")
fi

echo "$(machine_load)"
status=0
python3 bench/soak.py "$pid" "$port" "$count" "$checkpoint" "$hold" "$home/data/Drav/drav.log" ||
    status=$?
# A failed dictation leaves its reason in the log.
[ "$status" -eq 0 ] || tail -20 "$home/data/Drav/drav.log"
echo "$(machine_load)"
if [ -n "${SOAK_WRAPPER:-}" ]; then
    kill -KILL "$pid"
    wait "$wrapper" || true
fi
exit "$status"
