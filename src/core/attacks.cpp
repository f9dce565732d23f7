/*
 * Fills the global step, ray and between tables, then answers which piece attacks a given square.
 * InitAttackTables must run before the queries here or the move generators, because the tables
 * hold zeros until then. Both queries look outward from the target square: pawns, knights and
 * kings come from a table lookup, while sliders are picked from the target's empty-board lines and
 * then checked for blockers through Between.
 */
#include "core/attacks.h"

#include <cstdlib>

Bitboard PawnAttacks[2][64];
Bitboard KnightAttacks[64];
Bitboard KingAttacks[64];
Bitboard RayEast[64], RayWest[64], RayNorth[64], RaySouth[64];
Bitboard RayNorthEast[64], RayNorthWest[64], RaySouthEast[64], RaySouthWest[64];
Bitboard BishopEmpty[64];
Bitboard RookEmpty[64];
Bitboard Between[64][64];

namespace {

bool OnBoard(int file, int rank) { return file >= 0 && file < 8 && rank >= 0 && rank < 8; }

Bitboard Ray(int s, int df, int dr) {
  Bitboard b = 0;
  // Starts one step away, so s is never part of its own ray, and file and rank are tracked apart
  // so a ray ends at the edge instead of wrapping.
  for (int f = FileOf(s) + df, r = RankOf(s) + dr; OnBoard(f, r); f += df, r += dr) b |= Bit(8 * r + f);
  return b;
}

Bitboard Jumps(int s, const int (*steps)[2], int count) {
  Bitboard b = 0;
  for (int i = 0; i < count; ++i) {
    int f = FileOf(s) + steps[i][0], r = RankOf(s) + steps[i][1];
    if (OnBoard(f, r)) b |= Bit(8 * r + f);
  }
  return b;
}

// Direction increment from a to b along a common line, or 0 when there is none.
int LineStep(int a, int b) {
  int df = FileOf(b) - FileOf(a), dr = RankOf(b) - RankOf(a);
  // Must come before the df test: equal squares would otherwise yield -8 and send the Between loop
  // walking away from its end square.
  if (a == b) return 0;
  if (df == 0) return dr > 0 ? 8 : -8;
  if (dr == 0) return df > 0 ? 1 : -1;
  if (std::abs(df) != std::abs(dr)) return 0;
  // From a1 (0) to c3 (18) both differences are 2, so the step is 8 + 1 = 9 and Between holds just
  // b2 (9).
  return (dr > 0 ? 8 : -8) + (df > 0 ? 1 : -1);
}

// The first slider of `sliders` whose line to s is clear in occ.
int FirstClearSlider(int s, Bitboard sliders, Bitboard occ) {
  for (; sliders; sliders = ClearLowest(sliders)) {
    int from = LowestSquare(sliders);
    // Between leaves out both end squares, so neither the slider nor a piece on s counts as a
    // blocker.
    if (!(Between[from][s] & occ)) return from;
  }
  return NO_SQUARE;
}

}  // namespace

void InitAttackTables() {
  static const int knightSteps[8][2] = {{1, 2}, {2, 1}, {2, -1}, {1, -2}, {-1, -2}, {-2, -1}, {-2, 1}, {-1, 2}};
  static const int kingSteps[8][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};
  static const int whitePawnSteps[2][2] = {{-1, 1}, {1, 1}};
  static const int blackPawnSteps[2][2] = {{-1, -1}, {1, -1}};
  for (int s = 0; s < 64; ++s) {
    PawnAttacks[WHITE][s] = Jumps(s, whitePawnSteps, 2);
    PawnAttacks[BLACK][s] = Jumps(s, blackPawnSteps, 2);
    KnightAttacks[s] = Jumps(s, knightSteps, 8);
    KingAttacks[s] = Jumps(s, kingSteps, 8);
    RayEast[s] = Ray(s, 1, 0);
    RayWest[s] = Ray(s, -1, 0);
    RayNorth[s] = Ray(s, 0, 1);
    RaySouth[s] = Ray(s, 0, -1);
    RayNorthEast[s] = Ray(s, 1, 1);
    RayNorthWest[s] = Ray(s, -1, 1);
    RaySouthEast[s] = Ray(s, 1, -1);
    RaySouthWest[s] = Ray(s, -1, -1);
    BishopEmpty[s] = RayNorthEast[s] | RayNorthWest[s] | RaySouthEast[s] | RaySouthWest[s];
    RookEmpty[s] = RayEast[s] | RayWest[s] | RayNorth[s] | RaySouth[s];
  }
  for (int a = 0; a < 64; ++a) {
    for (int b = 0; b < 64; ++b) {
      Bitboard between = 0;
      if (int step = LineStep(a, b))
        for (int s = a + step; s != b; s += step) between |= Bit(s);
      Between[a][b] = between;
    }
  }
}

int LeastValuableAttackerAmong(const Position* p, int s, int side, Bitboard occ, Bitboard candidates) {
  const Bitboard* own = p->pieces[side];
  // A pawn of `side` hits s from exactly the squares that an enemy pawn on s would hit, hence the
  // flipped colour. The tests run from pawn to king, so the first hit is the cheapest attacker.
  Bitboard b = PawnAttacks[side ^ 1][s] & own[PAWN] & candidates;
  if (b) return LowestSquare(b);
  b = KnightAttacks[s] & own[KNIGHT] & candidates;
  if (b) return LowestSquare(b);
  int from = FirstClearSlider(s, BishopEmpty[s] & own[BISHOP] & candidates, occ);
  if (from != NO_SQUARE) return from;
  from = FirstClearSlider(s, RookEmpty[s] & own[ROOK] & candidates, occ);
  if (from != NO_SQUARE) return from;
  from = FirstClearSlider(s, (BishopEmpty[s] | RookEmpty[s]) & own[QUEEN] & candidates, occ);
  if (from != NO_SQUARE) return from;
  b = KingAttacks[s] & own[KING] & candidates;
  return b ? LowestSquare(b) : NO_SQUARE;
}

int LeastValuableAttacker(const Position* p, int s, int side, Bitboard occ) {
  // Passing occ twice means a piece taken out of occ stops both blocking and attacking.
  return LeastValuableAttackerAmong(p, s, side, occ, occ);
}

int IsSquareAttacked(const Position* p, int s, int side) {
  const Bitboard* own = p->pieces[side];
  // Table lookups come first because they need no occupancy; only sliders depend on blockers.
  if ((PawnAttacks[side ^ 1][s] & own[PAWN]) | (KnightAttacks[s] & own[KNIGHT]) | (KingAttacks[s] & own[KING]))
    return 1;
  Bitboard occ = Occupancy(p);
  if (FirstClearSlider(s, BishopEmpty[s] & (own[BISHOP] | own[QUEEN]), occ) != NO_SQUARE) return 1;
  return FirstClearSlider(s, RookEmpty[s] & (own[ROOK] | own[QUEEN]), occ) != NO_SQUARE;
}
