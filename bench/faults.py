#!/usr/bin/env python3
"""Faults at the worst moments of a dictation, on the real program: each round holds the dictation
key (Right Ctrl, through XTest) on a private Xvfb, the chat host on loopback answers, and then

  kill-at-reply  the program is killed (SIGKILL) 0-8 ms after the reply left the host;
  display-loss   the X server is killed under the program, alternately while the recording is
                 uploaded (the request has arrived, no reply yet) and while the text is pasted
                 (0-40 ms after the reply left).

At the end the history is read: every round must have left its dictation, as a row with the text
or as a recording the next start lists. A display loss must end the program with status 1, never
with a signal or a crash report.
Usage: faults.py PROGRAM FIXTURE MODE ROUNDS WORKDIR"""
import json
import os
import random
import signal
import sqlite3
import subprocess
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from xkeys import RightCtrl

program, fixture, mode, rounds, work = sys.argv[1:6]
rounds = int(rounds)
dictated = "Напомни мне завтра позвонить в типографию."
interrupted = "Диктовка прервана: программа закрылась. Жми «Распознать ещё раз» в истории."

# What the chat host does to the round in progress, set per round.
moment = {"name": None, "victim": None, "done": threading.Event()}


def strike():
    victim = moment["victim"]
    if victim is not None and victim.poll() is None:
        victim.send_signal(signal.SIGKILL)
    moment["done"].set()


class Services(BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def reply(self, body):
        data = json.dumps(body).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        try:
            self.wfile.write(data)
            self.wfile.flush()
        except BrokenPipeError:
            pass  # the program was struck first

    def do_GET(self):
        self.reply({"model": "vendor/audio-model", "ttl_sec": 600})

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", 0))).decode(errors="replace")
        if self.path != "/api/v1/chat/completions" or "gemini-2.5-flash-lite" in body:
            self.reply({"choices": [{"message": {"role": "assistant", "content": "notes"}}]})
            return
        if moment["name"] == "upload":
            strike()
        self.reply({"choices": [{"message": {"role": "assistant", "content": dictated}}],
                    "usage": {"prompt_tokens": 900, "completion_tokens": 40, "cost": 0.0021}})
        if moment["name"] == "reply":
            time.sleep(random.uniform(0, 0.008))
            strike()
        elif moment["name"] == "paste":
            time.sleep(random.uniform(0, 0.040))
            strike()


server = ThreadingHTTPServer(("127.0.0.1", 0), Services)
threading.Thread(target=server.serve_forever, daemon=True).start()
origin = f"http://127.0.0.1:{server.server_address[1]}"

home = os.path.join(work, "home")
for folder in ("data", "config/Drav", "run", "tmp"):
    os.makedirs(os.path.join(home, folder), mode=0o700, exist_ok=True)
with open(os.path.join(home, "config/Drav/defaults.json"), "w") as defaults:
    json.dump({"launch_at_login": False, "onboarding_done_v2": True, "use_embedded_key": False,
               "openrouter_api_key": "sk-or-faults"}, defaults)
log_path = os.path.join(home, "data/Drav/drav.log")


def start_xvfb():
    read, write = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1024x768x24",
                             "-nolisten", "tcp"], pass_fds=(write,),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read, 16)
        if not chunk:
            sys.exit("Xvfb did not start")
        number += chunk
    os.close(read)
    return xvfb, ":" + number.decode().strip()


def start_program(display, output):
    env = {"DISPLAY": display, "HOME": home, "PATH": os.environ["PATH"], "LANG": "C.UTF-8",
           "XDG_DATA_HOME": f"{home}/data", "XDG_CONFIG_HOME": f"{home}/config",
           "XDG_RUNTIME_DIR": f"{home}/run", "TMPDIR": f"{home}/tmp",
           "PULSE_SERVER": f"unix:{home}/no-pulse", "DRAV_WEB_HOST": origin,
           "DRAV_SPEECH_HOST": origin, "DRAV_OPENROUTER_HOST": origin,
           "DRAV_MIC_FILE": fixture}
    for name in ("LSAN_OPTIONS", "ASAN_OPTIONS", "UBSAN_OPTIONS"):
        if name in os.environ:
            env[name] = os.environ[name]
    return subprocess.Popen([program], env=env, stdout=output, stderr=subprocess.STDOUT)


