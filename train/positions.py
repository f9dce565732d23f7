"""Random piece placements for checks and tests: kings anywhere (both wings,
every rank), material from full middlegames down to bare kings."""

import numpy as np

import vorn_net as vn

# Pieces per side (pawns, knights, bishops, rooks, queens) of each kind of position.
PROFILES = [
    (8, 2, 2, 2, 1),   # middlegame
    (6, 2, 2, 2, 1),
    (5, 1, 2, 2, 1),
    (4, 1, 1, 2, 0),
    (5, 1, 1, 1, 0),
    (3, 0, 1, 1, 0),
    (4, 1, 0, 0, 1),
    (2, 1, 1, 0, 0),
    (3, 0, 0, 1, 0),
    (2, 0, 0, 0, 1),
    (3, 1, 0, 0, 0),
    (4, 0, 0, 0, 0),   # pawn endings
    (0, 0, 0, 0, 0),   # bare kings
]


def random_position(rng):
    """(64 codes, side to move) with a random profile per side, thinned at random."""
    codes = np.zeros(64, dtype=np.uint8)
    free = list(range(64))
    rng.shuffle(free)
    kings = []
    while len(kings) < 2:
        s = free.pop()
        if kings and max(abs(s % 8 - kings[0] % 8), abs(s // 8 - kings[0] // 8)) <= 1:
            free.insert(0, s)
            continue
        kings.append(s)
    codes[kings[0]], codes[kings[1]] = 6, 14
    for colour in (0, 8):
        profile = PROFILES[rng.integers(len(PROFILES))]
        for ptype, count in enumerate(profile, start=1):
            count = int(rng.integers(0, count + 1)) if rng.random() < 0.5 else count
            for _ in range(count):
                for attempt in range(len(free)):
                    s = free[attempt]
                    if ptype == 1 and s // 8 in (0, 7):
                        continue
                    codes[s] = colour + ptype
                    free.pop(attempt)
                    break
    return codes, int(rng.integers(2))


def fen_of(codes, stm):
    return vn.placement_text(codes) + (" b" if stm else " w") + " - - 0 1"


def records_from(codes, stm, sc, result_score):
    """Training records of positions (no castling, no en passant) with labels."""
    n = len(codes)
    recs = np.zeros(n, dtype=vn.RECORD)
    recs["board"] = (codes[:, 0::2] & 15) | (codes[:, 1::2] << 4)
    recs["flags"] = (np.asarray(stm, dtype=np.uint8) & 1) << 4
    recs["ep"] = 64
    recs["result"] = result_score
    recs["ce"] = sc
    recs["sc"] = np.clip(sc, -3000, 3000)
    return recs
