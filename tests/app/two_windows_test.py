#!/usr/bin/env python3
"""Two orbisend windows (offscreen, homes of their own) connect over loopback.

Alice, a phone, finds Bob, a tablet, through --peer and connects; Bob accepts. Each must show
the other's name and device kind on its transfer overlay (the window prints what the overlay
shows) and save a screenshot. With --keep DIR the screenshots are copied there, named by the
device kind and the overlay's state.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
from processes import free_port  # noqa: E402


def run_pair(window, work, overlay, keep, state):
    port = free_port()
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    shots = {name: os.path.join(work, "%s-%s.png" % (name, state)) for name in ("alice", "bob")}
    common = ["--offscreen", "--loopback", "--overlay", overlay]
    bob = subprocess.Popen([window, "--home", os.path.join(work, "bob-" + state), "--name", "Bob", "--idiom", "tablet",
                            "--port", str(port), "--accept-peers", "--screenshot", shots["bob"], "--after", "8", *common],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env, text=True)
    time.sleep(0.5)
    # Alice's picture is taken while Bob is still there: his leaving would hide her overlay.
    alice = subprocess.Popen([window, "--home", os.path.join(work, "alice-" + state), "--name", "Alice", "--idiom",
                              "phone", "--peer", "127.0.0.1:%d" % port, "--connect", "Bob", "--screenshot",
                              shots["alice"], "--after", "6", *common],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env, text=True)
    alice_out, _ = alice.communicate(timeout=60)
    bob_out, _ = bob.communicate(timeout=60)
    failures = []
    if alice.returncode != 0 or bob.returncode != 0:
        failures.append("exit codes %d and %d" % (alice.returncode, bob.returncode))
    if "peer Bob (tablet)" not in alice_out:
        failures.append("Alice's overlay does not show Bob, a tablet")
    if "peer Alice (phone)" not in bob_out:
        failures.append("Bob's overlay does not show Alice, a phone")
    for path in shots.values():
        if not os.path.isfile(path) or os.path.getsize(path) == 0:
            failures.append("no screenshot " + path)
    if failures:
        print("--- alice\n" + alice_out + "--- bob\n" + bob_out)
        raise SystemExit("FAILED: " + "; ".join(failures))
    if keep:
        os.makedirs(keep, exist_ok=True)
        shutil.copy(shots["alice"], os.path.join(keep, "overlay-phone-%s.png" % state))
        shutil.copy(shots["bob"], os.path.join(keep, "overlay-tablet-%s.png" % state))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--window", required=True)
    parser.add_argument("--keep")
    options = parser.parse_args()
    with tempfile.TemporaryDirectory() as work:
        run_pair(options.window, work, "2", options.keep, "wait")
        run_pair(options.window, work, "0.5", options.keep, "50")
    print("1 passed, 0 failed")


if __name__ == "__main__":
    sys.exit(main())
