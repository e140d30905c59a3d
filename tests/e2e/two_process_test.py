#!/usr/bin/env python3
"""Two orbisend-cli processes with homes of their own exchange real files over loopback.

Each case starts a receiver, then a sender pointed at it with --peer, and checks exit codes
and what the receiver stored, byte for byte. Media are made here: PNG pictures drawn by code
and a short real video from ffmpeg (the case is skipped when ffmpeg is missing).
"""
import argparse
import filecmp
import os
import random
import re
import resource
import shutil
import signal
import socket
import ssl
import struct
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
from processes import free_port, png  # noqa: E402
from relay import Relay, frame, hello_frame  # noqa: E402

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

    def send_command(self, *paths, extra=(), port=None):
        return [self.cli, "--home", self.alice_home, "--name", "Alice", "--loopback",
                "--peer", "127.0.0.1:%d" % (port or self.port), "--timeout", "100", "send", "--yes", *extra, *paths]

    def send(self, *paths, extra=(), timeout=120, port=None, preexec_fn=None):
        return subprocess.run(self.send_command(*paths, extra=extra, port=port), stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, env=self.env, text=True, timeout=timeout,
                              preexec_fn=preexec_fn)

    def log(self, home):
        path = os.path.join(home, "Library", "Logs", "orbisend.log")
        if not os.path.exists(path):
            return ""
        with open(path, errors="replace") as log:
            return log.read()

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
    """Each sent file is stored whole under its own name (both sides speak "names")."""
    expect(len(sent) == len(stored), "stored %d files, sent %d" % (len(stored), len(sent)))
    by_name = {os.path.basename(path): path for path in stored}
    for original in sent:
        copy = by_name.get(os.path.basename(original))
        expect(copy is not None, "%s is not stored under its name" % os.path.basename(original), str(sorted(by_name)))
        expect(filecmp.cmp(original, copy, shallow=False), "%s differs from %s" % (copy, original))


def case_photo(pair, work):
    """IMG_2100_beach.jpg arrives as IMG_2100_beach.jpg; the same name again as IMG_2100_beach (2).jpg."""
    photo = os.path.join(work, "IMG_2100_beach.jpg")
    if shutil.which("ffmpeg") is not None:
        subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240",
                        "-frames:v", "1", photo], check=True)
    else:
        png(photo, 320, 240, 1)  # a PNG named .jpg is still a photo and keeps its name
    for round in (1, 2):
        bob = pair.receiver("--yes", "--items", "1")
        alice = pair.send(photo)
        bob_out, _ = bob.communicate(timeout=60)
        expect(alice.returncode == 0, "sender exit %d" % alice.returncode, alice.stdout, bob_out)
        expect(bob.returncode == 0, "receiver exit %d" % bob.returncode, alice.stdout, bob_out)
    stored = pair.stored_pictures()
    expect([os.path.basename(path) for path in stored] == ["IMG_2100_beach (2).jpg", "IMG_2100_beach.jpg"],
           "stored as %s" % [os.path.basename(path) for path in stored])
    for copy in stored:
        expect(filecmp.cmp(photo, copy, shallow=False), "%s differs from %s" % (copy, photo))
    # Both transfers are on Bob's received list, with where the photo went.
    history = subprocess.run([pair.cli, "--home", pair.bob_home, "history"], stdout=subprocess.PIPE, text=True,
                             env=pair.env).stdout
    expect(history.count("from Alice\t1 item(s)") == 2 and stored[0] in history and stored[1] in history,
           "the received list does not say what arrived", history)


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
    deadline = time.time() + 60
    while time.time() < deadline and receiving_bytes(pair) == 0:
        time.sleep(0.01)
    expect(receiving_bytes(pair) > 0, "the receiver never started writing")
    bob.kill()
    bob.communicate(timeout=30)
    alice_out, _ = alice.communicate(timeout=60)
    expect(alice.returncode == 1, "sender must exit 1 when the receiver dies, got %d" % alice.returncode, alice_out)
    expect("the link to the peer was lost" in alice_out, "the sender must say the link was lost", alice_out)
    expect(pair.stored_pictures() == [], "nothing partial may be stored", str(pair.stored_pictures()))


