"""Vorn's evaluation network in numpy: training records, input features, the
network file, and the engine's integer forward pass.

Nothing here needs torch; the trainer (train.py) builds its model on top.
"""

import os
import struct

import numpy as np

# Training record: 32 bytes of board nibbles, castling and side to move, the
# en-passant square, then the result score, ce and the search score (i16 each).
RECORD = np.dtype([("board", "u1", 32), ("flags", "u1"), ("ep", "u1"),
                   ("result", "<i2"), ("ce", "<i2"), ("sc", "<i2")])
assert RECORD.itemsize == 40

# Network shape and header of the engine's default network.
HIDDEN = 1280                  # per perspective
ROWS = 2 * 768                 # two king buckets of 768 feature rows
WEIGHT_SCALE = 1500
WEIGHT_LIMIT = 3000
OUTPUT_SCALE = 400
OUTPUT_SLOTS = 8               # stored output buckets; 0..4 are used
HEADER = (770, WEIGHT_SCALE, WEIGHT_LIMIT, OUTPUT_SCALE, 2, 1, 2 * HIDDEN, 0, 0, 5)
PAD = ROWS                     # feature index of an empty slot
MAX_PIECES = 32

# Feature row offsets by piece type (0 none, 1 pawn .. 6 king): the king is row 0.
TYPE_OFFSET = np.array([0, 64, 128, 192, 256, 320, 0], dtype=np.int32)


def score_to_prob(score):
    """The engine's logistic: 1 / (1 + exp(-0.006 s))."""
    return 1.0 / (1.0 + np.exp(-0.006 * np.asarray(score, dtype=np.float64)))


def load_records(path):
    """All records of a training-data file (a memory map: files may be large)."""
    size = os.path.getsize(path)
    if size % RECORD.itemsize:
        raise ValueError(f"{path}: size {size} is not a multiple of {RECORD.itemsize}")
    if size == 0:
        return np.zeros(0, dtype=RECORD)
    return np.memmap(path, dtype=RECORD, mode="r")


def squares_of(records):
    """(n, 64) piece codes, a1 first."""
    board = np.asarray(records["board"])
    codes = np.empty((len(board), 64), dtype=np.uint8)
    codes[:, 0::2] = board & 15
    codes[:, 1::2] = board >> 4
    return codes


RESULT_WEIGHT = 0.25


def targets_of(records, result_weight=RESULT_WEIGHT):
    """w x P(result) + (1 - w) x P(search score); the engine's decoder uses w = 0.25."""
    result = score_to_prob(np.asarray(records["result"]))
    search = score_to_prob(np.asarray(records["sc"]))
    return (result_weight * result + (1.0 - result_weight) * search).astype(np.float32)


def usable(codes):
    """Records with exactly one king of each colour, at most 32 pieces and no unknown codes."""
    bad = ((codes & 7) == 7) | (codes == 8)
    return (((codes == 6).sum(1) == 1) & ((codes == 14).sum(1) == 1) & ((codes != 0).sum(1) <= MAX_PIECES)
            & ~bad.any(1))


def usable_records(records):
    """Records the engine's decoder accepts: usable boards and a side to move of 0 or 1."""
    return usable(squares_of(records)) & ((np.asarray(records["flags"]) >> 4) <= 1)


def material_bucket(codes):
    """Output bucket from the larger of the two sides' material sums."""
    sums = []
    for colour in (0, 8):
        count = [(codes == colour + t).sum(1) for t in range(7)]
        base = 3 * (count[2] + count[3]) + 5 * count[4]
        sums.append(base + np.where(base > 0, 9, 5) * count[5])
    m = np.maximum(sums[0], sums[1])
    return np.select([m >= 19, m >= 12, m >= 6, m >= 3], [0, 1, 2, 3], 4).astype(np.int64)


def features(codes):
    """Feature rows of both perspectives, padded with PAD.

    Returns (white rows, black rows, output bucket), rows as (n, 32) int64 in the
    engine's rebuild order: white pieces then black, pawn .. king, squares rising.
    """
    n = len(codes)
    square = np.arange(64, dtype=np.int32)
    colour = (codes >> 3).astype(np.int32)
    ptype = (codes & 7).astype(np.int32)
    king_w = np.argmax(codes == 6, axis=1).astype(np.int32)
    king_b = np.argmax(codes == 14, axis=1).astype(np.int32)
    # Rebuild order key; empty squares sort last.
    key = np.where(codes == 0, 1 << 12, colour * 1024 + ptype * 64 + square[None, :])
    order = np.argsort(key, axis=1, kind="stable")[:, :MAX_PIECES]
    rows = np.arange(n)[:, None]
    sq = np.broadcast_to(square, (n, 64))[rows, order]
    col = colour[rows, order]
    typ = ptype[rows, order]
    empty = codes[rows, order] == 0
    result = []
    for persp, king in ((0, king_w), (1, king_b)):
        flip = np.where(king % 8 < 4, 7, 0) + (56 if persp else 0)
        rank = king // 8
        home = rank <= 2 if persp == 0 else rank >= 5
        bucket = np.where(home, 0, 768)
        f = bucket[:, None] + np.where(col == persp, 0, 384) + TYPE_OFFSET[typ] + (sq ^ flip[:, None])
        result.append(np.where(empty, PAD, f).astype(np.int64))
    return result[0], result[1], material_bucket(codes)


