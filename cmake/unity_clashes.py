#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Finds names that two sources of one unity batch both keep file-local (in an anonymous namespace,
or `static` at namespace scope), and prints both places. Inside a batch those sources are one
translation unit: the second definition is a redefinition, or an overload that quietly changes
which function a call in the other file reaches.

    unity_clashes.py TARGET STAMP BATCH_FILE...

Each batch file is one generated unity batch, read for the sources it includes. Exits 1 on a clash
(leaving the stamp alone, so that the check runs again), else writes STAMP.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^#include "(.+\.cpp)"$')
# Namespaces open and close at column 0, each close with its comment (clang-format).
OPEN = re.compile(r'^(?:inline\s+)?namespace\s*([\w:]*)\s*\{\s*$')
CLOSE = re.compile(r'^\}\s*//\s*namespace\b')
KEYWORDS = {"const", "constexpr", "inline", "static", "struct", "class", "enum", "union", "using",
            "typename", "template", "operator", "return", "unsigned", "signed", "long", "short",
            "volatile", "extern", "thread_local", "mutable", "auto", "decltype", "noexcept",
            "alignas", "final", "override"}
TYPE = re.compile(r'^(?:struct|class|union|enum(?:\s+class)?)\s+(?:\[\[[^\]]*\]\]\s*)?(\w+)')
ALIAS = re.compile(r'^using\s+(\w+)\s*=')
CATEGORY = re.compile(r'^Q_LOGGING_CATEGORY\(\s*(\w+)')
# A function or variable declared at column 0: the first identifier that a "(", "=", "{", "[" or
# ";" follows.
DECLARATION = re.compile(r'^(?!template\b)(?:\[\[[^\]]*\]\]\s*)?[A-Za-z_][^=(;{\[]*?\b(\w+)\s*[(={\[;]')


def names_of(path):
    """(qualified name, line, alias text or None) of every name the file keeps file-local, at the
    outermost level only."""
    try:
        with open(path, encoding="utf-8", errors="replace") as source:
            lines = source.read().splitlines()
    except OSError:
        return []
    found = []
    stack = []  # the open namespaces, "" for an anonymous one
    for number, line in enumerate(lines, 1):
        opened = OPEN.match(line)
        if opened:
            stack.append(opened.group(1))
            continue
        if CLOSE.match(line):
            if stack:
                stack.pop()
            continue
        if not line or line[0] in " \t}#/" or "operator" in line:
            continue
        # Using-declarations and namespace aliases may repeat: both name the same thing.
        if line.startswith(("namespace ", "using ")) and not ALIAS.match(line):
            continue
        if stack and stack[-1] == "":
            patterns = (TYPE, ALIAS, CATEGORY, DECLARATION)
        elif line.startswith("static "):
            line = line[len("static "):]
            patterns = (DECLARATION,)
        else:
            continue
        for pattern in patterns:
            match = pattern.match(line)
            if match:
                if match.group(1) not in KEYWORDS:
                    # Named after its enclosing namespaces: the same name elsewhere is no clash.
                    name = "::".join([part for part in stack if part] + [match.group(1)])
                    found.append((name, number, line if pattern is ALIAS else None))
                break
    return found


def main():
    target, stamp, batches = sys.argv[1], sys.argv[2], sys.argv[3:]
    root = os.getcwd()
    clashes = []
    for batch in batches:
        folder = os.path.dirname(batch)
        with open(batch, encoding="utf-8") as text:
            sources = [os.path.normpath(os.path.join(folder, m.group(1)))
                       for m in map(INCLUDE.match, text.read().splitlines()) if m]
        owners = {}
        for source in sources:
            first = {}
            for name, line, alias in names_of(source):
                first.setdefault(name, (line, alias))
            for name, (line, alias) in first.items():
                if name not in owners:
                    owners[name] = (source, line, alias)
                elif alias is None or alias != owners[name][2]:  # one alias twice names one type
                    clashes.append((name, owners[name][:2], (source, line), batch))
    for name, (file_a, line_a), (file_b, line_b), batch in clashes:
        print(f"{os.path.relpath(file_b, root)}:{line_b}: error: `{name}` is file-local here and in "
              f"{os.path.relpath(file_a, root)}:{line_a}, and both files are one translation unit in "
              f"{target}'s unity batch {os.path.relpath(batch, root)}: rename one, or share it in a "
              f"header")
    if clashes:
        return 1
    with open(stamp, "w", encoding="utf-8"):
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