def log_count(line):
    try:
        with open(log_path, encoding="utf-8", errors="replace") as text:
            return text.read().count(line)
    except FileNotFoundError:
        return 0


def wait_for(condition, limit):
    deadline = time.monotonic() + limit
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.05)
    return True


def hold_right_ctrl(display_name, seconds):
    # Closed before the strike: a connection of ours to a killed server would end this script.
    keys = RightCtrl(display_name)
    keys.press()
    time.sleep(seconds)
    keys.release()
    keys.close()


def one_round(index, xvfb, display, struck_at):
    """Runs one dictation to its strike; the program's exit status, or None when no strike came
    (the dictation was dropped or refused: the round is tried again)."""
    output_path = os.path.join(work, f"drav-{index}.out")
    with open(output_path, "ab") as output:
        ready_before = log_count("Hotkey mode")
        drav = start_program(display, output)
    if not wait_for(lambda: log_count("Hotkey mode") > ready_before, 30):
        drav.kill()
        sys.exit(f"round {index}: the program never became ready; see {output_path}")
    moment["victim"] = drav if mode == "kill-at-reply" else xvfb
    moment["name"] = struck_at
    moment["done"].clear()
    hold_right_ctrl(display, 2.5)
    struck = moment["done"].wait(30)
    moment["name"] = None
    if not struck:
        drav.send_signal(signal.SIGTERM)
    try:
        status = drav.wait(30)
    except subprocess.TimeoutExpired:
        drav.kill()
        sys.exit(f"round {index}: the program still ran 30 s after the strike; see {output_path}")
    if not struck:
        return None
    with open(output_path, encoding="utf-8", errors="replace") as text:
        printed = text.read()
    return status, printed, output_path


crashes = []
strikes = {"reply": 0, "upload": 0, "paste": 0}
xvfb, display = (None, None)
if mode == "kill-at-reply":
    xvfb, display = start_xvfb()
done = 0
retries = 0
while done < rounds:
    struck_at = "reply" if mode == "kill-at-reply" else ("upload" if done % 2 == 0 else "paste")
    if mode == "display-loss":
        xvfb, display = start_xvfb()
    outcome = one_round(done, xvfb, display, struck_at)
    if mode == "display-loss":
        xvfb.kill()
        xvfb.wait()
    if outcome is None:
        retries += 1
        if retries > rounds:
            sys.exit("too many rounds without a strike")
        continue
    status, printed, output_path = outcome
    strikes[struck_at] += 1
    done += 1
    if mode == "display-loss":
        markers = [m for m in ("Segmentation", "Aborted", "double free", "Sanitizer",
                               "runtime error", "corrupted") if m in printed]
        if status != 1 or markers:
            crashes.append(f"round {done} ({struck_at}): status {status} {markers} {output_path}")
    print(f"round {done}/{rounds} ({struck_at}): status {status}", flush=True)

# One more start takes up what the last round left, then the history is read.
if mode == "display-loss":
    xvfb, display = start_xvfb()
with open(os.path.join(work, "last.out"), "ab") as output:
    ready_before = log_count("Hotkey mode")
    drav = start_program(display, output)
    wait_for(lambda: log_count("Hotkey mode") > ready_before, 30)
    time.sleep(3)  # the recovery of a recording left by the last round
    drav.send_signal(signal.SIGTERM)
    drav.wait(30)
xvfb.kill()
xvfb.wait()

db = sqlite3.connect(os.path.join(home, "data/Drav/history.db"))
texts = sum(1 for (t,) in db.execute("SELECT text FROM entries") if t == dictated)
kept = sum(1 for (m, a) in db.execute("SELECT error_message, audio_path FROM entries")
           if m == interrupted and a and os.path.exists(a))
other = db.execute("SELECT COUNT(*) FROM entries").fetchone()[0] - texts - kept
left = os.listdir(os.path.join(home, "tmp"))
print(f"{mode}: {done} strikes ({', '.join(f'{k} {v}' for k, v in strikes.items() if v)}), "
      f"{retries} rounds without a strike tried again")
print(f"history: {texts} rows with the text, {kept} kept recordings, {other} other rows; "
      f"{len(left)} files left in TMPDIR; lost: {max(0, done - texts - kept)}")
if mode == "display-loss":
    print(f"crashes: {len(crashes)} in {done} display losses")
    for line in crashes:
        print("  " + line)
sys.exit(1 if crashes or done - texts - kept > 0 else 0)
