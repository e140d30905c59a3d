#!/usr/bin/env python3
"""The layer check finds the twins where they do not belong: each row builds a small tree or a
build folder with one fault and expects the check to fail naming it, while the clean copy passes.
Run with the repository root and a configured build folder."""

import pathlib
import subprocess
import sys
import tempfile

root = pathlib.Path(sys.argv[1])
build = pathlib.Path(sys.argv[2])
tool = root / "tests" / "lint" / "check_layers.py"

CLEAN_FILES = {
    "foundation/Clock.h": "#pragma once\n",
    "platform/net/URLLoader.h": '#pragma once\n#include "foundation/Clock.h"\n',
    "testing/platform/net/FakeURLLoader.h": '#pragma once\n#include "platform/net/URLLoader.h"\n',
    "tests/net/URLLoaderTest.cpp": '#include "testing/platform/net/FakeURLLoader.h"\n',
    "bench/download.cpp": '#include "testing/platform/net/FakeURLLoader.h"\n',
}

# name, TYPE, folder, links
CLEAN_GRAPH = [
    ("orbisend_foundation", "STATIC_LIBRARY", "foundation", []),
    ("orbisend_platform", "STATIC_LIBRARY", "platform", ["orbisend_foundation", "$<LINK_ONLY:Qt6::Core>"]),
    ("orbisend_engine", "STATIC_LIBRARY", "product", ["orbisend_platform"]),
    ("orbisend-cli", "EXECUTABLE", "main", ["orbisend_engine"]),
    ("orbisend_testing", "STATIC_LIBRARY", "testing", ["orbisend_platform"]),
    ("test_net", "EXECUTABLE", "tests/net", ["orbisend_engine", "orbisend_testing"]),
]

CLEAN_NINJA = """build main/orbisend-cli: CXX_EXECUTABLE_LINKER__orbisend-cli_RelWithDebInfo main/o.o | product/liborbisend_engine.a
  LINK_LIBRARIES = product/liborbisend_engine.a  platform/liborbisend_platform.a
build tests/net/test_net: CXX_EXECUTABLE_LINKER__test_net_RelWithDebInfo tests/net/o.o
  LINK_LIBRARIES = product/liborbisend_engine.a  testing/liborbisend_testing.a
"""


def with_link(graph, target, link):
    return [(name, kind, folder, links + [link] if name == target else links) for name, kind, folder, links in graph]


def with_library(graph, entry):
    return graph + [entry]


rows = [
    ("a platform file includes a twin", {"platform/net/Session.cpp": '#include "testing/platform/net/FakeURLLoader.h"\n'},
     None, None, "platform/net/Session.cpp", "not platform"),
    ("a program includes a twin", {"main/orbisend.cpp": '#include "testing/platform/net/FakeURLLoader.h"\n'},
     None, None, "main/orbisend.cpp", "not main"),
    ("a screen includes a twin", {"app/screens/Window.cpp": '#include "testing/platform/net/FakeURLLoader.h"\n'},
     None, None, "app/screens/Window.cpp", "not app/screens"),
    ("a twin includes the toolkit", {"testing/platform/net/FakeURLLoader.cpp": '#include "uikit/View.h"\n'},
     None, None, "testing may use foundation and platform only"),
    ("a product library links the twins", None, with_link(CLEAN_GRAPH, "orbisend_engine", "orbisend_testing"), None,
     "target orbisend_engine links orbisend_testing"),
    ("a program reaches the twins through a helper library", None,
     with_link(with_library(CLEAN_GRAPH, ("helpers", "STATIC_LIBRARY", "tools", ["$<LINK_ONLY:orbisend_testing>"])),
               "orbisend-cli", "helpers::@(0x1234)"), None,
     "target orbisend-cli links orbisend_testing: orbisend-cli -> helpers -> orbisend_testing"),
    ("a program's link command names the twins", None, None,
     CLEAN_NINJA.replace("platform/liborbisend_platform.a", "testing/liborbisend_testing.a", 1),
     "target orbisend-cli: its link command"),
    ("a product library compiles a twin's source", None, None,
     CLEAN_NINJA + "build product/liborbisend_engine.a: CXX_STATIC_LIBRARY_LINKER__orbisend_engine_RelWithDebInfo "
     "product/CMakeFiles/orbisend_engine.dir/__/testing/platform/net/FakeURLLoader.cpp.o\n",
     "target orbisend_engine: its link command"),
]


def write_tree(folder, files):
    for relative, text in files.items():
        path = folder / relative
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)


def write_build(folder, graph, ninja):
    folder.mkdir(parents=True)
    lines = "".join(f"{name}\t{kind}\t{where}\t{';'.join(links)}\n" for name, kind, where, links in graph)
    (folder / "link_graph.txt").write_text(lines)
    (folder / "build.ninja").write_text(ninja)


def run(tree, build_folder):
    done = subprocess.run([sys.executable, str(tool), str(tree), "--build", str(build_folder)],
                          capture_output=True, text=True)
    return done.returncode, done.stdout + done.stderr


faults = []
code, output = run(root, build)
if code != 0:
    faults.append(f"the source tree and its build fail the check:\n{output}")
with tempfile.TemporaryDirectory() as scratch:
    scratch = pathlib.Path(scratch)
    clean_tree, clean_build = scratch / "clean", scratch / "clean-build"
    write_tree(clean_tree, CLEAN_FILES)
    write_build(clean_build, CLEAN_GRAPH, CLEAN_NINJA)
    code, output = run(clean_tree, clean_build)
    if code != 0:
        faults.append(f"the clean fixture fails the check:\n{output}")
    for index, (name, files, graph, ninja, *expected) in enumerate(rows):
        tree, build_folder = scratch / f"tree-{index}", scratch / f"build-{index}"
        write_tree(tree, {**CLEAN_FILES, **(files or {})})
        write_build(build_folder, graph or CLEAN_GRAPH, ninja or CLEAN_NINJA)
        code, output = run(tree, build_folder)
        missing = [text for text in expected if text not in output]
        if code == 0 or missing:
            faults.append(f"{name}: expected a failure naming {missing or expected}, got exit {code}:\n{output}")

for fault in faults:
    print(fault)
sys.exit(1 if faults else 0)
