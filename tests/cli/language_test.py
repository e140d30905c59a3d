#!/usr/bin/env python3
"""orbisend-cli speaks the session's language and keeps lists for programs in English.

Each row runs one command line with a set of locale variables (the rest removed) and names a
text its output must hold: the language follows LANGUAGE, LC_ALL, LC_MESSAGES and LANG in that
order, --language overrides them, and a locale of C or English leaves English. The --json rows
parse what the list commands print and check its English keys.
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
from processes import png  # noqa: E402

LOCALE = ("LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG")

# (name, locale variables, arguments after --home HOME, a text the output holds)
ROWS = [
    ("English without a locale", {}, ["frobnicate"], "error: unknown command frobnicate"),
    ("LANG", {"LANG": "de_DE.UTF-8"}, ["frobnicate"], "Fehler: unbekannter Befehl frobnicate"),
    ("LC_MESSAGES over LANG", {"LANG": "de_DE.UTF-8", "LC_MESSAGES": "fr_FR.UTF-8"}, ["frobnicate"],
     "erreur : commande inconnue frobnicate"),
    ("LC_ALL over both", {"LANG": "fr_FR.UTF-8", "LC_MESSAGES": "fr_FR.UTF-8", "LC_ALL": "de_DE.UTF-8"},
     ["frobnicate"], "Fehler: unbekannter Befehl"),
    ("LANGUAGE list first", {"LANG": "de_DE.UTF-8", "LANGUAGE": "xx:fr"}, ["frobnicate"], "erreur : commande inconnue"),
    ("LANGUAGE ignored under C", {"LANG": "C", "LANGUAGE": "de"}, ["frobnicate"], "error: unknown command"),
    ("English locale", {"LANG": "en_GB.UTF-8"}, ["frobnicate"], "error: unknown command"),
    ("--language over the locale", {"LANG": "fr_FR.UTF-8"}, ["--language", "de", "frobnicate"], "Fehler: unbekannter"),
    ("--language en", {"LANG": "de_DE.UTF-8"}, ["--language", "en", "frobnicate"], "error: unknown command"),
    ("Arabic", {"LANG": "ar_EG.UTF-8"}, ["frobnicate"], "أمر غير معروف frobnicate"),
    ("a language without a table", {"LANG": "ja_JP.UTF-8"}, ["frobnicate"], "error: unknown command"),
    ("a plural form", {"LANG": "de_DE.UTF-8"}, ["contacts", "export", "{work}/none.vcf"], "0 exportiert"),
]


def run(cli, home, arguments, environment):
    env = {key: value for key, value in os.environ.items() if key not in LOCALE}
    env.update(environment)
    done = subprocess.run([cli, "--home", home, *arguments], capture_output=True, text=True, env=env, timeout=60)
    return done.returncode, done.stdout + done.stderr


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--vcard", required=True)
    options = parser.parse_args()
    failures = []
    with tempfile.TemporaryDirectory(prefix="orbisend-cli-language-") as work:
        home = os.path.join(work, "home")
        for name, environment, arguments, expected in ROWS:
            arguments = [argument.format(work=work) for argument in arguments]
            _, output = run(options.cli, home, arguments, environment)
            if expected not in output:
                failures.append(f"{name}: {expected!r} not in:\n{output}")

        # Lists for programs: JSON with English keys, in any language.
        photo = os.path.join(work, "photo.png")
        png(photo, 8, 6, 1)
        german = {"LANG": "de_DE.UTF-8"}
        for arguments in (["library", "add", photo], ["contacts", "import", options.vcard]):
            code, output = run(options.cli, home, arguments, german)
            if code != 0:
                failures.append(f"{' '.join(arguments)} exited {code}:\n{output}")
        lists = [
            (["library", "groups", "--json"], {"name", "count", "photos", "videos"}),
            (["library", "list", "--json"], {"url", "type", "size", "file"}),
            (["contacts", "list", "--json"], {"id", "name", "phones", "emails", "image"}),
            (["--loopback", "--port", "0", "peers", "--wait", "0.2", "--json"], None),
        ]
        for arguments, keys in lists:
            code, output = run(options.cli, home, arguments, german)
            try:
                items = json.loads(output)
            except ValueError:
                failures.append(f"{' '.join(arguments)}: not JSON:\n{output}")
                continue
            if code != 0 or not isinstance(items, list) or (keys is not None and not items):
                failures.append(f"{' '.join(arguments)}: exit {code}, {output!r}")
            for item in items:
                if keys is not None and set(item) != keys:
                    failures.append(f"{' '.join(arguments)}: keys {sorted(item)}")
    for failure in failures:
        print(failure)
    print(f"{len(ROWS)} language rows and 4 lists: " + ("all hold" if not failures else f"{len(failures)} failed"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
