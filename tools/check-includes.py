#!/usr/bin/env python3
"""Checks every #include of the source tree against the layer tables of docs/DESIGN.md.

The "Layers" section of the design record holds two tables: which folders each folder may
include, and the engine-wide headers that every engine folder may include. A file may always
include its own folder. An include is resolved as the compiler would find it (beside the file,
then from the repository root, core/include and tests/); system headers are not checked.
An allow-list (tools/include-layers-allowed.txt under the root, when it exists: "file header" per
line) holds the includes of calls up the layers not yet moved onto a hook record; an entry that no
include needs any more is a fault too, so the list only shrinks.
Exit status 0 when every include keeps the rule, 1 with one line per fault otherwise.
"""

import argparse
import os
import re
import sys

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".inl")
INCLUDE_RE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')
CODE_RE = re.compile(r"`([^`]+)`")


class RuleError(Exception):
    pass


def read_rules(path):
    """The layer table ({folder: set of folders or headers}) and the engine-wide headers."""
    try:
        with open(path, encoding="utf-8") as f:
            lines = f.read().splitlines()
    except OSError as e:
        raise RuleError(f"{path}: cannot read the rules: {e.strerror}")
    try:
        start = lines.index("## Layers")
    except ValueError:
        raise RuleError(f"{path}: no '## Layers' section")
    layers, headers = {}, set()
    table = 0  # 1 while in the layer table, 2 in the header table
    for line in lines[start + 1:]:
        if line.startswith("## "):
            break
        if not line.startswith("|"):
            if table:
                table = -table  # a table ended; the next one starts at its header row
            continue
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if cells[0] == "Folder":
            table = 1
            continue
        if cells[0] == "Header":
            table = 2
            continue
        if set(cells[0]) <= set("-: "):
            continue
        names = CODE_RE.findall(cells[0])
        if table == 1 and len(names) == 1 and len(cells) >= 2:
            if names[0] in layers:
                raise RuleError(f"{path}: folder {names[0]} has two rows")
            layers[names[0]] = set(CODE_RE.findall(cells[1]))
        elif table == 2 and len(names) == 1:
            headers.add(names[0])
        else:
            raise RuleError(f"{path}: unreadable row: {line}")
    if not layers:
        raise RuleError(f"{path}: the layer table is empty")
    return layers, headers


def source_files(root):
    for dirpath, dirnames, filenames in os.walk(root):
        rel_dir = os.path.relpath(dirpath, root)
        # Build trees, hidden folders (.git, .cache) and scratch folders are not source.
        dirnames[:] = sorted(d for d in dirnames
                             if not d.startswith(".") and not (rel_dir == "." and d.startswith("build")))
        for name in sorted(filenames):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.normpath(os.path.join(rel_dir, name)).replace(os.sep, "/")


def folder_of(rel_path):
    """The layer a file belongs to: its top folder; core's private headers are core/src."""
    if rel_path.startswith("core/src/"):
        return "core/src"
    return rel_path.split("/", 1)[0]


def row_of(rel_path, layers):
    """The row a file keeps: that of its deepest folder with a row of its own, else its top folder's."""
    parts = rel_path.split("/")[:-1]
    for n in range(len(parts), 1, -1):
        key = "/".join(parts[:n])
        if key in layers:
            return key
    return parts[0]


def resolve(root, rel_file, quote, name):
    """The included file relative to the root, or None for a header outside the tree."""
    candidates = []
    if quote == '"':
        candidates.append(os.path.join(os.path.dirname(rel_file), name))
    candidates += [name, os.path.join("core/include", name), os.path.join("tests", name)]
    for c in candidates:
        full = os.path.normpath(os.path.join(root, c))
        if not full.startswith(os.path.normpath(root) + os.sep):
            continue
        if os.path.isfile(full):
            return os.path.relpath(full, root).replace(os.sep, "/")
    return None


def read_allowed(path):
    """The (file, included file) pairs still allowed against the rule; none without the list."""
    allowed = set()
    if not os.path.isfile(path):
        return allowed
    with open(path, encoding="utf-8") as f:
        for line in f.read().splitlines():
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            fields = line.split()
            if len(fields) != 2:
                raise RuleError(f"{path}: unreadable line: {line}")
            allowed.add((fields[0], fields[1]))
    return allowed


def check(root, rules_path, allowed_path=None):
    layers, headers = read_rules(rules_path)
    if allowed_path is None:
        allowed_path = os.path.join(root, "tools", "include-layers-allowed.txt")
    still_allowed = read_allowed(allowed_path)
    used = set()
    faults = []
    ct_files = 0
    for rel in source_files(root):
        top = rel.split("/", 1)[0]
        if "/" not in rel:
            faults.append(f"{rel}: source file at the repository root; it belongs in a folder")
            continue
        if top not in layers:
            faults.append(f"{rel}: folder {top} has no row in the layer table of {rules_path}")
            continue
        ct_files += 1
        own = folder_of(rel)
        allowed = layers[row_of(rel, layers)]
        try:
            with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
                lines = f.readlines()
        except OSError as e:
            faults.append(f"{rel}: cannot read: {e.strerror}")
            continue
        for number, line in enumerate(lines, 1):
            m = INCLUDE_RE.match(line)
            if not m:
                continue
            quote, name = m.group(1), m.group(2)
            where = f"{rel}:{number}: #include {quote}{name}{'>' if quote == '<' else quote}"
            target = resolve(root, rel, quote, name)
            if target is None:
                if quote == '"':
                    faults.append(f"{where}: no such file in the source tree")
                continue
            layer = folder_of(target)
            if ".." in name.split("/"):
                faults.append(f"{where}: spell it from the repository root ({target})")
            elif layer == "core/src" and top != "core" and name != target:
                faults.append(f"{where}: Core's private headers are included as \"{target}\"")
            if rel in headers:
                if layer != "core" and target not in headers:
                    faults.append(f"{where}: an engine-wide header includes only core and engine-wide headers")
                continue
            if layer == own or top == layer or layer in allowed or target in allowed:
                continue
            if target in headers and top != "core":
                continue
            if (rel, target) in still_allowed:
                used.add((rel, target))
                continue
            may = ", ".join(sorted(allowed)) or "nothing else"
            faults.append(f"{where}: {top} may not include {layer} (it may include {may})")
    for rel, target in sorted(still_allowed - used):
        faults.append(f"{rel}: allowed include of {target} no longer made, remove it from {allowed_path}")
    return ct_files, faults


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.dirname(here), help="the repository root")
    parser.add_argument("--rules", help="the design record holding the tables (default: ROOT/docs/DESIGN.md)")
    args = parser.parse_args()
    root = os.path.abspath(args.root)
    rules = args.rules or os.path.join(root, "docs", "DESIGN.md")
    try:
        ct_files, faults = check(root, rules)
    except RuleError as e:
        print(f"check-includes: {e}", file=sys.stderr)
        return 1
    for fault in faults:
        print(fault)
    if faults:
        print(f"check-includes: {len(faults)} include(s) against the layer rule", file=sys.stderr)
        return 1
    print(f"check-includes: {ct_files} files keep the layer rule")
    return 0


if __name__ == "__main__":
    sys.exit(main())
