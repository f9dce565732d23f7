// Static exchange evaluation: the material result of the capture sequence on one square.
#pragma once

#include "core/position.h"

extern const int16_t SeeValue[8];
extern const int16_t SeeRank[8];

// Gain (0 or more) `side` can secure by capturing on s, where a piece of type `victim` stands.
int SeeSwap(const Position* p, int side, int s, int victim, Bitboard occ);

// Signed balance of the move from -> to by `side` followed by the best exchange on `to`.
int SeeMove(const Position* p, int side, int from, int to);

// 1 unless the capture by the side to move clearly loses material.
int SeeNotLosing(const Position* p, Move move);
