// Whether a board can be played on, setting one up from FEN only then, and
// whether a move is legal on it: the checks every reader of positions and moves
// and every tool uses.
#pragma once

#include "core/position.h"

// A board the search can work on: one king a side, pawns off the end ranks, no
// more pieces than a game can have, and the side not to move not in check.
bool IsPlayablePosition(const Position* p);

// Sets p from FEN text when the board it describes is playable, keeping p's game
// history (reset); false with p untouched otherwise. A FEN without a side letter
// gives sideWhenMissing.
bool ReadPlayableFen(Position* p, const char* fen, int sideWhenMissing);

// True when m is a legal move of the side to move, as the generator writes it.
bool IsLegalMoveHere(const Position* p, Move m);

// True when the side to move has a legal move.
bool HasLegalMove(const Position* p);

// True when the side to move is in check.
bool IsInCheck(const Position* p);

// True when m takes a piece, en passant included.
bool IsCapture(const Position* p, Move m);
