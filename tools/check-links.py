#!/usr/bin/env python3
"""Links each engine folder's objects against the folders below it only, undefined symbols refused.

The layer table of docs/DESIGN.md says which folders each folder may include; the folders of its
row that have objects are the ones it may call. For every folder of the manifest (written by the
build: the compiler, the libraries below the engine and each folder's object files), this links a
shared library of the folder's objects and those of its row with `--no-undefined`. A symbol left
undefined is a call up the layers (or into nothing); it is reported with the folder and the source
file that calls it and the folder that defines it. An allow-list ("folder symbol" per line, the
symbol as c++filt prints it) holds calls not yet moved onto a hook record; an entry that no call
needs any more is an error too, so the list only shrinks.
Exit status 0 when no folder calls up outside the list, 1 with one line per fault otherwise.
"""

import argparse
import importlib.util
import os
import re
import subprocess
import sys
import tempfile

UNDEFINED_RE = re.compile(r"undefined reference to `([^']+)'")


class CheckError(Exception):
    pass


def load_rules(path):
    here = os.path.dirname(os.path.abspath(__file__))
    spec = importlib.util.spec_from_file_location("check_includes", os.path.join(here, "check-includes.py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    try:
        layers, _ = module.read_rules(path)
    except module.RuleError as e:
        raise CheckError(str(e))
    return layers


def read_manifest(path):
    """({folder: [object files]} in manifest order, compiler, link flags, libraries)."""
    folders, compiler, flags, libs = {}, None, [], []
    try:
        with open(path, encoding="utf-8") as f:
            lines = f.read().splitlines()
    except OSError as e:
        raise CheckError(f"{path}: cannot read the manifest: {e.strerror}")
    for line in lines:
        if not line.strip():
            continue
        fields = line.split("\t")
        if fields[0] == "compiler" and len(fields) == 2:
            compiler = fields[1]
        elif fields[0] == "flags":
            flags = [x for x in fields[1:] if x]
        elif fields[0] == "libs":
            libs = [x for x in fields[1:] if x]
        elif fields[0] == "folder" and len(fields) == 3:
            folders[fields[1]] = [x for x in fields[2].split(";") if x]
        else:
            raise CheckError(f"{path}: unreadable line: {line}")
    if not compiler:
        raise CheckError(f"{path}: no compiler line")
    return folders, compiler, flags, libs


def read_allowed(path):
    allowed = set()
    if not path:
        return allowed
    try:
        with open(path, encoding="utf-8") as f:
            lines = f.read().splitlines()
    except OSError as e:
        raise CheckError(f"{path}: cannot read the allow-list: {e.strerror}")
    for line in lines:
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        folder, _, symbol = line.partition(" ")
        if not symbol:
            raise CheckError(f"{path}: unreadable line: {line}")
        allowed.add((folder, symbol.strip()))
    return allowed


def symbols(objects, defined):
    """{mangled symbol: [objects]} of the symbols the objects define or leave undefined."""
    result = {}
    if not objects:
        return result
    args = ["nm", "-P", "--defined-only" if defined else "--undefined-only"] + objects
    p = subprocess.run(args, capture_output=True, text=True)
    if p.returncode != 0:
        raise CheckError(f"nm failed: {p.stderr.strip()}")
    current = None
    for line in p.stdout.splitlines():
        if line.endswith(":") and " " not in line:
            current = line[:-1]
            continue
        fields = line.split()
        if len(fields) >= 2 and current:
            if defined and fields[1] in ("U", "w", "v"):
                continue
            result.setdefault(fields[0], []).append(current)
    return result


def demangle(names):
    names = list(names)
    if not names:
        return {}
    p = subprocess.run(["c++filt"], input="\n".join(names) + "\n", capture_output=True, text=True)
    out = p.stdout.splitlines() if p.returncode == 0 else names
    return dict(zip(names, out)) if len(out) == len(names) else {n: n for n in names}


def source_of(obj):
    """world/entities/World.cpp for .../DrovaneEngine_world.dir/world/entities/World.cpp.o."""
    path = obj[:-2] if obj.endswith(".o") else obj
    parts = path.replace(os.sep, "/").split("/")
    for i, part in enumerate(parts):
        if part.endswith(".dir"):
            return os.path.normpath("/".join(parts[i + 1:])).replace(os.sep, "/")
    return os.path.basename(path)


def check(rules_path, manifest_path, allowed_path):
    layers = load_rules(rules_path)
    folders, compiler, flags, libs = read_manifest(manifest_path)
    allowed = read_allowed(allowed_path)
    folder_of_object = {o: f for f, objs in folders.items() for o in objs}
    defined = symbols([o for objs in folders.values() for o in objs], True)
    undefined = symbols([o for objs in folders.values() for o in objs], False)
    faults = []
    calls = {}  # (calling folder, mangled symbol) -> set of source files
    with tempfile.TemporaryDirectory() as scratch:
        for folder, objects in folders.items():
            if folder not in layers:
                faults.append(f"folder {folder} has no row in the layer table")
                continue
            below = [f for f in folders if f != folder and f in layers[folder]]
            linked = objects + [o for f in below for o in folders[f]]
            out = os.path.join(scratch, f"{folder}.so")
            args = [compiler] + flags + ["-shared", "-o", out] + linked + libs + [
                "-Wl,--no-undefined", "-Wl,--no-demangle"]
            p = subprocess.run(args, capture_output=True, text=True)
            if p.returncode == 0:
                continue
            missing = set(UNDEFINED_RE.findall(p.stderr))
            if not missing:
                faults.append(f"{folder}: the link failed: {p.stderr.strip()}")
                continue
            linked_set = set(linked)
            for sym in missing:
                for obj in undefined.get(sym, []):
                    if obj in linked_set:
                        calls.setdefault((folder_of_object[obj], sym), set()).add(source_of(obj))
    names = demangle({sym for _, sym in calls})
    found = set()
    for (folder, sym), sources in sorted(calls.items()):
        name = names.get(sym, sym)
        found.add((folder, name))
        if (folder, name) in allowed:
            continue
        owners = sorted({folder_of_object[o] for o in defined.get(sym, [])})
        where = f"defined in {', '.join(owners)}" if owners else "defined nowhere"
        faults.append(f"{folder} calls up: {name} ({where}) from {', '.join(sorted(sources))}")
    for folder, name in sorted(allowed - found):
        faults.append(f"allowed upward call no longer made, remove it from the allow-list: {folder} {name}")
    return faults, len(found & allowed)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rules", required=True, help="docs/DESIGN.md with the layer table")
    parser.add_argument("--manifest", required=True, help="the build's list of folders and objects")
    parser.add_argument("--allow", help="upward calls still allowed, one 'folder symbol' a line")
    args = parser.parse_args()
    try:
        faults, still_allowed = check(args.rules, args.manifest, args.allow)
    except CheckError as e:
        print(f"check-links: {e}")
        return 1
    for fault in faults:
        print(fault)
    if faults:
        print(f"check-links: {len(faults)} fault(s) against the layer rule")
        return 1
    print(f"check-links: no folder calls up ({still_allowed} call(s) on the allow-list)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
