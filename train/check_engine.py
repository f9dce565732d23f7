#!/usr/bin/python3
"""The engine's network scores against the integer forward pass computed here
from the same file, position by position, exactly; the engine is asked both
with its vector kernels and with the scalar ones.

    check_engine.py --probe build/network_probe [--net FILE ...] [--random-nets]

Positions: random placements covering every output bucket, both king buckets
and both wings of each king, plus the perft suite positions of the shared test
data when it is found. Exit status 0 when everything agrees, 1 on a
difference, 77 (skipped) without numpy.
"""

import argparse
import os
import subprocess
import sys
import tempfile

try:
    import numpy as np
except ImportError:
    print("numpy not installed (apt-get install python3-numpy): check skipped")
    sys.exit(77)

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import positions  # noqa: E402
import vorn_net as vn  # noqa: E402

FIXED = [
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "4k3/8/8/8/8/8/8/4K3 w - - 0 1",
    "3k4/8/8/8/8/8/8/3K4 b - - 0 1",
    "8/8/3k4/8/8/4K3/8/8 w - - 0 1",
    "4k3/8/8/8/8/8/8/3QK3 b - - 0 1",
    "4k3/8/8/8/8/8/8/R2QK3 w - - 0 1",
]


def shared_fens():
    for d in (os.environ.get("VORN_SHARED_DIR"), os.path.join(os.path.dirname(__file__), "..", "..", "shared"),
              "/work/shared"):
        if d and os.path.isfile(os.path.join(d, "testdata", "perft", "standard.epd")):
            with open(os.path.join(d, "testdata", "perft", "standard.epd")) as f:
                return [line.split(";")[0].strip() for line in f if ";" in line]
    return []


def position_set(count, seed):
    rng = np.random.default_rng(seed)
    fens = list(FIXED) + shared_fens()
    codes, stm = [], []
    for fen in fens:
        c, s = vn.fen_codes(fen)
        codes.append(c)
        stm.append(s)
    for _ in range(count):
        c, s = positions.random_position(rng)
        codes.append(c)
        stm.append(s)
        fens.append(positions.fen_of(c, s))
    return fens, np.array(codes), np.array(stm, dtype=np.int64)


