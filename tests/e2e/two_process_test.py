#!/usr/bin/env python3
"""Two orbisend-cli processes with homes of their own exchange real files over loopback.

Each case starts a receiver, then a sender pointed at it with --peer, and checks exit codes
and what the receiver stored, byte for byte. Media are made here: PNG pictures drawn by code
and a short real video from ffmpeg (the case is skipped when ffmpeg is missing).
"""
import argparse
import filecmp
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
from processes import free_port, png  # noqa: E402

SKIP = 77


def video(path, seconds):
    if shutil.which("ffmpeg") is None:
        print("ffmpeg is not installed; skipping")
        sys.exit(SKIP)
    # Noise compresses badly, so a short clip is well over 10 MiB and forces pauses.
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    "nullsrc=size=640x480:rate=25,geq=random(1)*255:128:128", "-t", str(seconds),
                    "-c:v", "mpeg4", "-q:v", "1", "-pix_fmt", "yuv420p", path], check=True)


CONTACTS = ("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Doe;Jane;;;\r\nFN:Jane Doe\r\nTEL;TYPE=CELL:+1 555 0100\r\nEND:VCARD\r\n"
            "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Roe;Rick\r\nFN:Rick Roe\r\nEMAIL;INTERNET:rick@example.org\r\nEND:VCARD\r\n"
            "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Acme Inc.\r\nORG:Acme Inc.\r\nKIND:org\r\nEND:VCARD\r\n")


class Pair:
    def __init__(self, cli, work):
        self.cli = cli
        self.work = work
        self.port = free_port()
        self.bob_home = os.path.join(work, "bob")
        self.alice_home = os.path.join(work, "alice")
        self.env = dict(os.environ, QT_QPA_PLATFORM="offscreen")

    def receiver(self, *arguments, stdin=subprocess.DEVNULL, accept_peers=True):
        command = [self.cli, "--home", self.bob_home, "--name", "Bob", "--loopback", "--port", str(self.port),
                   "--timeout", "120", "receive", *(["--accept-peers"] if accept_peers else []), *arguments]
        process = subprocess.Popen(command, stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                   env=self.env, text=True)
        time.sleep(0.5)
        return process

    def send(self, *paths, extra=(), timeout=120):
        command = [self.cli, "--home", self.alice_home, "--name", "Alice", "--loopback",
                   "--peer", "127.0.0.1:%d" % self.port, "--timeout", "100", "send", "--yes", *extra, *paths]
        return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=self.env, text=True,
                              timeout=timeout)

    def stored_pictures(self):
        folder = os.path.join(self.bob_home, "Pictures")
        if not os.path.isdir(folder):
            return []
        return sorted(os.path.join(folder, name) for name in os.listdir(folder)
                      if os.path.isfile(os.path.join(folder, name)) and not name.startswith("."))


def expect(condition, message, *logs):
    if not condition:
        for log in logs:
            print(log)
        raise SystemExit("FAILED: " + message)


def same_files(sent, stored):
    expect(len(sent) == len(stored), "stored %d files, sent %d" % (len(stored), len(sent)))
    for original, copy in zip(sent, stored):
        expect(filecmp.cmp(original, copy, shallow=False), "%s differs from %s" % (copy, original))


def case_photo(pair, work):
    photo = os.path.join(work, "photo.png")
    png(photo, 320, 240, 1)
    bob = pair.receiver("--yes", "--items", "1")
    alice = pair.send(photo)
    bob_out, _ = bob.communicate(timeout=60)
    expect(alice.returncode == 0, "sender exit %d" % alice.returncode, alice.stdout, bob_out)
    expect(bob.returncode == 0, "receiver exit %d" % bob.returncode, alice.stdout, bob_out)
    same_files([photo], pair.stored_pictures())


def case_list(pair, work):
    sent = []
    for seed in range(3):
        path = os.path.join(work, "list%d.png" % seed)
        png(path, 200 + seed * 40, 150, seed)
        sent.append(path)
    clip = os.path.join(work, "clip.mp4")
    video(clip, 1.5)
    expect(os.path.getsize(clip) > 10 * 1024 * 1024, "the clip is too small to make a pause")
    sent.append(clip)
    bob = pair.receiver("--yes", "--lists", "1")
    alice = pair.send(*sent)
    bob_out, _ = bob.communicate(timeout=120)
    expect(alice.returncode == 0 and bob.returncode == 0,
           "exit codes %d/%d" % (alice.returncode, bob.returncode), alice.stdout, bob_out)
    same_files(sent, pair.stored_pictures())


