#!/usr/bin/env python3
"""Two orbisend windows (offscreen, fresh homes) used as two people would, by clicks alone.

Alice picks Bob in the device search that opens at launch, opens her saved photos, selects two
photos and a video (a third photo stays behind), presses "Send" and confirms; Bob accepts the
link and the transfer. Bob's photo library must then hold the three items byte for byte and
nothing else, his source list must count them, both windows must show the success banner and
exit 0. Every action is a synthetic mouse click through the window's widgets (--script).
"""
import argparse
import hashlib
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
from processes import free_port, png, finish_pair  # noqa: E402

ALICE = """timeout 60
tap Bob  *
wait Disconnect
tap Saved Photos (4)
wait Select Photo
tap photo0.png
tap photo1.png
tap clip.mp4
wait Selected: 3
tap Send
tap Yes
wait Transfer finished successful
screenshot {shots}/alice-end.png
quit 0
"""

BOB = """timeout 60
tap Accept
tap Yes
wait Transfer finished successful
screenshot {shots}/bob-end.png
wait Saved Photos (3)
# Alice leaves first, so her window sees the end of the transfer on a link still up.
wait You are disconnected
quit 0
"""


def digest(path):
    with open(path, "rb") as data:
        return hashlib.sha256(data.read()).hexdigest()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--window", required=True)
    options = parser.parse_args()
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    with tempfile.TemporaryDirectory(prefix="orbisend-clicks-") as work:
        homes = {name: os.path.join(work, name) for name in ("alice", "bob")}
        pictures = os.path.join(homes["alice"], "Pictures")
        os.makedirs(pictures)
        for seed, (width, height) in enumerate([(400, 300), (300, 420), (256, 256)]):
            png(os.path.join(pictures, "photo%d.png" % seed), width, height, seed)
        clip = os.path.join(pictures, "clip.mp4")
        subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=10",
                        "-t", "2", "-c:v", "mpeg4", clip], check=True)
        sent = {digest(os.path.join(pictures, name)) for name in ("photo0.png", "photo1.png", "clip.mp4")}
        scripts = {}
        for name, text in (("alice", ALICE), ("bob", BOB)):
            scripts[name] = os.path.join(work, name + ".script")
            with open(scripts[name], "w") as out:
                out.write(text.format(shots=work))

        port = free_port()
        bob = subprocess.Popen([options.window, "--home", homes["bob"], "--name", "Bob", "--offscreen", "--loopback",
                                "--port", str(port), "--script", scripts["bob"]],
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env, text=True)
        alice = subprocess.Popen([options.window, "--home", homes["alice"], "--name", "Alice", "--offscreen",
                                  "--loopback", "--peer", "127.0.0.1:%d" % port, "--script", scripts["alice"]],
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env, text=True)
        alice_out, bob_out, failures = finish_pair(alice, bob, 180, 90)
        stored_folder = os.path.join(homes["bob"], "Pictures")
        stored = [os.path.join(stored_folder, name) for name in os.listdir(stored_folder)
                  if not name.startswith(".")] if os.path.isdir(stored_folder) else []
        if sorted(digest(path) for path in stored) != sorted(sent):
            failures.append("Bob stored %s, not the three items Alice selected" % sorted(map(os.path.basename, stored)))
        for shot in ("alice-end.png", "bob-end.png"):
            path = os.path.join(work, shot)
            if not os.path.isfile(path):
                failures.append("no %s" % shot)
        if failures:
            print("--- alice\n" + alice_out + "--- bob\n" + bob_out)
            raise SystemExit("FAILED: " + "; ".join(failures))
    print("1 passed, 0 failed")


if __name__ == "__main__":
    sys.exit(main())