def receiving_bytes(pair):
    """Bytes of the item the receiver is writing: its temporary file, or the prefix it keeps."""
    temporary = os.path.join(pair.bob_home, "Library", "tmpFile.mov")
    sizes = [os.path.getsize(temporary)] if os.path.exists(temporary) else []
    partial = os.path.join(pair.bob_home, "Library", "Partial")
    if os.path.isdir(partial):
        sizes += [os.path.getsize(os.path.join(partial, name)) for name in os.listdir(partial) if name.endswith(".part")]
    return max(sizes, default=0)


def case_resumed_after_kill(pair, work):
    """A receiver killed (SIGKILL) twice at random points of a 200 MB item: the next offer goes on
    from the prefix it kept, and the stored file is the original, byte for byte."""
    clip = os.path.join(work, "long.mp4")
    video(clip, 1)
    block = os.urandom(1 << 20)
    with open(clip, "ab") as out:
        for _ in range(200):
            out.write(block)
    size = os.path.getsize(clip)
    rng = random.Random(int(os.environ.get("ORBISEND_SEED", "34")))
    for attempt in range(2):
        target = int(size * rng.uniform(0.15, 0.45) * (attempt + 1))
        bob = pair.receiver("--yes", "--items", "1")
        alice = subprocess.Popen(pair.send_command(clip), stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                 env=pair.env, text=True)
        deadline = time.time() + 60
        while time.time() < deadline and receiving_bytes(pair) < target and bob.poll() is None:
            time.sleep(0.002)
        expect(bob.poll() is None, "the receiver ended before the kill", pair.log(pair.bob_home))
        bob.kill()
        bob.communicate(timeout=30)
        alice_out, _ = alice.communicate(timeout=60)
        expect(alice.returncode == 1, "sender must exit 1 when the receiver dies, got %d" % alice.returncode,
               alice_out)
        expect(pair.stored_pictures() == [], "nothing partial may be stored", str(pair.stored_pictures()))
    bob = pair.receiver("--yes", "--items", "1")
    alice = pair.send(clip)
    bob_out, _ = bob.communicate(timeout=120)
    expect(alice.returncode == 0 and bob.returncode == 0,
           "exit codes %d/%d" % (alice.returncode, bob.returncode), alice.stdout, bob_out)
    expect("resuming at" in alice.stdout, "the sender must say it resumes", alice.stdout)
    expect("resuming at" in bob_out, "the receiver must say it resumes", bob_out)
    same_files([clip], pair.stored_pictures())
    partial = os.path.join(pair.bob_home, "Library", "Partial")
    left = [name for name in os.listdir(partial) if name.endswith(".part")] if os.path.isdir(partial) else []
    expect(left == [], "no prefix may stay once the item is stored", str(left))
    # New processes on both sides take the digest up from a saved mark: neither reads more than
    # one mark's step (16 MiB) of the prefix again.
    for home, side in ((pair.alice_home, "the peer's"), (pair.bob_home, "the held")):
        log = pair.log(home)
        starts = [int(found) for found in re.findall(r"hashing %s prefix from byte (\d+)" % side, log)]
        resumed = [int(found) for found in re.findall(r"resuming .* at (\d+) of", log)]
        expect(starts and resumed and 0 <= resumed[-1] - starts[-1] <= 16 << 20,
               "%s hashed too much of the prefix again" % home, str(starts), str(resumed))
    digests = os.path.join(pair.alice_home, "Library", "Digests")
    left = os.listdir(digests) if os.path.isdir(digests) else []
    expect(left == [], "no saved digest may stay once the item is stored", str(left))


