#!/usr/bin/env python3
"""The settings screen used by clicks, and what its changes do to a link (offscreen, fresh homes).

Bob opens the information screen from his source list, then the settings, switches "Message while
receiving" off and goes back. Alice then sends him a photo: it must arrive without Bob being asked.
Bob renames his device in the settings; Alice's overlay must show the new name at once, while the
link is up. Bob acts by synthetic clicks and keys alone (--script); Alice sends unattended.
"""
import argparse
import os
import subprocess
import sys
import tempfile
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
from processes import free_port, png  # noqa: E402

BOB = """timeout 60
tap Cancel
gone Looking for devices...
tap Information
tap-row Settings
wait Search at launching
scroll Search at launching 400
tap Message while receiving
sleep 0.5
tap Settings
wait Tell a Friend
say settings done
wait File saved
tap-row Settings
tap Name
type Kitchen
key return
sleep 2
quit 0
"""


class Reader(threading.Thread):
    """Collects a process's output lines and says when one has arrived."""

    def __init__(self, process):
        super().__init__(daemon=True)
        self.process = process
        self.lines = []
        self.changed = threading.Condition()

    def run(self):
        for line in self.process.stdout:
            with self.changed:
                self.lines.append(line.rstrip("\n"))
                self.changed.notify_all()
        with self.changed:
            self.changed.notify_all()

    def wait_for(self, text, timeout):
        with self.changed:
            return self.changed.wait_for(lambda: text in self.lines or self.process.poll() is not None, timeout) \
                and text in self.lines


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--window", required=True)
    parser.add_argument("--cli", required=True)
    options = parser.parse_args()
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    with tempfile.TemporaryDirectory(prefix="orbisend-settings-") as work:
        homes = {name: os.path.join(work, name) for name in ("alice", "bob")}
        for key, value in (("TovrinTheBest1", "YES"), ("SendMsgKey", "NO"), ("StartupSearchKey", "NO")):
            subprocess.run([options.cli, "--home", homes["alice"], "settings", "set", key, value], check=True, env=env,
                           stdout=subprocess.DEVNULL)
        photo = os.path.join(work, "photo.png")
        png(photo, 320, 240, 7)
        script = os.path.join(work, "bob.script")
        with open(script, "w") as out:
            out.write(BOB)

        port = free_port()
        bob = subprocess.Popen([options.window, "--home", homes["bob"], "--name", "Bob", "--offscreen", "--loopback",
                                "--port", str(port), "--accept-peers", "--script", script],
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env, text=True)
        bob_lines = Reader(bob)
        bob_lines.start()
        alice = None
        failures = []
        try:
            if not bob_lines.wait_for("settings done", 90):
                failures.append("Bob did not get through the settings")
            else:
                alice = subprocess.Popen([options.window, "--home", homes["alice"], "--name", "Alice", "--offscreen",
                                          "--loopback", "--peer", "127.0.0.1:%d" % port, "--connect", "Bob",
                                          "--send", photo, "--quit-after-transfers", "99"],
                                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env, text=True)
                alice_lines = Reader(alice)
                alice_lines.start()
                if not alice_lines.wait_for("peer Kitchen (phone)", 120):
                    failures.append("Alice's overlay never showed Bob's new name")
            bob.wait(timeout=60)
            if bob.returncode != 0:
                failures.append("Bob's run ended with %s" % bob.returncode)
        finally:
            for process in (alice, bob):
                if process is not None and process.poll() is None:
                    process.kill()
                    process.wait()

        pictures = os.path.join(homes["bob"], "Pictures")
        stored = [name for name in os.listdir(pictures) if not name.startswith(".")] if os.path.isdir(pictures) else []
        if len(stored) != 1:
            failures.append("Bob stored %s, not the one photo" % stored)
        settings = subprocess.run([options.cli, "--home", homes["bob"], "settings", "list"], stdout=subprocess.PIPE,
                                  env=env, text=True).stdout
        for expected in ("ReceiveMsgKey\tNO", "DeviceNameKey\tKitchen"):
            if expected not in settings:
                failures.append("Bob's settings lack %s:\n%s" % (expected, settings))
        if failures:
            print("--- bob\n" + "\n".join(bob_lines.lines))
            if alice is not None:
                print("--- alice\n" + "\n".join(alice_lines.lines))
            raise SystemExit("FAILED: " + "; ".join(failures))
    print("1 passed, 0 failed")


if __name__ == "__main__":
    sys.exit(main())
