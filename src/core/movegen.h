// Pseudo-legal move generation by kind, the legality test and the move classifier.
// Generators append at `list` and return the position after the last entry; the
// order of emission is part of their contract (the picker keeps list order on ties).
#pragma once

#include "core/position.h"

MoveEntry* GenerateCaptures(const Position* p, int side, MoveEntry* list, int target);
MoveEntry* GeneratePromotions(const Position* p, int side, int allKinds, MoveEntry* list);
MoveEntry* GenerateSeventhRankPushes(const Position* p, int side, MoveEntry* list);
MoveEntry* GeneratePawnPushes(const Position* p, int side, Bitboard targets, Bitboard occ, MoveEntry* list);
MoveEntry* GenerateQuiets(const Position* p, int side, MoveEntry* list, int checkSquare);
MoveEntry* GenerateQueenMoves(const Position* p, int side, Bitboard targets, Bitboard occ, MoveEntry* list);
MoveEntry* GenerateQuietChecks(const Position* p, int side, MoveEntry* list);

constexpr int MAX_MOVES = 256;
// Every pseudo-legal move of the side to move, written at `list` (room for
// MAX_MOVES entries) and terminated by MOVE_LIST_END; returns the terminator.
MoveEntry* GenerateAllMoves(const Position* p, MoveEntry* list);

int IsLegal(const Position* p, int side, Move move);

enum MoveTraitBits {
  TRAIT_CAPTURE = 1,
  TRAIT_CHECK = 2,
  TRAIT_PAWN_LAST_RANK = 4,
  TRAIT_PAWN_SEVENTH = 8,
  TRAIT_PAWN_SIXTH = 16,
};
int MoveTraits(const Position* p, int side, const MoveEntry* entry);

// True when the move, made by `side`, attacks the enemy king directly or by
// uncovering a line through its origin (castling rooks and en-passant lines aside).
bool GivesCheck(const Position* p, int side, Move move);

// Least valuable piece giving check to `side`'s king, 64 when not in check.
inline int CheckSquare(const Position* p, int side);

// Index into the per-right arrays for a castling move of `side`.
inline int CastleIndex(int side, Move m) { return 2 * side + ((m & FLAG_CASTLE_KING) ? 0 : 1); }
inline bool IsCastling(const Position* p, Move m) {
  return (m & CASTLE_FLAGS) && TypeOf(p->squares[MoveFrom(m)]) == KING;
}

#include "core/attacks.h"

inline int CheckSquare(const Position* p, int side) {
  return LeastValuableAttacker(p, p->kingSquare[side], side ^ 1, Occupancy(p));
}
