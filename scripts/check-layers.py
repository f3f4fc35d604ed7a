#!/usr/bin/env python3
"""Holds the code to the layer table of doc/maintaining.md.

The table "Layers and what each may include" is the one statement of which
folder may include which: every `#include "..."` of the C and C++ sources is
resolved to a file of the tree, and an include that reaches a folder its
layer's row does not allow is reported. A row's "may include" cell is read as
the page writes it: folders (`common/`), single headers (`Win32Api.h`,
`platform/loop/RuntimeDir.h`), "every host/ folder", "anything", "nothing of
ours", and exclusions after "never" or "no". A layer may always include its
own folder. Exit status 1 when anything is reported.
"""
import os
import re
import sys

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
PAGE = os.path.join(ROOT, "doc", "maintaining.md")
SOURCE_SUFFIXES = (".c", ".cpp", ".h")
# Where a quoted include is looked for after the including file's own folder,
# as the CMake projects set their include paths.
SEARCH_BASES = ("platform", "host", "common", "sdk", "driver", "plugin", "tests", "")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
FOLDER_TOKEN = re.compile(r"[A-Za-z0-9_./]+/")
FILE_TOKEN = re.compile(r"[A-Za-z0-9_./]+\.h\b")


def read_table():
    """The rows of the layer table: {folder: (allowed, forbidden, anything)}."""
    with open(PAGE, encoding="utf-8") as page:
        lines = page.read().splitlines()
    start = lines.index("## Layers and what each may include")
    rows = {}
    for line in lines[start + 1:]:
        if line.startswith("## "):
            break
        cells = [cell.strip() for cell in line.strip().strip("|").split("|")]
        if len(cells) != 3 or not cells[0].startswith("`"):
            continue
        folder = cells[0].strip("`")
        rows[folder] = parse_cell(cells[2])
    if not rows:
        sys.exit(f"check-layers: no layer table found in {PAGE}")
    return rows


def parse_cell(cell):
    allowed, forbidden = [], []
    anything = cell.strip() == "anything"
    for part in re.split(r"[;,]", re.sub(r"\([^)]*\)", "", cell)):
        part = part.replace("`", "").strip()
        words = part.split()
        target = forbidden if words and words[0] in ("never", "no") else allowed
        for token in FILE_TOKEN.findall(part):
            target.append(resolve_named_header(token))
        for token in FOLDER_TOKEN.findall(FILE_TOKEN.sub("", part)):
            target.append(token)
    return allowed, forbidden, anything


def resolve_named_header(token):
    """A header the page names by path, or by its name alone when it is unique."""
    if "/" in token:
        return token
    found = [os.path.relpath(os.path.join(d, token), ROOT)
             for d, _, files in os.walk(ROOT) if token in files and "/build" not in d and "/.git" not in d]
    return found[0] if len(found) == 1 else token


def layer_of(path, rows):
    best = None
    for folder in rows:
        if path.startswith(folder) and (best is None or len(folder) > len(best)):
            best = folder
    return best


def resolve_include(including, name):
    candidates = [os.path.join(os.path.dirname(including), name)]
    candidates += [os.path.join(ROOT, base, name) for base in SEARCH_BASES]
    for candidate in candidates:
        if os.path.isfile(candidate):
            return os.path.relpath(os.path.normpath(candidate), ROOT)
    return None  # a system header, or one the build generates


def permitted(target, own, rule, rows):
    allowed, forbidden, anything = rule
    if target.startswith(own) or target in allowed:
        return True
    if any(target.startswith(f) for f in forbidden):
        return False
    return anything or any(a.endswith("/") and target.startswith(a) for a in allowed)


def main():
    rows = read_table()
    problems = []
    for folder, rule in sorted(rows.items()):
        top = os.path.join(ROOT, folder)
        if not os.path.isdir(top):
            problems.append(f"{folder}: in the layer table but not in the tree")
            continue
        for directory, subdirs, files in os.walk(top):
            subdirs[:] = [d for d in subdirs if not d.startswith("build")]
            for file_name in sorted(files):
                if not file_name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(directory, file_name)
                source = os.path.relpath(path, ROOT)
                if layer_of(source, rows) != folder:
                    continue  # a deeper row of the table owns it
                with open(path, encoding="utf-8", errors="replace") as text:
                    for number, line in enumerate(text, 1):
                        match = INCLUDE.match(line)
                        if not match:
                            continue
                        target = resolve_include(path, match.group(1))
                        if target is not None and not permitted(target, folder, rule, rows):
                            problems.append(f"{source}:{number}: includes {target}, "
                                            f"which {folder} may not include")
    for problem in problems:
        print(problem)
    if problems:
        print(f"check-layers: {len(problems)} include(s) against the table in doc/maintaining.md")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
