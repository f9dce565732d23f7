// Attack tables built once at start-up, slider attacks by the ray-and-blocker
// method, and the two attack queries used everywhere.
#pragma once

#include "core/position.h"

extern Bitboard PawnAttacks[2][64];
extern Bitboard KnightAttacks[64];
extern Bitboard KingAttacks[64];
extern Bitboard RayEast[64], RayWest[64], RayNorth[64], RaySouth[64];
extern Bitboard RayNorthEast[64], RayNorthWest[64], RaySouthEast[64], RaySouthWest[64];
extern Bitboard BishopEmpty[64];
extern Bitboard RookEmpty[64];
extern Bitboard Between[64][64];

void InitAttackTables();

// Rays pointing up or east: the first blocker is the lowest set bit (sentinel h8).
// Rays pointing down or west: the highest set bit (sentinel a1).
inline Bitboard CutUpward(const Bitboard* ray, int s, Bitboard occ) {
  return ray[LowestSquare((ray[s] & occ) | Bit(63))];
}
inline Bitboard CutDownward(const Bitboard* ray, int s, Bitboard occ) {
  return ray[HighestSquare((ray[s] & occ) | Bit(0))];
}

inline Bitboard BishopAttacks(int s, Bitboard occ) {
  return BishopEmpty[s] ^ CutUpward(RayNorthEast, s, occ) ^ CutUpward(RayNorthWest, s, occ) ^
         CutDownward(RaySouthWest, s, occ) ^ CutDownward(RaySouthEast, s, occ);
}

inline Bitboard RookAttacks(int s, Bitboard occ) {
  return RookEmpty[s] ^ CutUpward(RayNorth, s, occ) ^ CutUpward(RayEast, s, occ) ^
         CutDownward(RaySouth, s, occ) ^ CutDownward(RayWest, s, occ);
}

// Square of the cheapest piece of `side` attacking s, counting only pieces whose
// square is in `occ` and using `occ` as the blockers; 64 when there is none.
int LeastValuableAttacker(const Position* p, int s, int side, Bitboard occ);

// The same query with the attackers limited to `candidates` while `occ` stays the blocker set.
int LeastValuableAttackerAmong(const Position* p, int s, int side, Bitboard occ, Bitboard candidates);

int IsSquareAttacked(const Position* p, int s, int side);
