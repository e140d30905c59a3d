#!/usr/bin/env python3
"""The "Clear Cache" setting at a start of the window (offscreen, fresh homes).

Each home holds one finished social photo in its download cache, with its entry in the index.
The window starts, shows its source list and quits. With the setting on, the photo and its entry
are gone; with it off, both stay (so the check sees a cache the window did read).
"""
import argparse
import os
import subprocess
import sys
import tempfile

URL = "http://127.0.0.1:9/photos/1.jpg"
INDEX = """<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
\t<key>Album</key>
\t<array>
\t\t<dict>
\t\t\t<key>FilePath</key>
\t\t\t<string>{file}</string>
\t\t\t<key>Finished</key>
\t\t\t<true/>
\t\t\t<key>URL</key>
\t\t\t<string>{url}</string>
\t\t</dict>
\t</array>
</dict>
</plist>
"""
SCRIPT = "timeout 60\nwait Saved Photos (0)\nquit 0\n"


def library_folder(cli, home, env):
    output = subprocess.run([cli, "--home", home, "paths"], env=env, capture_output=True, text=True, check=True)
    return dict(line.split("\t", 1) for line in output.stdout.splitlines())["library"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--window", required=True)
    parser.add_argument("--cli", required=True)
    options = parser.parse_args()
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", ORBISEND_LOOPBACK="1")
    failures = []
    with tempfile.TemporaryDirectory(prefix="orbisend-clear-cache-") as work:
        script = os.path.join(work, "start.script")
        with open(script, "w") as out:
            out.write(SCRIPT)
        for clear in ("YES", "NO"):
            home = os.path.join(work, "home-" + clear)
            # Not the first run, whose first-run values would turn the setting off again.
            for key, value in (("TovrinTheBest1", "YES"), ("FacebookCacheKey", clear), ("StartupSearchKey", "NO")):
                subprocess.run([options.cli, "--home", home, "settings", "set", key, value], check=True, env=env,
                               stdout=subprocess.DEVNULL)
            cache = os.path.join(library_folder(options.cli, home, env), "CacheDownloader")
            os.makedirs(cache, exist_ok=True)
            photo = os.path.join(cache, "downloadedFile0")
            with open(photo, "wb") as out:
                out.write(b"\xff\xd8cached photo\xff\xd9")
            with open(os.path.join(cache, "cache.plist"), "w") as out:
                out.write(INDEX.format(file=photo, url=URL))
            run = subprocess.run([options.window, "--home", home, "--offscreen", "--loopback", "--script", script],
                                 env=env, capture_output=True, text=True, timeout=120)
            if run.returncode != 0:
                failures.append("the window with FacebookCacheKey %s ended with %d:\n%s" % (clear, run.returncode,
                                                                                           run.stdout + run.stderr))
                continue
            index_path = os.path.join(cache, "cache.plist")
            index = open(index_path).read() if os.path.exists(index_path) else ""
            cached = os.path.exists(photo), URL in index
            expected = (False, False) if clear == "YES" else (True, True)
            if cached != expected:
                failures.append("FacebookCacheKey %s: photo kept %s, index entry kept %s" % (clear, *cached))
            else:
                print("ok    FacebookCacheKey %s: photo kept %s, index entry kept %s" % (clear, *cached))
    if failures:
        raise SystemExit("FAILED: " + "\n".join(failures))
    print("2 passed, 0 failed")


if __name__ == "__main__":
    sys.exit(main())
