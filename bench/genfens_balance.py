#!/usr/bin/python3
"""How balanced genfens openings are: times a genfens request, then scores every
opening with a deeper search of the engine and prints the spread.

    bench/genfens_balance.py [--engine build/vorn] [--count 1000] [--seed 1]
                             [--book None] [--extra "window 100"] [--depth 12] [--procs 4]
"""
import argparse
import math
import subprocess
import sys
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


def score_all(engine, fens, depth):
    """Scores of the side to move, one engine process for the whole share."""
    proc = subprocess.Popen([engine], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
    proc.stdin.write("uci\nsetoption name Hash value 16\nisready\n")
    # Each "go" must finish before the next position: one position at a time.
    scores = []
    for fen in fens:
        proc.stdin.write(f"ucinewgame\nposition fen {fen}\ngo depth {depth}\n")
        proc.stdin.flush()
        last = None
        for out in proc.stdout:
            words = out.split()
            if "score" in words:
                i = words.index("score")
                kind, value = words[i + 1], int(words[i + 2])
                last = value if kind == "cp" else (10000 - abs(value)) * (1 if value > 0 else -1)
            if words and words[0] == "bestmove":
                break
        scores.append(last)
    proc.stdin.write("quit\n")
    proc.stdin.close()
    proc.wait()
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
    with ThreadPoolExecutor(args.procs) as pool:
        parts = list(pool.map(lambda share: score_all(args.engine, share, args.depth), shares))
    scores = [s for part in parts for s in part if s is not None]
    n = len(scores)
    mean = sum(scores) / n
    sd = math.sqrt(sum((s - mean) ** 2 for s in scores) / max(1, n - 1))
    ordered = sorted(scores)
    print(f"depth-{args.depth} scores of the side to move, {n} openings:")
    print(f"  mean {mean:+.1f} cp, standard deviation {sd:.1f} cp, mean |score| {sum(map(abs, scores)) / n:.1f} cp")
    print(f"  median {ordered[n // 2]:+d}, 5% {ordered[n // 20]:+d}, 95% {ordered[(19 * n) // 20]:+d}, "
          f"min {ordered[0]:+d}, max {ordered[-1]:+d}")
    for bound in (50, 100, 200, 400):
        share = sum(1 for s in scores if abs(s) <= bound) / n
        print(f"  within +/-{bound} cp: {100 * share:.1f}%")


if __name__ == "__main__":
    main()
