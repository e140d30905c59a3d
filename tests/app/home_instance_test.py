#!/usr/bin/env python3
"""One Orbisend window per home, and transfers that keep the session awake, on a session bus of
the test's own with a fake inhibit portal on it.

Alice's window runs linked to Bob's. A second `orbisend --home ALICE photo.png` must exit 0
within 2 s, and Alice's window must take the photo and send it: Bob stores it byte for byte.
Neither window holds the session awake while idle; each takes the portal's inhibitor for the
transfer and closes it after.
"""
import argparse
import filecmp
import os
import queue
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
from processes import free_port, png, finish_pair  # noqa: E402


def start_bus():
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    return bus, bus.stdout.readline().strip()


class Lines:
    """A process's output, line by line as it comes, kept whole for the report."""

    def __init__(self, process):
        self.process = process
        self.seen = []
        self.waiting = queue.Queue()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.process.stdout:
            self.seen.append(line)
            self.waiting.put(line)
        self.waiting.put(None)

    def wait_for(self, text, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            try:
                line = self.waiting.get(timeout=max(0.0, deadline - time.monotonic()))
            except queue.Empty:
                break
            if line is None:
                return False
            if text in line:
                return True
        return False

    def wait_count(self, prefix, count, seconds):
        deadline = time.monotonic() + seconds
        while sum(line.startswith(prefix) for line in self.seen) < count:
            try:
                if self.waiting.get(timeout=max(0.0, deadline - time.monotonic())) is None:
                    return False
            except queue.Empty:
                return False
        return True

    def communicate(self, timeout):
        self.process.wait(timeout=timeout)
        self.reader.join(timeout=10)
        return "".join(self.seen), None

    def poll(self):
        return self.process.poll()

    def kill(self):
        self.process.kill()

    @property
    def returncode(self):
        return self.process.returncode


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--window", required=True)
    parser.add_argument("--cli", required=True)
    parser.add_argument("--fake-desktop", required=True)
    options = parser.parse_args()
    options.window = os.path.abspath(options.window)
    options.cli = os.path.abspath(options.cli)
    bus, address = start_bus()
    failures = []
    desktop = None
    try:
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", DBUS_SESSION_BUS_ADDRESS=address, ORBISEND_LOOPBACK="1")
        desktop = Lines(subprocess.Popen([options.fake_desktop], env=env, stdout=subprocess.PIPE, text=True))
        if not desktop.wait_for("ready", 30):
            raise SystemExit("FAILED: the fake desktop did not start")
        with tempfile.TemporaryDirectory(prefix="orbisend-instance-") as work:
            homes = {name: os.path.join(work, name) for name in ("alice", "bob")}
            for home in homes.values():
                for key, value in (("TovrinTheBest1", "YES"), ("SendMsgKey", "NO"), ("ReceiveMsgKey", "NO")):
                    subprocess.run([options.cli, "--home", home, "settings", "set", key, value], check=True,
                                   env=env, stdout=subprocess.DEVNULL)
            photo = os.path.join(work, "photo.png")
            png(photo, 320, 240, 7)

            port = free_port()
            common = ["--offscreen", "--loopback"]
            bob = subprocess.Popen([options.window, "--home", homes["bob"], "--name", "Bob", "--port", str(port),
                                    "--accept-peers", "--quit-after-transfers", "1", *common],
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env, text=True)
            alice = subprocess.Popen([options.window, "--home", homes["alice"], "--name", "Alice", "--peer",
                                      "127.0.0.1:%d" % port, "--connect", "Bob", "--quit-after-transfers", "1",
                                      *common],
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env, text=True)
            alice_lines = Lines(alice)
            bob_lines = Lines(bob)
            if not alice_lines.wait_for("peer Bob", 60):
                failures.append("Alice's window never showed Bob")
            else:
                if any(line.startswith("inhibit") for line in desktop.seen):
                    failures.append("an idle window holds the session awake")
                # Relative, from another folder: the window is given where the file really is.
                began = time.monotonic()
                second = subprocess.run([options.window, "--home", homes["alice"], "--offscreen",
                                         os.path.basename(photo)], cwd=work, env=env, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, text=True, timeout=30)
                took = time.monotonic() - began
                print("the second start took %.2f s" % took)
                if second.returncode != 0:
                    failures.append("the second start exited %d:\n%s" % (second.returncode, second.stdout))
                if took > 2.0:
                    failures.append("the second start took %.2f s" % took)
                if "handed 1 files" not in second.stdout:
                    failures.append("the second start did not hand its file over:\n" + second.stdout)
                if not alice_lines.wait_for("opened 1 files from another start", 10):
                    failures.append("Alice's window did not receive the file")
            alice_out, bob_out, ended = finish_pair(alice_lines, bob_lines, 120, 60)
            failures += ended
            pictures = os.path.join(homes["bob"], "Pictures")
            stored = [os.path.join(pictures, name) for name in os.listdir(pictures)
                      if os.path.isfile(os.path.join(pictures, name))] if os.path.isdir(pictures) else []
            if len(stored) != 1 or not filecmp.cmp(stored[0], photo, shallow=False):
                failures.append("Bob stored %s, not the photo" % stored)
            # Each window took one inhibitor and closed it: the closes may come just before its exit.
            desktop.wait_count("close", 2, 10)
            calls = [line.split() for line in desktop.seen if line.startswith(("inhibit", "close"))]
            held = {}
            for what, sender, request in calls:
                if what == "inhibit":
                    held.setdefault(sender, []).append(request)
                elif request not in held.get(sender, []):
                    failures.append("%s closed %s, which it never had" % (sender, request))
                else:
                    held[sender].remove(request)
            if len({sender for what, sender, _ in calls if what == "inhibit"}) != 2:
                failures.append("not both windows took an inhibitor")
            failures += ["%s kept %s" % (sender, requests) for sender, requests in held.items() if requests]
            if failures:
                print("--- alice\n" + alice_out + "--- bob\n" + bob_out + "--- the desktop\n" + "".join(desktop.seen))
    finally:
        if desktop is not None:
            desktop.kill()
        bus.kill()
        bus.wait()
    if failures:
        raise SystemExit("FAILED: " + "; ".join(failures))
    print("1 passed, 0 failed")


if __name__ == "__main__":
    sys.exit(main())
