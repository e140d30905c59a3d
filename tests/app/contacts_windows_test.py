#!/usr/bin/env python3
"""Two orbisend windows (offscreen, fresh homes) send contacts as two people would, by clicks.

Alice opens "Address Book" from her source list, checks Bob Stone, searches "an" and checks Anna
Smith and Andrew Lee among the results, presses "Send" and confirms; Bob accepts. Bob's address
book must then hold exactly those three people, field for field as Alice's book has them (their
pictures included), and both windows must exit 0. Alice's book is a folder of vCard files given
with --contacts, as another contact tool would keep it.
"""
import argparse
import base64
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
from processes import free_port, png, finish_pair  # noqa: E402

PEOPLE = [
    ("Anna", "Smith", ["TEL;TYPE=CELL:+1 555 0100", "TEL;TYPE=HOME:+1 555 0199", "EMAIL;TYPE=WORK:anna@example.org",
                       "ORG:Example Ltd", "ADR;TYPE=HOME:;;1 Main St;Springfield;IL;62701;USA",
                       "NOTE:Met at the conference\\, twice"], True),
    ("Andrew", "Lee", ["TEL;TYPE=CELL:+44 20 7946 0011", "URL:https://example.org/andrew"], False),
    ("Bob", "Stone", ["TEL;TYPE=CELL:555-0123", "EMAIL;TYPE=HOME:bob@example.org"], False),
    ("Dana", "Andersen", ["TEL;TYPE=CELL:+45 12 34 56 78"], False),
    ("Émile", "Zola", ["TEL;TYPE=CELL:+33 1 23 45 67 89"], False),
]
SENT = {"Anna Smith", "Andrew Lee", "Bob Stone"}

ALICE = """timeout 60
tap Bob  *
wait Disconnect
tap Address Book
wait Selected: 0
tap Bob Stone
tap Search
type an
wait Andrew Lee
tap Anna Smith
tap Andrew Lee
wait Selected: 3
tap Send
tap Yes
wait Transfer finished successful
quit 0
"""

BOB = """timeout 60
tap Accept
tap Yes
wait Transfer finished successful
wait You are disconnected
quit 0
"""


def write_book(folder, picture):
    os.makedirs(folder)
    for index, (first, last, lines, photo) in enumerate(PEOPLE):
        card = ["BEGIN:VCARD", "VERSION:3.0", "UID:alice-%d" % index, "N:%s;%s;;;" % (last, first),
                "FN:%s %s" % (first, last)] + lines
        if photo:
            with open(picture, "rb") as data:
                card.append("PHOTO;ENCODING=b;TYPE=PNG:" + base64.b64encode(data.read()).decode())
        card.append("END:VCARD")
        with open(os.path.join(folder, "alice-%d.vcf" % index), "w", newline="") as out:
            out.write("\r\n".join(card) + "\r\n")


def cards(cli, home, contacts=None):
    """Each person of a home's book as the lines of its exported card, by name; UID lines left out."""
    arguments = [cli, "--home", home] + (["--contacts", contacts] if contacts else []) + ["contacts", "export"]
    text = subprocess.run(arguments, check=True, capture_output=True, text=True).stdout
    people = {}
    for block in text.split("BEGIN:VCARD")[1:]:
        unfolded = block.replace("\r\n ", "").replace("\n ", "")
        lines = [line for line in unfolded.splitlines() if line and not line.startswith("UID:")]
        name = next(line[3:] for line in lines if line.startswith("FN:"))
        people[name] = sorted(lines)
    return people


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--window", required=True)
    parser.add_argument("--cli", required=True)
    options = parser.parse_args()
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    with tempfile.TemporaryDirectory(prefix="orbisend-contacts-") as work:
        homes = {name: os.path.join(work, name) for name in ("alice", "bob")}
        picture = os.path.join(work, "face.png")
        png(picture, 96, 96, 3)
        book = os.path.join(work, "vdir")
        write_book(book, picture)
        scripts = {}
        for name, text in (("alice", ALICE), ("bob", BOB)):
            scripts[name] = os.path.join(work, name + ".script")
            with open(scripts[name], "w") as out:
                out.write(text)

        port = free_port()
        bob = subprocess.Popen([options.window, "--home", homes["bob"], "--name", "Bob", "--offscreen", "--loopback",
                                "--port", str(port), "--script", scripts["bob"]],
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env, text=True)
        alice = subprocess.Popen([options.window, "--home", homes["alice"], "--contacts", book, "--name", "Alice",
                                  "--offscreen", "--loopback", "--peer", "127.0.0.1:%d" % port,
                                  "--script", scripts["alice"]],
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env, text=True)
        alice_out, bob_out, failures = finish_pair(alice, bob, 180, 90)
        sent = {name: lines for name, lines in cards(options.cli, homes["alice"], book).items() if name in SENT}
        stored = cards(options.cli, homes["bob"])
        if sorted(stored) != sorted(SENT):
            failures.append("Bob's book holds %s, not the three people Alice checked" % sorted(stored))
        for name in SENT & set(stored):
            if stored[name] != sent.get(name):
                failures.append("%s differs: sent %s, stored %s" % (name, sent.get(name), stored[name]))
        if not any(line.startswith("PHOTO") for line in stored.get("Anna Smith", [])):
            failures.append("Anna Smith arrived without her picture")
        if failures:
            print("--- alice\n" + alice_out + "--- bob\n" + bob_out)
            raise SystemExit("FAILED: " + "; ".join(failures))
    print("1 passed, 0 failed")


if __name__ == "__main__":
    sys.exit(main())
