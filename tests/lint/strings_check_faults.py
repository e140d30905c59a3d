#!/usr/bin/env python3
"""The strings check finds what it is for: each row doctors a copy of the shipped tables and
expects the check to fail naming the table and the key, while the untouched copy passes."""

import os
import re
import shutil
import subprocess
import sys
import tempfile

root = sys.argv[1]
tool = os.path.join(root, "tools", "strings_keys.py")
shipped = os.path.join(root, "resources", "strings")


def run(tables):
    done = subprocess.run([sys.executable, tool, "check", "--root", root, "--tables", tables],
                          capture_output=True, text=True)
    return done.returncode, done.stdout + done.stderr


def drop_entry(text, key):
    pattern = re.compile(r'^"' + re.escape(key) + r'"\s*=\s*"(?:[^"\\]|\\.)*";\n', re.M)
    doctored, count = pattern.subn("", text, count=1)
    assert count == 1, key
    return doctored


def change_value(text, key, new_value):
    pattern = re.compile(r'^("' + re.escape(key) + r'"\s*=\s*)"(?:[^"\\]|\\.)*";', re.M)
    doctored, count = pattern.subn(lambda match: match.group(1) + '"' + new_value + '";', text, count=1)
    assert count == 1, key
    return doctored


rows = [
    ("a key removed from one table", "fr.strings", lambda text: drop_entry(text, "Cancel"),
     'fr.strings: missing "Cancel"'),
    ("a key nobody asks for", "de.strings", lambda text: text + '"Never asked for" = "Nie gefragt";\n',
     'de.strings:', 'unused "Never asked for"'),
    ("an argument of another kind", "de.strings", lambda text: change_value(text, "Connected to %@", "Verbunden mit %d"),
     'de.strings:', '"Connected to %@" has arguments %d where the key has %@'),
    ("an argument left out", "fr.strings", lambda text: change_value(text, "Selected: %d", "Sélection"),
     'fr.strings:', '"Selected: %d" has arguments none where the key has %d'),
    ("a plural form missing", "ar.strings", lambda text: drop_entry(text, "Left to transfer %d files#few"),
     'ar.strings: missing "Left to transfer %d files#few"'),
    ("a broken table", "de.strings", lambda text: text + '"Unfinished" = ', 'de.strings: cannot read'),
]

faults = []
with tempfile.TemporaryDirectory() as scratch:
    clean = os.path.join(scratch, "clean")
    shutil.copytree(shipped, clean)
    code, output = run(clean)
    if code != 0:
        faults.append(f"the shipped tables fail the check:\n{output}")
    for name, table, doctor, *expected in rows:
        copy = os.path.join(scratch, re.sub(r"\W+", "-", name))
        shutil.copytree(shipped, copy)
        path = os.path.join(copy, table)
        with open(path, encoding="utf-8") as handle:
            text = handle.read()
        with open(path, "w", encoding="utf-8") as handle:
            handle.write(doctor(text))
        code, output = run(copy)
        if code == 0:
            faults.append(f"{name}: the check passed")
        for piece in expected:
            if piece not in output:
                faults.append(f"{name}: the output lacks {piece!r}:\n{output}")
for fault in faults:
    print(fault)
print("the check finds every doctored table" if not faults else f"{len(faults)} faults")
sys.exit(1 if faults else 0)