def case_no_resume(pair, work):
    """--no-resume sends the item whole although the receiver kept a prefix."""
    clip = os.path.join(work, "long.mp4")
    video(clip, 1)
    block = os.urandom(1 << 20)
    with open(clip, "ab") as out:
        for _ in range(60):
            out.write(block)
    bob = pair.receiver("--yes", "--items", "1")
    alice = subprocess.Popen(pair.send_command(clip), stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                             env=pair.env, text=True)
    deadline = time.time() + 60
    while time.time() < deadline and receiving_bytes(pair) < (20 << 20) and bob.poll() is None:
        time.sleep(0.002)
    bob.kill()
    bob.communicate(timeout=30)
    alice.communicate(timeout=60)
    bob = pair.receiver("--yes", "--items", "1")
    alice = pair.send(clip, extra=("--no-resume",))
    bob_out, _ = bob.communicate(timeout=120)
    expect(alice.returncode == 0 and bob.returncode == 0,
           "exit codes %d/%d" % (alice.returncode, bob.returncode), alice.stdout, bob_out)
    expect("resuming at" not in alice.stdout, "--no-resume must start over", alice.stdout)
    same_files([clip], pair.stored_pictures())


def case_encrypted(pair, work):
    """A photo and contacts through a relay that keeps a copy of every byte: none of the photo's
    bytes and none of the contacts' names may be in it."""
    photo = os.path.join(work, "secret.png")
    png(photo, 320, 240, 9)
    card = os.path.join(work, "people.vcf")
    with open(card, "w", newline="") as out:
        out.write(CONTACTS)
    bob = pair.receiver("--yes", "--lists", "2")
    relay = Relay(pair.port)
    try:
        alice = pair.send(photo, card, port=relay.front_port)
        bob_out, _ = bob.communicate(timeout=60)
    finally:
        relay.close()
    expect(alice.returncode == 0 and bob.returncode == 0,
           "exit codes %d/%d" % (alice.returncode, bob.returncode), alice.stdout, bob_out)
    same_files([photo], pair.stored_pictures())
    captured = bytes(relay.captured)
    with open(photo, "rb") as source:
        secret = source.read()
    expect(relay.links >= 1 and len(captured) > len(secret), "the transfer did not go through the relay")
    for offset in range(0, len(secret) - 16, 512):
        expect(secret[offset:offset + 16] not in captured, "photo bytes at %d crossed in the clear" % offset)
    for name in (b"Jane Doe", b"Rick Roe", b"Acme Inc.", b"+1 555 0100"):
        expect(name not in captured, "%r crossed in the clear" % name)


def case_man_in_the_middle(pair, work):
    """A relay that ends TLS with a certificate of its own: the sender refuses it (not the key the
    receiver announced), the receiver refuses the relay's own request in the sender's name (not the
    key the sender announced), nobody is asked, nothing is stored."""
    mallory = os.path.join(work, "mallory")
    subprocess.run([pair.cli, "--home", mallory, "identity"], check=True, stdout=subprocess.DEVNULL, env=pair.env)
    photo = os.path.join(work, "intercepted.png")
    png(photo, 64, 64, 3)
    bob = pair.receiver("--yes", "--items", "1")
    relay = Relay(pair.port, identity_pem=os.path.join(mallory, "Library", "device-identity.pem"))
    try:
        alice = subprocess.Popen(pair.send_command(photo, port=relay.front_port), stdout=subprocess.PIPE,
                                 stderr=subprocess.STDOUT, env=pair.env, text=True)
        deadline = time.time() + 20
        while relay.sender_beacon is None and time.time() < deadline:
            time.sleep(0.02)
        relay.impersonate()
        alice_out, _ = alice.communicate(timeout=60)
    finally:
        relay.close()
    bob.kill()
    bob_out, _ = bob.communicate(timeout=30)
    mismatch = "does not match the fingerprint its beacon announced"
    expect(alice.returncode == 1, "the sender must fail, got %d" % alice.returncode, alice_out)
    expect(mismatch in pair.log(pair.alice_home), "the sender did not refuse the relay's key",
           pair.log(pair.alice_home))
    expect(mismatch in pair.log(pair.bob_home), "the receiver did not refuse the relay's key", pair.log(pair.bob_home))
    expect("would you like to connect" not in bob_out, "the receiver was asked about the relay", bob_out)
    expect(pair.stored_pictures() == [], "nothing may be stored")