def coverage(codes):
    """What the positions cover; every entry must be non-zero."""
    fw, fb, bucket = vn.features(codes)
    kw = np.argmax(codes == 6, axis=1)
    kb = np.argmax(codes == 14, axis=1)
    got = {f"output bucket {b}": int((bucket == b).sum()) for b in range(5)}
    got["white king bucket 0"] = int((kw // 8 <= 2).sum())
    got["white king bucket 1"] = int((kw // 8 > 2).sum())
    got["black king bucket 0"] = int((kb // 8 >= 5).sum())
    got["black king bucket 1"] = int((kb // 8 < 5).sum())
    got["white king on a..d"] = int((kw % 8 < 4).sum())
    got["white king on e..h"] = int((kw % 8 >= 4).sum())
    got["black king on a..d"] = int((kb % 8 < 4).sum())
    got["black king on e..h"] = int((kb % 8 >= 4).sum())
    return got


def random_float_net(seed):
    """A network as the trainer would export it, from random float weights."""
    rng = np.random.default_rng(seed)
    first = rng.normal(0, 0.05, (vn.ROWS, vn.HIDDEN))
    bias = rng.normal(0, 0.1, vn.HIDDEN)
    output = rng.normal(0, 0.03, (5, 2 * vn.HIDDEN))
    return vn.quantise(first, bias, output)


def random_raw_net(seed):
    """A network whose sums saturate and whose halves have their own biases."""
    rng = np.random.default_rng(seed)
    first = rng.integers(-3000, 3001, (vn.ROWS, vn.HIDDEN)).astype(np.int16)
    output = rng.integers(-8, 9, (8, 2 * vn.HIDDEN)).astype(np.int16)
    biases = rng.integers(-8000, 8001, 2 * vn.HIDDEN).astype(np.int16)
    return vn.NetFile(vn.HEADER, first, output, biases)


def engine(probe, path, fens, scalar):
    args = [probe] + (["-scalar"] if scalar else []) + [path]
    out = subprocess.run(args, input="\n".join(fens) + "\n", capture_output=True, text=True)
    if out.returncode:
        raise RuntimeError(f"{' '.join(args)} failed: {out.stderr.strip()}")
    return np.array([int(v) for v in out.stdout.split()], dtype=np.int64)


def check(probe, path, fens, codes, stm, name):
    net = vn.read_net(path)
    want = vn.engine_scores(net, codes, stm)
    ok = True
    for scalar in (False, True):
        got = engine(probe, path, fens, scalar)
        kind = "scalar" if scalar else "vector"
        if len(got) != len(want):
            print(f"{name} ({kind}): {len(got)} scores for {len(want)} positions")
            ok = False
            continue
        bad = np.nonzero(got != want)[0]
        for i in bad[:5]:
            print(f"{name} ({kind}): {fens[i]}: engine {got[i]}, expected {want[i]}")
        if len(bad):
            ok = False
        print(f"{name} ({kind} kernels): {len(want) - len(bad)} of {len(want)} positions agree; "
              f"scores {want.min()}..{want.max()}, {int((np.abs(want) == 2500).sum())} at the clamp")
    return ok


def check_records(probe, path, codes, stm, tmp):
    """Records decoded by the engine: the same boards (so the same scores), the
    same targets, and the same records refused."""
    rng = np.random.default_rng(11)
    n = len(codes)
    sc = rng.integers(-3500, 3500, n)
    result = rng.choice([-2302, 0, 2300, 149, -600], n)
    recs = positions.records_from(codes, stm, sc, result)
    # Boards the decoder must refuse: no black king, two white kings, an unknown code, side 2.
    bad = recs[:4].copy()
    bad["board"][0] = np.where((bad["board"][0] & 15) == 14, bad["board"][0] & 0xF0, bad["board"][0])
    bad["board"][0] = np.where((bad["board"][0] >> 4) == 14, bad["board"][0] & 0x0F, bad["board"][0])
    bad["board"][1][31] = 0x66
    bad["board"][2][31] = 0x07
    bad["flags"][3] = 0x20
    recs = np.concatenate([recs, bad])
    file = os.path.join(tmp, "records.bin")
    recs.tofile(file)
    out = subprocess.run([probe, "-records", file, path], capture_output=True, text=True)
    lines = out.stdout.splitlines()
    keep = vn.usable_records(recs)
    ok = out.returncode == 0 and len(lines) == len(recs)
    if ok:
        refused = np.array([line == "none" for line in lines])
        if (refused != ~keep).any():
            print(f"records: engine refuses {list(np.nonzero(refused)[0][-6:])}, trainer "
                  f"{list(np.nonzero(~keep)[0][-6:])}")
            ok = False
        else:
            got = np.array([line.split() for line in lines if line != "none"], dtype=np.float64)
            kept = recs[keep]
            want_scores = vn.engine_scores(vn.read_net(path), vn.squares_of(kept),
                                           (np.asarray(kept["flags"]) >> 4).astype(np.int64))
            want_targets = vn.targets_of(kept)
            if (got[:, 0] != want_scores).any() or np.abs(got[:, 1] - want_targets).max() > 2e-6:
                print(f"records: scores differ on {int((got[:, 0] != want_scores).sum())}, targets up to "
                      f"{np.abs(got[:, 1] - want_targets).max():.2e}")
                ok = False
    print(f"records decoded by the engine ({len(recs)}, {int((~keep).sum())} refused): "
          + ("agree" if ok else "DIFFER"))
    return ok


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--probe", required=True)
    ap.add_argument("--net", action="append", default=[], help="network file to check (repeatable)")
    ap.add_argument("--random-nets", action="store_true", help="also check two random full-size networks")
    ap.add_argument("--positions", type=int, default=1500)
    ap.add_argument("--seed", type=int, default=7)
    args = ap.parse_args(argv)

    fens, codes, stm = position_set(args.positions, args.seed)
    got = coverage(codes)
    missing = [k for k, v in got.items() if v == 0]
    print(f"{len(fens)} positions; " + ", ".join(f"{k}: {v}" for k, v in got.items()))
    if missing:
        print("positions do not cover: " + ", ".join(missing))
        return 1

    ok = True
    with tempfile.TemporaryDirectory() as tmp:
        nets = [(p, os.path.basename(p)) for p in args.net]
        if args.random_nets:
            for name, net in (("exported random network", random_float_net(args.seed)),
                              ("saturating random network", random_raw_net(args.seed))):
                path = os.path.join(tmp, name.replace(" ", "_") + ".bin")
                vn.write_net(path, net)
                nets.append((path, name))
        if not nets:
            print("no network to check (give --net or --random-nets)")
            return 1
        for path, name in nets:
            ok = check(args.probe, path, fens, codes, stm, name) and ok
        ok = check_records(args.probe, nets[0][0], codes, stm, tmp) and ok
    print("engine and integer forward pass agree" if ok else "engine and integer forward pass DIFFER")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
