#!/usr/bin/python3
"""Writes the gate openings: balanced 8-ply lines that no self-play game starts from.

Each line is played from the initial position; every move is drawn at random
from Vorn's own three best moves of a shallow MultiPV search. The position at
the end is kept when a deeper search scores it within the balance window, when
it is not already kept, and when its placement is none of the self-play
openings' (mybook_2mv.epd). Output lines: the four FEN fields, then
`ce N;` (the deep score, side to move's view) and `c0 "the moves";`.

    /usr/bin/python3 train/make_gate_openings.py --engine build/vorn --count 600 -o train/gate_openings.epd

The result depends only on the engine, the seeds and the settings: every search
is depth-limited on one thread after "ucinewgame".
"""
import argparse
import multiprocessing
import random
import subprocess
import sys


class Engine:
    def __init__(self, path):
        self.proc = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True, bufsize=1)
        self.send("uci")
        self.wait_for("uciok")
        self.send("setoption name Threads value 1")
        self.send("setoption name Hash value 16")
        self.send("setoption name OwnBook value false")

    def send(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()

    def wait_for(self, word):
        lines = []
        while True:
            line = self.proc.stdout.readline()
            if not line:
                raise RuntimeError("engine closed its output")
            lines.append(line.strip())
            if line.startswith(word):
                return lines

    def search(self, moves, depth, multipv):
        """The (score, first move) of each line of the last completed depth, best first."""
        self.send("setoption name MultiPV value %d" % multipv)
        self.send("ucinewgame")
        self.send("position startpos" + (" moves " + " ".join(moves) if moves else ""))
        self.send("isready")
        self.wait_for("readyok")
        self.send("go depth %d" % depth)
        lines = {}
        for text in self.wait_for("bestmove"):
            words = text.split()
            if not words or words[0] != "info" or "pv" not in words or "score" not in words:
                continue
            k = words.index("score")
            if words[k + 1] == "cp":
                score = int(words[k + 2])
            elif words[k + 1] == "mate":
                mate = int(words[k + 2])
                score = 10000 - abs(mate) if mate > 0 else -10000 + abs(mate)
            else:
                continue
            rank = int(words[words.index("multipv") + 1]) if "multipv" in words else 1
            lines[rank] = (score, words[words.index("pv") + 1])
        return [lines[r] for r in sorted(lines)]

    def close(self):
        self.send("quit")
        self.proc.wait(timeout=10)


def worker(task):
    engine_path, seed, attempts, plies, shallow, deep, window = task
    rng = random.Random(seed)
    engine = Engine(engine_path)
    found = []
    for _ in range(attempts):
        moves = []
        for _ in range(plies):
            best = engine.search(moves, shallow, 3)
            if not best:
                break
            moves.append(rng.choice(best)[1])
        if len(moves) < plies:
            continue
        result = engine.search(moves, deep, 1)
        if not result or abs(result[0][0]) > window:
            continue
        found.append((moves, result[0][0]))
    engine.close()
    return found


def board_fen(engine_path, moves):
    """FEN after `moves`, as the engine's console prints it after each move."""
    text = "\n".join(moves + ["quit"]) + "\n"
    out = subprocess.run([engine_path, "-c"], input=text, capture_output=True, text=True, timeout=60).stdout
    fens = [line for line in out.splitlines() if line.count("/") == 7 and len(line.split()) == 6]
    return fens[-1] if len(fens) == len(moves) + 1 else None  # the first is the initial position


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--engine", default="build/vorn")
    parser.add_argument("--count", type=int, default=600, help="openings wanted (at most)")
    parser.add_argument("--attempts", type=int, default=1000, help="lines tried in all (split over the processes, which seed by number)")
    parser.add_argument("--procs", type=int, default=8)
    parser.add_argument("--seed", type=int, default=2027)
    parser.add_argument("--plies", type=int, default=8)
    parser.add_argument("--shallow", type=int, default=6, help="depth of the MultiPV 3 move choice")
    parser.add_argument("--deep", type=int, default=12, help="depth of the balance check")
    parser.add_argument("--window", type=int, default=50, help="largest |score| kept, centipawns")
    parser.add_argument("--exclude", default="mybook_2mv.epd", help="self-play openings to keep out")
    parser.add_argument("-o", default="gate_openings.epd")
    args = parser.parse_args()

    excluded = set()
    try:
        with open(args.exclude) as f:
            excluded = {line.split()[0] for line in f if line.strip() and not line.startswith("#")}
    except OSError:
        sys.exit("can't open %s (the self-play openings, from train/make_openings.py)" % args.exclude)

    share = (args.attempts + args.procs - 1) // args.procs
    tasks = [(args.engine, args.seed * 1000 + i, share, args.plies, args.shallow, args.deep, args.window)
             for i in range(args.procs)]
    with multiprocessing.Pool(args.procs) as pool:
        results = pool.map(worker, tasks)

    kept, seen = [], set()
    for found in results:
        for moves, score in found:
            fen = board_fen(args.engine, moves)
            if fen is None:
                continue
            fields = fen.split()[:4]
            key = " ".join(fields)
            if key in seen or fields[0] in excluded:
                continue
            seen.add(key)
            kept.append('%s ce %d; c0 "%s";' % (key, score, " ".join(moves)))
            if len(kept) == args.count:
                break
        if len(kept) == args.count:
            break
    with open(args.o, "w") as out:
        for line in kept:
            out.write(line + "\n")
    print("%d openings of %d lines tried written to %s" % (len(kept), share * args.procs, args.o))


if __name__ == "__main__":
    main()
