// Making and taking back moves in place, with incremental keys and the game history.
#pragma once

#include "core/position.h"

// Makes a pseudo-legal move of the side to move; castling may be given in
// king-to-rook form as long as a castling flag is set.
void MakeMove(Position* p, Move m);
void UnmakeMove(Position* p);

void MakeNullMove(Position* p);
void UnmakeNullMove(Position* p);

// Draw by the 50-move rule or by repetition, for the position at search ply `ply`
// (the root is ply 1): one earlier occurrence at or after the root, or two before it.
bool IsRuleDraw(const Position* p, int ply);
