#!/usr/bin/env python3
"""The connection question in real windows (offscreen, homes of their own, loopback).

- One question at a time, each with its own answer: Alice and then Carol ask Bob, whose start-up
  search is open behind the question. Escape (a real key event through the window) declines
  Alice's question and takes it off the screen; Carol's comes next, and "Accept" connects her.
- On the desktop too: Bob's window is minimized, so the question also goes to the desktop's
  notification server (a fake one on a bus of the test's own, which clicks the first
  button); its "Accept" connects Alice.
- Asked once: Bob accepts Alice at their first meeting, where the question names her and shows
  her key; after both windows start again, Alice's pinned key connects without a question (Bob
  has no one answering for him, so only an unasked connection can come up).
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
from processes import free_port  # noqa: E402


class Windows:
    def __init__(self, window, work):
        self.window = window
        self.work = work
        self.port = free_port()
        self.env = dict(os.environ, QT_QPA_PLATFORM="offscreen")

    def script(self, name, text):
        path = os.path.join(self.work, name + ".script")
        with open(path, "w") as out:
            out.write(text)
        return path

    def bob(self, *extra, env=None):
        return subprocess.Popen([self.window, "--home", os.path.join(self.work, "bob"), "--name", "Bob",
                                 "--offscreen", "--loopback", "--port", str(self.port), *extra],
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env or self.env, text=True)

    def asker(self, name, seconds):
        """A window that connects to Bob as soon as it sees him and ends after seconds."""
        return subprocess.Popen([self.window, "--home", os.path.join(self.work, name.lower()), "--name", name,
                                 "--offscreen", "--loopback", "--port", "0", "--peer", "127.0.0.1:%d" % self.port,
                                 "--connect", "Bob", "--screenshot", os.path.join(self.work, name + ".png"),
                                 "--after", str(seconds)],
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=self.env, text=True)


def finish(processes, timeout=90):
    outputs = {}
    try:
        for name, process in processes.items():
            outputs[name], _ = process.communicate(timeout=timeout)
    finally:
        for process in processes.values():
            if process.poll() is None:
                process.kill()
                process.communicate()
    return outputs


def fail(message, outputs):
    for name, text in outputs.items():
        print("--- %s\n%s" % (name, text))
    raise SystemExit("FAILED: " + message)


def case_one_question_at_a_time(window, work):
    windows = Windows(window, work)
    script = windows.script("bob-escape", "\n".join([
        "timeout 40",
        "wait Alice*would you like to connect ?*",
        "key escape",
        "gone Alice*would you like to connect ?*",
        "say DECLINED Alice",
        "wait Carol*would you like to connect ?*",
        "tap Accept",
        "wait You are connected to Carol",
        "quit 0",
    ]) + "\n")
    bob = windows.bob("--script", script)
    alice = windows.asker("Alice", 30)
    seen = []
    for line in bob.stdout:
        seen.append(line)
        if "DECLINED Alice" in line or "orbisend:" in line:
            break
    carol = windows.asker("Carol", 20)
    outputs = finish({"bob": bob, "alice": alice, "carol": carol})
    outputs["bob"] = "".join(seen) + outputs["bob"]
    if bob.returncode != 0:
        fail("Bob's questions did not go as asked (exit %s)" % bob.returncode, outputs)
    if "peer Bob" not in outputs["carol"]:
        fail("Carol, accepted by her own question, is not connected", outputs)
    if "peer Bob" in outputs["alice"]:
        fail("Alice connected although Escape declined her", outputs)


def case_answered_on_the_desktop(window, work, fake_desktop):
    windows = Windows(window, work)
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    desktop = None
    try:
        env = dict(windows.env, DBUS_SESSION_BUS_ADDRESS=bus.stdout.readline().strip())
        desktop = subprocess.Popen([fake_desktop], env=env, stdout=subprocess.PIPE, text=True)
        if desktop.stdout.readline().strip() != "ready":
            fail("the fake desktop did not start", {})
        script = windows.script("bob-away", "minimize\nsleep 25\nquit 0\n")
        bob = windows.bob("--script", script, env=env)
        alice = windows.asker("Alice", 22)
        outputs = finish({"alice": alice, "bob": bob})
        desktop.kill()
        outputs["desktop"], _ = desktop.communicate()
    finally:
        for process in (desktop, bus):
            if process is not None and process.poll() is None:
                process.kill()
                process.communicate()
    if "notify Alice|would you like to connect ?|Key: " not in outputs["desktop"]:
        fail("the desktop was not told of Alice's question", outputs)
    if "peer Alice" not in outputs["bob"] or "peer Bob" not in outputs["alice"]:
        fail("Accept on the desktop did not connect Alice", outputs)


def case_asked_once(window, work):
    windows = Windows(window, work)
    first = windows.script("bob-first", "\n".join([
        "timeout 40",
        # The first meeting: the question names Alice and shows her short fingerprint.
        "wait Alice*would you like to connect ?*Key: *",
        "tap Accept",
        "wait You are connected to Alice",
        "quit 0",
    ]) + "\n")
    bob = windows.bob("--script", first)
    alice = windows.asker("Alice", 15)
    outputs = finish({"bob": bob, "alice": alice})
    if bob.returncode != 0 or "peer Bob" not in outputs["alice"]:
        fail("the first meeting did not connect", outputs)
    # Both start again: nobody answers a question for Bob, so only an unasked link comes up.
    bob = windows.bob("--screenshot", os.path.join(work, "bob-again.png"), "--after", "15")
    alice = windows.asker("Alice", 12)
    outputs = finish({"alice": alice, "bob": bob})
    if "peer Alice" not in outputs["bob"] or "peer Bob" not in outputs["alice"]:
        fail("Bob was asked again about Alice, whose key he pinned", outputs)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--window", required=True)
    parser.add_argument("--fake-desktop")
    options = parser.parse_args()
    cases = [case_one_question_at_a_time, case_asked_once]
    if options.fake_desktop and shutil.which("dbus-daemon"):
        def case_answered_on_the_desktop_(window, work):
            case_answered_on_the_desktop(window, work, options.fake_desktop)
        cases.append(case_answered_on_the_desktop_)
    for case in cases:
        with tempfile.TemporaryDirectory() as work:
            print("case", case.__name__.rstrip("_"), flush=True)
            case(options.window, work)
    print("%d passed, 0 failed" % len(cases))


if __name__ == "__main__":
    sys.exit(main())
