#!/usr/bin/env python3
"""Compares the progress line's first estimate of a run's time with the time the run took.

Usage: bench/progress_estimate.py [--program build/pi_agm] [--lengths 4194304,33554432]
                                  [--threads 1] [--runs 1]

Each run gets standard error on a pseudo-terminal, where the program shows its progress line,
and writes its files into a fresh temporary directory. The first estimate is what the line says
once the first AGM step is done: the time elapsed plus the time it says is left. The real total
is the time from the first progress line to the last, which is what the estimate is of. Prints
one row per run: the estimate, the real time and their ratio.
"""
import argparse
import os
import pty
import re
import select
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CLOCK = r"(\d+(?::\d\d)+)"
LINE = re.compile(r"AGM step (\d+) of \d+ on \d+ threads?, \d+%, " + CLOCK + r" elapsed"
                  r"(?:, about " + CLOCK + r" left)?")


def seconds(clock):
    s = 0
    for part in clock.split(":"):
        s = 60 * s + int(part)
    return s


def one_run(program, length, threads):
    program = os.path.abspath(program)
    master, slave = pty.openpty()
    with tempfile.TemporaryDirectory() as d:
        proc = subprocess.Popen([program, "-n", str(length), "-t", str(threads), "--no-checkpoint"],
                                cwd=d, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=slave)
        os.close(slave)
        text, first, last = "", None, None
        while True:
            ready, _, _ = select.select([master], [], [], 1.0)
            if ready:
                try:
                    chunk = os.read(master, 4096).decode(errors="replace")
                except OSError:
                    break
                if not chunk:
                    break
                now = time.monotonic()
                text += chunk
                for m in LINE.finditer(chunk):
                    first = first if first is not None else now
                    last = now
            elif proc.poll() is not None:
                break
        proc.wait()
        os.close(master)
    estimate = None
    for m in LINE.finditer(text):
        if int(m.group(1)) == 1 and m.group(3):
            estimate = seconds(m.group(2)) + seconds(m.group(3))
            break
    return estimate, (last - first) if first is not None else None


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--program", default=os.path.join(ROOT, "build", "pi_agm"))
    ap.add_argument("--lengths", default="4194304,33554432")
    ap.add_argument("--threads", default="1")
    ap.add_argument("--runs", type=int, default=1)
    args = ap.parse_args()
    print("| program | nfft | threads | first estimate | real | estimate / real |")
    print("|---|---|---|---|---|---|")
    for length in [int(x) for x in args.lengths.split(",")]:
        for threads in [int(x) for x in args.threads.split(",")]:
            for _ in range(args.runs):
                estimate, real = one_run(args.program, length, threads)
                if estimate is None or not real:
                    print(f"| {os.path.basename(args.program)} | {length} | {threads} | - | - | - |")
                    continue
                print(f"| {os.path.basename(args.program)} | {length} | {threads} | {estimate} s | "
                      f"{real:.1f} s | {estimate / real:.2f} |", flush=True)


if __name__ == "__main__":
    main()
