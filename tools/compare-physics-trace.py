#!/usr/bin/env python3
"""Compares two physics traces that the host writes with --physics-trace.

The traces must hold the same lines in the same order: the same bodies under the same names at
the same steps, each awake or asleep alike. Numbers (the time, position, rotation and velocity)
may differ by the tolerance. Prints the first differences; exits 0 when the traces agree, 1 when
they differ, 2 when a file cannot be read or holds a line that is not a trace line.

  tools/compare-physics-trace.py [--tolerance 0.001] [--show 10] EXPECTED ACTUAL
"""
import argparse
import math
import re
import sys

NUMBER = r"(-?\d+\.\d+|-?nan|-?inf)"
LINE = re.compile(
    r"^phy t=" + NUMBER + r" (\S+) p=" + ",".join([NUMBER] * 3) + " q=" + ",".join([NUMBER] * 4) + " v=" +
    ",".join([NUMBER] * 3) + r" (awake|asleep)$")


class TraceError(Exception):
    pass


def read_trace(path):
    """The trace's lines as (line number, name, sleep state, numbers)."""
    try:
        with open(path, "r", encoding="utf-8") as f:
            text = f.read()
    except (OSError, UnicodeDecodeError) as e:
        raise TraceError(f"cannot read {path}: {e}")
    lines = []
    for number, line in enumerate(text.splitlines(), 1):
        m = LINE.match(line)
        if m is None:
            raise TraceError(f"{path}:{number}: not a physics trace line: {line!r}")
        groups = m.groups()
        values = [float(groups[0])] + [float(g) for g in groups[2:12]]
        lines.append((number, groups[1], groups[12], values))
    return lines


def difference(e, a):
    """How far two numbers are apart; two NaNs agree, a NaN and a number do not."""
    if math.isnan(e) or math.isnan(a):
        return 0.0 if math.isnan(e) and math.isnan(a) else math.inf
    return 0.0 if e == a else abs(e - a)


def compare(expected, actual, tolerance):
    """The differences between two read traces, as messages, in line order."""
    problems = []
    for (n, name_e, state_e, values_e), (_, name_a, state_a, values_a) in zip(expected, actual):
        if name_e != name_a:
            problems.append(f"line {n}: body {name_a}, expected {name_e}")
        elif state_e != state_a:
            problems.append(f"line {n}: {name_a} is {state_a}, expected {state_e}")
        else:
            worst = max(difference(e, a) for e, a in zip(values_e, values_a))
            if not worst <= tolerance:
                problems.append(f"line {n}: {name_a} differs by {worst:g} (tolerance {tolerance:g})")
    if len(expected) != len(actual):
        problems.append(f"{len(actual)} lines, expected {len(expected)}")
    return problems


def main():
    parser = argparse.ArgumentParser(description="Compares two physics traces of the host.")
    parser.add_argument("--tolerance", type=float, default=0.001, help="the largest difference of a number")
    parser.add_argument("--show", type=int, default=10, help="how many differences to print")
    parser.add_argument("expected")
    parser.add_argument("actual")
    args = parser.parse_args()
    if not args.tolerance >= 0:
        parser.error("the tolerance must be 0 or more")
    try:
        expected = read_trace(args.expected)
        actual = read_trace(args.actual)
    except TraceError as e:
        print(f"compare-physics-trace: {e}", file=sys.stderr)
        return 2
    problems = compare(expected, actual, args.tolerance)
    for problem in problems[:args.show]:
        print(problem)
    if len(problems) > args.show:
        print(f"... and {len(problems) - args.show} more")
    if problems:
        print(f"{args.actual} differs from {args.expected}.")
        return 1
    print(f"{args.actual} agrees with {args.expected} ({len(actual)} lines, tolerance {args.tolerance:g}).")
    return 0


if __name__ == "__main__":
    sys.exit(main())
