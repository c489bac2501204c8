#!/usr/bin/env python3
"""Times pi_agm, pi_agm_swap and the pi programs users would pick instead, side by side.

Usage: bench/compare_pi.py [--digits 262144,1048576,...] [--large] [--runs 3] [--pin CPU]
                           [--threads 1,2,4,8,0] [--programs NAMES] [--csv FILE] [--no-install]

Each program computes about D decimal digits and writes them to a file (output included in the
time). pi_agm and pi_agm_swap get the FFT length D/4 and compute log10(radix) x nfft digits;
the table shows how many. --large adds D = 100,663,296 (nfft 2^25: about 1.7 GB for pi_agm and
a few minutes per program). The runs of one D take the programs in turn, run after run, so that
a change of the machine's speed meets all of them; --pin CPU runs every program on that one
core (taskset), and --programs NAMES times only those named. --threads T1,T2,.. runs pi_agm and
pi_agm_swap with each thread count (-t T; 0: every processor they may run on) and adds a table
of speedups by thread count; --pin then holds only for the single-threaded runs. arb_pi (Arb's
constant, whose products and conversion to decimal run on threads) takes each thread count too
and has its rows in that table; the other alternatives compute on one core each (none of them
starts threads), so they run once per D whatever --threads says. Prints one table of median
wall seconds, ratios to GMP and to the fastest alternative (both for the single-threaded
pi_agm and the alternatives on one thread) and peak resident sizes; --csv FILE also writes the
measured rows as CSV (for bench/plot_compare.py).

The two programs are built in build/bench-programs (Release, without the tests), which needs
cmake, make and g++ only; the peak sizes come from GNU time (/usr/bin/time). The alternatives
are built in build/bench-alt from bench/alt/ (GMP Chudnovsky, MPFR, CLN, Arb) and PARI/GP's gp
is run. Missing packages (libgmp-dev, libmpfr-dev, libcln-dev, libflint-arb-dev, pari-gp, time,
and cmake, make, g++ when not on PATH) are installed with apt-get unless --no-install is given; an alternative whose
package is missing is left out of the table.
"""
import argparse
import csv
import datetime
import os
import platform
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build", "bench-programs")
ALT_BUILD = os.path.join(ROOT, "build", "bench-alt")

OURS = ("pi_agm", "pi_agm_swap")
# The programs that take a thread count: ours (-t T) and the alternatives that run on threads
# (a second argument; 0: every processor they may run on).
THREADED_ALTS = ("arb_pi",)
THREADED = OURS + THREADED_ALTS
# Commands the build needs, with the Debian package that brings each one.
TOOLS = (("cmake", "cmake"), ("make", "make"), ("g++", "g++"))
# GNU time measures the peak resident size: a child of this script would inherit the
# interpreter's size as its starting peak.
TIME = "/usr/bin/time"
# Debian packages the alternatives need.
ALT_PACKAGES = ("libgmp-dev", "libmpfr-dev", "libcln-dev", "libflint-arb-dev", "pari-gp")
# The alternatives built from bench/alt/: name, libraries, the package whose headers it needs.
ALT_SOURCES = (("gmp_chudnovsky", ["-lgmp"], "libgmp-dev"),
               ("mpfr_pi", ["-lmpfr", "-lgmp"], "libmpfr-dev"),
               ("cln_pi", ["-lcln", "-lgmp"], "libcln-dev"),
               ("arb_pi", ["-pthread", "-lflint-arb", "-lflint", "-lgmp"], "libflint-arb-dev"))


def note(msg):
    print(f"compare_pi: {msg}", file=sys.stderr, flush=True)


def rel(path):
    return os.path.relpath(path, ROOT)


