#!/usr/bin/env python3
"""Holds the source tree to its layers.

Each file belongs to a layer by its path; its quoted includes may only name files of the layers
it may use, and Qt's headers appear only where Qt belongs. In the product, every folder has an
engine half (its own files) and a screen half (its screens/ sub-folder); engine halves never see
the toolkit, Qt or a screen half. A folder's screens are its own: another folder reaches them only
through the neutral screens in common/, except the composition root (app/), which assembles them
all. No include cycle may join whole product folders. The twins and fault injectors under
testing/ are for tests, benchmarks and fuzz targets: no file of the product includes them, and
with --build no product target links them, directly or through another library (the build's link
graph and its link commands say so). Prints every fault and exits 1 when there is one.
"""

import argparse
import pathlib
import re
import sys
from collections import deque

PRODUCT_FOLDERS = ["common", "app", "settings", "bluetooth", "transfer", "picker", "contacts", "social",
                   "import", "info"]
# The folder that assembles the screens of every other folder; nothing includes it.
COMPOSITION_ROOT = "app"
# Folders whose files are checked only for includes that climb out of their folder.
UNLAYERED = ["tests", "bench", "fuzz", "tools", "build", "build-sanitize", "build-tsan", "build-fuzz"]
# The twins' folder; it builds on foundation and platform only.
TESTING = "testing"
# Top folders whose targets ship (the product libraries live in product/, the programs in main/).
SHIPPING_TOP = {"foundation", "platform", "uikit", "product", "main", *PRODUCT_FOLDERS}

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.MULTILINE)
QT_HEADER = re.compile(r"^Q[A-Za-z]|^Qt[A-Za-z]*/")


def unit_of(relative):
    """The layer unit a file or include path belongs to, or None outside the layered tree."""
    parts = relative.split("/")
    top = parts[0]
    if top in ("foundation", "platform", "uikit", "main", TESTING):
        return top
    if top in PRODUCT_FOLDERS:
        if len(parts) > 2 and parts[1] == "screens":
            return top + "/screens"
        return top
    return None


def level(unit):
    if unit == "foundation":
        return 0
    if unit == "platform":
        return 1
    if unit == "uikit":
        return 2
    if unit == "main":
        return 5
    return 4 if unit.endswith("/screens") else 3


def allowed(source_unit, target_unit):
    """Whether a file of source_unit may include a header of target_unit."""
    if source_unit == target_unit:
        return True
    source, target = level(source_unit), level(target_unit)
    if source == 3:  # an engine half: foundation, platform and other engine halves
        return target in (0, 1, 3)
    if source == 4:  # a screen half: everything below main
        return target <= 4
    return target < source


def qt_allowed(source_unit, relative):
    if source_unit in ("uikit", "main"):
        return True
    # Platform services keep Qt inside their implementations (and the Qt glue folder).
    return source_unit == "platform" and (relative.endswith(".cpp") or relative.startswith("platform/qt/"))


def folder_of(unit):
    return unit.split("/")[0]


def reaches_foreign_screens(source_unit, target_unit):
    """Whether a product file includes the screens of another folder than its own or common/."""
    if level(source_unit) not in (3, 4) or not target_unit.endswith("/screens"):
        return False
    source, target = folder_of(source_unit), folder_of(target_unit)
    return source != target and target != "common" and source != COMPOSITION_ROOT


def find_cycle(edges):
    """One cycle among the graph's nodes, as a list, or None."""
    state = {}
    stack = []

    def visit(node):
        state[node] = "open"
        stack.append(node)
        for following in sorted(edges.get(node, ())):
            if state.get(following) == "open":
                return stack[stack.index(following):] + [following]
            if following not in state:
                found = visit(following)
                if found:
                    return found
        stack.pop()
        state[node] = "done"
        return None

    for node in sorted(edges):
        if node not in state:
            found = visit(node)
            if found:
                return found
    return None


