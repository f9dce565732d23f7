#!/usr/bin/python3
"""Writes mybook_2mv.epd: every position after two moves by each side.

All legal move sequences of four plies from the start position are played out
with the small move generator below; the positions reached are written once
each, as the four FEN fields of an EPD line, in the order first reached. The
en-passant field names a square only when a capture onto it is legal, so two
sequences that reach the same position always write the same line.

    make_openings.py [-o FILE] [--plies N] [--check]

--check prints the number of move sequences per ply (the perft counts) as well.
"""

import argparse
import sys

START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -"

KNIGHT_STEPS = ((1, 2), (2, 1), (2, -1), (1, -2), (-1, -2), (-2, -1), (-2, 1), (-1, 2))
KING_STEPS = ((1, 0), (1, 1), (0, 1), (-1, 1), (-1, 0), (-1, -1), (0, -1), (1, -1))
ROOK_DIRS = ((1, 0), (-1, 0), (0, 1), (0, -1))
BISHOP_DIRS = ((1, 1), (1, -1), (-1, 1), (-1, -1))


class Board:
    """Squares 0..63 (a1 = 0); pieces as FEN letters, upper case white."""

    def __init__(self, fen):
        fields = fen.split()
        self.squares = [None] * 64
        rank, file = 7, 0
        for c in fields[0]:
            if c == "/":
                rank, file = rank - 1, 0
            elif c.isdigit():
                file += int(c)
            else:
                self.squares[8 * rank + file] = c
                file += 1
        self.white = fields[1] == "w"
        self.castling = "" if fields[2] == "-" else fields[2]
        self.ep = None if fields[3] == "-" else (ord(fields[3][0]) - 97) + 8 * (int(fields[3][1]) - 1)

    def copy(self):
        b = Board.__new__(Board)
        b.squares = self.squares[:]
        b.white, b.castling, b.ep = self.white, self.castling, self.ep
        return b


def own(piece, white):
    return piece is not None and piece.isupper() == white


def enemy(piece, white):
    return piece is not None and piece.isupper() != white


def on_board(file, rank):
    return 0 <= file < 8 and 0 <= rank < 8


def attacked(board, square, by_white):
    """Whether the side by_white attacks square."""
    f, r = square % 8, square // 8
    pawn = "P" if by_white else "p"
    back = -1 if by_white else 1
    for df in (-1, 1):
        if on_board(f + df, r + back) and board.squares[8 * (r + back) + f + df] == pawn:
            return True
    knight = "N" if by_white else "n"
    for df, dr in KNIGHT_STEPS:
        if on_board(f + df, r + dr) and board.squares[8 * (r + dr) + f + df] == knight:
            return True
    king = "K" if by_white else "k"
    for df, dr in KING_STEPS:
        if on_board(f + df, r + dr) and board.squares[8 * (r + dr) + f + df] == king:
            return True
    for dirs, sliders in ((ROOK_DIRS, "RQ"), (BISHOP_DIRS, "BQ")):
        if not by_white:
            sliders = sliders.lower()
        for df, dr in dirs:
            x, y = f + df, r + dr
            while on_board(x, y):
                piece = board.squares[8 * y + x]
                if piece is not None:
                    if piece in sliders:
                        return True
                    break
                x, y = x + df, y + dr
    return False


def king_square(board, white):
    return board.squares.index("K" if white else "k")


