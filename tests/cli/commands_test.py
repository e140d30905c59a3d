#!/usr/bin/env python3
"""Every subcommand of orbisend-cli on a fresh home, with good and with bad arguments.

Each row runs one command line and names the exit code the manual page gives it: 0 done, 1 failed,
2 a usage error. A crash (a signal, or 134 and 139 from a shell) fails the row whatever was
expected. Links stay on loopback with short time-outs; no row needs a peer or a server. No row
takes the well-known port, where it would hear the other programs a test run has on loopback.
"""
import argparse
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
from processes import png  # noqa: E402

OK, FAILED, USAGE = 0, 1, 2

# (name, arguments after --home HOME, expected exit code); {photo}, {vcard}, {work} are filled in.
ROWS = [
    ("help", ["--help"], OK),
    ("unknown command", ["frobnicate"], USAGE),
    ("no command", [], USAGE),
    ("bad timeout", ["--timeout", "soon", "identity"], USAGE),
    ("identity", ["identity"], OK),
    ("paths", ["paths"], OK),
    ("history on a fresh home", ["history"], OK),
    ("history with an argument", ["history", "--all"], USAGE),
    ("peers", ["--loopback", "--port", "0", "peers", "--wait", "0.2"], OK),
    ("peers bad wait", ["--loopback", "--port", "0", "peers", "--wait", "never"], USAGE),
    ("peers forget without name", ["peers", "forget"], USAGE),
    ("peers forget unknown", ["peers", "forget", "Nobody"], FAILED),
    ("receive for a while", ["--loopback", "--port", "0", "--timeout", "0.5", "receive"], OK),
    ("receive an item that never comes", ["--loopback", "--port", "0", "--timeout", "0.5", "receive", "--items", "1"], FAILED),
    ("receive bad items", ["--loopback", "--port", "0", "receive", "--items", "many"], USAGE),
    ("send nothing", ["--loopback", "--port", "0", "send"], USAGE),
    ("send missing file", ["--loopback", "--port", "0", "--timeout", "0.5", "send", "{work}/missing.png"], USAGE),
    ("send without peer", ["--loopback", "--port", "0", "--timeout", "0.5", "send", "--yes", "{photo}"], FAILED),
    ("library without verb", ["library"], USAGE),
    ("library unknown verb", ["library", "burn"], USAGE),
    ("library groups", ["library", "groups"], OK),
    ("library list", ["library", "list"], OK),
    ("library list missing album", ["library", "list", "No Such Album"], FAILED),
    ("library add", ["library", "add", "{photo}"], OK),
    ("library add to album", ["library", "add", "{photo}", "--album", "Trips"], OK),
    ("library add missing file", ["library", "add", "{work}/missing.png"], FAILED),
    ("library add nothing", ["library", "add"], USAGE),
    ("library add album without name", ["library", "add", "{photo}", "--album"], USAGE),
    ("contacts without verb", ["contacts"], USAGE),
    ("contacts list", ["contacts", "list"], OK),
    ("contacts import", ["contacts", "import", "{vcard}"], OK),
    ("contacts import missing file", ["contacts", "import", "{work}/missing.vcf"], FAILED),
    ("contacts import nothing", ["contacts", "import"], USAGE),
    ("contacts export", ["contacts", "export"], OK),
    ("contacts export to file", ["contacts", "export", "{work}/out.vcf"], OK),
    ("contacts export into a file", ["contacts", "export", "{photo}/out.vcf"], FAILED),
    ("settings list", ["settings", "list"], OK),
    ("settings get unset", ["settings", "get", "SendMsgKey"], FAILED),
    ("settings set", ["settings", "set", "SendMsgKey", "NO"], OK),
    ("settings set without value", ["settings", "set", "SendMsgKey"], USAGE),
    ("settings unknown verb", ["settings", "drop"], USAGE),
    ("social without verb", ["social"], USAGE),
    ("social unknown verb", ["social", "befriend"], USAGE),
    ("social logout", ["social", "logout"], OK),
    ("social albums logged out", ["social", "albums"], FAILED),
    ("social photos without album", ["social", "photos"], USAGE),
    ("social download logged out", ["social", "download", "1"], FAILED),
]


def crashed(code):
    return code < 0 or code in (134, 139)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--vcard", required=True)
    options = parser.parse_args()
    failures = []
    with tempfile.TemporaryDirectory(prefix="orbisend-cli-commands-") as work:
        photo = os.path.join(work, "photo.png")
        png(photo, 64, 48, 3)
        environment = {key: value for key, value in os.environ.items() if not key.startswith("ORBISEND_")}
        environment.update(ORBISEND_LOOPBACK="1", QT_QPA_PLATFORM="offscreen", HOME=work,
                           XDG_CONFIG_HOME=os.path.join(work, "config"), XDG_DATA_HOME=os.path.join(work, "data"))
        fill = {"photo": photo, "vcard": options.vcard, "work": work}
        rows = [(name, ["--home", os.path.join(work, "home%d" % index)] + [a.format(**fill) for a in arguments],
                 expected) for index, (name, arguments, expected) in enumerate(ROWS)]
        # An empty home is refused with a message, before anything is made.
        rows.append(("empty home", ["--home", "", "identity"], USAGE))
        for name, arguments, expected in rows:
            try:
                run = subprocess.run([options.cli, *arguments], env=environment, capture_output=True, text=True,
                                     timeout=60, stdin=subprocess.DEVNULL)
            except subprocess.TimeoutExpired:
                failures.append(name)
                print("FAIL  %s: still running after 60 s" % name)
                continue
            good = run.returncode == expected and not crashed(run.returncode)
            if expected != OK and good and not run.stderr.strip():
                good = False
                print("      %s: failed without saying why" % name)
            print("%s  %s: exit %d (expected %d)" % ("ok  " if good else "FAIL", name, run.returncode, expected))
            if not good:
                failures.append(name)
                print("      " + " ".join(arguments))
                print("      " + run.stderr.strip().replace("\n", "\n      "))
    if failures:
        print("%d of %d rows failed" % (len(failures), len(rows)))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
