/*
 * Plays out the captures on one square, each side using its least valuable attacker and stopping
 * when going on would lose material.
 */
#include "core/see.h"

#include "core/attacks.h"

const int16_t SeeValue[8] = {0, 100, 350, 350, 550, 1060, 10000, 0};
const int16_t SeeRank[8] = {0, 1, 3, 3, 5, 10, 99, 0};

namespace {
constexpr int KING_CAPTURE = 9999;
}

int SeeSwap(const Position* p, int side, int s, int victim, Bitboard occ) {
  int attacker = LeastValuableAttacker(p, s, side, occ);
  if (attacker == NO_SQUARE) return 0;
  if (victim == KING) return KING_CAPTURE;
  occ &= ~Bit(attacker);
  int attackerType = TypeOf(p->squares[attacker]);
  // A king may not capture while the square is still attacked: the KING_CAPTURE deduction makes
  // the result negative, and the last line turns that into 0.
  int result;
  if (LeastValuableAttacker(p, s, side ^ 1, occ) == NO_SQUARE) result = SeeValue[victim];
  else if (attackerType == KING) result = SeeValue[victim] - KING_CAPTURE;
  else result = SeeValue[victim] - SeeSwap(p, side ^ 1, s, attackerType, occ);
  return result < 0 ? 0 : result;
}

int SeeMove(const Position* p, int side, int from, int to) {
  int gained = SeeValue[TypeOf(p->squares[to])];
  Bitboard occ = Occupancy(p) & ~Bit(from);
  return gained - SeeSwap(p, side ^ 1, to, TypeOf(p->squares[from]), occ);
}

int SeeNotLosing(const Position* p, Move move) {
  int from = MoveFrom(move), to = MoveTo(move);
  int mover = TypeOf(p->squares[from]);
  int victim = TypeOf(p->squares[to]);
  if (SeeRank[victim] >= SeeRank[mover] || (mover == PAWN && to == p->epSquare)) return 1;
  // Rook takes a knight guarded by a pawn: 350 - 550 = -200, so the answer is 0.
  return SeeMove(p, p->sideToMove, from, to) > -71;
}
