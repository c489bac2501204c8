#!/usr/bin/env python3
"""Runs one command, optionally inside a memory cgroup of its own (cgroup v1, mounted at
/sys/fs/cgroup/memory; it limits the page cache too, so files meet the disk), and prints its
wall time, CPU time, peak resident size, the bytes it handed to files and took from them (rchar,
wchar) and the bytes it made the storage read and write (/proc/<pid>/io, read while the finished
process is still a zombie, so nothing is missed).

  bench/disk_traffic.py [--limit BYTES|--limit-factor F --resident BYTES] [--dir DIR] -- CMD ...

--limit-factor F with --resident R sets the limit to F * R. Run as root. One line of output:
  wall= s user= s sys= s maxrss= bytes rchar= wchar= read_bytes= write_bytes= cancelled_write_bytes=
  limit= status=
"""
import argparse
import os
import resource
import sys
import time


def own_memory_cgroup():
    with open("/proc/self/cgroup") as f:
        for line in f:
            _, controllers, path = line.rstrip("\n").split(":", 2)
            if "memory" in controllers.split(","):
                return "" if path == "/" else path
    return None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--limit", type=int, default=0)
    ap.add_argument("--limit-factor", type=float, default=0.0)
    ap.add_argument("--resident", type=int, default=0)
    ap.add_argument("--dir", default=".")
    ap.add_argument("cmd", nargs=argparse.REMAINDER)
    a = ap.parse_args()
    cmd = a.cmd[1:] if a.cmd and a.cmd[0] == "--" else a.cmd
    limit = a.limit or int(a.limit_factor * a.resident)
    cg = None
    if limit > 0:
        base = own_memory_cgroup()
        cg = "/sys/fs/cgroup/memory%s/disk_traffic_%d" % (base, os.getpid())
        os.mkdir(cg)
        with open(cg + "/memory.limit_in_bytes", "w") as f:
            f.write("%d\n" % limit)
    start = time.monotonic()
    pid = os.fork()
    if pid == 0:
        os.chdir(a.dir)
        if cg:
            with open(cg + "/cgroup.procs", "w") as f:
                f.write("0\n")
        os.execvp(cmd[0], cmd)
    os.waitid(os.P_PID, pid, os.WEXITED | os.WNOWAIT)
    wall = time.monotonic() - start
    io = {}
    with open("/proc/%d/io" % pid) as f:
        for line in f:
            k, v = line.split(":")
            io[k.strip()] = int(v)
    _, status, ru = os.wait4(pid, 0)
    if cg:
        os.rmdir(cg)
    print("wall= %.2f user= %.2f sys= %.2f maxrss= %d rchar= %d wchar= %d read_bytes= %d "
          "write_bytes= %d cancelled_write_bytes= %d limit= %d status= %d" %
          (wall, ru.ru_utime, ru.ru_stime, ru.ru_maxrss * 1024, io["rchar"], io["wchar"], io["read_bytes"],
           io["write_bytes"], io["cancelled_write_bytes"], limit, os.waitstatus_to_exitcode(status)))
    sys.stdout.flush()


if __name__ == "__main__":
    main()
