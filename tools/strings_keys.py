#!/usr/bin/env python3
"""Keys of the strings tables: which texts the code asks for, and whether each shipped table
gives them all, no more, and with the same format arguments.

  strings_keys.py keys [--root DIR]              every key with where it is asked for
  strings_keys.py check [--root DIR] [--tables DIR]
                                                 every table against the code; exit 1 on a fault
  strings_keys.py missing LANG [--root DIR] [--tables DIR]
                                                 the keys LANG's table lacks, as lines to fill in

A key is the English text in localized("..."), localizedFormat("...", ...), the rating prompt's
appiraterText("...") and withAppName("..."),
localizedPlural("...", ...), localizable("...") or localizablePlural("..."), adjacent literals joined as the compiler joins
them; every literal group of the first argument counts (a ? "A" : "B" gives both). A call whose
key is not written there is listed as a note: mark its possible keys with localizable("...").
Where the key stands in the source tree is told with each fault, so that a missing text can be
written into every table at once.
A plural key may have "KEY#one" and the like beside it, as its language's rules name them.
"""

import argparse
import os
import re
import sys

SOURCE_FOLDERS = ["foundation", "platform", "uikit", "common", "app", "settings", "bluetooth", "transfer",
                  "picker", "contacts", "social", "import", "info", "main"]
CALL = re.compile(r"\b(localized|localizedFormat|localizedPlural|localizable|localizablePlural|appiraterText|withAppName)\s*\(")
# The key the table lookup gives on its own: the application's name.
BUILT_IN = {"Program"}
PLURAL_FORMS = {
    "ar": ["zero", "one", "two", "few", "many"],
    "he": ["one", "two"],
}
ALL_FORMS = {"zero", "one", "two", "few", "many"}
DIRECTIVE = re.compile(r"%(?:%|[-+ #0]*\d*(?:\.\d+)?(?:hh|h|ll|l|q|z|j|t)?([@diuoxXfFeEgGsc]))")


def unescape(literal):
    out = []
    index = 0
    while index < len(literal):
        character = literal[index]
        if character == "\\" and index + 1 < len(literal):
            escaped = literal[index + 1]
            out.append({"n": "\n", "t": "\t"}.get(escaped, escaped))
            index += 2
        else:
            out.append(character)
            index += 1
    return "".join(out)


def first_argument(text, start):
    """The first argument's text from start (just after the call's "("), quotes respected."""
    depth = 0
    index = start
    while index < len(text):
        character = text[index]
        if character == '"':
            index += 1
            while index < len(text) and text[index] != '"':
                index += 2 if text[index] == "\\" else 1
        elif character == "'":
            index += 1
            while index < len(text) and text[index] != "'":
                index += 2 if text[index] == "\\" else 1
        elif character in "([{":
            depth += 1
        elif character in ")]}":
            if depth == 0:
                return text[start:index]
            depth -= 1
        elif character == "," and depth == 0:
            return text[start:index]
        index += 1
    return text[start:]


def literal_groups(argument):
    """Adjacent string literals joined; one entry per group."""
    groups = []
    current = None
    index = 0
    while index < len(argument):
        character = argument[index]
        if character == '"':
            end = index + 1
            while end < len(argument) and argument[end] != '"':
                end += 2 if argument[end] == "\\" else 1
            piece = unescape(argument[index + 1:end])
            current = piece if current is None else current + piece
            index = end + 1
        elif character.isspace():
            index += 1
        elif argument.startswith("//", index):
            index = argument.find("\n", index)
            index = len(argument) if index < 0 else index
        else:
            if current is not None:
                groups.append(current)
                current = None
            index += 1
    if current is not None:
        groups.append(current)
    return groups


def source_files(root):
    for folder in SOURCE_FOLDERS:
        for directory, _, names in os.walk(os.path.join(root, folder)):
            for name in sorted(names):
                if name.endswith((".cpp", ".h")):
                    yield os.path.join(directory, name)


def code_keys(root):
    """{key: {"places": [...], "plural": bool}}, and the notes on calls without a written key."""
    keys = {}
    notes = []
    for path in source_files(root):
        with open(path, encoding="utf-8") as handle:
            text = handle.read()
        relative = os.path.relpath(path, root)
        if relative.startswith(os.path.join("foundation", "Localization.")):
            continue  # where the lookups are defined
        if relative == os.path.join("info", "Appirater.cpp"):
            # The rating prompt's own lookups, defined there on their key parameter.
            text = re.sub(r"std::string (appiraterText|withAppName)\(std::string_view key\)", "", text)
        for match in CALL.finditer(text):
            line = text.count("\n", 0, match.start()) + 1
            groups = literal_groups(first_argument(text, match.end()))
            if not groups:
                notes.append(f"{relative}:{line}: note: {match.group(1)}() with a key not written there")
                continue
            for key in groups:
                entry = keys.setdefault(key, {"places": [], "plural": False})
                entry["places"].append(f"{relative}:{line}")
                entry["plural"] |= match.group(1) in ("localizedPlural", "localizablePlural")
    return keys, notes


