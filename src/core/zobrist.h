// Position-key tables: piece-square keys, with row 0 holding the en-passant
// keys (by square) and the castling keys (by rights value).
#pragma once

#include "core/types.h"

extern uint64_t ZobristKeys[16][64];

void GenerateZobristKeys();

inline uint64_t PieceSquareKey(int code, int square) { return ZobristKeys[code][square]; }
inline uint64_t EnPassantKey(int square) { return ZobristKeys[0][square]; }
inline uint64_t CastlingKey(int rights) { return ZobristKeys[0][rights]; }