def records_to_inputs(records, result_weight=RESULT_WEIGHT):
    """Features, side to move and targets of the usable records."""
    codes = squares_of(records)
    keep = usable_records(records)
    codes = codes[keep]
    kept = records[keep]
    stm = (np.asarray(kept["flags"]) >> 4).astype(np.int64) & 1
    white, black, bucket = features(codes)
    return white, black, stm, bucket, targets_of(kept, result_weight)


# ---------------------------------------------------------------------------
# Positions from FEN, for checks against the engine.

PIECE_CODES = {c: i + 1 for i, c in enumerate("PNBRQK")}
PIECE_CODES.update({c: i + 9 for i, c in enumerate("pnbrqk")})


def fen_codes(fen):
    """(64 piece codes, side to move) of a FEN."""
    fields = fen.split()
    codes = np.zeros(64, dtype=np.uint8)
    rank, file = 7, 0
    for ch in fields[0]:
        if ch == "/":
            rank, file = rank - 1, 0
        elif ch.isdigit():
            file += int(ch)
        else:
            codes[rank * 8 + file] = PIECE_CODES[ch]
            file += 1
    stm = 1 if len(fields) > 1 and fields[1] == "b" else 0
    return codes, stm


def placement_text(codes):
    """The FEN piece placement of 64 piece codes (a1 first); unknown codes read as empty."""
    letters = " PNBRQK  pnbrqk "
    ranks = []
    for rank in range(7, -1, -1):
        text, empty = "", 0
        for file in range(8):
            code = int(codes[rank * 8 + file])
            if code == 0 or letters[code] == " ":
                empty += 1
                continue
            if empty:
                text += str(empty)
                empty = 0
            text += letters[code]
        ranks.append(text + (str(empty) if empty else ""))
    return "/".join(ranks)


