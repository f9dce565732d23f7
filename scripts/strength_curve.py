#!/usr/bin/python3
"""Measures Vorn's limited strength against an anchor engine and fits the strength curve.

The anchor is an engine whose own UCI_Elo is taken as the rating scale (Stockfish 15.1 with
UCI_LimitStrength). Each point plays Vorn at a fixed speed (`-nps N`: the speed of a move
planned at 0.25 s, scaled with each move's planned time) against the anchor at a fixed
UCI_Elo; the score puts that speed on the anchor's scale. `fit` then fits
Elo(n) = a + b ln n - c (ln n)^2 to all points, weighting each by its error bar.

    # Vorn at 3,000 nodes per second against the anchor at UCI_Elo 2000, 80 games
    scripts/strength_curve.py play --nps 3000 --anchor-elo 2000 --games 80 --openings gate.epd --out points.tsv
    # Vorn with UCI_Elo 2000 against the anchor at UCI_Elo 2000 (checks the fitted curve)
    scripts/strength_curve.py play --elo 2000 --anchor-elo 2000 --games 100 --openings gate.epd --out gate.tsv
    scripts/strength_curve.py fit points.tsv

Each `play` appends one line to the results file: label, speed, Vorn's UCI_Elo (0 for a fixed
speed), anchor Elo, time control, wins, draws, losses (Vorn's view).
"""
import argparse
import math
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
RESULT = re.compile(r"W (\d+) D (\d+) L (\d+)")


def play(args):
    vorn = ["cmd=" + os.path.abspath(args.vorn), "option.OwnBook=false", "option.Hash=16", "option.Threads=1"]
    if args.nps:
        vorn += ["name=vorn-nps%d" % args.nps, "arg=-nps", "arg=%d" % args.nps]
    else:
        vorn += ["name=vorn-elo%d" % args.elo, "option.UCI_LimitStrength=true", "option.UCI_Elo=%d" % args.elo]
    anchor = ["cmd=" + args.anchor, "name=anchor-elo%d" % args.anchor_elo, "option.UCI_LimitStrength=true",
              "option.UCI_Elo=%d" % args.anchor_elo, "option.Hash=16", "option.Threads=1"]
    command = [args.match, "-engine"] + vorn + ["-engine"] + anchor + [
        "-tc", args.tc, "-games", str(args.games), "-concurrency", str(args.concurrency), "-quiet"]
    if args.openings:
        command += ["-openings", args.openings, "-seed", str(args.seed)]
    if args.pgn:
        command += ["-pgn", args.pgn]
    out = subprocess.run(command, capture_output=True, text=True)
    lines = out.stdout.strip().splitlines()
    found = RESULT.search(lines[-1]) if lines else None
    if out.returncode != 0 or not found:
        sys.exit("vorn-match failed (status %d): %s %s" % (out.returncode, out.stdout[-500:], out.stderr[-500:]))
    print(lines[-1])
    w, d, l = (int(x) for x in found.groups())
    label = "nps%d" % args.nps if args.nps else "elo%d" % args.elo
    with open(args.out, "a") as f:
        f.write("%s\t%d\t%d\t%d\t%s\t%d\t%d\t%d\n" % (label, args.nps, args.elo, args.anchor_elo, args.tc, w, d, l))


def performance(anchor_elo, w, d, l):
    """Elo on the anchor's scale and its standard error. A clean sweep counts half a game
    less than perfect so that it still gives a finite (and wide) figure."""
    n = w + d + l
    s = (w + 0.5 * d) / n
    s = min(max(s, 0.5 / n), 1 - 0.5 / n)
    var = (w * (1 - s) ** 2 + d * (0.5 - s) ** 2 + l * s ** 2) / n
    var = max(var, 0.25 / n) / n  # a one-sided record has no spread of its own
    slope = 400 / math.log(10) / (s * (1 - s))  # dElo/dscore
    return anchor_elo - 400 * math.log10(1 / s - 1), slope * math.sqrt(var)


