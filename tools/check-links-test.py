#!/usr/bin/env python3
"""Shows that tools/check-links.py fails on a call up the layers and names it, passes a tree that
calls only down, and keeps its allow-list exact: two small folders compiled in a temporary one.

Usage: check-links-test.py COMPILER"""

import os
import subprocess
import sys
import tempfile
import unittest

TOOLS = os.path.dirname(os.path.abspath(__file__))
CHECKER = os.path.join(TOOLS, "check-links.py")
COMPILER = "c++"

RULES = """# Design notes

## Layers

| Folder | May include | Why |
|---|---|---|
| `low` | `core` | Below everything. |
| `high` | `core`, `low` | Calls the low folder. |
"""

LOW_CLEAN = "int lowValue() { return 1; }\n"
LOW_CALLS_UP = "int highValue();\nint lowValue() { return highValue() - 1; }\n"
LOW_CALLS_NOTHING = "int nowhere(int);\nint lowValue() { return nowhere(1); }\n"
HIGH = "int lowValue();\nint highValue() { return lowValue() + 1; }\n"


def build(root, low_text, allowed=None):
    """Compiles the two folders, writes the manifest and runs the checker; (status, output)."""
    objects = {}
    for folder, text in (("low", low_text), ("high", HIGH)):
        src = os.path.join(root, folder, "Unit.cpp")
        os.makedirs(os.path.dirname(src), exist_ok=True)
        with open(src, "w", encoding="utf-8") as f:
            f.write(text)
        obj = os.path.join(root, "obj", f"Lib_{folder}.dir", folder, "Unit.cpp.o")
        os.makedirs(os.path.dirname(obj), exist_ok=True)
        subprocess.run([COMPILER, "-fPIC", "-c", src, "-o", obj], check=True)
        objects[folder] = obj
    rules = os.path.join(root, "DESIGN.md")
    with open(rules, "w", encoding="utf-8") as f:
        f.write(RULES)
    manifest = os.path.join(root, "manifest.txt")
    with open(manifest, "w", encoding="utf-8") as f:
        f.write(f"compiler\t{COMPILER}\nlibs\t\n")
        for folder, obj in objects.items():
            f.write(f"folder\t{folder}\t{obj}\n")
    args = [sys.executable, CHECKER, "--rules", rules, "--manifest", manifest]
    if allowed is not None:
        allow = os.path.join(root, "allowed.txt")
        with open(allow, "w", encoding="utf-8") as f:
            f.write("# calls still to move\n" + allowed)
        args += ["--allow", allow]
    p = subprocess.run(args, capture_output=True, text=True)
    return p.returncode, p.stdout + p.stderr


class LinkCheckerTest(unittest.TestCase):
    def test_cases(self):
        # (low folder's text, allow-list, passes, texts the report must hold)
        cases = [
            (LOW_CLEAN, None, True, ["no folder calls up"]),
            (LOW_CALLS_UP, None, False, ["low calls up: highValue() (defined in high) from low/Unit.cpp"]),
            (LOW_CALLS_NOTHING, None, False, ["low calls up: nowhere(int) (defined nowhere)"]),
            (LOW_CALLS_UP, "low highValue()\n", True, ["1 call(s) on the allow-list"]),
            (LOW_CLEAN, "low highValue()\n", False, ["no longer made", "low highValue()"]),
            (LOW_CALLS_UP, "high highValue()\n", False, ["low calls up: highValue()", "no longer made"]),
        ]
        for low_text, allowed, passes, reports in cases:
            with self.subTest(low=low_text, allowed=allowed), tempfile.TemporaryDirectory() as root:
                rc, out = build(root, low_text, allowed)
                self.assertEqual(rc == 0, passes, out)
                for report in reports:
                    self.assertIn(report, out)

    def test_unreadable_manifest_is_an_error(self):
        with tempfile.TemporaryDirectory() as root:
            rules = os.path.join(root, "DESIGN.md")
            with open(rules, "w", encoding="utf-8") as f:
                f.write(RULES)
            manifest = os.path.join(root, "manifest.txt")
            with open(manifest, "w", encoding="utf-8") as f:
                f.write("folders low\n")
            p = subprocess.run([sys.executable, CHECKER, "--rules", rules, "--manifest", manifest],
                               capture_output=True, text=True)
            self.assertEqual(p.returncode, 1)
            self.assertIn("unreadable line", p.stdout)


if __name__ == "__main__":
    if len(sys.argv) > 1:
        COMPILER = sys.argv.pop(1)
    unittest.main()
