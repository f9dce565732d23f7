#!/usr/bin/python3
"""Export of float weights to the network file: rounding, the weight limit, the
guard against 16-bit saturation, output weights never rescaled, the file
layout; and the training records' decoding.

Exit 77 (skipped) without numpy.
"""

import os
import struct
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "train"))

try:
    import numpy as np
except ImportError:
    print("numpy not installed (apt-get install python3-numpy): test skipped")
    sys.exit(77)

import positions  # noqa: E402
import vorn_net as vn  # noqa: E402

failures = []


def expect(cond, what):
    if not cond:
        failures.append(what)


def worst_case(first, bias):
    """Largest sum of the bias and 32 same-sign rows of one king bucket, per sign."""
    top = 0
    for b in range(2):
        block = first[b * 768:(b + 1) * 768].astype(np.int64)
        for sign in (1, -1):
            part = np.sort(np.maximum(sign * block, 0), axis=0)[-32:].sum(0) + np.maximum(sign * bias, 0)
            top = max(top, int(part.max()))
    return top


rng = np.random.default_rng(5)
first = rng.normal(0, 0.05, (vn.ROWS, vn.HIDDEN))
bias = rng.normal(0, 0.1, vn.HIDDEN)
output = rng.normal(0, 0.05, (5, 2 * vn.HIDDEN))

# Rounding to the nearest 1/1500 and the limit of 3000 (2.0).
first[0, 0], first[1, 0], first[2, 0], first[3, 0] = 0.0006, 0.0004, -0.0007, 5.0
output[0, 0], output[1, 1], output[4, 7] = -9.0, 1.99999, 0.00034
bias[3] = -2.5
# Neuron 5 could saturate: 32 rows of 1.9 (2850 each) in king bucket 1.
first[768 + 100:768 + 140, 5] = 1.9
# Neuron 6 could saturate downwards, with a negative bias.
first[200:240, 6] = -1.5
bias[6] = -1.0

report = {}
net = vn.quantise(first, bias, output, report)
expect(net.header == vn.HEADER, f"header {net.header}")
expect(net.first.dtype == np.int16 and net.first.shape == (1536, 1280), "first layer shape")
expect(net.output.shape == (8, 2560) and not net.output[5:].any(), "output buckets 5..7 must be zero")
expect(list(net.first[:4, 0]) == [1, 1, -1, 3000], f"first layer rounding/clip {list(net.first[:4, 0])}")
expect(net.output[0, 0] == -3000 and net.output[1, 1] == 3000 and net.output[4, 7] == 1,
       "output rounding/clip")
expect((net.biases[:1280] == net.biases[1280:]).all(), "both halves share the bias")
expect(net.biases[3] == -3000, "bias clipped")
expect(report["clipped_weights"] == 3, f"clipped count {report['clipped_weights']}")
expect(report["saturation_cuts"] == 2, f"saturation cuts {report['saturation_cuts']}")
expect(worst_case(net.first, net.biases[:1280]) <= 32767, "a neuron can still saturate")
# Only the two guarded neurons changed beyond rounding; nothing was scaled.
plain = np.clip(np.rint(first * 1500), -3000, 3000)
changed = np.nonzero((net.first != plain).any(0))[0]
expect(list(changed) == [5, 6], f"columns changed by the guard: {list(changed)}")
expect((net.output[:5] == np.clip(np.rint(output * 1500), -3000, 3000)).all(), "output weights rescaled")
expect(net.first[768 + 100, 5] > 900, "guard cut far more than needed")

# The file: header, count, weights in order; read back identically.
with tempfile.TemporaryDirectory() as tmp:
    path = os.path.join(tmp, "n.bin")
    vn.write_net(path, net)
    data = open(path, "rb").read()
    expect(len(data) == 24 + 2 * 1989120, f"file size {len(data)}")
    expect(struct.unpack_from("<10hi", data) == vn.HEADER + (1989120,), "file header")
    back = vn.read_net(path)
    expect((back.first == net.first).all() and (back.output == net.output).all()
           and (back.biases == net.biases).all(), "read back differs")

# Records: nibble order, side to move, target; records without both kings unused.
codes = np.zeros((3, 64), dtype=np.uint8)
codes[:, 4], codes[:, 60] = 6, 14
codes[0, 8], codes[0, 9] = 1, 13       # a2 white pawn (low nibble of byte 4), b2 black queen (high nibble)
codes[2, 60] = 0                       # no black king
recs = positions.records_from(codes, np.array([0, 1, 0]), np.array([150, -3500, 0]), np.array([2300, 0, -2302]))
expect(recs["board"][0][4] == 0xD1 and recs["board"][0][2] == 0x06, "board nibbles")
expect(recs["flags"][1] == 0x10 and recs["sc"][1] == -3000, "side to move / clamped score")
expect(list(vn.usable(vn.squares_of(recs))) == [True, True, False], "usable records")
t = vn.targets_of(recs)
want = 0.25 / (1 + np.exp(-0.006 * 2300)) + 0.75 / (1 + np.exp(-0.006 * 150))
expect(abs(t[0] - want) < 1e-6, f"target {t[0]} != {want}")
for w in (0.0, 0.5, 1.0):
    tw = vn.targets_of(recs, w)[0]
    want = w / (1 + np.exp(-0.006 * 2300)) + (1 - w) / (1 + np.exp(-0.006 * 150))
    expect(abs(tw - want) < 1e-6, f"target at result weight {w}: {tw} != {want}")
expect(abs(vn.score_to_prob(0) - 0.5) < 1e-12 and abs(vn.score_to_prob(100) - 0.6457) < 1e-4, "ScoreToProb")
fens = vn.record_fens(recs[:1])
expect(fens[0] == "4k3/8/8/8/8/8/Pq6/4K3 w - -", f"record FEN {fens[0]}")

for f in failures:
    print("FAIL:", f)
print("export and records:", "ok" if not failures else f"{len(failures)} failures")
sys.exit(1 if failures else 0)
