#!/usr/bin/env python3
"""How the radix of a checked run compares with what its products and its result show.

Usage: bench/typical_radix.py [--build build] [--digits 100000,1000000,10000000]
                              [--force-radix 6] [--threads 0]

Runs the test builds of both programs (build/tests/pi_agm_fault, pi_agm_swap_fault) with
--digits D in a fresh temporary directory and prints, per run: the length and radix the plan
chose, the distance of the typical square at that length and radix (the run's "error_margin"),
the largest distance any of its products showed (PI_REPORT_ROUNDOFF), their ratio, and the
error of the result as computed (PI_REPORT_RESULT, every digit) against pi, in units of the
decimal of its digit n - 2 - growth, which the guard digits and the cut allow for. --force-radix
makes the runs take radix 10^k instead (PI_FAULT_LOG10_RADIX), to see the products' distances
near the limit. The reference digits come from bench/alt/arb_pi (Arb's pi), built as
scripts/check-pi builds it.
"""
import argparse
import math
import os
import re
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def reference(decimals):
    tool = os.path.join(ROOT, "build", "bench-alt", "arb_pi")
    if not os.path.exists(tool):
        sys.exit("needs %s: run scripts/check-pi once to build it" % tool)
    with tempfile.TemporaryDirectory() as d:
        subprocess.run([tool, str(decimals + 50), "0"], cwd=d, check=True,
                       stdout=subprocess.DEVNULL)
        with open(os.path.join(d, "pi_arb.txt")) as f:
            return f.read().strip()[2:]


def growth(n, lr):
    steps = math.ceil(math.log2(lr * n)) - 2
    magnitude, grown = 3.0 * 2.0 ** max(steps, 0), 0
    while magnitude >= 10 ** lr:
        magnitude /= 10 ** lr
        grown += 1
    return grown


def one_run(program, digits, threads, force, pi):
    env = dict(os.environ, PI_REPORT_ROUNDOFF="1")
    if force:
        env["PI_FAULT_LOG10_RADIX"] = str(force)
    with tempfile.TemporaryDirectory() as d:
        env["PI_REPORT_RESULT"] = os.path.join(d, "computed.txt")
        r = subprocess.run([program, "-d", str(digits), "-t", str(threads), "--no-checkpoint"],
                           cwd=d, env=env, capture_output=True, text=True, check=True)
        with open(env["PI_REPORT_RESULT"]) as f:
            decimals = f.read().strip()[2:-2]
    nfft = int(re.search(r"nfft= (\d+)", r.stdout).group(1))
    radix = int(re.search(r"radix= (\d+)", r.stdout).group(1))
    typical = float(re.search(r"error_margin= (\S+)", r.stdout).group(1))
    largest = float(re.search(r"roundoff (\S+)", r.stderr).group(1))
    lr, n = len(str(radix)) - 1, nfft + 2
    at = lr * (n - 2 - growth(n, lr))  # the decimal whose units bound the error
    start = max(0, at - 40)
    if decimals[:start] != pi[:start]:
        units = float("inf")
    else:
        end = len(decimals)
        diff = int(decimals[start:end]) - int(pi[start:end]) - int(pi[end:end + 12]) / 1e12
        units = diff / 10 ** (end - at)
    return nfft, radix, typical, largest, units


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--digits", default="100000,400000,1000000,3000000,10000000")
    ap.add_argument("--force-radix", type=int, default=0)
    ap.add_argument("--threads", type=int, default=0)
    a = ap.parse_args()
    counts = [int(x) for x in a.digits.split(",")]
    pi = reference(max(counts) * 2 + 1000)
    print("%-12s %10s %11s %9s %10s %10s %6s %11s" % (
        "program", "D", "nfft", "radix", "typical", "largest", "ratio", "error/unit"))
    for name in ("pi_agm", "pi_agm_swap"):
        program = os.path.join(a.build, "tests", name + "_fault")
        for digits in counts:
            nfft, radix, typical, largest, units = one_run(program, digits, a.threads,
                                                           a.force_radix, pi)
            print("%-12s %10d %11d %9d %10.6f %10.6f %6.2f %11.3f" % (
                name, digits, nfft, radix, typical, largest,
                largest / typical if typical > 0 else float("nan"), units), flush=True)


if __name__ == "__main__":
    main()
