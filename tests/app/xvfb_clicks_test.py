#!/usr/bin/env python3
"""Real windows on a virtual X display, clicked by a real X pointer (xdotool), as a person would.

Each window runs a script of `locate` steps only: the program says where a view shows once it is
there and still, and this test moves the X pointer there and clicks (or presses a key into that
window). Nothing inside the program taps; the clicks travel X server -> Qt's xcb plugin -> widgets.

  send     Alice and Bob on loopback at the phone's size, --scale 1. Alice picks Bob in the device
           search, opens "Saved Photos" by a click, clicks two of her three photos, clicks "Send"
           and "Yes"; Bob answers the link's and the transfer's questions with Return. Bob's
           library must hold the two photos byte for byte and nothing else.
  screens  One window: a click on "Address Book" opens the contacts selector, and a click on
           "Settings" on the information screen opens the settings.

Skipped (exit 77) only where Xvfb or xdotool is missing or the display does not start.
"""
import argparse
import hashlib
import os
import select
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
from processes import free_port, png  # noqa: E402

SKIP = 77

ALICE = """timeout 90
locate Bob  *
wait Disconnect
locate-row Saved Photos (3)
locate photo0.png
locate photo2.png
wait Selected: 2
locate Send
locate Yes
wait Transfer finished successful
screenshot {work}/alice-end.png
quit 0
"""

BOB = """timeout 90
locate Accept
press Return
locate Yes
press Return
wait Transfer finished successful
wait Saved Photos (2)
screenshot {work}/bob-end.png
wait You are disconnected
quit 0
"""

SCREENS = """timeout 60
locate Cancel
gone Looking for devices...
locate-row Address Book
wait Selected: 0
screenshot {work}/contacts.png
locate Selected: 0
press BackSpace
gone Selected: 0
locate Information
locate-row Settings
wait Search at launching
screenshot {work}/settings.png
quit 0
"""


def start_display():
    """Starts Xvfb on a display number it picks itself; returns (process, ":N") or None."""
    if shutil.which("Xvfb") is None or shutil.which("xdotool") is None:
        print("SKIP: Xvfb or xdotool is not installed (scripts/setup installs them)")
        return None
    read_end, write_end = os.pipe()
    # -noreset: by default the server resets when its last client leaves, and a window connecting
    # during that reset (right after the readiness probe below) is refused.
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-noreset", "-nolisten", "tcp", "-screen", "0",
                               "1400x900x24"],
                              pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    ready, _, _ = select.select([read_end], [], [], 20)
    number = os.read(read_end, 16).decode().strip() if ready else ""
    # The read end stays open while the server runs: a write into a closed pipe would end it.
    # The number comes before the server takes connections: ask it until it answers.
    environment = dict(os.environ, DISPLAY=":" + number)
    deadline = time.monotonic() + 20
    while number.isdigit() and server.poll() is None and time.monotonic() < deadline:
        if subprocess.run(["xdotool", "getdisplaygeometry"], env=environment, capture_output=True).returncode == 0:
            return server, ":" + number
        threading.Event().wait(0.1)
    server.kill()
    server.wait()
    print("SKIP: Xvfb did not start")
    return None


class Window:
    """One orbisend process on the X display: follows its output and clicks where it says."""

    def __init__(self, name, arguments, script, environment, pointer, x_offset):
        self.name = name
        self.lines = []
        self.failure = None
        self.pointer = pointer
        self.environment = environment
        self.x_offset = x_offset
        self.window_id = None
        self.placed = threading.Event()
        self.others = []
        self.process = subprocess.Popen(arguments + ["--script", script], stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, env=environment, text=True)
        # Placing the window and reading the program's output go apart: a program that dies before
        # its window shows still leaves its last words in the report.
        self.placer = threading.Thread(target=self.place, daemon=True)
        self.placer.start()
        self.thread = threading.Thread(target=self.follow, daemon=True)
        self.thread.start()

    def xdotool(self, *arguments):
        return subprocess.run(["xdotool"] + list(arguments), env=self.environment, capture_output=True, text=True,
                              timeout=20)

    def find_window(self):
        """The shown top-level window of this process, moved to its own place on the display."""
        if self.window_id is None:
            deadline = time.monotonic() + 20
            while self.window_id is None and time.monotonic() < deadline and self.process.poll() is None:
                found = self.xdotool("search", "--onlyvisible", "--pid", str(self.process.pid)).stdout.split()
                self.window_id = found[0] if found else None
                if self.window_id is None:
                    threading.Event().wait(0.1)
            if self.window_id is None:
                raise RuntimeError("%s: no window on the display" % self.name)
            self.xdotool("windowmove", "--sync", self.window_id, str(self.x_offset), "40")
        return self.window_id

    def place(self):
        # Each window to its own place first: one centred over the other would take its clicks.
        try:
            self.find_window()
            self.placed.set()
        except Exception as error:  # noqa: BLE001 - any failure here fails the test below
            self.fail(error)

    def follow(self):
        for raw in self.process.stdout:
            line = raw.rstrip("\n")
            self.lines.append(line)
            if self.failure is not None:
                continue
            try:
                self.act(line)
            except Exception as error:  # noqa: BLE001 - any failure here fails the test below
                self.fail(error)

    def fail(self, error):
        self.failure = self.failure or "%s: %s" % (self.name, error)
        self.process.kill()

    def act(self, line):
        marker = '" at '
        if not (": locate \"" in line or ": locate-row \"" in line) or marker not in line:
            return
        x, y = line.rsplit(marker, 1)[1].split(",")
        self.placed.wait(25)
        window = self.find_window()
        for other in self.others:
            other.placed.wait(20)
        with self.pointer:
            key = self.next_key(line)
            if key is not None:
                # The keyboard goes to the window that has the X input focus.
                self.xdotool("windowfocus", "--sync", window)
                self.xdotool("key", key)
            else:
                self.xdotool("mousemove", "--sync", "--window", window, x, y)
                self.xdotool("click", "1")

    def next_key(self, line):
        """A `locate` followed by a `# press KEY` answers with that key instead of a click."""
        step = int(line.split("line ", 1)[1].split(":", 1)[0])
        if step < len(self.script_lines) and self.script_lines[step].startswith("# press "):
            return self.script_lines[step][len("# press "):]
        return None


