#!/usr/bin/env python3
"""Rewrites a committed physics trace when the physics changes on purpose.

Runs the host in an application root with the play's options and --physics-trace, then puts the
new trace in place of the committed one and says how far it moved from it (by the comparison of
tools/compare-physics-trace.py). Say in the commit why the physics changed. Exits 0 when the trace
was written, 1 when the host failed (the committed trace is left as it was).

  tools/rewrite-physics-trace.py [--host build/bin/drovane] [--root .] TRACE -- PLAY OPTIONS...
  e.g. tools/rewrite-physics-trace.py tests/host/data/X.txt -- --world content/X.wld --run 10 --step 0.01
"""
import argparse
import importlib.util
import os
import shutil
import subprocess
import sys
import tempfile

TOOLS = os.path.dirname(os.path.abspath(__file__))


def load_comparison():
    spec = importlib.util.spec_from_file_location("compare_physics_trace",
                                                  os.path.join(TOOLS, "compare-physics-trace.py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def main():
    parser = argparse.ArgumentParser(description="Rewrites a committed physics trace.")
    parser.add_argument("--host", default=os.path.join(TOOLS, "..", "build", "bin", "drovane"))
    parser.add_argument("--root", default=os.path.join(TOOLS, ".."), help="the application root the host runs in")
    parser.add_argument("trace", help="the committed trace to rewrite")
    parser.add_argument("play", nargs=argparse.REMAINDER, help="-- and the host's options of the play")
    args = parser.parse_args()
    play = args.play[1:] if args.play[:1] == ["--"] else args.play
    if not play or "--physics-trace" in play:
        parser.error("give the play's options after --, without --physics-trace")
    root = os.path.abspath(args.root)
    trace = os.path.abspath(args.trace)
    comparison = load_comparison()
    # The host writes only under its root: the new trace goes to a scratch folder in its Temp/.
    os.makedirs(os.path.join(root, "Temp"), exist_ok=True)
    with tempfile.TemporaryDirectory(dir=os.path.join(root, "Temp")) as scratch:
        new = os.path.join(scratch, "trace.txt")
        run = subprocess.run([os.path.abspath(args.host)] + play + ["--physics-trace", new], cwd=root,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if run.returncode != 0:
            print(run.stdout, end="")
            print(f"rewrite-physics-trace: the host exited with {run.returncode}; {args.trace} is left as it was.",
                  file=sys.stderr)
            return 1
        try:
            problems = comparison.compare(comparison.read_trace(trace), comparison.read_trace(new), 0.001)
            print(f"Against the old trace: {len(problems)} difference(s) beyond 0.001.")
            for problem in problems[:10]:
                print(problem)
        except comparison.TraceError:
            print("There was no readable trace before.")
        os.makedirs(os.path.dirname(trace), exist_ok=True)
        shutil.copyfile(new, trace)
    print(f"Wrote {args.trace}.")
    return 0


if __name__ == "__main__":
    sys.exit(main())
