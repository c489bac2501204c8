#!/usr/bin/env python3
"""Plots the CSV of bench/compare_pi.py --csv: wall time against digits, log-log, per program.

Usage: bench/plot_compare.py CSV PNG [--note TEXT]

Draws with Debian's python3-matplotlib (Agg backend, no display needed). When matplotlib cannot
be imported it is installed with apt-get (with sudo unless run as root), and the script goes on
under Debian's own /usr/bin/python3, which is the interpreter that package serves.
"""
import argparse
import csv
import os
import subprocess
import sys

DEBIAN_PYTHON = "/usr/bin/python3"
OURS = ("pi_agm", "pi_agm_swap")


def note(msg):
    print(f"plot_compare: {msg}", file=sys.stderr, flush=True)


def can_import_matplotlib(python):
    return subprocess.run([python, "-c", "import matplotlib"], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0


def ensure_matplotlib():
    """Returns when matplotlib imports here; otherwise installs it and/or re-runs this script
    under Debian's interpreter."""
    try:
        import matplotlib  # noqa: F401
        return
    except ImportError:
        pass
    here = os.path.realpath(sys.executable)
    debian = os.path.realpath(DEBIAN_PYTHON) if os.path.exists(DEBIAN_PYTHON) else None
    if debian and here != debian and can_import_matplotlib(DEBIAN_PYTHON):
        os.execv(DEBIAN_PYTHON, [DEBIAN_PYTHON] + sys.argv)
    if os.environ.get("PLOT_COMPARE_INSTALLED"):
        sys.exit("plot_compare: matplotlib still does not import after installing "
                 "python3-matplotlib")
    if not debian:
        sys.exit(f"plot_compare: needs matplotlib; there is no {DEBIAN_PYTHON} to install "
                 "python3-matplotlib for")
    sudo = [] if os.geteuid() == 0 else ["sudo"]
    note(f"matplotlib is missing: installing python3-matplotlib with "
         f"{' '.join(sudo + ['apt-get'])}")
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    subprocess.run(sudo + ["apt-get", "update", "-qq"], env=env, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL)
    r = subprocess.run(sudo + ["apt-get", "install", "-y", "-qq", "python3-matplotlib"], env=env,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    if r.returncode != 0:
        sys.exit(f"plot_compare: apt-get install python3-matplotlib failed (exit {r.returncode})")
    os.environ["PLOT_COMPARE_INSTALLED"] = "1"
    os.execv(DEBIAN_PYTHON, [DEBIAN_PYTHON] + sys.argv)


def read_csv(path):
    """Rows of the CSV as dicts, and the '# key: value' lines before the header as a dict."""
    notes, lines = {}, []
    with open(path, newline="") as f:
        for line in f:
            if line.startswith("#"):
                key, _, value = line[1:].partition(":")
                notes[key.strip()] = value.strip()
            elif line.strip():
                lines.append(line)
    # The single-threaded runs only (files written before --threads have no such column).
    rows = [r for r in csv.DictReader(lines) if r.get("threads", "1") in ("1", None, "")]
    if not rows:
        sys.exit(f"plot_compare: {path} has no measured rows")
    return rows, notes


def plot(rows, notes, png, extra_note):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    from matplotlib.ticker import FixedLocator, FuncFormatter, LogLocator, NullFormatter

    series = {}
    for r in rows:
        series.setdefault(r["program"], []).append(
            (int(r["digits_computed"]), float(r["median_seconds"])))
    names = [n for n in OURS if n in series] + [n for n in series if n not in OURS]
    requested = sorted({int(r["digits_requested"]) for r in rows})

    fig, ax = plt.subplots(figsize=(9, 5.4), dpi=100)
    alt_styles = iter([("tab:green", "^"), ("tab:purple", "v"), ("tab:brown", "D"),
                       ("tab:gray", "X"), ("tab:olive", "P"), ("tab:cyan", "*")])
    for name in names:
        pts = sorted(series[name])
        xs, ys = [p[0] for p in pts], [p[1] for p in pts]
        if name == "pi_agm":
            style = dict(color="tab:blue", marker="o", lw=2.4, ms=7, zorder=4)
        elif name == "pi_agm_swap":
            style = dict(color="tab:red", marker="s", lw=2.4, ms=6.5, zorder=4)
        else:
            color, marker = next(alt_styles, ("black", "."))
            style = dict(color=color, marker=marker, lw=1.4, ms=6, ls="--", zorder=3)
        ax.plot(xs, ys, label=name, **style)

    ax.set_xscale("log")
    ax.set_yscale("log")
    # Room above and below the data, so the outermost points have a labelled tick beyond them.
    times = [float(r["median_seconds"]) for r in rows]
    ax.set_ylim(min(times) / 1.4, max(times) * 1.4)
    ax.set_xlim(requested[0] / 1.2, requested[-1] * 1.2)
    ax.xaxis.set_major_locator(FixedLocator(requested))
    ax.xaxis.set_major_formatter(FuncFormatter(lambda x, _: f"{x:,.0f}"))
    ax.xaxis.set_minor_formatter(NullFormatter())
    ax.xaxis.set_minor_locator(FixedLocator([]))
    ax.yaxis.set_major_locator(LogLocator(base=10, subs=(1.0, 2.0, 5.0)))
    ax.yaxis.set_major_formatter(FuncFormatter(lambda y, _: f"{y:g}"))
    ax.yaxis.set_minor_formatter(NullFormatter())
    ax.grid(True, which="major", color="0.85", lw=0.8)
    ax.set_xlabel("decimal digits computed")
    ax.set_ylabel("wall time, seconds (log scale)")

    runs = notes.get("runs") or rows[0].get("runs", "?")
    ax.set_title("Time to compute pi and write the digits", fontsize=13, pad=22)
    sub = [f"median of {runs} runs"] + [notes[k] for k in ("cpu", "date") if notes.get(k)]
    if extra_note:
        sub.append(extra_note)
    ax.text(0.5, 1.015, ", ".join(sub), transform=ax.transAxes, ha="center", va="bottom",
            fontsize=9.5, color="0.35")
    ax.legend(loc="upper left", frameon=True, framealpha=0.95, fontsize=10)
    fig.tight_layout()
    fig.savefig(png, dpi=100)
    note(f"wrote {png}")


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("csv", help="the file written by bench/compare_pi.py --csv")
    ap.add_argument("png", help="the picture to write")
    ap.add_argument("--note", help="text added to the line under the title")
    args = ap.parse_args()
    rows, notes = read_csv(args.csv)
    ensure_matplotlib()
    plot(rows, notes, args.png, args.note)


if __name__ == "__main__":
    main()