def check(root):
    faults = []
    edges = {}
    for path in sorted(root.rglob("*")):
        if path.suffix not in (".h", ".cpp") or not path.is_file():
            continue
        relative = path.relative_to(root).as_posix()
        if relative.split("/")[0].startswith("build") or "/." in "/" + relative:
            continue
        source_unit = unit_of(relative)
        text = path.read_text(encoding="utf-8", errors="replace")
        for match in INCLUDE.finditer(text):
            quoted, name = match.group(1) == '"', match.group(2)
            closing = '"' if quoted else ">"
            where = f"{relative}: #include {match.group(1)}{name}{closing}"
            if quoted and ".." in name.split("/"):
                faults.append(f"{where}: climbs out of its folder; include from the repository root")
                continue
            if source_unit is None:
                continue
            if not quoted:
                if QT_HEADER.match(name) and not qt_allowed(source_unit, relative):
                    faults.append(f"{where}: Qt belongs in platform implementations, uikit/ and main/")
                continue
            target_unit = unit_of(name)
            if target_unit is None:
                continue
            if TESTING in (source_unit, target_unit):
                if source_unit == TESTING and target_unit not in ("foundation", "platform", TESTING):
                    faults.append(f"{where}: testing may use foundation and platform only")
                elif target_unit == TESTING and source_unit != TESTING:
                    faults.append(f"{where}: the twins are for tests, benchmarks and fuzz targets, not {source_unit}")
                continue
            if not allowed(source_unit, target_unit):
                faults.append(f"{where}: {source_unit} may not use {target_unit}")
            elif reaches_foreign_screens(source_unit, target_unit):
                faults.append(f"{where}: another folder's screens; share them through common/screens")
            source_folder, target_folder = folder_of(source_unit), folder_of(target_unit)
            if source_folder != target_folder and level(source_unit) in (3, 4) and level(target_unit) in (3, 4):
                edges.setdefault(source_folder, set()).add(target_folder)
    cycle = find_cycle(edges)
    if cycle:
        faults.append("include cycle between product folders: " + " -> ".join(cycle))
    return faults


def link_name(item):
    """A link item of the graph as a target name: "$<LINK_ONLY:x>" is x, "x::@(dir)" is x."""
    item = item.strip()
    while item.startswith("$<") and item.endswith(">") and ":" in item:
        item = item[item.index(":") + 1:-1]
    return item.split("::@")[0]


def read_link_graph(path):
    """target -> (source folder, [linked names]) from the file cmake/LinkGraph.cmake writes."""
    graph = {}
    for line in path.read_text(encoding="utf-8").splitlines():
        fields = line.split("\t")
        if len(fields) != 4:
            continue
        name, _, folder, links = fields
        linked = [link_name(item) for item in links.split(";") if item.strip()]
        graph[name] = (folder, [item for item in linked if item])
    return graph


def top_folder(folder):
    return folder.split("/")[0] if folder else ""


def link_path(graph, start, wanted):
    """The shortest chain of links from start to a target in wanted, or None."""
    previous = {start: None}
    queue = deque([start])
    while queue:
        node = queue.popleft()
        if node in wanted and node != start:
            chain = [node]
            while previous[chain[-1]] is not None:
                chain.append(previous[chain[-1]])
            return list(reversed(chain))
        for following in graph.get(node, ("", []))[1]:
            if following not in previous:
                previous[following] = node
                queue.append(following)
    return None


LINKER_RULE = re.compile(r"^build ([^:]+): (\S+_LINKER__(\S+)_[^_\s]+)\b")
TWIN_IN_LINK = re.compile(r"orbisend_testing|(^|[\s/])testing/")


def ninja_link_steps(path):
    """target -> the text of its link (or archive) step in a Ninja build file."""
    steps = {}
    current = None
    for line in path.read_text(encoding="utf-8", errors="replace").splitlines():
        match = LINKER_RULE.match(line)
        if match:
            current = match.group(3)
            steps[current] = line
        elif current and line.startswith("  "):
            steps[current] += "\n" + line
        else:
            current = None
    return steps


def check_links(build):
    """Faults where a product target links the twins, in the link graph or its link command."""
    graph_file = build / "link_graph.txt"
    if not graph_file.is_file():
        return [f"{graph_file}: no link graph; configure the build with CMake first"]
    graph = read_link_graph(graph_file)
    twins = {name for name, (folder, _) in graph.items() if top_folder(folder) == TESTING}
    shipping = sorted(name for name, (folder, _) in graph.items() if top_folder(folder) in SHIPPING_TOP)
    faults = []
    for name in shipping:
        chain = link_path(graph, name, twins)
        if chain:
            faults.append(f"target {name} links {chain[-1]}: " + " -> ".join(chain))
    ninja = build / "build.ninja"
    if ninja.is_file():
        steps = ninja_link_steps(ninja)
        for name in shipping:
            if name in steps and TWIN_IN_LINK.search(steps[name]):
                faults.append(f"target {name}: its link command in build.ninja names the twins of testing/")
    return faults


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("root", nargs="?", default=pathlib.Path(__file__).resolve().parents[2], type=pathlib.Path)
    parser.add_argument("--build", type=pathlib.Path, help="a configured build folder whose links to check")
    arguments = parser.parse_args()
    faults = check(arguments.root.resolve())
    if arguments.build:
        faults += check_links(arguments.build.resolve())
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} layer fault(s)", file=sys.stderr)
        return 1
    print("layers hold")
    return 0


if __name__ == "__main__":
    sys.exit(main())
