#!/usr/bin/env python3
"""Shows that tools/check-includes.py fails on includes against the layer rule and passes the
ones the rule allows: small trees and a copy of the real one, in temporary folders."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

TOOLS = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(TOOLS)
CHECKER = os.path.join(TOOLS, "check-includes.py")
RULES = os.path.join(ROOT, "docs", "DESIGN.md")


def run_checker(root):
    p = subprocess.run([sys.executable, CHECKER, "--root", root], capture_output=True, text=True)
    return p.returncode, p.stdout + p.stderr


def write(root, rel, text=""):
    path = os.path.join(root, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


# Headers that the includes of the cases below find.
TREE = [
    "core/include/Core/Types.h",
    "core/src/Path_local.h",
    "platform/Process.h",
    "startup/HashTable.h",
    "coredecl/CoreDeclarations.h",
    "world/VirtualMachine.h",
    "world/CompilerService.h",
    "startup/VMABI.h",
    "compiler/CompileState.h",
    "graphics/Gfx.h",
    "network/Packer.h",
    "media/Movie.h",
    "media/SfxBackEnd.h",
    "tests/support/Fixture.h",
]

# (file, its text, the checker passes, a text the report must hold)
CASES = [
    ("core/src/Memory.cpp", '#include "Core/Types.h"\n#include "Path_local.h"\n', True, ""),
    ("core/src/Memory.cpp", '#include "world/VirtualMachine.h"\n', False, "core may not include world"),
    ("core/include/Core/Stream.h", '#include "startup/HashTable.h"\n', False, "core may not include startup"),
    ("core/src/Memory.cpp", '#include "startup/VMABI.h"\n', False, "core may not include startup"),
    ("startup/Engine.cpp", '#include "platform/Process.h"\n#include "startup/VMABI.h"\n', True, ""),
    ("startup/Engine.cpp", '#include "world/VirtualMachine.h"\n', False, "startup may not include world"),
    ("startup/Engine.cpp", '#include <world/VirtualMachine.h>\n', False, "startup may not include world"),
    ("coredecl/Math.cpp", '#include "world/VirtualMachine.h"\n', False, "coredecl may not include world"),
    ("world/Settings.cpp", '#include "world/CompilerService.h"\n#include "startup/HashTable.h"\n', True, ""),
    ("world/Settings.cpp", '#include "compiler/CompileState.h"\n', False, "world may not include compiler"),
    ("world/ScriptModule.h", '#include "network/Packer.h"\n', False, "world may not include network"),
    ("compiler/Emit.cpp", '#include "world/VirtualMachine.h"\n', True, ""),
    ("graphics/Draw.cpp", '#include "compiler/CompileState.h"\n', False, "graphics may not include compiler"),
    ("network/Client.cpp", '#include "graphics/Gfx.h"\n#include "world/VirtualMachine.h"\n', True, ""),
    ("world/Entity.cpp", '#include "tests/support/Fixture.h"\n', False, "world may not include tests"),
    ("startup/VMABI.h", '#include "world/VirtualMachine.h"\n', False, "engine-wide header includes only"),
    ("tests/world/T.cpp", '#include "core/src/Path_local.h"\n#include "support/Fixture.h"\n', True, ""),
    ("tests/world/T.cpp", '#include "../../core/src/Path_local.h"\n', False, "spell it from the repository root"),
    ("tests/core/T.cpp", '#include "Path_local.h"\n', False, "no such file"),
    ("world/Console.cpp", '#include "core/src/Path_local.h"\n', False, "world may not include core/src"),
    ("bench/world/B.cpp", '#include "tests/support/Fixture.h"\n', True, ""),
    ("backends/swm/Mixer.cpp", '#include "media/SfxBackEnd.h"\n', True, ""),
    ("backends/swm/Mixer.cpp", '#include "media/Movie.h"\n', False, "backends may not include media"),
    ("backends/theora/Movie.cpp", '#include "media/Movie.h"\n', True, ""),
    ("backends/theora/Movie.cpp", '#include "world/VirtualMachine.h"\n', False, "may not include world"),
    ("newfolder/Thing.cpp", '#include "Core/Types.h"\n', False, "folder newfolder has no row"),
    ("Stray.cpp", "", False, "source file at the repository root"),
]


class CheckerTest(unittest.TestCase):
    def test_cases(self):
        for rel, text, passes, report in CASES:
            with self.subTest(file=rel, text=text), tempfile.TemporaryDirectory() as root:
                write(root, "docs/DESIGN.md", open(RULES, encoding="utf-8").read())
                for header in TREE:
                    write(root, header)
                write(root, rel, text)
                rc, out = run_checker(root)
                self.assertEqual(rc == 0, passes, out)
                self.assertIn(report, out)

    def test_real_tree_fails_once_a_forbidden_include_is_added(self):
        with tempfile.TemporaryDirectory() as scratch:
            root = os.path.join(scratch, "tree")
            ignore = shutil.ignore_patterns("build*", ".*", "Temp")
            shutil.copytree(ROOT, root, ignore=ignore)
            rc, out = run_checker(root)
            self.assertEqual(rc, 0, out)
            with open(os.path.join(root, "world", "Settings.cpp"), "a", encoding="utf-8") as f:
                f.write('#include "compiler/CompileState.h"\n')
            rc, out = run_checker(root)
            self.assertEqual(rc, 1, out)
            self.assertIn("world/Settings.cpp", out)
            self.assertIn("world may not include compiler", out)

    def test_rules_without_the_layer_table_are_an_error(self):
        with tempfile.TemporaryDirectory() as root:
            write(root, "docs/DESIGN.md", "# Design notes\n\nNo layers here.\n")
            write(root, "world/A.cpp")
            rc, out = run_checker(root)
            self.assertEqual(rc, 1)
            self.assertIn("no '## Layers' section", out)


if __name__ == "__main__":
    unittest.main()
