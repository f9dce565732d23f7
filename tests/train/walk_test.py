#!/usr/bin/python3
"""walk_positions: which positions it keeps, and their labels.

    walk_test.py WALK PROBE

Kept positions must be quiet (not in check, no winning capture or promotion
for the side to move), labelled in all three fields with the hand-crafted
static score (as network_probe -hce computes it), and repeatable from the seed.
With a depth, the same positions are kept and labelled by a search, which sees
a fork the static score cannot; given a network file, that search evaluates
with it, and a file that is not a network (or a network without a depth)
stops the tool with an error.

Exit 77 (skipped) without numpy.
"""

import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "train"))

try:
    import numpy as np
except ImportError:
    print("numpy not installed (apt-get install python3-numpy): test skipped")
    sys.exit(77)

import vorn_net as vn  # noqa: E402

QUIET = "rnbqkbnr/pppp1ppp/8/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq -"
# Each of these is left out itself; walks from it may still lead to kept positions.
NOT_KEPT = {
    "queen en prise": "rnb1kbnr/pppp1ppp/8/3qp3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq -",
    "in check": "rnb1kbnr/pppp1ppp/8/4p3/5P1q/8/PPPPP1PP/RNBQKBNR w KQkq -",
    "promotion": "8/4P3/8/8/8/2k5/8/2K5 w - -",
    "winning en passant": "4k3/8/8/3pP3/8/8/8/4K3 w - d6",
}
MATED = "rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq -"
FORK = "r3k3/7p/8/3N4/8/8/P7/6K1 w - -"     # Nc7+ wins the rook


def run(walk, lines, walks, seed, tmp, depth=None, net=None, check=True):
    src, out = os.path.join(tmp, "in.epd"), os.path.join(tmp, "out.bin")
    with open(src, "w") as f:
        f.write("".join(line + " ce 10; gr 0.5;\n" for line in lines))
    extra = ([] if depth is None else [str(depth)]) + ([] if net is None else [net])
    done = subprocess.run([walk, src, out, str(walks), str(seed)] + extra, check=check, capture_output=True)
    return np.fromfile(out, dtype=vn.RECORD) if done.returncode == 0 else done.returncode


def flat_net(path):
    """A network that scores every position 0."""
    h = vn.HIDDEN
    vn.write_net(path, vn.quantise(np.zeros((vn.ROWS, h)), np.zeros(h), np.zeros((5, 2 * h))))


def placements(records):
    return [fen.split()[0] + " " + fen.split()[1] for fen in vn.record_fens(records)]


def main():
    walk, probe = sys.argv[1], sys.argv[2]
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        alone = run(walk, [QUIET], 0, 1, tmp)
        if placements(alone) != [" ".join(QUIET.split()[:2])]:
            failures.append(f"a quiet position alone gave {placements(alone)}")
        for name, fen in NOT_KEPT.items():
            if len(run(walk, [fen], 0, 1, tmp)):
                failures.append(f"{name}: kept")
        if len(run(walk, [MATED], 4, 1, tmp)):
            failures.append("a mated position or a walk from it was kept")

        lines = [QUIET] + list(NOT_KEPT.values()) + [MATED]
        records = run(walk, lines, 8, 5, tmp)
        again = run(walk, lines, 8, 5, tmp)
        other = run(walk, lines, 8, 6, tmp)
        if not 0 < len(records) <= 9 * len(lines):
            failures.append(f"{len(records)} records from {len(lines)} positions and 8 walks")
        if records.tobytes() != again.tobytes():
            failures.append("the same seed gave different records")
        if records.tobytes() == other.tobytes():
            failures.append("another seed gave the same records")
        if not vn.usable_records(records).all():
            failures.append("a record the engine's decoder refuses")
        if not ((records["sc"] == records["ce"]) & (records["sc"] == records["result"])).all():
            failures.append("labels differ between fields")
        fens = vn.record_fens(records)
        out = subprocess.run([probe, "-hce"], input="\n".join(fens) + "\n", capture_output=True, text=True,
                             check=True).stdout.split()
        hce = np.clip(np.array([int(v) for v in out]), -3000, 3000)
        if not (hce == records["sc"]).all():
            bad = int(np.argmax(hce != records["sc"]))
            failures.append(f"{fens[bad]}: label {records['sc'][bad]}, hand-crafted score {hce[bad]}")

        searched = run(walk, lines, 8, 5, tmp, depth=4)
        if searched["board"].tobytes() != records["board"].tobytes():
            failures.append("labelling by search changed which positions are kept")
        elif not ((searched["sc"] == searched["ce"]) & (searched["sc"] == searched["result"])).all():
            failures.append("search labels differ between fields")
        static, fork = run(walk, [FORK], 0, 1, tmp), run(walk, [FORK], 0, 1, tmp, depth=4)
        if len(static) != 1 or len(fork) != 1 or not fork["sc"][0] > max(0, static["sc"][0] + 300):
            failures.append(f"fork: static label {static['sc']}, depth-4 label {fork['sc']}")

        flat, not_net = os.path.join(tmp, "flat.bin"), os.path.join(tmp, "not_a_net.bin")
        flat_net(flat)
        with open(not_net, "wb") as f:
            f.write(b"\0" * 100)
        flat_fork = run(walk, [FORK], 0, 1, tmp, depth=4, net=flat)
        if len(flat_fork) != 1 or flat_fork["sc"][0] != 0:
            failures.append(f"fork searched with a network that scores 0: label {flat_fork['sc']}")
        for bad in (not_net, os.path.join(tmp, "missing.bin")):
            if run(walk, [FORK], 0, 1, tmp, depth=4, net=bad, check=False) != 1:
                failures.append(f"{os.path.basename(bad)} as the network: no error")
        if run(walk, [FORK], 0, 1, tmp, depth=0, net=flat, check=False) != 2:
            failures.append("a network with static labels: no usage error")
    for f in failures:
        print("FAIL:", f)
    print(f"{len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
