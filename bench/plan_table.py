#!/usr/bin/env python3
"""The plans of --digits runs: which length and radix serve which D, and what they cost.

Usage: bench/plan_table.py [--build build] [--up-to 1000000000] [--program pi_agm]

Walks D upward through the lengths a --digits run takes: D = 1, then one more than the most the
length of the last plan computes, and so on, each plan from `--plan -d D` (which measures the
typical square at the length, nothing more). Prints one row per length: the first and last D it
serves, nfft, the radix, and nfft x log10(radix) / D at the first D, the most transform work per
decimal that a D of that length pays (against 1 for a plan that computes exactly D).
"""
import argparse
import os
import re
import subprocess
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def plan(program, digits):
    with tempfile.TemporaryDirectory() as d:
        out = subprocess.run([program, "--plan", "-d", str(digits)], cwd=d, capture_output=True,
                             text=True, check=True).stdout
    most = int(re.search(r"would compute (\d+) digits", out).group(1))
    m = re.search(r"nfft= (\d+), radix= (\d+)", out)
    return most, int(m.group(1)), int(m.group(2))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--up-to", type=int, default=1000000000)
    ap.add_argument("--program", action="append")
    a = ap.parse_args()
    for name in a.program or ["pi_agm", "pi_agm_swap"]:
        program = os.path.join(a.build, name)
        print("%s\n%12s %12s %11s %9s %7s" % (name, "first D", "last D", "nfft", "radix", "work"))
        worst, digits = 0.0, 1
        while digits <= a.up_to:
            most, nfft, radix = plan(program, digits)
            work = nfft * (len(str(radix)) - 1) / digits
            worst = max(worst, work)
            print("%12d %12d %11d %9d %7.3f" % (digits, most, nfft, radix, work), flush=True)
            digits = most + 1
        print("most work per decimal: %.3f\n" % worst)


if __name__ == "__main__":
    main()
