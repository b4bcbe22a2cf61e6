#!/usr/bin/env python3
"""Drives the soak: answers the program's web, speech and chat requests on loopback, holds the
dictation key (Right Ctrl, through XTest) over and over, and prints the program's resident memory
at each checkpoint. Usage: soak.py PID PORT COUNT CHECKPOINT HOLD_SECONDS LOG"""
import json
import os
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from xkeys import RightCtrl

pid, port, count, checkpoint = (int(a) for a in sys.argv[1:5])
hold = float(sys.argv[5])
log = sys.argv[6]
dictated = "Напомни мне завтра позвонить в типографию."
answered = threading.Semaphore(0)


class Services(BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def reply(self, body, status=200):
        data = json.dumps(body).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        if self.path.startswith("/api/router/recommend"):
            self.reply({"model": "vendor/audio-model", "ttl_sec": 600})
        else:
            self.reply({}, 404)

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", 0))).decode(errors="replace")
        if self.path == "/api/v1/chat/completions":
            classifier = "gemini-2.5-flash-lite" in body
            self.reply({"choices": [{"message": {"role": "assistant",
                                                 "content": "notes" if classifier else dictated}}],
                        "usage": {"prompt_tokens": 900, "completion_tokens": 40, "cost": 0.0021}})
            if not classifier:
                answered.release()
        else:
            self.reply({})


def memory_kib():
    """The resident memory, and the part of it that is the program's own (not file pages)."""
    fields = {}
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            name, _, value = line.partition(":")
            fields[name] = value.split()[0] if value.split() else "0"
    return int(fields.get("VmRSS", 0)), int(fields.get("RssAnon", 0))


server = ThreadingHTTPServer(("127.0.0.1", port), Services)
threading.Thread(target=server.serve_forever, daemon=True).start()

keys = RightCtrl()

def ready():
    try:
        with open(log, encoding="utf-8", errors="replace") as text:
            return "Hotkey mode" in text.read()
    except FileNotFoundError:
        return False


while not ready():
    if not os.path.exists(f"/proc/{pid}"):
        sys.exit("the program ended before it was ready")
    time.sleep(0.1)
started = time.monotonic()
def dictate():
    """One held key; False when it made no dictation (a recording dropped as too short under
    load, a press taken for a shortcut): the caller tries again."""
    while answered.acquire(blocking=False):
        pass  # a late answer to an attempt given up on
    keys.press()
    time.sleep(hold)
    keys.release()
    return answered.acquire(timeout=10)


checkpoints = {}
for done in range(1, count + 1):
    for attempt in range(3):
        if dictate():
            break
    else:
        sys.exit(f"dictation {done} failed three times")
    time.sleep(0.4)  # the paste and the history row
    if done == 1 or done % checkpoint == 0 or done == count:
        rss, anon = memory_kib()
        checkpoints[done] = rss
        print(f"after {done:5d} dictations: RSS {rss} KiB, anonymous {anon} KiB "
              f"({time.monotonic() - started:.0f} s)", flush=True)

# The growth once the program has settled in: from the first checkpoint to the end.
if checkpoint in checkpoints and count > checkpoint:
    grown = checkpoints[count] - checkpoints[checkpoint]
    print(f"RSS from {checkpoint} to {count} dictations: {grown:+d} KiB "
          f"({grown * 1024 / (count - checkpoint):+.0f} bytes per dictation)")
