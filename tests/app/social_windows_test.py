#!/usr/bin/env python3
"""Social photos sent by clicks, online and then offline, against the local Graph-compatible
server on 127.0.0.1.

The server serves two albums. Alice logs in from the social row (the test plays the browser and
follows the login page to the window's loopback address), opens "Summer", selects three photos and
presses "Send" while the full-size file of one of them is held back by the server: the grid waits
with "Downloading photos..." and sends by itself once the test lets the file go. Bob's library
must then hold the three photos byte for byte as the server serves them. Then the server stops,
Alice starts again on the same home: the albums and the grid come from the download cache, and
two cached photos go to Bob as well. Every action is a synthetic click (--script).
"""
import argparse
import hashlib
import os
import queue
import re
import subprocess
import sys
import tempfile
import threading
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
from processes import free_port, png  # noqa: E402

GRAPH_SERVER = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support", "graph_server.py")
HELD = "photo3.png"

ONLINE = """timeout 60
tap Connect
tap Bob  *
wait Disconnect
tap Facebook
wait Orbi Tester
wait Albums: 2
screenshot {shots}/social-source-list.png
tap Orbi Tester
wait FB Albums
wait Photos: 4
sleep 0.6
screenshot {shots}/social-albums.png
tap Summer
wait photo0
tap photo0
tap photo1
tap photo3
wait Selected: 3
sleep 0.6
screenshot {shots}/social-grid.png
tap Send
wait Downloading photos...
screenshot {shots}/social-waiting.png
say waiting for the held photo
wait Transfer finished successful
screenshot {shots}/social-sent.png
quit 0
"""

OFFLINE = """timeout 60
tap Connect
tap Bob  *
wait Disconnect
tap Facebook
wait FB Albums
wait Summer
sleep 0.6
screenshot {shots}/social-albums-offline.png
tap Summer
wait Summer 1
tap Summer 1
tap Summer 2
wait Selected: 2
screenshot {shots}/social-grid-offline.png
tap Send
wait Transfer finished successful
quit 0
"""


def digest(data):
    return hashlib.sha256(data).hexdigest()


class Reader(threading.Thread):
    """Collects a process's output lines and hands them to a queue as they come."""

    def __init__(self, process):
        super().__init__(daemon=True)
        self.process = process
        self.lines = queue.Queue()
        self.text = []

    def run(self):
        for line in self.process.stdout:
            self.text.append(line)
            self.lines.put(line)
        self.lines.put(None)