def write_script(path, text):
    # "press KEY" lines are the test's, not the program's: they stay in the file as comments.
    lines = [("# " + line) if line.startswith("press ") else line for line in text.splitlines()]
    with open(path, "w") as out:
        out.write("\n".join(lines) + "\n")
    return lines


def digest(path):
    with open(path, "rb") as data:
        return hashlib.sha256(data.read()).hexdigest()


def run_windows(windows, timeout):
    deadline = time.monotonic() + timeout
    for window in windows:
        try:
            window.process.wait(timeout=max(1, deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            window.process.kill()
            window.process.wait()
        window.thread.join(timeout=5)
        window.placer.join(timeout=25)
    failures = []
    for window in windows:
        if window.failure:
            failures.append(window.failure)
        if window.process.returncode != 0:
            failures.append("%s exited %s" % (window.name, window.process.returncode))
    return failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--window", required=True)
    parser.add_argument("case", choices=["send", "screens"])
    options = parser.parse_args()
    display = start_display()
    if display is None:
        return SKIP
    server, name = display
    pointer = threading.Lock()
    try:
        with tempfile.TemporaryDirectory(prefix="orbisend-xvfb-") as work:
            environment = dict(os.environ, DISPLAY=name, QT_QPA_PLATFORM="xcb", ORBISEND_LOOPBACK="1")
            environment.pop("WAYLAND_DISPLAY", None)
            common = ["--idiom", "phone", "--scale", "1", "--loopback"]
            homes = {person: os.path.join(work, person) for person in ("alice", "bob")}
            windows = []
            if options.case == "send":
                pictures = os.path.join(homes["alice"], "Pictures")
                os.makedirs(pictures)
                for seed, (width, height) in enumerate([(400, 300), (300, 420), (256, 256)]):
                    png(os.path.join(pictures, "photo%d.png" % seed), width, height, seed)
                sent = sorted(digest(os.path.join(pictures, photo)) for photo in ("photo0.png", "photo2.png"))
                port = free_port()
                people = [("bob", BOB, ["--name", "Bob", "--port", str(port)], 40),
                          ("alice", ALICE, ["--name", "Alice", "--peer", "127.0.0.1:%d" % port], 500)]
            else:
                people = [("alice", SCREENS, ["--name", "Alice"], 40)]
            for person, text, extra, x_offset in people:
                script = os.path.join(work, person + ".script")
                lines = write_script(script, text.format(work=work))
                window = Window(person, [options.window, "--home", homes[person]] + common + extra, script,
                                environment, pointer, x_offset)
                window.script_lines = lines
                windows.append(window)
            for window in windows:
                window.others = [other for other in windows if other is not window]
            failures = run_windows(windows, 240)
            if options.case == "send" and not failures:
                stored = os.path.join(homes["bob"], "Pictures")
                names = sorted(os.listdir(stored)) if os.path.isdir(stored) else []
                got = sorted(digest(os.path.join(stored, item)) for item in names
                             if os.path.isfile(os.path.join(stored, item)))
                if got != sent:
                    failures.append("Bob stored %s, not the two photos byte for byte" % names)
            for shot in ("alice-end.png", "bob-end.png", "contacts.png", "settings.png"):
                if os.path.exists(os.path.join(work, shot)) and os.environ.get("ORBISEND_KEEP_SHOTS"):
                    shutil.copy(os.path.join(work, shot), os.environ["ORBISEND_KEEP_SHOTS"])
            if failures:
                for window in windows:
                    print("--- %s\n%s" % (window.name, "\n".join(window.lines[-40:])))
                print("FAIL: " + "; ".join(failures))
                return 1
            print("xvfb %s: ok" % options.case)
            return 0
    finally:
        # A killed server leaves its lock and socket behind for the next one.
        server.terminate()
        try:
            server.wait(timeout=10)
        except subprocess.TimeoutExpired:
            server.kill()
            server.wait()


if __name__ == "__main__":
    sys.exit(main())
