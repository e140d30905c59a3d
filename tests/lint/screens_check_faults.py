#!/usr/bin/env python3
"""The layer check finds what it is for: each row writes a small tree that breaks one rule and
expects the check to fail naming it, while the rows that keep the rules pass."""

import os
import subprocess
import sys
import tempfile

root = sys.argv[1]
tool = os.path.join(root, "tests", "lint", "check_layers.py")

# Files (path: included headers) every tree starts from: a screen of each of two folders on a
# shared screen in common/, and their engine halves.
base = {
    "common/screens/Shared.h": [],
    "common/Kinds.h": [],
    "picker/Engine.h": ["common/Kinds.h"],
    "picker/screens/Grid.cpp": ["common/screens/Shared.h", "picker/Engine.h"],
    "social/Engine.h": ["common/Kinds.h"],
    "social/screens/Albums.cpp": ["common/screens/Shared.h", "social/Engine.h", "picker/Engine.h"],
    "app/screens/Root.cpp": ["picker/screens/Grid.h", "social/screens/Albums.h"],
}

rows = [
    ("the rules kept", {}, None),
    ("a folder's screens included by another", {"social/screens/Albums.cpp": ["picker/screens/Grid.h"]},
     'social/screens/Albums.cpp: #include "picker/screens/Grid.h": another folder\'s screens'),
    ("a cycle between whole folders through their halves", {"picker/screens/Grid.cpp": ["social/Engine.h"],
                                                             "social/Engine.cpp": ["picker/Engine.h"]},
     "include cycle between product folders: picker -> social -> picker"),
    ("a cycle between engine halves", {"picker/Engine.cpp": ["social/Engine.h"]},
     "include cycle between product folders: picker -> social -> picker"),
    ("an engine half on a screen half", {"social/Engine.cpp": ["common/screens/Shared.h"]},
     "social may not use common/screens"),
]


def write_tree(folder, extra):
    files = {path: list(includes) for path, includes in base.items()}
    for path, includes in extra.items():
        files.setdefault(path, []).extend(includes)
    for path, includes in files.items():
        full = os.path.join(folder, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as out:
            out.writelines(f'#include "{name}"\n' for name in includes)


faults = []
with tempfile.TemporaryDirectory() as scratch:
    for index, (name, extra, expected) in enumerate(rows):
        tree = os.path.join(scratch, str(index))
        write_tree(tree, extra)
        done = subprocess.run([sys.executable, tool, tree], capture_output=True, text=True)
        output = done.stdout + done.stderr
        if expected is None and done.returncode != 0:
            faults.append(f"{name}: the check failed:\n{output}")
        elif expected is not None and (done.returncode == 0 or expected not in output):
            faults.append(f"{name}: expected a failure naming {expected!r}, got:\n{output}")

for fault in faults:
    print(fault)
sys.exit(1 if faults else 0)