def installed(pkg):
    return subprocess.run(["dpkg", "-s", pkg], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0


def missing_packages():
    missing = [pkg for cmd, pkg in TOOLS if shutil.which(cmd) is None]
    if not os.access(TIME, os.X_OK):
        missing.append("time")
    if shutil.which("dpkg"):
        missing += [p for p in ALT_PACKAGES if not installed(p)]
    return missing


def install(missing):
    if not shutil.which("apt-get"):
        note(f"missing {' '.join(missing)} and there is no apt-get here: install them by hand")
        return
    sudo = [] if os.geteuid() == 0 else ["sudo"]
    note(f"installing {' '.join(missing)} with {' '.join(sudo + ['apt-get'])} "
         "(--no-install skips this)")
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    subprocess.run(sudo + ["apt-get", "update", "-qq"], env=env, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL)
    r = subprocess.run(sudo + ["apt-get", "install", "-y", "-qq"] + missing, env=env,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    if r.returncode != 0:
        note(f"apt-get install failed (exit {r.returncode}); going on with what is there")


def build_programs():
    """Builds the two programs and the alternatives; returns {name: executable}."""
    note(f"building {', '.join(OURS)} in {rel(BUILD)} (Release, no tests) and the alternatives "
         f"in {rel(ALT_BUILD)}")
    jobs = str(os.cpu_count() or 2)
    # Configured every time, so the options hold whatever the directory saw before.
    for step in (["cmake", "-S", ROOT, "-B", BUILD, "-DCMAKE_BUILD_TYPE=Release",
                  "-DPI_BUILD_TESTS=OFF", "-DPI_BUILD_BENCH=OFF"],
                 ["cmake", "--build", BUILD, "--target", *OURS, "-j", jobs]):
        try:
            r = subprocess.run(step, stdout=subprocess.DEVNULL)
        except FileNotFoundError:
            sys.exit("compare_pi: no cmake on PATH (install cmake, make and g++)")
        if r.returncode != 0:
            sys.exit(f"compare_pi: '{' '.join(step[:2])}' failed (exit {r.returncode}), see above")
    programs = {}
    for name in OURS:
        exe = os.path.join(BUILD, name)
        if not os.access(exe, os.X_OK):
            sys.exit(f"compare_pi: the build made no {rel(exe)}")
        programs[name] = exe

    os.makedirs(ALT_BUILD, exist_ok=True)
    for name, libs, pkg in ALT_SOURCES:
        exe = os.path.join(ALT_BUILD, name)
        src = os.path.join(ROOT, "bench", "alt", name + ".cpp")
        r = subprocess.run(["g++", "-O2", "-o", exe, src] + libs, stderr=subprocess.PIPE,
                           text=True)
        if r.returncode == 0:
            programs[name] = exe
        else:
            first = next((l for l in r.stderr.splitlines() if "error" in l), "")
            note(f"leaving out {name}: it does not build (needs {pkg}){': ' + first if first else ''}")
    gp = shutil.which("gp")
    if gp:
        programs["pari-gp"] = gp
    else:
        note("leaving out pari-gp: no gp on PATH (needs pari-gp)")
    return programs


def run_once(argv, stdin_text, cwd):
    """Wall seconds and peak resident KiB of one run (the latter from /usr/bin/time), or None if
    the run failed."""
    rss_file = os.path.join(cwd, ".rss")
    start = time.perf_counter()
    p = subprocess.run([TIME, "-f", "%M", "-o", rss_file] + argv, cwd=cwd,
                       input=(stdin_text or "").encode(), stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE)
    wall = time.perf_counter() - start
    if p.returncode != 0:
        last = p.stderr.decode(errors="replace").strip().splitlines()[-1:] or [""]
        note(f"{os.path.basename(argv[0])} exited with {p.returncode}: {last[0]}")
        return None
    with open(rss_file) as f:
        rss = int(f.read().split()[-1])
    return wall, rss


def decimals_in_pi_dat(path):
    """pi.dat holds "3." + the decimals + "e0" and a newline."""
    with open(path, "rb") as f:
        f.seek(0, os.SEEK_END)
        size = f.tell()
        f.seek(-1, os.SEEK_END)
        return size - 4 - (f.read(1) == b"\n")


def measure_once(name, exe, d, pin, threads=1):
    """(wall seconds, peak RSS KiB, digits computed) of one run, or None if it failed."""
    digits = d
    with tempfile.TemporaryDirectory() as cwd:
        if name in OURS:
            argv, stdin = [exe, "-t", str(threads)], f"{max(d // 4, 2)}\n"
        elif name == "pari-gp":
            argv = [exe, "-q", "-s", "2000000000"]
            stdin = f'default(realprecision,{d + 10});write("pi_gp.txt",Pi);\n\\q\n'
        elif name in THREADED_ALTS:
            argv, stdin = [exe, str(d), str(threads)], None
        else:
            argv, stdin = [exe, str(d)], None
        if pin is not None and threads == 1:
            argv = ["taskset", "-c", str(pin)] + argv
        r = run_once(argv, stdin, cwd)
        if r is None:
            return None
        if name in OURS:
            digits = decimals_in_pi_dat(os.path.join(cwd, "pi.dat"))
    return r[0], r[1], digits


def label(name, threads):
    """The column of a program run with a thread count: the name alone for one thread."""
    if name not in THREADED or threads == 1:
        return name
    return f"{name} -t {threads}" + (f" ({os.cpu_count()} cpus)" if threads == 0 else "")


def measure_all(programs, entries, d, runs, pin):
    """{label: (median wall seconds, peak RSS KiB, digits computed) or None} for the entries
    (label, program, threads), taken in turn run after run."""
    samples = {e[0]: [] for e in entries}
    failed = set()
    for _ in range(runs):
        for name, prog, threads in entries:
            if name in failed:
                continue
            r = measure_once(prog, programs[prog], d, pin, threads)
            if r is None:
                failed.add(name)
            else:
                samples[name].append(r)
    results = {}
    for name, _, _ in entries:
        got = samples[name]
        results[name] = None if name in failed or not got else (
            statistics.median(t for t, _, _ in got), max(m for _, m, _ in got), got[-1][2])
    return results


def machine_notes(runs):
    cpu = platform.processor() or platform.machine()
    try:
        with open("/proc/cpuinfo") as f:
            cpu = next(l.split(":", 1)[1].strip() for l in f if l.startswith("model name"))
    except (OSError, StopIteration):
        pass
    notes = [("date", datetime.date.today().isoformat()), ("cpu", cpu),
             ("cpus", str(os.cpu_count())), ("runs", str(runs))]
    commit = subprocess.run(["git", "-C", ROOT, "rev-parse", "--short", "HEAD"],
                            capture_output=True, text=True).stdout.strip()
    if commit:
        # Changes under bench/ do not touch the programs that are timed.
        dirty = subprocess.run(["git", "-C", ROOT, "status", "--porcelain", "--", ".",
                                ":!bench"], capture_output=True, text=True).stdout.strip()
        notes.append(("commit", commit + (" with changes" if dirty else "")))
    try:
        notes.append(("load average at start", " ".join(f"{x:.2f}" for x in os.getloadavg())))
    except OSError:
        pass
    return notes


# The digits of --large: nfft 2^25 for pi_agm and pi_agm_swap.
LARGE = 100663296

CSV_FIELDS = ("program", "digits_requested", "digits_computed", "median_seconds",
              "peak_rss_mib", "runs", "threads")


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--digits", default="262144,1048576,4194304,16777216",
                    help="comma-separated digit counts D (default: %(default)s)")
    ap.add_argument("--large", action="store_true",
                    help="also D = 100663296 (nfft 2^25: about 1.7 GB and minutes per run)")
    ap.add_argument("--runs", type=int, default=3, help="runs per program and D; the median counts")
    ap.add_argument("--programs", metavar="NAMES",
                    help="comma-separated: time only these (pi_agm, pi_agm_swap, gmp_chudnovsky, "
                         "mpfr_pi, cln_pi, arb_pi, pari-gp)")
    ap.add_argument("--pin", type=int, metavar="CPU",
                    help="run every program on this one core (taskset -c CPU)")
    ap.add_argument("--threads", default="1", metavar="LIST",
                    help="comma-separated thread counts for pi_agm, pi_agm_swap and arb_pi "
                         "(0: all)")
    ap.add_argument("--csv", metavar="FILE", help="also write the measured rows to FILE as CSV")
    ap.add_argument("--no-install", action="store_true",
                    help="install nothing; leave out the alternatives that are missing")
    args = ap.parse_args()
    sizes = [int(x) for x in args.digits.split(",")]
    if args.large and LARGE not in sizes:
        sizes.append(LARGE)
    if args.runs < 1 or not sizes or min(sizes) < 8:
        ap.error("--runs must be at least 1 and each D at least 8")
    thread_counts = [int(x) for x in args.threads.split(",")]
    if any(t < 0 for t in thread_counts) or 1 not in thread_counts:
        ap.error("--threads takes counts of 0 or more, 1 among them")
    if args.pin is not None and not shutil.which("taskset"):
        sys.exit("compare_pi: --pin needs taskset (Debian package util-linux)")

    missing = missing_packages()
    if missing and args.no_install:
        note(f"not installing (--no-install): {' '.join(missing)}")
    elif missing:
        install(missing)
    if not os.access(TIME, os.X_OK):
        sys.exit(f"compare_pi: needs {TIME} (Debian package time)")
    programs = build_programs()
    names = list(programs)
    if args.programs:
        wanted = args.programs.split(",")
        unknown = [n for n in wanted if n not in programs]
        if unknown:
            sys.exit(f"compare_pi: not built or unknown: {', '.join(unknown)}")
        names = [n for n in names if n in wanted]
    entries = []  # (label, program, threads)
    for n in names:
        for t in (thread_counts if n in THREADED else [1]):
            entries.append((label(n, t), n, t))
    csv_file = writer = None
    if args.csv:
        os.makedirs(os.path.dirname(os.path.abspath(args.csv)), exist_ok=True)
        csv_file = open(args.csv, "w", newline="")
        for key, value in machine_notes(args.runs):
            csv_file.write(f"# {key}: {value}\n")
        writer = csv.writer(csv_file)
        writer.writerow(CSV_FIELDS)

    rows = []
    for d in sizes:
        results = measure_all(programs, entries, d, args.runs, args.pin)
        for name, prog, threads in entries:
            res = results[name]
            if res is None:
                continue
            print(f"  {name:15s} D={d:>9,d}: {res[0]:8.3f} s  {res[1] / 1024:8.1f} MiB  "
                  f"({res[2]:,d} digits)", file=sys.stderr)
            if writer:
                writer.writerow([prog, d, res[2], f"{res[0]:.4f}", f"{res[1] / 1024:.1f}",
                                 args.runs, threads])
                csv_file.flush()
        rows.append((d, results))
    if csv_file:
        csv_file.close()

    def ratio(a, b, fmt="{:.2f}"):
        return fmt.format(a / b) if a is not None and b else "n/a"

    alt_names = [n for n in names if n not in OURS]
    print()
    header = ("| D | " + " | ".join(names) +
              " | pi_agm / gmp | pi_agm / fastest alt | swap / pi_agm |")
    print(header)
    print("|" + "---|" * (header.count("|") - 1))
    for d, res in rows:
        cells = [f"{res[n][0]:.3f} s, {res[n][1] / 1024:.0f} MiB" if res[n] else "failed"
                 for n in names]
        alt_times = [res[n][0] for n in alt_names if res[n]]
        agm, swap = res.get("pi_agm"), res.get("pi_agm_swap")
        first = f"{d:,d} ({agm[2]:,d} by pi_agm)" if agm else f"{d:,d}"
        fastest = ratio(agm and agm[0], min(alt_times, default=None))
        gmp = res.get("gmp_chudnovsky")
        to_gmp = ratio(agm and agm[0], gmp and gmp[0])
        swap_cell = "n/a"
        if agm and swap:
            swap_cell = f"{swap[0] / agm[0]:.2f} (RSS {swap[1] / agm[1]:.2f})"
        print(f"| {first} | " + " | ".join(cells) + f" | {to_gmp} | {fastest} | {swap_cell} |")

    if len(thread_counts) > 1:
        print()
        header = "| D | program | " + " | ".join(
            f"-t {t}" + (f" ({os.cpu_count()})" if t == 0 else "") for t in thread_counts) + " |"
        print(header)
        print("|" + "---|" * (header.count("|") - 1))
        for d, res in rows:
            for n in names:
                if n not in THREADED:
                    continue
                one = res.get(label(n, 1))
                cells = []
                for t in thread_counts:
                    r = res.get(label(n, t))
                    cells.append(f"{r[0]:.2f} s ({r[0] / one[0]:.2f})" if r and one else "failed")
                print(f"| {d:,d} | {n} | " + " | ".join(cells) + " |")


if __name__ == "__main__":
    main()
