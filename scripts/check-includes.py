#!/usr/bin/env python3
"""Checks each folder's includes against the table of allowed layers.

Usage: check-includes.py [--root DIR] [--table FILE]

Prints one line per include that the table does not allow and exits 1 if
there is any, 0 otherwise; 2 if the table cannot be read.
"""
import argparse
import os
import re
import sys

SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp", ".inc", ".in")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def read_table(path):
    """{folder or file: set of allowed layers}, in the table's order."""
    table = {}
    with open(path, encoding="utf-8") as lines:
        for number, line in enumerate(lines, 1):
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            if ":" not in line:
                raise ValueError(f"{path}:{number}: no ':' in {line!r}")
            name, allowed = line.split(":", 1)
            name = name.strip().rstrip("/")
            if name in table:
                raise ValueError(f"{path}:{number}: {name} listed twice")
            table[name] = set(allowed.split())
    return table


def included_layer(kind, target, layers):
    """The layer an include names, or None for one of no layer."""
    parts = target.split("/")
    if kind == "<":
        if len(parts) >= 3 and parts[0] == "korvex":
            return parts[1]
        return None
    # A tree-root include: "stringdict/KeyOrder.h", "tools/tvhdict/...",
    # "tests/...". A bare or relative name stays inside its folder.
    for layer in layers:
        if target.startswith(layer + "/"):
            return layer
    if parts[0] == "tests" and len(parts) > 1:
        return "tests"
    return None


def sources(root, folder):
    if not os.path.isdir(os.path.join(root, folder)):
        return
    for directory, _, files in os.walk(os.path.join(root, folder)):
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.relpath(os.path.join(directory, name), root)


def check(root, table):
    folders = [name for name in table if os.path.isdir(os.path.join(root, name))]
    # The longest name first, so that a folder's own layer is matched before
    # a shorter one it starts with.
    layers = sorted(folders, key=len, reverse=True)
    problems = []
    for folder in folders:
        own = os.path.basename(folder)
        files = list(sources(root, folder))
        if "/" not in folder:
            files += sources(root, os.path.join("include", "korvex", folder))
        for path in files:
            allowed = table[folder] | table.get(path, set()) | {folder, own}
            with open(os.path.join(root, path), encoding="utf-8", errors="replace") as text:
                for number, line in enumerate(text, 1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    layer = included_layer(match.group(1), match.group(2), layers)
                    if layer is not None and layer not in allowed:
                        problems.append(f"{path}:{number}: {folder} includes {layer}: {line.strip()}")
    for name in table:
        if not os.path.exists(os.path.join(root, name)):
            problems.append(f"{name}: listed in the table but not in the tree")
    return problems


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.dirname(here))
    parser.add_argument("--table")
    args = parser.parse_args()
    table_path = args.table or os.path.join(args.root, "docs", "layers.txt")
    try:
        table = read_table(table_path)
    except (OSError, ValueError) as error:
        print(f"check-includes: {error}", file=sys.stderr)
        return 2
    problems = check(args.root, table)
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