def library(home):
    folder = os.path.join(home, "Pictures")
    found = {}
    for root, _, names in os.walk(folder):
        for name in names:
            with open(os.path.join(root, name), "rb") as data:
                found[os.path.relpath(os.path.join(root, name), folder)] = digest(data.read())
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--window", required=True)
    parser.add_argument("--cli", required=True)
    parser.add_argument("--keep", help="folder for the screenshots")
    options = parser.parse_args()
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    failures = []
    with tempfile.TemporaryDirectory(prefix="orbisend-social-") as work:
        shots = os.path.abspath(options.keep) if options.keep else work
        os.makedirs(shots, exist_ok=True)
        photos = os.path.join(work, "albums")
        for album, count, seed in (("Summer", 4, 0), ("Winter", 2, 40)):
            os.makedirs(os.path.join(photos, album))
            for index in range(count):
                png(os.path.join(photos, album, "photo%d.png" % index), 320 + 40 * index, 240, seed + index)
        homes = {name: os.path.join(work, name) for name in ("alice", "bob")}
        for home in homes.values():
            for setting in (("TovrinTheBest1", "YES"), ("SendMsgKey", "NO"), ("ReceiveMsgKey", "NO"),
                            ("StartupSearchKey", "NO")):
                subprocess.run([options.cli, "--home", home, "settings", "set", *setting], check=True,
                               stdout=subprocess.DEVNULL)

        server = subprocess.Popen([sys.executable, GRAPH_SERVER, "--port", "0", "--photos", photos, "--app-id",
                                   "orbisend-test", "--exit-with-stdin"], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, text=True)
        listening = server.stdout.readline()
        match = re.search(r"(http://127\.0\.0\.1:\d+)/", listening)
        if not match:
            raise SystemExit("the graph server did not start: " + listening)
        base = match.group(1)

        def control(path):
            with urllib.request.urlopen(base + "/_control/" + path, timeout=10) as answer:
                return answer.read()

        served = {name: digest(control("content/Summer/photo%d.png" % index))
                  for index, name in enumerate(["photo0", "photo1", "photo2", "photo3"])}
        control("fault?name=hold&value=" + HELD)

        scripts = {}
        for name, text in (("online", ONLINE), ("offline", OFFLINE)):
            scripts[name] = os.path.join(work, name + ".script")
            with open(scripts[name], "w") as out:
                out.write(text.format(shots=shots))

        port = free_port()

        # Bob takes one transfer a run: he leaves once a link he had is lost.
        def start_bob():
            process = subprocess.Popen([options.window, "--home", homes["bob"], "--name", "Bob", "--offscreen",
                                        "--loopback", "--port", str(port), "--accept-peers",
                                        "--quit-after-transfers", "1"],
                                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env, text=True)
            reader = Reader(process)
            reader.start()
            return process, reader

        def finish_bob(process, reader, when):
            try:
                process.wait(timeout=60)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
            reader.join(timeout=5)
            if process.returncode != 0:
                failures.append("Bob's window exited with %d %s" % (process.returncode, when))

        bob, bob_reader = start_bob()

        def alice(script, social):
            process = subprocess.Popen([options.window, "--home", homes["alice"], "--name", "Alice", "--offscreen",
                                        "--loopback", "--peer", "127.0.0.1:%d" % port, "--no-browser",
                                        "--script", script] + social,
                                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env, text=True)
            reader = Reader(process)
            reader.start()
            return process, reader

        social = ["--social-server", base, "--app-id", "orbisend-test"]
        first, reader = alice(scripts["online"], social)
        logged_in = released = False
        while True:
            line = reader.lines.get(timeout=120)
            if line is None:
                break
            login = re.search(r"log in: (http://127\.0\.0\.1:\d+/dialog/oauth\S+)", line)
            if login and not logged_in:
                # The browser: the login page sends it on to the window's loopback address.
                with urllib.request.urlopen(login.group(1), timeout=30) as page:
                    page.read()
                logged_in = True
            if "waiting for the held photo" in line:
                control("fault?name=none")
                released = True
        first.wait(timeout=30)
        finish_bob(bob, bob_reader, "after the online send")
        if first.returncode != 0:
            failures.append("Alice's online run exited with %d" % first.returncode)
        if not logged_in:
            failures.append("the window printed no login address")
        if not released:
            failures.append("Alice never waited for the held photo")
        received = library(homes["bob"])
        wanted = {served["photo0"], served["photo1"], served["photo3"]}
        if set(received.values()) != wanted:
            failures.append("Bob's library after the online send: %s" % sorted(received))

        # Offline: the server is gone, the cache is what is left.
        server.stdin.close()
        server.wait(timeout=10)
        bob, bob_reader = start_bob()
        second, reader = alice(scripts["offline"], social)
        second.wait(timeout=120)
        reader.join(timeout=5)
        if second.returncode != 0:
            failures.append("Alice's offline run exited with %d" % second.returncode)
        finish_bob(bob, bob_reader, "after the offline send")
        after = library(homes["bob"])
        more = [value for name, value in after.items() if name not in received]
        if len(more) != 2 or not set(more) <= set(served.values()):
            failures.append("Bob's library after the offline send: %s" % sorted(after))
        for shot in ("social-waiting.png", "social-grid-offline.png"):
            if not os.path.exists(os.path.join(shots, shot)):
                failures.append("no %s" % shot)
        if failures:
            print("--- alice (last run)\n" + "".join(reader.text) + "--- bob\n" + "".join(bob_reader.text))
            raise SystemExit("FAILED: " + "; ".join(failures))
    print("1 passed, 0 failed")


if __name__ == "__main__":
    sys.exit(main())
