#!/usr/bin/env python3
"""Times a run with N threads while one of its N processors is kept busy by another program.

Usage: bench/busy_processor.py [--program build/pi_agm] [--lengths 262144,4194304]
                               [--cpus 0-5] [--runs 5]

For each FFT length, in rounds, one after the other:
  busy   the program with -t N on the N processors of --cpus while a busy loop (a child of this
         script, `sh -c 'while :; do :; done'`) runs pinned to the last of them;
  quiet  -t N-1 on the other N-1 processors, nothing else pinned there;
  one    -t 1 on the first processor.
Prints the median wall seconds of each and the ratios busy/quiet and busy/one. Every run is
started with taskset and writes its files into a fresh temporary directory; its console output
is thrown away. The figures hold for the machine they ran on only: a shared machine's speed
drifts, so the three kinds take turns within every round.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def cpu_list(text):
    cpus = []
    for part in text.split(","):
        lo, _, hi = part.partition("-")
        cpus.extend(range(int(lo), int(hi or lo) + 1))
    return cpus


def timed(cmd, cwd):
    start = time.monotonic()
    subprocess.run(cmd, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   stdin=subprocess.DEVNULL, check=True)
    return time.monotonic() - start


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--program", default=os.path.join(ROOT, "build", "pi_agm"))
    ap.add_argument("--lengths", default="262144,4194304")
    ap.add_argument("--cpus", default="0-5")
    ap.add_argument("--runs", type=int, default=5)
    args = ap.parse_args()
    if not shutil.which("taskset"):
        sys.exit("busy_processor: needs taskset (Debian's util-linux)")
    cpus = cpu_list(args.cpus)
    if len(cpus) < 2:
        sys.exit("busy_processor: --cpus needs at least two processors")
    n = len(cpus)
    every = ",".join(map(str, cpus))
    quiet = ",".join(map(str, cpus[:-1]))
    print(f"program {args.program}, processors {every}, busy loop on {cpus[-1]}, "
          f"{args.runs} rounds")
    print("| nfft | -t %d, one busy | -t %d quiet | -t 1 | busy / quiet | busy / one |" % (n, n - 1))
    print("|---|---|---|---|---|---|")
    for length in [int(x) for x in args.lengths.split(",")]:
        times = {"busy": [], "quiet": [], "one": []}
        for _ in range(args.runs):
            with tempfile.TemporaryDirectory() as d:
                prog = [args.program, "-n", str(length), "--no-checkpoint"]
                hog = subprocess.Popen(["taskset", "-c", str(cpus[-1]), "sh", "-c",
                                        "while :; do :; done"])
                try:
                    time.sleep(0.2)
                    times["busy"].append(timed(["taskset", "-c", every] + prog + ["-t", str(n)], d))
                finally:
                    hog.kill()
                    hog.wait()
                times["quiet"].append(timed(["taskset", "-c", quiet] + prog + ["-t", str(n - 1)], d))
                times["one"].append(timed(["taskset", "-c", str(cpus[0])] + prog + ["-t", "1"], d))
        med = {k: statistics.median(v) for k, v in times.items()}
        print(f"| {length} | {med['busy']:.3f} s | {med['quiet']:.3f} s | {med['one']:.3f} s | "
              f"{med['busy'] / med['quiet']:.2f} | {med['busy'] / med['one']:.2f} |", flush=True)


if __name__ == "__main__":
    main()
