#!/usr/bin/env python3
"""Times pi_agm, pi_agm_swap and the pi programs users would pick instead, side by side.

Usage: bench/compare_pi.py [--digits 262144,1048576,...] [--runs 3] [--no-install]

Each program computes about D decimal digits and writes them to a file (output included in the
time). pi_agm and pi_agm_swap get the FFT length D/4 and compute log10(radix) x nfft digits;
the table shows how many. Prints one table of median wall seconds, ratios to the fastest
alternative and peak resident sizes. The alternatives are built from bench/alt/ (GMP
Chudnovsky, MPFR, CLN) and PARI/GP; missing packages are installed with apt-get unless
--no-install is given.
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
BUILD = os.path.join(ROOT, "build")
ALT_BUILD = os.path.join(BUILD, "bench-alt")


def sh(cmd, **kw):
    return subprocess.run(cmd, check=True, **kw)


def installed(pkg):
    return subprocess.run(["dpkg", "-s", pkg], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0


def install(pkgs):
    missing = [p for p in pkgs if not installed(p)]
    if not missing:
        return
    sudo = [] if os.geteuid() == 0 else ["sudo"]
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    subprocess.run(sudo + ["apt-get", "update", "-qq"], env=env)
    subprocess.run(sudo + ["apt-get", "install", "-y", "-qq"] + missing, env=env,
                   stdin=subprocess.DEVNULL)


def build_programs():
    if not os.path.exists(os.path.join(BUILD, "CMakeCache.txt")):
        sh(["cmake", "-S", ROOT, "-B", BUILD, "-DCMAKE_BUILD_TYPE=Release"],
           stdout=subprocess.DEVNULL)
    sh(["cmake", "--build", BUILD, "--target", "pi_agm", "pi_agm_swap", "-j",
        str(os.cpu_count() or 2)], stdout=subprocess.DEVNULL)
    os.makedirs(ALT_BUILD, exist_ok=True)
    alts = {}
    for name, libs in (("gmp_chudnovsky", ["-lgmp"]), ("mpfr_pi", ["-lmpfr", "-lgmp"]),
                       ("cln_pi", ["-lcln", "-lgmp"])):
        exe = os.path.join(ALT_BUILD, name)
        src = os.path.join(ROOT, "bench", "alt", name + ".cpp")
        r = subprocess.run(["g++", "-O2", "-o", exe, src] + libs, stderr=subprocess.DEVNULL)
        if r.returncode == 0:
            alts[name] = exe
    return alts


def run_once(argv, stdin_text, cwd):
    """Wall seconds and peak resident kilobytes of one run (the latter from /usr/bin/time)."""
    rss_file = os.path.join(cwd, ".rss")
    start = time.perf_counter()
    p = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", rss_file] + argv, cwd=cwd,
                       input=(stdin_text or "").encode(), stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
    wall = time.perf_counter() - start
    if p.returncode != 0:
        raise RuntimeError(f"{argv[0]} exited with {p.returncode}")
    with open(rss_file) as f:
        rss = int(f.read().split()[-1])
    os.remove(rss_file)
    return wall, rss


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--digits", default="262144,1048576,4194304,16777216")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--no-install", action="store_true")
    args = ap.parse_args()
    if not args.no_install:
        install(["libgmp-dev", "libmpfr-dev", "libcln-dev", "pari-gp"])
    alts = build_programs()
    gp = shutil.which("gp")

    programs = [("pi_agm", None), ("pi_agm_swap", None)]
    programs += [(k, v) for k, v in alts.items()]
    if gp:
        programs.append(("pari-gp", gp))

    rows = []
    for d in [int(x) for x in args.digits.split(",")]:
        results = {}
        for name, exe in programs:
            times, rss, digits = [], 0, d
            for _ in range(args.runs):
                with tempfile.TemporaryDirectory() as cwd:
                    if name in ("pi_agm", "pi_agm_swap"):
                        argv, stdin = [os.path.join(BUILD, name)], f"{max(d // 4, 2)}\n"
                    elif name == "pari-gp":
                        argv = [exe, "-q", "-s", "2000000000"]
                        stdin = f'default(realprecision,{d + 10});write("pi_gp.txt",Pi);\n\\q\n'
                    else:
                        argv, stdin = [exe, str(d)], None
                    t, m = run_once(argv, stdin, cwd)
                    times.append(t)
                    rss = max(rss, m)
                    if name in ("pi_agm", "pi_agm_swap"):
                        with open(os.path.join(cwd, "pi.dat")) as f:
                            digits = len(f.read().strip()) - 4
            results[name] = (statistics.median(times), rss, digits)
            print(f"  {name:15s} D={d:>9,d}: {results[name][0]:8.3f} s  "
                  f"{results[name][1] / 1024:8.1f} MiB  ({results[name][2]:,d} digits)",
                  file=sys.stderr)
        rows.append((d, results))

    alt_names = [n for n, _ in programs if n not in ("pi_agm", "pi_agm_swap")]
    print()
    header = "| D | " + " | ".join(n for n, _ in programs) + " | pi_agm / fastest alt | swap / pi_agm |"
    print(header)
    print("|" + "---|" * (header.count("|") - 1))
    for d, res in rows:
        cells = [f"{res[n][0]:.3f} s, {res[n][1] / 1024:.0f} MiB" for n, _ in programs]
        fastest = min((res[n][0] for n in alt_names), default=float("nan"))
        ratio = res["pi_agm"][0] / fastest if alt_names else float("nan")
        swap_ratio = res["pi_agm_swap"][0] / res["pi_agm"][0]
        print(f"| {d:,d} ({res['pi_agm'][2]:,d} by pi_agm) | " + " | ".join(cells) +
              f" | {ratio:.2f} | {swap_ratio:.2f} (RSS {res['pi_agm_swap'][1] / res['pi_agm'][1]:.2f}) |")


if __name__ == "__main__":
    main()