def case_contacts(pair, work):
    card = os.path.join(work, "people.vcf")
    with open(card, "w", newline="") as out:
        out.write(CONTACTS)
    bob = pair.receiver("--yes", "--lists", "1")
    alice = pair.send(card)
    bob_out, _ = bob.communicate(timeout=60)
    expect(alice.returncode == 0 and bob.returncode == 0,
           "exit codes %d/%d" % (alice.returncode, bob.returncode), alice.stdout, bob_out)
    listing = subprocess.run([pair.cli, "--home", pair.bob_home, "contacts", "list"], stdout=subprocess.PIPE,
                             text=True, env=pair.env).stdout
    for name in ("Jane Doe", "Rick Roe", "Acme Inc."):
        expect(name in listing, name + " missing from the address book", listing)


def case_declined(pair, work):
    photo = os.path.join(work, "declined.png")
    png(photo, 64, 64, 5)
    bob = pair.receiver("--items", "1", stdin=subprocess.PIPE)
    bob.stdin.write("n\n")
    bob.stdin.flush()
    alice = pair.send(photo)
    bob.kill()
    bob_out, _ = bob.communicate(timeout=30)
    expect(alice.returncode == 1, "a declined offer must exit 1, got %d" % alice.returncode, alice.stdout, bob_out)
    expect(pair.stored_pictures() == [], "nothing may be stored after a decline")


def case_connection_declined(pair, work):
    photo = os.path.join(work, "unwanted.png")
    png(photo, 32, 32, 6)
    bob = pair.receiver("--items", "1", stdin=subprocess.PIPE, accept_peers=False)
    bob.stdin.write("n\n")
    bob.stdin.flush()
    alice = pair.send(photo, timeout=60)
    bob.kill()
    bob_out, _ = bob.communicate(timeout=30)
    expect(alice.returncode == 1, "a declined connection must exit 1, got %d" % alice.returncode, alice.stdout)
    expect("declined the connection" in alice.stdout, "the sender must say the peer declined", alice.stdout)
    # One "no" is one answer: the sender does not ask again by itself.
    expect(bob_out.count("would you like to connect") == 1, "the receiver was asked more than once", bob_out)
    expect(pair.stored_pictures() == [], "nothing may be stored after a declined connection")


def case_receiver_killed(pair, work):
    clip = os.path.join(work, "long.mp4")
    video(clip, 1)
    # Long enough that the receiver cannot finish it between the first bytes and the kill.
    block = os.urandom(1 << 20)
    with open(clip, "ab") as out:
        for _ in range(300):
            out.write(block)
    bob = pair.receiver("--yes", "--items", "1")
    alice_command = [pair.cli, "--home", pair.alice_home, "--name", "Alice", "--loopback",
                     "--peer", "127.0.0.1:%d" % pair.port, "--timeout", "100", "send", "--yes", clip]
    alice = subprocess.Popen(alice_command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=pair.env, text=True)
    temporary = os.path.join(pair.bob_home, "Library", "tmpFile.mov")
    deadline = time.time() + 60
    while time.time() < deadline and not (os.path.exists(temporary) and os.path.getsize(temporary) > 0):
        time.sleep(0.01)
    expect(os.path.exists(temporary), "the receiver never started writing")
    bob.kill()
    bob.communicate(timeout=30)
    alice_out, _ = alice.communicate(timeout=60)
    expect(alice.returncode == 1, "sender must exit 1 when the receiver dies, got %d" % alice.returncode, alice_out)
    expect("the link to the peer was lost" in alice_out, "the sender must say the link was lost", alice_out)
    expect(pair.stored_pictures() == [], "nothing partial may be stored", str(pair.stored_pictures()))


CASES = {"photo": case_photo, "list": case_list, "contacts": case_contacts, "declined": case_declined,
         "connection_declined": case_connection_declined, "receiver_killed": case_receiver_killed}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("case", choices=sorted(CASES))
    options = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="orbisend-e2e-") as work:
        CASES[options.case](Pair(options.cli, work), work)
    print("ok")


if __name__ == "__main__":
    main()
