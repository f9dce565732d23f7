#!/usr/bin/python3
"""Speed of the training-data tools, run by hand:

    bench/training_bench.py [--engine build/vorn] [--lines 1000000] [--procs N]
                            [--games-seconds 60] [--skip-generation] [--openings FILE]

1. -epd2bin on LINES labelled EPD lines (made from a short -gentraindata run and
   repeated) and -bin2epd back: seconds, lines per second and peak memory, beside
   plain reading of the same file (cat) as the floor.
2. -gentraindata at -mn 5000 and 10000 with one process and with PROCS processes
   side by side (default: one per core less one), each with its own seed and
   output: positions per second, counted from the lines written after a fixed time.

There is no peer tool with the same file formats, so the figures are absolute;
the load average is printed beside them because other work on the machine
changes the multi-process figures.
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time


def run_measured(cmd, cwd):
    """Runs cmd; returns (seconds, peak resident kilobytes)."""
    start = time.monotonic()
    proc = subprocess.Popen(cmd, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    seconds = time.monotonic() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("failed: %s" % " ".join(cmd))
    return seconds, usage.ru_maxrss


def count_lines(path):
    with open(path, "rb") as f:
        return sum(1 for _ in f)


def conversion(engine, work, lines):
    seed_file = os.path.join(work, "seed.epd")
    if not os.path.exists(seed_file):
        subprocess.run([engine, "-gentraindata", "seed.epd", "2000", "-mn", "2000", "-hash", "16", "-seed", "1"],
                       cwd=work, stdout=subprocess.DEVNULL, check=True)
    with open(seed_file) as f:
        seed = f.readlines()
    big = os.path.join(work, "big.epd")
    with open(big, "w") as out:
        for i in range(lines):
            out.write(seed[i % len(seed)])
    size_mb = os.path.getsize(big) / 1e6
    floor, _ = run_measured(["cat", big], work)
    to_bin, to_bin_kb = run_measured([engine, "-epd2bin", "big.epd", "-hash", "1"], work)
    shutil.move(os.path.join(work, "big.bin"), os.path.join(work, "back.bin"))
    to_epd, to_epd_kb = run_measured([engine, "-bin2epd", "back.bin", "-hash", "1"], work)
    records = os.path.getsize(os.path.join(work, "back.bin")) // 40
    print("epd2bin: %d lines (%.0f MB) -> %d records in %.2f s: %.0f lines/s, peak memory %.1f MB"
          % (lines, size_mb, records, to_bin, lines / to_bin, to_bin_kb / 1024))
    print("bin2epd: %d records in %.2f s: %.0f records/s, peak memory %.1f MB"
          % (records, to_epd, records / to_epd, to_epd_kb / 1024))
    print("floor:   cat of the same EPD file %.2f s (epd2bin takes %.1f x as long)" % (floor, to_bin / max(floor, 1e-6)))


def write_openings(work, given):
    book = os.path.join(work, "mybook_2mv.epd")
    if given:
        shutil.copy(given, book)
        return
    here = os.path.dirname(os.path.abspath(__file__))
    subprocess.run(["/usr/bin/python3", os.path.join(here, "..", "train", "make_openings.py"), "-o", book],
                   check=True, stdout=subprocess.DEVNULL)


def generation(engine, work, nodes, procs, seconds):
    children = []
    for i in range(procs):
        out = "gen_%d_%d_%d.epd" % (nodes, procs, i)
        cmd = [engine, "-gentraindata", out, "1000000000", "-mn", str(nodes), "-hash", "16", "-seed", str(1000 + i)]
        children.append((subprocess.Popen(cmd, cwd=work, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL), out))
    time.sleep(seconds)
    load = os.getloadavg()[0]
    for proc, _ in children:
        proc.send_signal(signal.SIGKILL)
        proc.wait()
    total = sum(count_lines(os.path.join(work, out)) for _, out in children)
    print("gentraindata -mn %5d, %2d process%s: %6.1f positions/s (%d positions in %d s, load %.1f)"
          % (nodes, procs, "" if procs == 1 else "es", total / seconds, total, seconds, load))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--engine", default="build/vorn")
    parser.add_argument("--lines", type=int, default=1000000)
    parser.add_argument("--procs", type=int, default=max(1, (os.cpu_count() or 2) - 1))
    parser.add_argument("--games-seconds", type=int, default=60)
    parser.add_argument("--skip-generation", action="store_true")
    parser.add_argument("--openings", help="an existing mybook_2mv.epd (default: made by train/make_openings.py)")
    args = parser.parse_args()
    engine = os.path.abspath(args.engine)
    work = tempfile.mkdtemp(prefix="vorn-training-bench-")
    try:
        write_openings(work, args.openings)
        conversion(engine, work, args.lines)
        if not args.skip_generation:
            for nodes in (5000, 10000):
                for procs in (1, args.procs):
                    generation(engine, work, nodes, procs, args.games_seconds)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
