#!/usr/bin/python3
"""How balanced genfens openings are: times a genfens request, then scores every
opening with a deeper search of the engine (the EPD analysis, -anepd) and prints
the spread of the scores.

    bench/genfens_balance.py [--engine build/vorn] [--count 1000] [--seed 1]
                             [--book None] [--extra "window 100"] [--depth 12] [--procs 4]
"""
import argparse
import math
import os
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor


def generate(engine, count, seed, book, extra):
    request = f"genfens {count} seed {seed} book {book} {extra}".strip()
    start = time.monotonic()
    run = subprocess.run([engine, request, "quit"], capture_output=True, text=True)
    seconds = time.monotonic() - start
    if run.returncode != 0:
        sys.exit(f"genfens failed with status {run.returncode}:\n{run.stdout}{run.stderr}")
    prefix = "info string genfens "
    fens = [line[len(prefix):] for line in run.stdout.splitlines() if line.startswith(prefix)]
    return fens, seconds


def score_all(engine, fens, depth, workdir, index):
    """Scores of the side to move from the EPD analysis (a tool search: no contempt)."""
    workdir = os.path.join(workdir, str(index))  # -anepd also writes tmp_0.epd where it runs
    os.makedirs(workdir)
    suite = os.path.join(workdir, "openings.epd")
    scored = os.path.join(workdir, "scored.epd")
    with open(suite, "w") as f:
        f.writelines(fen + "\n" for fen in fens)
    run = subprocess.run([engine, "-anepd", suite, "-d", str(depth), "-o", scored], capture_output=True, text=True,
                         cwd=workdir)
    if run.returncode != 0:
        sys.exit(f"-anepd failed with status {run.returncode}:\n{run.stdout}")
    scores = []
    with open(scored) as f:
        for line in f:
            words = line.replace(";", " ").split()
            if "ce" in words:
                scores.append((words[1], int(words[words.index("ce") + 1])))
    return scores


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--engine", default="build/vorn")
    ap.add_argument("--count", type=int, default=1000)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--book", default="None")
    ap.add_argument("--extra", default="")
    ap.add_argument("--depth", type=int, default=12)
    ap.add_argument("--procs", type=int, default=4)
    args = ap.parse_args()

    fens, seconds = generate(args.engine, args.count, args.seed, args.book, args.extra)
    print(f"genfens {len(fens)} openings in {seconds:.2f} s ({1000 * seconds / max(1, len(fens)):.1f} ms each)")
    shares = [fens[i::args.procs] for i in range(args.procs)]
    engine = os.path.abspath(args.engine)
    with tempfile.TemporaryDirectory() as workdir, ThreadPoolExecutor(args.procs) as pool:
        parts = list(pool.map(lambda i: score_all(engine, shares[i], args.depth, workdir, i), range(args.procs)))
    sided = [s for part in parts for s in part]
    scores = [score for _, score in sided]
    white = [score if side == "w" else -score for side, score in sided]
    n = len(scores)
    mean = sum(scores) / n
    sd = math.sqrt(sum((s - mean) ** 2 for s in scores) / max(1, n - 1))
    ordered = sorted(scores)
    print(f"depth-{args.depth} scores of the side to move, {n} openings:")
    print(f"  mean {mean:+.1f} cp, standard deviation {sd:.1f} cp, mean |score| {sum(map(abs, scores)) / n:.1f} cp")
    print(f"  median {ordered[n // 2]:+d}, 5% {ordered[n // 20]:+d}, 95% {ordered[(19 * n) // 20]:+d}, "
          f"min {ordered[0]:+d}, max {ordered[-1]:+d}")
    white_mean = sum(white) / n
    white_sd = math.sqrt(sum((s - white_mean) ** 2 for s in white) / max(1, n - 1))
    to_move = sum(1 for side, _ in sided if side == "w")
    print(f"  from white's side: mean {white_mean:+.1f} cp, standard deviation {white_sd:.1f} cp "
          f"({to_move} with white to move, {n - to_move} with black)")
    for bound in (50, 100, 200, 400):
        share = sum(1 for s in scores if abs(s) <= bound) / n
        print(f"  within +/-{bound} cp: {100 * share:.1f}%")


if __name__ == "__main__":
    main()
