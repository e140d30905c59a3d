#!/usr/bin/env python3
"""orbisend-cli's social commands against the local Graph-compatible server: log in through the
"browser" (a plain request that follows the login page's redirect), list albums and photos,
download an album, kill the download half-way and run it again (it resumes where each file
ends), and log out. Exits 77 (skipped) without a CLI."""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
SERVER = os.path.join(os.path.dirname(HERE), "support", "graph_server.py")


def pattern(size, seed):
    block = bytes((i * 31 + seed * 7) % 256 for i in range(4096))
    return (block * (size // len(block) + 1))[:size]


def start_server(photos):
    server = subprocess.Popen([sys.executable, SERVER, "--exit-with-stdin", "--photos", photos, "--app-id", "cli-app"],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    line = server.stdout.readline()
    match = re.search(r"(http://127\.0\.0\.1:\d+/)", line)
    if not match:
        server.kill()
        raise SystemExit("the server did not start: " + line)
    return server, match.group(1)


def control(base, path):
    with urllib.request.urlopen(base + "_control/" + path, timeout=30) as answer:
        return json.loads(answer.read())


class Cli:
    def __init__(self, program, home, base):
        self.program = program
        self.prefix = [program, "--home", home, "social", "--social-server", base.rstrip("/"), "--app-id", "cli-app"]

    def run(self, *arguments, timeout=120):
        result = subprocess.run(self.prefix + list(arguments), capture_output=True, text=True, timeout=timeout)
        return result.returncode, result.stdout, result.stderr

    def start(self, *arguments):
        return subprocess.Popen(self.prefix + list(arguments), stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                text=True)


def check(condition, message):
    if not condition:
        raise SystemExit("FAILED: " + message)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    arguments = parser.parse_args()
    if not os.path.exists(arguments.cli):
        return 77

    work = tempfile.mkdtemp(prefix="orbisend-social-cli-")
    server = None
    try:
        photos = os.path.join(work, "photos")
        sizes = [0, 1, 5000, 70000, 2 * 1024 * 1024, 3 * 1024 * 1024 + 17]
        os.makedirs(os.path.join(photos, "Trip"))
        os.makedirs(os.path.join(photos, "Home"))
        for index, size in enumerate(sizes):
            with open(os.path.join(photos, "Trip", "day%d.jpg" % index), "wb") as out:
                out.write(pattern(size, index))
        with open(os.path.join(photos, "Home", "cat.jpg"), "wb") as out:
            out.write(pattern(1234, 99))
        server, base = start_server(photos)
        cli = Cli(arguments.cli, os.path.join(work, "home"), base)

        code, _, errors = cli.run("albums")
        check(code == 1 and "not logged in" in errors, "albums before a login: %d %s" % (code, errors))

        login = cli.start("login", "--no-browser")
        address = None
        for line in login.stdout:
            match = re.search(r"(http://127\.0\.0\.1:\d+/dialog/oauth\S+)", line)
            if match:
                address = match.group(1)
                break
        check(address is not None, "the login printed its address")
        with urllib.request.urlopen(address, timeout=30) as page:
            check(b"return to Orbisend" in page.read(), "the loopback page answered the browser")
        output = login.stdout.read()
        check(login.wait(timeout=60) == 0 and "logged in as Orbi Tester" in output, "login: " + output)
        token = os.path.join(work, "home", "Library", "FBTokenCache.json")
        check(os.stat(token).st_mode & 0o777 == 0o600, "the token is readable by its owner only")

        code, output, errors = cli.run("albums")
        check(code == 0 and "\tTrip\t6" in output and "\tHome\t1" in output,
              "albums: %d %s %s" % (code, output, errors))
        code, output, _ = cli.run("photos", "Trip")
        check(code == 0 and len(output.splitlines()) == len(sizes) and "day5.jpg" in output, "photos: " + output)

        # A slow server, and the download killed once a file is partly there.
        control(base, "fault?name=slow&value=800000")
        target = os.path.join(work, "out")
        first = cli.start("download", "Trip", "--to", target)
        cache = os.path.join(work, "home", "Library", "CacheDownloader")
        deadline = time.time() + 60
        partial = False
        while time.time() < deadline and not partial:
            time.sleep(0.1)
            for name in os.listdir(cache) if os.path.isdir(cache) else []:
                path = os.path.join(cache, name)
                if name.startswith("downloadedFile") and 200000 < os.path.getsize(path) < 2 * 1024 * 1024:
                    partial = True
        first.kill()
        first.wait()
        check(partial, "a file was partly downloaded before the kill")
        control(base, "fault?name=none")
        control(base, "log?clear=1")

        code, output, errors = cli.run("download", "Trip", "--to", target)
        check(code == 0 and "downloaded 6 photos" in output, "second download: %s %s" % (output, errors))
        for index, size in enumerate(sizes):
            with open(os.path.join(target, "day%d.jpg" % index), "rb") as got:
                check(got.read() == pattern(size, index), "day%d.jpg is the served file" % index)
        resumed = [entry for entry in control(base, "log")
                   if entry["path"].startswith("/media/") and entry["range"] not in (None, "bytes=0-")]
        check(resumed and all(entry["status"] == 206 for entry in resumed),
              "the second run resumed a file from where it ended: %s" % resumed)

        code, output, _ = cli.run("logout")
        check(code == 0 and not os.path.exists(token), "logout forgets the token")
        code, _, errors = cli.run("photos", "Trip")
        check(code == 1 and "not logged in" in errors, "photos after logout")
        print("social cli: login, listings, a resumed download and logout all passed")
        return 0
    finally:
        if server:
            server.kill()
            server.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