def record_fens(records):
    """FENs (without counters) of records, as the engine's decoder sets them up."""
    fens = []
    codes = squares_of(records)
    flags = np.asarray(records["flags"])
    eps = np.asarray(records["ep"])
    for row, flag, ep in zip(codes, flags, eps):
        castle = "".join(c for bit, c in zip((1, 2, 4, 8), "KQkq") if flag & bit) or "-"
        ep_text = "-" if ep >= 64 else "abcdefgh"[ep % 8] + str(ep // 8 + 1)
        fens.append(f"{placement_text(row)} {'b' if (flag >> 4) & 1 else 'w'} {castle} {ep_text}")
    return fens


# ---------------------------------------------------------------------------
# The network file.

class NetFile:
    """A network file's header and weights as int arrays."""

    def __init__(self, header, first, output, biases):
        self.header = tuple(int(v) for v in header)
        self.first = first      # (rows, h) int16
        self.output = output    # (8, 2h) int16
        self.biases = biases    # (2h,) int16: white half, black half

    @property
    def weight_scale(self):
        return self.header[1]

    @property
    def output_scale(self):
        return self.header[3]


def read_net(path):
    data = open(path, "rb").read()
    header = struct.unpack_from("<10h", data, 0)
    buckets = header[4] // 768 if header[4] > 767 else header[4]
    hidden = header[6]
    h = hidden // 2
    rows = buckets * 768
    count = rows * h + 9 * hidden
    if header[2] < 128:
        w = np.frombuffer(data, dtype=np.int8, count=count, offset=24).astype(np.int16)
    else:
        w = np.frombuffer(data, dtype="<i2", count=count, offset=24).astype(np.int16)
    first = w[:rows * h].reshape(rows, h)
    output = w[rows * h:rows * h + 8 * hidden].reshape(8, hidden)
    biases = w[rows * h + 8 * hidden:]
    return NetFile(header, first, output, biases)


def write_net(path, net):
    first = np.ascontiguousarray(net.first, dtype="<i2")
    count = first.size + net.output.size + net.biases.size
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(struct.pack("<10hi", *net.header, count))
        f.write(first.tobytes())
        f.write(np.ascontiguousarray(net.output, dtype="<i2").tobytes())
        f.write(np.ascontiguousarray(net.biases, dtype="<i2").tobytes())
    os.replace(tmp, path)


def quantise(first, bias, output, report=None):
    """Float weights (first (rows, h), bias (h,) shared by both halves, output
    (5, 2h)) to a NetFile of the default header.

    Weights are rounded to 1/1500 and clipped to the weight limit. A hidden
    neuron whose accumulator could leave the 16-bit range with any 32 pieces
    of one king bucket on the board has its largest first-layer weights cut
    back until it cannot; such neurons are counted in `report`.
    """
    report = {} if report is None else report
    q = lambda a: np.rint(np.asarray(a, dtype=np.float64) * WEIGHT_SCALE)
    first_q = q(first)
    bias_q = q(bias)
    out_q = q(output)
    clipped = int((np.abs(first_q) > WEIGHT_LIMIT).sum() + (np.abs(out_q) > WEIGHT_LIMIT).sum()
                  + (np.abs(bias_q) > WEIGHT_LIMIT).sum())
    first_q = np.clip(first_q, -WEIGHT_LIMIT, WEIGHT_LIMIT)
    bias_q = np.clip(bias_q, -WEIGHT_LIMIT, WEIGHT_LIMIT)
    out_q = np.clip(out_q, -WEIGHT_LIMIT, WEIGHT_LIMIT)

    # Worst case per neuron and king bucket: the bias plus the 32 largest rows
    # of one sign (real positions stay far below this).
    limit = 32767
    cut = 0
    h = first_q.shape[1]
    for b in range(first_q.shape[0] // 768):
        block = first_q[b * 768:(b + 1) * 768]
        for sign in (1, -1):
            part = np.sort(np.maximum(sign * block, 0), axis=0)[-MAX_PIECES:]   # (32, h)
            worst = part.sum(0) + np.maximum(sign * bias_q, 0)
            over = np.nonzero(worst > limit)[0]
            for j in over:
                # Largest cap c with sum(min(part, c)) + bias <= limit.
                column = np.sort(part[:, j])
                room = limit - max(sign * bias_q[j], 0)
                lo, hi = 0.0, float(column[-1])
                while hi - lo > 0.5:
                    mid = (lo + hi) / 2
                    if np.minimum(column, mid).sum() <= room:
                        lo = mid
                    else:
                        hi = mid
                cap = np.floor(lo)
                col = block[:, j]
                block[:, j] = np.where(sign * col > cap, sign * cap, col)
                cut += 1
    report["clipped_weights"] = clipped
    report["saturation_cuts"] = cut
    out_full = np.zeros((OUTPUT_SLOTS, 2 * h))
    out_full[:out_q.shape[0]] = out_q
    biases = np.concatenate([bias_q, bias_q])
    return NetFile(HEADER, first_q.astype(np.int16), out_full.astype(np.int16), biases.astype(np.int16))


# ---------------------------------------------------------------------------
# The engine's integer forward pass.

def saturate16(a):
    return np.clip(a, -32768, 32767)


def engine_scores(net, codes, stm, chunk=256):
    """Scores the engine computes from scratch for (n, 64) codes and sides to move:
    16-bit saturating sums in the engine's order, the activation, the 32-bit
    output sum, the single-precision score, rounding and the clamp."""
    h = net.first.shape[1]
    buckets_in_file = net.first.shape[0] // 768
    scores = np.empty(len(codes), dtype=np.int64)
    first = net.first.astype(np.int32)
    first = np.vstack([first, np.zeros((1, h), dtype=np.int32)])   # PAD row
    for start in range(0, len(codes), chunk):
        c = codes[start:start + chunk]
        s = stm[start:start + chunk]
        fw, fb, bucket = features(c)
        if buckets_in_file == 1:
            fw = np.where(fw >= 768, fw - 768, fw)   # one bucket: every offset is 0
            fb = np.where(fb >= 768, fb - 768, fb)
            fw = np.where(fw == PAD - 768, first.shape[0] - 1, fw)
            fb = np.where(fb == PAD - 768, first.shape[0] - 1, fb)
        if net.header[9] != 5:
            bucket = np.zeros_like(bucket)
        halves = []
        for rows, bias in ((fw, net.biases[:h]), (fb, net.biases[h:])):
            acc = np.broadcast_to(bias.astype(np.int32), (len(c), h)).copy()
            for k in range(rows.shape[1]):
                acc = saturate16(acc + first[rows[:, k]])
            acc = np.where(acc < 0, (acc + 63) >> 6, acc)
            halves.append(acc.astype(np.int64))
        out = net.output.astype(np.int64)[bucket]           # (n, 2h)
        us = np.where(s[:, None] == 0, halves[0], halves[1])
        them = np.where(s[:, None] == 0, halves[1], halves[0])
        total = (us * out[:, :h]).sum(1) + (them * out[:, h:]).sum(1)
        total = ((total + (1 << 31)) % (1 << 32)) - (1 << 31)       # 32-bit wrap
        x = np.float32(net.output_scale) * (total.astype(np.float32)
                                            / np.float32(net.weight_scale * net.weight_scale))
        x = x.astype(np.float32)
        r = np.trunc(x + np.copysign(np.float32(0.49999997), x)).astype(np.float32)
        scores[start:start + len(c)] = np.clip(r, -2500, 2500).astype(np.int64)
    return scores