def read_points(paths):
    points = []
    for path in paths:
        with open(path) as f:
            for line in f:
                if not line.strip() or line.startswith("#"):
                    continue
                label, nps, elo, anchor, tc, w, d, l = line.split("\t")
                if int(nps) <= 0:
                    continue  # a UCI_Elo check, not a point of the curve
                e, sigma = performance(int(anchor), int(w), int(d), int(l))
                points.append((int(nps), int(anchor), tc, int(w), int(d), int(l), e, sigma))
    return points


def solve3(m, v):
    """Solves the 3x3 system m x = v (Cramer's rule; the normal equations are small)."""
    def det(a):
        return (a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0])
                + a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]))
    whole = det(m)
    out = []
    for k in range(3):
        a = [row[:] for row in m]
        for i in range(3):
            a[i][k] = v[i]
        out.append(det(a) / whole)
    return out


def fit(args):
    points = read_points(args.results)
    if len({p[0] for p in points}) < 3:
        sys.exit("need points at three speeds or more")
    m = [[0.0] * 3 for _ in range(3)]
    v = [0.0] * 3
    for nps, _, _, _, _, _, e, sigma in points:
        x = math.log(nps)
        basis = (1.0, x, -x * x)
        weight = 1 / sigma ** 2
        for i in range(3):
            v[i] += weight * basis[i] * e
            for j in range(3):
                m[i][j] += weight * basis[i] * basis[j]
    a, b, c = solve3(m, v)
    print("%-8s %-7s %-8s %5s %5s %5s %8s %8s %8s" % ("nps", "anchor", "tc", "W", "D", "L", "Elo", "+/-95%", "fit"))
    chi2 = 0.0
    for nps, anchor, tc, w, d, l, e, sigma in sorted(points):
        x = math.log(nps)
        f = a + b * x - c * x * x
        chi2 += ((e - f) / sigma) ** 2
        print("%-8d %-7d %-8s %5d %5d %5d %8.0f %8.0f %8.0f" % (nps, anchor, tc, w, d, l, e, 1.96 * sigma, f))
    low, top = min(math.log(p[0]) for p in points), max(math.log(p[0]) for p in points)
    print("fit: Elo(n) = %.1f + (%.2f) ln n - (%.3f) (ln n)^2   (chi2 %.1f on %d points)" % (a, b, c, chi2, len(points)))
    # The slope is b - 2c ln n: it changes sign once, at ln n = b / 2c.
    if c > 0:
        print("increasing up to n = %.0f" % math.exp(b / (2 * c)))
    elif c < 0:
        print("increasing from n = %.0f" % math.exp(b / (2 * c)))
    if min(b - 2 * c * low, b - 2 * c * top) <= 0:
        print("warning: the fit is not increasing over the measured speeds %.0f .. %.0f" % (math.exp(low), math.exp(top)))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    sub = parser.add_subparsers(dest="command", required=True)
    p = sub.add_parser("play", help="play one point and append it to the results file")
    speed = p.add_mutually_exclusive_group(required=True)
    speed.add_argument("--nps", type=int, default=0, help="Vorn's speed, nodes per second")
    speed.add_argument("--elo", type=int, default=0, help="Vorn's UCI_Elo (with UCI_LimitStrength)")
    p.add_argument("--anchor-elo", type=int, required=True, help="the anchor's UCI_Elo")
    p.add_argument("--anchor", default="/usr/games/stockfish")
    p.add_argument("--vorn", default=os.path.join(ROOT, "build", "vorn"))
    p.add_argument("--match", default=os.path.join(ROOT, "build", "match", "vorn-match"))
    p.add_argument("--tc", default="10+0.1")
    p.add_argument("--games", type=int, default=100)
    p.add_argument("--concurrency", type=int, default=4)
    p.add_argument("--openings", help="EPD file of balanced openings (each played with both colours)")
    p.add_argument("--seed", type=int, default=1, help="opening shuffle seed")
    p.add_argument("--pgn", help="write the games here")
    p.add_argument("--out", required=True, help="results file (appended)")
    f = sub.add_parser("fit", help="fit the curve to the points in the results files")
    f.add_argument("results", nargs="+")
    args = parser.parse_args()
    play(args) if args.command == "play" else fit(args)


if __name__ == "__main__":
    main()