def read_table(path):
    """The table's entries in order, as (key, value, line); raises ValueError on a broken file."""
    with open(path, encoding="utf-8-sig") as handle:
        text = handle.read()
    token = re.compile(r'\s+|//[^\n]*|/\*.*?\*/|"((?:[^"\\]|\\.)*)"|=|;', re.S)
    entries = []
    pending = []
    index = 0
    while index < len(text):
        match = token.match(text, index)
        if not match:
            raise ValueError(f"{path}:{text.count(chr(10), 0, index) + 1}: unexpected text")
        index = match.end()
        piece = match.group(0)
        if match.group(1) is not None:
            pending.append((unescape(match.group(1)), text.count("\n", 0, match.start()) + 1))
        elif piece in ("=", ";"):
            pending.append((piece, None))
        if len(pending) == 4:
            (key, line), equals, (value, _), semicolon = pending
            if equals[0] != "=" or semicolon[0] != ";":
                raise ValueError(f"{path}:{line}: expected \"key\" = \"value\";")
            entries.append((key, value, line))
            pending = []
    if pending:
        raise ValueError(f"{path}: unfinished entry at the end")
    return entries


def directives(text):
    return [match.group(1) for match in DIRECTIVE.finditer(text) if match.group(1)]


def tables(folder):
    return sorted(name for name in os.listdir(folder) if name.endswith(".strings"))


def language_of(table):
    return table[:-len(".strings")]


def check_table(path, keys):
    """The faults of one table, one line each, naming the file and the key."""
    name = os.path.basename(path)
    language = language_of(name).split("_")[0]
    try:
        entries = read_table(path)
    except (ValueError, UnicodeDecodeError) as error:
        return [f"{name}: cannot read: {error}"]
    faults = []
    given = {}
    for key, value, line in entries:
        if key in given:
            faults.append(f"{name}:{line}: \"{escape(key)}\" given twice")
        given[key] = value
    for key in sorted(keys):
        if key not in given and key not in BUILT_IN:
            faults.append(f"{name}: missing \"{escape(key)}\" (asked for at {keys[key]['places'][0]})")
    for key, value, line in entries:
        base, _, form = key.rpartition("#")
        if form in ALL_FORMS and base in keys:
            if not keys[base]["plural"] or form not in PLURAL_FORMS.get(language, ["one"]):
                faults.append(f"{name}:{line}: unused \"{escape(key)}\": {language} has no such form here")
                continue
            english = base
        elif key in keys or key in BUILT_IN:
            english = key
        else:
            faults.append(f"{name}:{line}: unused \"{escape(key)}\"")
            continue
        if not value:
            faults.append(f"{name}:{line}: \"{escape(key)}\" is empty")
        elif directives(value) != directives(english):
            faults.append(f"{name}:{line}: \"{escape(key)}\" has arguments {''.join('%' + d for d in directives(value)) or 'none'}"
                          f" where the key has {''.join('%' + d for d in directives(english)) or 'none'}")
    for key in sorted(keys):
        if keys[key]["plural"] and key in given:
            for form in PLURAL_FORMS.get(language, ["one"]):
                if f"{key}#{form}" not in given:
                    faults.append(f"{name}: missing \"{escape(key)}#{form}\" (plural form of a key asked for at "
                                  f"{keys[key]['places'][0]})")
    return faults


def escape(text):
    return text.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n").replace("\t", "\\t")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("command", choices=["keys", "check", "missing"])
    parser.add_argument("language", nargs="?")
    here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser.add_argument("--root", default=here, help="the source tree (default: this tool's)")
    parser.add_argument("--tables", help="the folder of NAME.strings tables (default: ROOT/resources/strings)")
    options = parser.parse_args()
    folder = options.tables or os.path.join(options.root, "resources", "strings")
    keys, notes = code_keys(options.root)

    if options.command == "keys":
        for key in sorted(keys):
            print(f"\"{escape(key)}\"\t{' '.join(keys[key]['places'])}")
        for note in notes:
            print(note, file=sys.stderr)
        return 0

    if options.command == "missing":
        if not options.language:
            parser.error("missing needs a language")
        path = os.path.join(folder, options.language + ".strings")
        given = {key for key, _, _ in read_table(path)} if os.path.exists(path) else set()
        language = options.language.split("_")[0]
        for key in sorted(keys):
            if key in BUILT_IN:
                continue
            wanted = [key] + ([f"{key}#{form}" for form in PLURAL_FORMS.get(language, ["one"])]
                              if keys[key]["plural"] else [])
            for entry in wanted:
                if entry not in given:
                    print(f"/* {keys[key]['places'][0]} */\n\"{escape(entry)}\" = \"\";")
        return 0

    names = tables(folder)
    if not names:
        print(f"no tables in {folder}")
        return 1
    faults = []
    for name in names:
        faults += check_table(os.path.join(folder, name), keys)
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} faults in {len(names)} tables; "
              f"tools/strings_keys.py missing LANG lists what a table lacks")
        return 1
    print(f"{len(keys)} keys, {len(names)} tables: every table complete")
    return 0


if __name__ == "__main__":
    sys.exit(main())