def pseudo_moves(board):
    """Moves as (from, to, promotion letter or None)."""
    white = board.white
    moves = []
    for sq, piece in enumerate(board.squares):
        if not own(piece, white):
            continue
        f, r = sq % 8, sq // 8
        kind = piece.upper()
        if kind == "P":
            step = 1 if white else -1
            last = 7 if white else 0
            start = 1 if white else 6
            promotions = ("Q", "R", "B", "N") if white else ("q", "r", "b", "n")
            targets = []
            ahead = sq + 8 * step
            if board.squares[ahead] is None:
                targets.append(ahead)
                if r == start and board.squares[ahead + 8 * step] is None:
                    targets.append(ahead + 8 * step)
            for df in (-1, 1):
                if on_board(f + df, r + step):
                    to = 8 * (r + step) + f + df
                    if enemy(board.squares[to], white) or to == board.ep:
                        targets.append(to)
            for to in targets:
                if to // 8 == last:
                    moves.extend((sq, to, p) for p in promotions)
                else:
                    moves.append((sq, to, None))
        elif kind in "NK":
            for df, dr in KNIGHT_STEPS if kind == "N" else KING_STEPS:
                if on_board(f + df, r + dr):
                    to = 8 * (r + dr) + f + df
                    if not own(board.squares[to], white):
                        moves.append((sq, to, None))
        else:
            dirs = ROOK_DIRS if kind == "R" else BISHOP_DIRS if kind == "B" else ROOK_DIRS + BISHOP_DIRS
            for df, dr in dirs:
                x, y = f + df, r + dr
                while on_board(x, y):
                    to = 8 * y + x
                    if own(board.squares[to], white):
                        break
                    moves.append((sq, to, None))
                    if board.squares[to] is not None:
                        break
                    x, y = x + df, y + dr
    # Castling with the king and rooks on their start squares.
    home = 4 if white else 60
    rights = ("K", "Q") if white else ("k", "q")
    if board.squares[home] == ("K" if white else "k") and not attacked(board, home, not white):
        for right, rook, between, passes in ((rights[0], home + 3, (home + 1, home + 2), (home + 1, home + 2)),
                                             (rights[1], home - 4, (home - 1, home - 2, home - 3), (home - 1, home - 2))):
            if right not in board.castling or board.squares[rook] != ("R" if white else "r"):
                continue
            if any(board.squares[s] is not None for s in between):
                continue
            if any(attacked(board, s, not white) for s in passes):
                continue
            moves.append((home, passes[1], None))
    return moves


def make(board, move):
    frm, to, promotion = move
    b = board.copy()
    piece = b.squares[frm]
    kind = piece.upper()
    if kind == "P" and to == board.ep:
        b.squares[to + (-8 if board.white else 8)] = None
    b.squares[to] = promotion if promotion else piece
    b.squares[frm] = None
    if kind == "K" and abs(to - frm) == 2:
        rook_from, rook_to = (frm + 3, frm + 1) if to > frm else (frm - 4, frm - 1)
        b.squares[rook_to] = b.squares[rook_from]
        b.squares[rook_from] = None
    b.ep = (frm + to) // 2 if kind == "P" and abs(to - frm) == 16 else None
    lost = ""
    for square, right in ((4, "KQ"), (60, "kq"), (0, "Q"), (7, "K"), (56, "q"), (63, "k")):
        if frm == square or to == square:
            lost += right
    b.castling = "".join(c for c in b.castling if c not in lost)
    b.white = not board.white
    return b


def legal_moves(board):
    result = []
    for move in pseudo_moves(board):
        after = make(board, move)
        if not attacked(after, king_square(after, board.white), after.white):
            result.append(move)
    return result


def epd(board):
    rows = []
    for rank in range(7, -1, -1):
        row, empty = "", 0
        for file in range(8):
            piece = board.squares[8 * rank + file]
            if piece is None:
                empty += 1
            else:
                row += (str(empty) if empty else "") + piece
                empty = 0
        rows.append(row + (str(empty) if empty else ""))
    ep = "-"
    if board.ep is not None and any(to == board.ep and board.squares[frm].upper() == "P"
                                    for frm, to, _ in legal_moves(board)):
        ep = "abcdefgh"[board.ep % 8] + str(board.ep // 8 + 1)
    castling = "".join(c for c in "KQkq" if c in board.castling) or "-"
    return "/".join(rows) + (" w " if board.white else " b ") + castling + " " + ep


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("-o", default="mybook_2mv.epd", help="output file (default mybook_2mv.epd)")
    parser.add_argument("--plies", type=int, default=4, help="plies from the start position (default 4)")
    parser.add_argument("--check", action="store_true", help="print the move-sequence count of every ply")
    args = parser.parse_args(argv)

    level = [Board(START)]
    for ply in range(1, args.plies + 1):
        following = []
        for board in level:
            following.extend(make(board, m) for m in legal_moves(board))
        level = following
        if args.check:
            print("ply %d: %d move sequences" % (ply, len(level)))
    seen = set()
    lines = []
    for board in level:
        text = epd(board)
        if text not in seen:
            seen.add(text)
            lines.append(text)
    with open(args.o, "w") as out:
        for text in lines:
            out.write(text + "\n")
    print("%d move sequences, %d distinct positions written to %s" % (len(level), len(lines), args.o))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
