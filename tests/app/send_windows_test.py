#!/usr/bin/env python3
"""Two orbisend windows (offscreen, homes of their own) do the main job over loopback.

Alice's window sends two drawn photos and a vCard file with two cards to Bob's window with
--send; neither side asks (the homes' settings say so, and Bob accepts the link). The photos
Bob stores must equal the sent ones byte for byte, both contacts must be in his address book,
both windows must exit 0, and each must have saved its mid-transfer and end screenshots.
"""
import argparse
import filecmp
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
from processes import free_port, png, finish_pair  # noqa: E402

CARDS = ("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Doe;Jane;;;\r\nFN:Jane Doe\r\nTEL;TYPE=CELL:+1 555 0100\r\nEND:VCARD\r\n"
         "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Roe;Rick;;;\r\nFN:Rick Roe\r\nEMAIL:rick@example.org\r\nEND:VCARD\r\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--window", required=True)
    parser.add_argument("--cli", required=True)
    parser.add_argument("--drop", action="store_true",
                        help="Alice's files are dragged onto her window from outside instead of --send")
    options = parser.parse_args()
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    with tempfile.TemporaryDirectory(prefix="orbisend-windows-") as work:
        homes = {name: os.path.join(work, name) for name in ("alice", "bob")}
        for home in homes.values():
            for key, value in (("TovrinTheBest1", "YES"), ("SendMsgKey", "NO"), ("ReceiveMsgKey", "NO")):
                subprocess.run([options.cli, "--home", home, "settings", "set", key, value], check=True, env=env,
                               stdout=subprocess.DEVNULL)
        photos = []
        for seed, (width, height) in enumerate([(400, 300), (300, 420)]):
            photos.append(os.path.join(work, "photo%d.png" % seed))
            png(photos[-1], width, height, seed)
        cards = os.path.join(work, "people.vcf")
        with open(cards, "w", newline="") as out:
            out.write(CARDS)
        shots = {"%s-%s" % (name, when): os.path.join(work, "%s-%s.png" % (name, when))
                 for name in homes for when in ("mid", "end")}

        port = free_port()
        common = ["--offscreen", "--loopback"]
        bob = subprocess.Popen([options.window, "--home", homes["bob"], "--name", "Bob", "--port", str(port),
                                "--accept-peers", "--quit-after-transfers", "2", "--screenshot-mid", shots["bob-mid"],
                                "--screenshot-end", shots["bob-end"], *common],
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env, text=True)
        time.sleep(0.5)
        sends = [argument for path in photos + [cards] for argument in ("--send", path)]
        if options.drop:
            # Dropped once linked, through the window system layer as a file manager's drag comes.
            script = os.path.join(work, "drop.script")
            with open(script, "w") as out:
                out.write("timeout 60\nwait Disconnect\ndrop %s\n" % " ".join(photos + [cards]))
            sends = ["--script", script, "--quit-after-transfers", "2"]
        alice = subprocess.Popen([options.window, "--home", homes["alice"], "--name", "Alice", "--peer",
                                  "127.0.0.1:%d" % port, "--connect", "Bob", *sends, "--screenshot-mid",
                                  shots["alice-mid"], "--screenshot-end", shots["alice-end"], *common],
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env, text=True)
        alice_out, bob_out, failures = finish_pair(alice, bob, 120, 60)
        pictures = os.path.join(homes["bob"], "Pictures")
        stored = sorted(os.path.join(pictures, name) for name in os.listdir(pictures)
                        if os.path.isfile(os.path.join(pictures, name))) if os.path.isdir(pictures) else []
        if len(stored) != len(photos):
            failures.append("Bob stored %d files, Alice sent %d" % (len(stored), len(photos)))
        else:
            failures += ["%s differs from %s" % (copy, original) for original, copy in zip(photos, stored)
                         if not filecmp.cmp(original, copy, shallow=False)]
        # Putting them into Alice's library first must leave her own files where they were.
        failures += ["%s is gone" % path for path in photos if not os.path.isfile(path)]
        people = subprocess.run([options.cli, "--home", homes["bob"], "contacts", "list"], stdout=subprocess.PIPE,
                                text=True, env=env).stdout
        failures += ["%s is not in Bob's address book" % name for name in ("Jane Doe", "Rick Roe") if name not in people]
        for name, path in sorted(shots.items()):
            if not os.path.isfile(path):
                failures.append("no %s screenshot" % name)
                continue
            with open(path, "rb") as picture:
                if picture.read(8) != b"\x89PNG\r\n\x1a\n":
                    failures.append("the %s screenshot is not a PNG" % name)
        if failures:
            print("--- alice\n" + alice_out + "--- bob\n" + bob_out + "--- Bob's contacts\n" + people)
            raise SystemExit("FAILED: " + "; ".join(failures))
    print("1 passed, 0 failed")


if __name__ == "__main__":
    sys.exit(main())