def case_same_name(pair, work):
    """Two receivers called Bob with keys of their own: the sender refuses to choose by name, sends
    to the one whose fingerprint it is given, lists both with their fingerprints, and forgets."""
    other_home = os.path.join(work, "bob2")
    other_port = free_port()
    photo = os.path.join(work, "for-bob2.png")
    png(photo, 48, 48, 4)

    def identity(home):
        output = subprocess.run([pair.cli, "--home", home, "identity"], stdout=subprocess.PIPE, text=True,
                                env=pair.env, check=True).stdout
        fields = dict(line.split("\t") for line in output.splitlines())
        expect(len(fields["fingerprint"].replace(" ", "")) == 64, "not a SHA-256 fingerprint", output)
        return fields["short"]
    first_key, second_key = identity(pair.bob_home), identity(other_home)
    expect(first_key != second_key, "two homes with one key")

    first = pair.receiver("--yes", "--items", "1")
    second = subprocess.Popen([pair.cli, "--home", other_home, "--name", "Bob", "--loopback", "--port",
                               str(other_port), "--timeout", "60", "receive", "--accept-peers", "--yes", "--items",
                               "1"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=pair.env, text=True)
    time.sleep(0.5)
    both = ["--peer", "127.0.0.1:%d" % other_port]
    try:
        listing = subprocess.run([pair.cli, "--home", pair.alice_home, "--loopback", "--peer",
                                  "127.0.0.1:%d" % pair.port, *both, "peers", "--wait", "1.5"],
                                 stdout=subprocess.PIPE, text=True, env=pair.env).stdout
        for key in (first_key, second_key):
            expect("Bob\tavailable\t%s\tnew" % key in listing, "peers does not show " + key, listing)
        refused = pair.send(photo, extra=("--to", "Bob", *both))
        expect(refused.returncode == 1, "sending to an ambiguous name must fail", refused.stdout)
        expect("different keys announce the name Bob" in refused.stdout and first_key in refused.stdout
               and second_key in refused.stdout, "the refusal must say why", refused.stdout)
        chosen = pair.send(photo, extra=("--to", "Bob", "--key", second_key.lower()[:9], *both))
        expect(chosen.returncode == 0, "sending with --key failed", chosen.stdout)
        second_out, _ = second.communicate(timeout=60)
        expect(second.returncode == 0, "the chosen Bob did not store the photo", second_out)
    finally:
        for process in (first, second):
            process.kill()
            process.communicate(timeout=30)
    expect(pair.stored_pictures() == [], "the other Bob stored something")
    forget = subprocess.run([pair.cli, "--home", pair.alice_home, "peers", "forget", "Bob"], stdout=subprocess.PIPE,
                            text=True, env=pair.env)
    expect(forget.returncode == 0, "forget failed", forget.stdout)
    with open(os.path.join(pair.alice_home, "Library", "peers.plist")) as names:
        expect("Bob" not in names.read(), "Bob is still remembered")


def case_busy_receiver(pair, work):
    """While Bob receives Alice's clip, Carol offers a photo: Carol hears that Bob is busy and fails,
    and none of the answers meant for Alice reaches her."""
    clip = os.path.join(work, "alice.mp4")
    video(clip, 1)
    block = os.urandom(1 << 20)
    with open(clip, "ab") as out:
        for _ in range(64):
            out.write(block)
    photo = os.path.join(work, "carol.png")
    png(photo, 64, 64, 12)
    bob = pair.receiver("--yes", "--items", "1")
    alice = subprocess.Popen(pair.send_command(clip), stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=pair.env,
                             text=True)
    deadline = time.time() + 60
    while time.time() < deadline and receiving_bytes(pair) == 0:
        time.sleep(0.005)
    # Alice holds still mid-item (well within the keep-alive's patience) while Carol links and
    # offers, then finishes while Carol may still be waiting: Bob's "svd" for Alice must not
    # reach Carol.
    os.kill(alice.pid, signal.SIGSTOP)
    try:
        carol = subprocess.Popen([pair.cli, "--home", os.path.join(work, "carol"), "--name", "Carol", "--loopback",
                                  "--peer", "127.0.0.1:%d" % pair.port, "--timeout", "30", "send", "--yes", photo],
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=pair.env, text=True)
        time.sleep(3)
    finally:
        os.kill(alice.pid, signal.SIGCONT)
    carol_out, _ = carol.communicate(timeout=60)
    alice_out, _ = alice.communicate(timeout=120)
    bob_out, _ = bob.communicate(timeout=60)
    expect(carol.returncode == 1, "Carol must fail, got %d" % carol.returncode, carol_out, bob_out)
    expect("busy" in carol_out, "Carol must hear that Bob is busy", carol_out)
    expect(alice.returncode == 0, "Alice exit %d" % alice.returncode, alice_out, bob_out)
    same_files([clip], pair.stored_pictures())


def case_changed_key(pair, work):
    """Alice has sent to Bob once; another device called Bob answers with its own key. --yes is no
    consent to a new key: nothing is sent and the pin stays, until Alice names the new key."""
    photo = os.path.join(work, "first.png")
    png(photo, 48, 48, 13)
    bob = pair.receiver("--yes", "--items", "1")
    first = pair.send(photo, extra=("--to", "Bob"))
    bob.communicate(timeout=60)
    expect(first.returncode == 0, "the first send failed", first.stdout)
    keys = os.path.join(pair.alice_home, "Library", "peerKeys.plist")
    with open(keys) as pinned:
        pinned_before = pinned.read()

    impostor_home = os.path.join(work, "impostor")
    impostor_key = subprocess.run([pair.cli, "--home", impostor_home, "identity"], stdout=subprocess.PIPE, text=True,
                                  env=pair.env, check=True).stdout
    impostor_short = dict(line.split("\t") for line in impostor_key.splitlines())["short"]
    impostor = subprocess.Popen([pair.cli, "--home", impostor_home, "--name", "Bob", "--loopback", "--port",
                                 str(pair.port), "--timeout", "60", "receive", "--accept-peers", "--yes", "--items",
                                 "1"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=pair.env, text=True)
    time.sleep(0.5)
    try:
        second = os.path.join(work, "second.png")
        png(second, 48, 48, 14)
        for attempt in range(2):
            refused = pair.send(second, extra=("--to", "Bob"))
            expect(refused.returncode == 1, "sending to a changed key must fail (try %d)" % attempt, refused.stdout)
            expect("has changed" in refused.stdout and impostor_short in refused.stdout
                   and "--key" in refused.stdout, "the refusal must name both keys and the way out", refused.stdout)
            with open(keys) as pinned:
                expect(pinned.read() == pinned_before, "the pin changed without consent")
        expect(not os.listdir(os.path.join(impostor_home, "Pictures"))
               if os.path.isdir(os.path.join(impostor_home, "Pictures")) else True, "the impostor got the photo")
        chosen = pair.send(second, extra=("--to", "Bob", "--key", impostor_short.replace(" ", "")[:8]))
        expect(chosen.returncode == 0, "sending with the new key named failed", chosen.stdout)
        impostor.communicate(timeout=60)
        with open(keys) as pinned:
            expect(pinned.read() != pinned_before, "the named key was not pinned")
    finally:
        impostor.kill()
        impostor.communicate(timeout=30)


def case_many_files(pair, work):
    """More files in one list than the sender may have open at once (a desktop's usual limit is
    1024): each file is opened when its turn comes, not all at the start."""
    sent = []
    for seed in range(200):
        path = os.path.join(work, "many%03d.png" % seed)
        png(path, 8, 8, seed)
        sent.append(path)

    def few_descriptors():
        resource.setrlimit(resource.RLIMIT_NOFILE, (96, 96))
    bob = pair.receiver("--yes", "--lists", "1")
    alice = pair.send(*sent, preexec_fn=few_descriptors, timeout=240)
    bob_out, _ = bob.communicate(timeout=240)
    expect(alice.returncode == 0 and bob.returncode == 0,
           "exit codes %d/%d" % (alice.returncode, bob.returncode), alice.stdout[-3000:], bob_out[-3000:])
    same_files(sent, pair.stored_pictures())


def flooding_peer(port, identity_pem, peer, payload, stop):
    """A peer the receiver accepts that then sends frames of payload as fast as it can."""
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    context.minimum_version = ssl.TLSVersion.TLSv1_3
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    context.load_cert_chain(identity_pem)
    # The receiver opens its session anew once its last peer has gone (the previous flood's): a
    # link met while it does so is reset, and a client tries again.
    for attempt in range(20):
        try:
            link = context.wrap_socket(socket.create_connection(("127.0.0.1", port), timeout=30))
            break
        except (ConnectionResetError, ConnectionRefusedError, ssl.SSLError):
            if attempt == 19:
                raise
            time.sleep(0.5)
    link.sendall(hello_frame(b"MTBluetoothSessionID", peer, b"Mallory") + frame(2))
    # Frames until the receiver's acceptance (its hello first); data before it is refused.
    received = b""
    while True:
        while len(received) < 5:
            chunk = link.recv(65536)
            expect(chunk, "the receiver closed the flooding peer's link before accepting it")
            received += chunk
        length, kind = struct.unpack(">IB", received[:5])
        while len(received) < 5 + length:
            received += link.recv(65536)
        received = received[5 + length:]
        if kind == 3:
            break
        expect(kind in (1, 5, 6), "the receiver refused the flooding peer (frame %d)" % kind)
    burst = frame(5, payload) * 200
    sent = 0

    def flood():
        nonlocal sent
        try:
            while not stop.is_set():
                link.sendall(burst)
                sent += len(burst)
        except OSError:
            pass
        link.close()

    thread = threading.Thread(target=flood, daemon=True)
    thread.start()
    return thread, lambda: sent


def case_flooding_peer(pair, work):
    """An accepted peer floods the receiver with empty packets and then with acknowledgements
    nobody asked for: another peer's photo still gets through whole, each time."""
    mallory = os.path.join(work, "mallory")
    subprocess.run([pair.cli, "--home", mallory, "identity"], check=True, stdout=subprocess.DEVNULL, env=pair.env)
    identity = os.path.join(mallory, "Library", "device-identity.pem")
    sent = []
    bob = pair.receiver("--yes", "--items", "2")
    try:
        for index, payload in enumerate([b"", b"svd"]):
            stop = threading.Event()
            thread, flooded = flooding_peer(pair.port, identity, b"424242424%d" % index, payload, stop)
            time.sleep(1)
            photo = os.path.join(work, "during-flood-%d.png" % index)
            png(photo, 160, 120, 5 + index)
            sent.append(photo)
            alice = pair.send(photo, timeout=200)
            stop.set()
            thread.join(30)
            # The receiver reopens its session once its last peer has gone; the next flood
            # connects after that.
            time.sleep(2)
            expect(flooded() > 0, "the flood never started")
            expect(alice.returncode == 0, "sender exit %d during a flood of %r" % (alice.returncode, payload),
                   alice.stdout[-3000:])
        bob_out, _ = bob.communicate(timeout=60)
    finally:
        if bob.poll() is None:
            bob.kill()
    expect(bob.returncode == 0, "receiver exit %d" % bob.returncode, bob_out[-3000:])
    same_files(sent, pair.stored_pictures())


CASES = {"photo": case_photo, "list": case_list, "contacts": case_contacts, "declined": case_declined,
         "connection_declined": case_connection_declined, "receiver_killed": case_receiver_killed,
         "encrypted": case_encrypted, "man_in_the_middle": case_man_in_the_middle, "same_name": case_same_name,
         "many_files": case_many_files, "flooding_peer": case_flooding_peer,
         "busy_receiver": case_busy_receiver, "changed_key": case_changed_key,
         "resumed_after_kill": case_resumed_after_kill, "no_resume": case_no_resume}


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
