// Reading the move text of a game record: plain algebraic moves matched against
// the legal moves, everything else through the general move parser.
#pragma once

#include "core/position.h"

// Reads a move of the side to move. Plain algebraic text ("Nf3", "exd5", "Nbd7",
// "e8Q", without check marks) is taken when exactly one legal move fits it, so a
// piece that is pinned needs no disambiguation; other forms (castling,
// coordinates) go through the general parser. 1 and the move, or 0.
int ParseGameMove(Position* p, const char* text, Move* out);
