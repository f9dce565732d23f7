/*
 * Scores a position by hand-written rules. EvalHce has SetUp fill the scratch area of EvalState
 * with pawn and king attacks, king zones and pawn spans, then runs the term functions in a fixed
 * order, which add packed midgame and endgame points to the score of a side. The order matters:
 * the piece functions extend the attack maps as they go, rooks and queens read the unions left by
 * lighter pieces, and kings, passers and threats need the finished maps. Finally the difference
 * between the sides is blended by game phase, scaled for drawish endings and turned to the side to
 * move.
 */
#include "eval/hce.h"

#include <algorithm>
#include <cstdlib>
#include <initializer_list>

#include "core/attacks.h"
#include "core/see.h"

namespace {

// Mobility fractions are indexed by the number of attacked squares that count as open: up to 8 for
// a knight, 14 for a bishop or rook and 27 for a queen, which sets the table sizes. Negative
// entries reverse the sign of the weight, so a hemmed-in piece is charged what a mobile one earns.
const float KnightMobility[9] = {-0.53f, -0.16f, 0, 0.12f, 0.22f, 0.31f, 0.39f, 0.47f, 0.47f};
const float SliderMobility[15] = {-0.47f, -0.14f, 0,     0.11f, 0.20f, 0.27f, 0.35f, 0.41f,
                                  0.47f,  0.53f,  0.53f, 0.53f, 0.53f, 0.53f, 0.53f};
const float QueenMobility[28] = {-0.47f, -0.24f, -0.14f, -0.06f, 0,     0.06f, 0.11f, 0.15f, 0.20f, 0.24f,
                                 0.27f,  0.31f,  0.35f,  0.38f,  0.41f, 0.41f, 0.41f, 0.41f, 0.41f, 0.41f,
                                 0.41f,  0.41f,  0.41f,  0.41f,  0.41f, 0.41f, 0.41f, 0.41f};
// This table and the next three are indexed by RelativeRank, 0 to 7 from the pawn's own side. The
// first and last entries are zero because no pawn stands on those ranks.
const float PasserValue[8] = {0, 0.09f, 0.09f, 0.24f, 0.40f, 0.64f, 1.0f, 0};
const float PasserKingWeight[8] = {0, 0.2f, 0.2f, 0.4f, 0.6f, 0.8f, 1.0f, 0};
const float ProtectedPasser[8] = {0, 0, 0, 0.4f, 0.8f, 1.0f, 0, 0};
const float CandidateValue[8] = {0, 0, 0, 0.4f, 0.7f, 1.0f, 0, 0};
// Indexed by the enemy king's distance, which Candidates caps at 5 to stay inside the table.
const float CandidateKingDistance[6] = {0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f};
// Indexed by the growth steps counted in Kings, which stop at 7, the last entry.
const float KingPawnDistance[8] = {0, 0.2f, 0.4f, 0.6f, 0.8f, 1.0f, 1.0f, 1.0f};

constexpr Bitboard DARK_SQUARES = 0xAA55AA55AA55AA55ULL;
constexpr Bitboard FILES_B_TO_G = ~(FILE_A | FILE_H);
constexpr Bitboard CENTRE_16 = 0x00003C3C3C3C0000ULL;  // c3..f6
constexpr Bitboard WHITE_OUTPOST_RANKS = 0x0000FFFFFF000000ULL;  // ranks 4..6
constexpr Bitboard BLACK_OUTPOST_RANKS = 0x000000FFFFFF0000ULL;  // ranks 3..5
// Mixed into the pawn key when the king of that colour stands on files a to d, because the cached
// pawn score depends on the wing as well as on the pawns.
constexpr uint64_t WHITE_QUEEN_WING_KEY = 0x6c43eb52aULL;
constexpr uint64_t BLACK_QUEEN_WING_KEY = 0x3e2571cb4ULL;

// Material packs one four-bit count per piece type, type 1 lowest; type 3, for example, sits 8
// bits up.
inline int Count(int32_t material, int type) { return (material >> (4 * (type - 1))) & 15; }

inline Bitboard Forward(Bitboard b, int c) { return c == WHITE ? b << 8 : b >> 8; }
// The result includes the starting squares. Shifts of 8, 16 and 32 double the reach, so three
// steps cover the whole file: a bit on e2 fills e2 to e8 for White.
inline Bitboard FillAhead(Bitboard b, int c) {
  if (c == WHITE) {
    b |= b << 8;
    b |= b << 16;
    return b | (b << 32);
  }
  b |= b >> 8;
  b |= b >> 16;
  return b | (b >> 32);
}
// The file masks stop a bit on the h-file from wrapping to the a-file of the next rank, and the
// reverse. The input squares themselves are not part of the result.
inline Bitboard Sideways(Bitboard b) { return ((b & ~FILE_H) << 1) | ((b & ~FILE_A) >> 1); }
inline Bitboard PawnAttackSet(Bitboard pawns, int c) {
  if (c == WHITE) return ((pawns << 7) & ~FILE_H) | ((pawns << 9) & ~FILE_A);
  return ((pawns >> 9) & ~FILE_H) | ((pawns >> 7) & ~FILE_A);
}
// Squares hit by two pawns at once, found by intersecting the captures to the left with those to
// the right.
inline Bitboard PawnDoubleAttacks(Bitboard pawns, int c) {
  if (c == WHITE) return ((pawns << 7) & ~FILE_H) & ((pawns << 9) & ~FILE_A);
  return ((pawns >> 9) & ~FILE_H) & ((pawns >> 7) & ~FILE_A);
}
inline Bitboard AheadOnFile(int s, int c) { return c == WHITE ? RayNorth[s] : RaySouth[s]; }
// Counts ranks from the side's own edge, starting at 0: a Black pawn on rank 2 has index 1, and 1
// ^ 7 gives 6.
inline int RelativeRank(int s, int c) { return RankOf(s) ^ (c == WHITE ? 0 : 7); }
// The number of king moves between two squares on an empty board.
inline int Distance(int a, int b) { return std::max(std::abs(FileOf(a) - FileOf(b)), std::abs(RankOf(a) - RankOf(b))); }
inline bool OnQueenWing(int kingSquare) { return FileOf(kingSquare) < 4; }

// A weight scaled by a fraction, each half truncated toward zero.
inline ScorePair Scaled(const EvalParam* p, float f) {
  // With mg 10, eg -7 and f 0.5 the halves become 5 and -3, packed as 5 - 3 * 65536. The halves
  // are scaled apart because multiplying the packed sum would let one spill into the other.
  return static_cast<int>(p->mg * f) + 65536 * static_cast<int>(p->eg * f);
}

// Context shared by the term functions during one EvalHce call. x points into the scratch area of
// state, so one EvalState can serve only one evaluation at a time.
struct Evaluation {
  const Position* p;
  EvalState* state;
  EvalScratch* x;
  Bitboard occ;
  int ply;
  bool report;
};

inline void Add(Evaluation& ev, int c, ScorePair s) { ev.x->score[c] += s; }

// XOR with 7 mirrors the file and with 56 the rank, so one table serves both colours and both king
// wings. Tables are read as if the side moved up the board with its king on files e to h.
inline const EvalParam* Square(const EvalParam* table, const EvalScratch* x, int c, int s) {
  return table + (s ^ x->wingFlip[c]);
}

// Must run before the other terms: it resets the maps, scores and sets that they add to. The
// second loop is separate because it and the spans below need both colours' values.
void SetUp(Evaluation& ev) {
  const Position* p = ev.p;
  EvalScratch* x = ev.x;
  for (int c = WHITE; c <= BLACK; ++c) {
    int k = p->kingSquare[c];
    Bitboard kingAtt = KingAttacks[k];
    // Clamping the centre to files b to g and ranks 2 to 7 keeps the zone at nine squares even for
    // a king on the edge. A king on a1 gets the zone a1 to c3.
    int file = std::clamp(FileOf(k), 1, 6), rank = std::clamp(RankOf(k), 1, 6);
    x->zone[c] = Bit(8 * rank + file) | KingAttacks[8 * rank + file];
    Bitboard pawns = p->pieces[c][PAWN];
    Bitboard pawnAtt = PawnAttackSet(pawns, c);
    for (Bitboard& a : x->att[c]) a = 0;
    x->att[c][ATT_PAWN] = pawnAtt;
    x->att[c][ATT_KING] = kingAtt;
    x->att[c][ATT_ALL] = pawnAtt | kingAtt;
    // Squares attacked at least twice so far, by king and pawn or by two pawns. NoteAttacks adds
    // the pieces later.
    x->dbl[c] = (kingAtt & pawnAtt) | PawnDoubleAttacks(pawns, c);
    x->wingFlip[c] = static_cast<uint8_t>((c == WHITE ? 0 : 56) + (OnQueenWing(k) ? 7 : 0));
    x->score[c] = 0;
    // The front span starts one step ahead of the pawn; for a White pawn on e4 it is e5 to e8. The
    // attack span is the same stretch on the neighbouring files, d5 to d8 and f5 to f8, which the
    // pawn attacks now or could attack after advancing.
    x->frontSpan[c] = FillAhead(Forward(pawns, c), c);
    x->attackSpan[c] = Sideways(x->frontSpan[c]);
  }
  for (int c = WHITE; c <= BLACK; ++c) {
    int e = c ^ 1;
    // Starting danger is 2 for each enemy pawn whose next square forward lies in the zone.
    x->danger[c] = 2 * PopCount(x->zone[c] & Forward(p->pieces[e][PAWN], e));
  }
  // Outposts are squares outside the enemy attack span, so enemy pawns cannot hit them by
  // advancing straight up their files.
  x->outpost[WHITE] = ~x->attackSpan[BLACK] & FILES_B_TO_G & WHITE_OUTPOST_RANKS;
  x->outpost[BLACK] = ~x->attackSpan[WHITE] & FILES_B_TO_G & BLACK_OUTPOST_RANKS;
  Bitboard blockedByWhite = x->frontSpan[WHITE] | x->attackSpan[WHITE];
  Bitboard blockedByBlack = x->frontSpan[BLACK] | x->attackSpan[BLACK];
  // A passed pawn has no enemy pawn ahead of it on its own file or the neighbouring ones. A
  // candidate has a file clear of enemy pawns but is still held up from a neighbouring file.
  x->passed = (p->pieces[WHITE][PAWN] & ~blockedByBlack) | (p->pieces[BLACK][PAWN] & ~blockedByWhite);
  x->candidates = ((p->pieces[WHITE][PAWN] & ~x->frontSpan[BLACK]) | (p->pieces[BLACK][PAWN] & ~x->frontSpan[WHITE])) &
                  ~x->passed;
  x->hungSet = x->freeSet = 0;
}

// Depends only on the pawns and on the wings of both kings, which is what allows PawnTerms to
// cache it. A term that looked at other pieces here would make cached scores wrong.
ScorePair PawnStructure(const Evaluation& ev, int c) {
  const Position* p = ev.p;
  const EvalScratch* x = ev.x;
  Bitboard pawns = p->pieces[c][PAWN];
  bool sameWing = OnQueenWing(p->kingSquare[WHITE]) == OnQueenWing(p->kingSquare[BLACK]);
  const EvalParam* pawnTable = sameWing ? Params.PST_P1 : Params.PST_P2;
  Bitboard defended = x->att[c][ATT_PAWN];
  ScorePair score = 0;
  int isolated = 0, weak = 0, doubled = 0;
  for (Bitboard b = pawns; b; b = ClearLowest(b)) {
    int s = LowestSquare(b);
    score += Params.mtl_pawn->pair + Square(pawnTable, x, c, s)->pair;
    if (defended & Bit(s)) score += Square(Params.PST_DP, x, c, s)->pair;
    if (Sideways(Bit(s)) & pawns) score += Square(Params.PST_CP, x, c, s)->pair;
    Bitboard adjacentFiles = Sideways(FILE_A << FileOf(s));
    // Isolated and weak exclude each other: a pawn with no neighbours on adjacent files is
    // isolated, while one whose neighbours have all moved past it is weak.
    if (!(adjacentFiles & pawns)) {
      ++isolated;
    } else {
      // Squares of the adjacent files on this rank and behind it.
      Bitboard behind = FillAhead(Bit(s), c ^ 1);
      if (!(Sideways(behind) & pawns)) ++weak;
    }
    // Looks for a friendly pawn behind this one on the file, so two pawns on a file count once and
    // three count twice.
    if (FillAhead(Forward(Bit(s), c ^ 1), c ^ 1) & pawns) ++doubled;
  }
  return score + isolated * Params.pawn_isolated->pair + weak * Params.pawn_weak->pair +
         doubled * Params.pawn_doubled->pair;
}

void PawnTerms(Evaluation& ev) {
  const Position* p = ev.p;
  EvalState* e = ev.state;
  // The wing keys separate entries with equal pawns but different king wings, since both the table
  // choice and the mirroring change with the wing.
  uint64_t key = p->pawnKey;
  if (OnQueenWing(p->kingSquare[WHITE])) key ^= WHITE_QUEEN_WING_KEY;
  if (OnQueenWing(p->kingSquare[BLACK])) key ^= BLACK_QUEEN_WING_KEY;
  PawnHashEntry* entry = &e->pawnHash[key & (PAWN_HASH_SIZE - 1)];
  ++e->pawnProbes;
  // At ply 0 and 1 the entry is recomputed and stored even when the key matches; deeper nodes
  // reuse it.
  if (entry->key == key && ev.ply > 1) {
    ++e->pawnHits;
  } else {
    entry->key = key;
    entry->score[WHITE] = PawnStructure(ev, WHITE);
    entry->score[BLACK] = PawnStructure(ev, BLACK);
  }
  for (int c = WHITE; c <= BLACK; ++c) {
    // Blocked pawns depend on the whole occupancy, which the key does not cover, so they are
    // counted outside the cache. Moving the occupancy one step back puts each blocker on the
    // square of the pawn it stops.
    Bitboard blocked = p->pieces[c][PAWN] & Forward(ev.occ, c ^ 1);
    Add(ev, c, entry->score[c] + PopCount(blocked) * Params.pawn_blocked->pair);
  }
}

inline void NoteAttacks(Evaluation& ev, int c, int kind, Bitboard att, Bitboard dblWith, int zoneWeight, Bitboard zoneTest) {
  EvalScratch* x = ev.x;
  // Double attacks must be noted before the new attacks join ATT_ALL; otherwise a piece would
  // count as backing up itself. The zone weight below is added once per piece, however many zone
  // squares it hits.
  x->dbl[c] |= x->att[c][ATT_ALL] & dblWith;
  x->att[c][ATT_ALL] |= att;
  x->att[c][kind] |= att;
  if (zoneTest & x->zone[c ^ 1]) x->danger[c ^ 1] += zoneWeight;
}

// A piece on an outpost earns the full weight if a pawn covers it and 0.67 if not; one that merely
// attacks an outpost earns 0.33. A weight of 30 thus yields 30, 20 or 9 after truncation.
void Outpost(Evaluation& ev, int c, int s, Bitboard att, const EvalParam* weight) {
  const EvalScratch* x = ev.x;
  if (x->outpost[c] & Bit(s)) Add(ev, c, Scaled(weight, (x->att[c][ATT_PAWN] & Bit(s)) ? 1.0f : 0.67f));
  else if (att & x->outpost[c]) Add(ev, c, Scaled(weight, 0.33f));
}

void Knights(Evaluation& ev) {
  const Position* p = ev.p;
  for (int c = WHITE; c <= BLACK; ++c) {
    // Squares held by own pieces or covered by enemy pawns do not count as mobility, though they
    // still enter the attack maps.
    Bitboard blocked = p->pieces[c][0] | ev.x->att[c ^ 1][ATT_PAWN];
    for (Bitboard b = p->pieces[c][KNIGHT]; b; b = ClearLowest(b)) {
      int s = LowestSquare(b);
      Bitboard att = KnightAttacks[s];
      NoteAttacks(ev, c, ATT_KNIGHT, att, att, 4, att);
      int n = PopCount(att & ~blocked);
      Add(ev, c, Params.mtl_knight->pair + Square(Params.PST_N, ev.x, c, s)->pair +
                     Scaled(Params.knight_mobility, KnightMobility[n]));
      Outpost(ev, c, s, att, Params.knight_outpost);
    }
  }
}

void Bishops(Evaluation& ev) {
  const Position* p = ev.p;
  EvalScratch* x = ev.x;
  // Bishops see through queens of both colours, so a queen on the diagonal does not shorten their
  // attacks.
  Bitboard throughQueens = ev.occ & ~(p->pieces[WHITE][QUEEN] | p->pieces[BLACK][QUEEN]);
  for (int c = WHITE; c <= BLACK; ++c) {
    Bitboard blocked = p->pieces[c][0] | x->att[c ^ 1][ATT_PAWN];
    for (Bitboard b = p->pieces[c][BISHOP]; b; b = ClearLowest(b)) {
      int s = LowestSquare(b);
      Bitboard att = BishopAttacks(s, throughQueens);
      NoteAttacks(ev, c, ATT_BISHOP, att, att, 3, att);
      int n = PopCount(att & ~blocked);
      Add(ev, c, Params.mtl_bishop->pair + Square(Params.PST_B, x, c, s)->pair +
                     Scaled(Params.bishop_mobility, SliderMobility[n]) +
                     PopCount(att & CENTRE_16) * Params.bishop_infiltration->pair);
      Outpost(ev, c, s, att, Params.bishop_outpost);
    }
  }
  for (int c = WHITE; c <= BLACK; ++c) {
    Bitboard bishops = p->pieces[c][BISHOP];
    // The pair bonus needs bishops on both square colours; two on the same colour do not earn it.
    bool dark = bishops & DARK_SQUARES, light = bishops & ~DARK_SQUARES;
    if (dark && light) Add(ev, c, Params.bishop_pair->pair);
    // Own pawns with an enemy pawn directly in front. They count against a bishop only when they
    // stand on its square colour.
    Bitboard rammed = p->pieces[c][PAWN] & Forward(p->pieces[c ^ 1][PAWN], c ^ 1);
    int count = (light ? PopCount(rammed & ~DARK_SQUARES) : 0) + (dark ? PopCount(rammed & DARK_SQUARES) : 0);
    Add(ev, c, count * Params.bishop_rampawns->pair);
    // This union is finished for both colours before Rooks runs, which uses the enemy's to limit
    // mobility.
    x->attPNB[c] = x->att[c][ATT_PAWN] | x->att[c][ATT_KNIGHT] | x->att[c][ATT_BISHOP];
  }
}

void Rooks(Evaluation& ev) {
  const Position* p = ev.p;
  EvalScratch* x = ev.x;
  Bitboard allPawns = p->pieces[WHITE][PAWN] | p->pieces[BLACK][PAWN];
  Bitboard withoutQueens = ev.occ & ~(p->pieces[WHITE][QUEEN] | p->pieces[BLACK][QUEEN]);
  for (int c = WHITE; c <= BLACK; ++c) {
    int e = c ^ 1;
    Bitboard blocked = p->pieces[c][0] | x->attPNB[e];
    Bitboard enemyHalf = c == WHITE ? 0xFFFFFFFF00000000ULL : 0x00000000FFFFFFFFULL;
    Bitboard enemyBackRanks = c == WHITE ? (RANK_7 | RANK_8) : (RANK_1 | RANK_2);
    for (Bitboard b = p->pieces[c][ROOK]; b; b = ClearLowest(b)) {
      int s = LowestSquare(b);
      // Own rooks and queens of either colour are transparent here, so doubled rooks attack along
      // the whole line and back each other up in the double-attack map.
      Bitboard att = RookAttacks(s, withoutQueens & ~p->pieces[c][ROOK]);
      NoteAttacks(ev, c, ATT_ROOK, att, att, 4, att);
      int n = PopCount(att & ~blocked);
      Bitboard file = FILE_A << FileOf(s);
      ScorePair score = Params.mtl_rook->pair + Square(Params.PST_R, x, c, s)->pair +
                        Scaled(Params.rook_mobility, SliderMobility[n]) +
                        PopCount(att & file & enemyHalf) * Params.rook_infiltration->pair;
      if (!(file & allPawns)) score += Params.rook_openfile->pair;
      // Index 6 is the seventh rank from the rook's side. The bonus also requires the enemy king
      // on its own first two ranks.
      if (RelativeRank(s, c) == 6 && (Bit(p->kingSquare[e]) & enemyBackRanks)) score += Params.rook_7th->pair;
      Add(ev, c, score);
    }
    x->attPNBR[c] = x->attPNB[c] | x->att[c][ATT_ROOK];
  }
}

void Queens(Evaluation& ev) {
  const Position* p = ev.p;
  EvalScratch* x = ev.x;
  for (int c = WHITE; c <= BLACK; ++c) {
    Bitboard blocked = p->pieces[c][0] | x->attPNBR[c ^ 1];
    Bitboard ownBishops = p->pieces[c][BISHOP], ownRooks = p->pieces[c][ROOK];
    for (Bitboard b = p->pieces[c][QUEEN]; b; b = ClearLowest(b)) {
      int s = LowestSquare(b);
      Bitboard diagonal = BishopAttacks(s, ev.occ), straight = RookAttacks(s, ev.occ);
      Bitboard att = diagonal | straight;
      Bitboard xray = att;
      // The queen also looks through own bishops on diagonals and own rooks on lines. This longer
      // reach feeds double attacks and king danger, while mobility and the queen's attack map keep
      // the direct attacks.
      if (diagonal & ownBishops) xray |= BishopAttacks(s, ev.occ & ~ownBishops);
      if (straight & ownRooks) xray |= RookAttacks(s, ev.occ & ~ownRooks);
      NoteAttacks(ev, c, ATT_QUEEN, att, xray, 5, xray);
      int n = PopCount(att & ~blocked);
      Add(ev, c, Params.mtl_queen->pair + Square(Params.PST_Q, x, c, s)->pair +
                     Scaled(Params.queen_mobility, QueenMobility[n]));
    }
    x->attAll[c] = x->attPNBR[c] | x->att[c][ATT_QUEEN];
  }
}

// Scores side c's king against the enemy pieces. It reads the finished maps of both colours, so it
// has to follow Queens.
void KingSafety(Evaluation& ev, int c) {
  const Position* p = ev.p;
  EvalScratch* x = ev.x;
  int e = c ^ 1;
  int k = p->kingSquare[c];
  Bitboard pawns = p->pieces[c][PAWN];
  // Each pawn covers its own square and the two ahead. With the king on g1 and pawns on f2, g2 and
  // h2, the nine squares f2 to h4 are covered, n is 9 and the charge is zero; without the g-pawn n
  // is 6 and the factor about -0.33.
  Bitboard shield = pawns | Forward(pawns, c) | Forward(Forward(pawns, c), c);
  int n = std::min(9, PopCount(shield & Forward(x->zone[c], c)));
  Add(ev, c, Scaled(Params.pawn_shield, static_cast<float>((n - 9) * 0.111)));

  // Safe from the checking side's view: not occupied by its own pieces, and either not attacked by
  // c or attacked twice by the checker.
  Bitboard safe = ~((x->att[c][ATT_ALL] & ~x->dbl[e]) | p->pieces[e][0]);
  Bitboard nc = safe & KnightAttacks[k];
  Bitboard bc = safe & BishopAttacks(k, ev.occ);
  Bitboard rc = safe & RookAttacks(k, ev.occ);
  // Attacks by each enemy piece type on squares that c does not cover with a piece of the same or
  // lower class. The king's own cover is left out of these masks.
  Bitboard nA = x->att[e][ATT_KNIGHT] & ~x->attPNB[c];
  Bitboard bA = x->att[e][ATT_BISHOP] & ~x->attPNB[c];
  Bitboard rA = x->att[e][ATT_ROOK] & ~x->attPNBR[c];
  Bitboard qA = x->att[e][ATT_QUEEN] & ~x->attAll[c];
  // The queen adds at most two checks, one diagonal and one straight, however many squares offer
  // them.
  int q = ((qA & bc) != 0) + ((qA & rc) != 0);
  int checks = PopCount((bA & bc) | (rA & rc) | (nA & nc)) + q;
  Add(ev, c, checks * Params.enemy_checks->pair);

  Bitboard zone = x->zone[c];
  // The shield count lowers the danger, while uncovered attacks on the zone and checking squares
  // raise it, with the piece weights used in NoteAttacks.
  int d = x->danger[c] - n - 2 + PopCount(zone & x->att[e][ATT_PAWN] & ~x->att[c][ATT_PAWN]) +
          3 * PopCount((bc | zone) & bA) + 4 * PopCount((nc | zone) & nA) + 4 * PopCount((rc | zone) & rA) +
          5 * (q + PopCount(zone & qA));
  // A negative d must be dropped, since squaring would turn it into danger. The charge grows
  // quadratically: d of 10 gives a factor of 0.15 and d of 20 gives 0.6.
  if (d > 0) {
    const EvalParam* weight = p->pieces[e][QUEEN] ? Params.king_danger1 : Params.king_danger2;
    Add(ev, c, Scaled(weight, static_cast<float>(d * d * 0.0015)));
  }
}

void Kings(Evaluation& ev) {
  const Position* p = ev.p;
  EvalScratch* x = ev.x;
  Bitboard spans = x->frontSpan[WHITE] | x->frontSpan[BLACK];
  bool anyPawn = p->pieces[WHITE][PAWN] | p->pieces[BLACK][PAWN];
  for (int c = WHITE; c <= BLACK; ++c) {
    int e = c ^ 1;
    int k = p->kingSquare[c];
    Add(ev, c, Square(Params.PST_K, x, c, k)->pair);
    if (p->pieces[e][ROOK] | p->pieces[e][QUEEN]) KingSafety(ev, c);
    // Trapped means that no neighbouring square is both free of own pieces and unattacked by the
    // enemy.
    if (!(KingAttacks[k] & ~(x->att[e][ATT_ALL] | p->pieces[c][0]))) Add(ev, c, Params.king_trapped->pair);
    Bitboard region = Bit(k) | KingAttacks[k];
    // The region grows by one king move per step until it meets the path ahead of a pawn of either
    // colour; three steps give 0.6. Without pawns there is nothing to reach, and the loop would
    // run to its limit and charge the full distance.
    if (anyPawn && !(region & spans)) {
      int steps = 0;
      while (!(region & spans) && steps < 7) {
        region |= Sideways(region);
        region |= (region << 8) | (region >> 8);
        ++steps;
      }
      Add(ev, c, Scaled(Params.king_pawn_dist, KingPawnDistance[steps]));
    }
  }
}

void PassedPawns(Evaluation& ev) {
  const Position* p = ev.p;
  EvalScratch* x = ev.x;
  Bitboard allPawns = p->pieces[WHITE][PAWN] | p->pieces[BLACK][PAWN];
  for (int c = WHITE; c <= BLACK; ++c) {
    int e = c ^ 1;
    int d = c == WHITE ? 8 : -8;
    for (Bitboard b = x->passed & p->pieces[c][PAWN]; b; b = ClearLowest(b)) {
      int s = LowestSquare(b);
      int r = RelativeRank(s, c);
      int t = s + d;
      // From the starting rank the stop square is two steps ahead if the first is empty. The other
      // tests then use that farther square.
      if (r == 1 && !p->squares[t]) t = s + 2 * d;
      Bitboard ahead = AheadOnFile(s, c);
      // With doubled passers the rear pawn is skipped, so only the front one is scored.
      if (ahead & allPawns) continue;
      bool mobile = !p->squares[t] && SeeMove(p, c, s, t) == 0;
      // Free needs a clear SeeMove result and a path where the enemy has no pawn, knight or bishop
      // attack, and no square it occupies or attacks that c leaves uncovered or that it attacks
      // twice.
      bool free = mobile && !(ahead & x->attPNB[e]) &&
                  !(ahead & (x->att[e][ATT_ALL] | p->pieces[e][0]) & (~x->att[c][ATT_ALL] | x->dbl[e]));
      if (free) x->freeSet |= Bit(s);
      const EvalParam* kind = free ? Params.ppawn_free : mobile ? Params.ppawn_mobile : Params.ppawn_base;
      Add(ev, c, Scaled(kind, PasserValue[r]));
      // King distances are measured to the square beyond the stop square. On the seventh rank t is
      // the promotion square, and one more step would leave the board.
      int u = r <= 5 ? t + d : t;
      int own = p->kingSquare[c], enemy = p->kingSquare[e];
      // Own distance runs from -1 to 4, the enemy's from -2 to 4. At 4 the factor 0.25 restores
      // the full rank weight; on the seventh rank an enemy king 5 away gives 3 * 0.25 = 0.75.
      int dOwn = own == u ? -1 : std::min(6, Distance(own, u)) - 2;
      int dEnemy = std::min(6, Distance(enemy, u)) - 2;
      float w = PasserKingWeight[r] * 0.25f;
      Add(ev, c, Scaled(Params.ppawn_ekprox, dEnemy * w));
      Add(ev, c, Scaled(Params.ppawn_fkprox, dOwn * w));
      if (x->att[c][ATT_PAWN] & Bit(t)) Add(ev, c, Scaled(Params.ppawn_connected, ProtectedPasser[r]));
    }
  }
}

void Candidates(Evaluation& ev) {
  const Position* p = ev.p;
  EvalScratch* x = ev.x;
  for (int c = WHITE; c <= BLACK; ++c) {
    int e = c ^ 1;
    for (Bitboard b = x->candidates & p->pieces[c][PAWN]; b; b = ClearLowest(b)) {
      int s = LowestSquare(b);
      int r = RelativeRank(s, c);
      Bitboard ahead = AheadOnFile(s, c);
      // Candidates must have reached their fourth rank and have no piece of either colour on the
      // file ahead.
      if (r < 3 || (ahead & ev.occ)) continue;
      int beside = PopCount(Sideways(Bit(s)) & p->pieces[c][PAWN]);
      // Counts the attacked squares ahead, plus one if any is attacked twice. The pawn qualifies
      // only if at least that many own pawns stand right beside it.
      int opposition = PopCount(x->att[e][ATT_ALL] & ahead) + ((x->dbl[e] & ahead) != 0);
      if (opposition > beside) continue;
      // The square on the pawn's file on its seventh rank. An enemy king 3 away from it, with the
      // pawn on its fifth rank, gives 0.8 * 0.7 = 0.56.
      int sixth = FileOf(s) + 8 * (c == WHITE ? 6 : 1);
      int k = std::min(5, Distance(p->kingSquare[e], sixth));
      Add(ev, c, Scaled(Params.ppawn_candidate, CandidateKingDistance[k] * CandidateValue[r]));
    }
  }
}

// Non-pawn pieces of c standing alone between an attacker on a line and `target`.
Bitboard PinnedOnto(const Position* p, Bitboard occ, int c, int target, Bitboard diagonalAttackers, Bitboard lineAttackers) {
  Bitboard pinned = 0;
  // Empty-board lines from the target find attackers that would reach it if nothing stood between.
  // Exactly one piece between makes a pin; with none the target is attacked directly and nothing
  // is recorded.
  Bitboard attackers = (BishopEmpty[target] & diagonalAttackers) | (RookEmpty[target] & lineAttackers);
  for (; attackers; attackers = ClearLowest(attackers)) {
    Bitboard between = Between[LowestSquare(attackers)][target] & occ;
    if (PopCount(between) == 1 && (between & p->pieces[c][0] & ~p->pieces[c][PAWN])) pinned |= between;
  }
  return pinned;
}

void Threats(Evaluation& ev) {
  const Position* p = ev.p;
  EvalScratch* x = ev.x;
  for (int c = WHITE; c <= BLACK; ++c) {
    int e = c ^ 1;
    const Bitboard* own = p->pieces[c];
    const Bitboard* them = p->pieces[e];
    // Squares the enemy controls: attacked by it and not by c at all, or attacked twice by it
    // where c has neither a pawn's cover nor two attackers.
    Bitboard eStrong = (x->dbl[e] & ~(x->att[c][ATT_PAWN] | x->dbl[c])) | (x->att[e][ATT_ALL] & ~x->att[c][ATT_ALL]);
    Bitboard attacked = x->att[e][ATT_ALL];
    Bitboard anyPawnAttack = x->att[WHITE][ATT_PAWN] | x->att[BLACK][ATT_PAWN];

    // Pawns on a square attacked by any pawn, friend or foe, are left out. The rest are charged as
    // hung or attacked, not both.
    Bitboard loosePawns = own[PAWN] & attacked & ~anyPawnAttack;
    Bitboard hungPawns = loosePawns & eStrong;
    Add(ev, c, PopCount(hungPawns) * Params.hung_pawn->pair + PopCount(loosePawns & ~hungPawns) * Params.attacked_pawn->pair);

    Bitboard minors = (own[KNIGHT] | own[BISHOP]) & attacked;
    Bitboard hungMinors = minors & (eStrong | x->att[e][ATT_PAWN]);
    Bitboard attackedMinors = minors & ~hungMinors & ~x->att[c][ATT_PAWN];
    Add(ev, c, PopCount(hungMinors) * Params.hung_minor->pair + PopCount(attackedMinors) * Params.attacked_minor->pair);

    // Rooks and queens count as hung when a pawn, knight or bishop attacks them, whether defended
    // or not.
    Bitboard hungMajors = (own[ROOK] | own[QUEEN]) & x->attPNB[e];
    Add(ev, c, PopCount(hungMajors) * Params.hung_major->pair);
    Bitboard hung = hungPawns | hungMinors | hungMajors;
    x->hungSet |= hung;

    Bitboard empty = ~ev.occ;
    // Enemy pawn pushes for one or two steps. The double step starts from single pushes that
    // landed on an empty third rank, so it cannot jump over a piece.
    Bitboard pushes = Forward(them[PAWN], e) & empty;
    pushes |= Forward(pushes & (e == WHITE ? RANK_3 : RANK_6), e) & empty;
    // Keeps pushes to squares that no pawn of c attacks and that are either unattacked by c or
    // covered by an enemy pawn. Pieces already hung are not charged again below.
    pushes &= ~x->att[c][ATT_PAWN] & ~(x->att[c][ATT_ALL] & ~x->att[e][ATT_PAWN]);
    Bitboard threatened = PawnAttackSet(pushes, e) & own[0] & ~own[PAWN] & ~hung;
    Add(ev, c, PopCount(threatened) * Params.ppush_threat->pair);

    Bitboard pinned = PinnedOnto(p, ev.occ, c, p->kingSquare[c], them[BISHOP] | them[QUEEN], them[ROOK] | them[QUEEN]);
    // Enemy queens are left out as pinners against the own queen. Merging the sets makes a piece
    // pinned to both king and queen count once.
    if (own[QUEEN]) pinned |= PinnedOnto(p, ev.occ, c, LowestSquare(own[QUEEN]), them[BISHOP], them[ROOK]);
    Add(ev, c, PopCount(pinned) * Params.pinned_piece->pair);
  }
}

// Returns the share of the score to keep, judged for the side that S favours. It therefore runs
// after blending, when the sign is known.
float EndgameScale(const Position* p, int S) {
  if (S == 0) return 1.0f;
  const int32_t* m = p->material;
  int nonPawn[2];
  for (int c = WHITE; c <= BLACK; ++c)
    nonPawn[c] = 3 * (Count(m[c], KNIGHT) + Count(m[c], BISHOP)) + 5 * Count(m[c], ROOK) + 9 * Count(m[c], QUEEN);
  // A queen counts 9, so scaling applies only to queenless endings with at most 8 points of pieces
  // per side and a gap of at most 3.
  if (nonPawn[WHITE] > 8 || nonPawn[BLACK] > 8 || std::abs(nonPawn[WHITE] - nonPawn[BLACK]) > 3) return 1.0f;
  int X = S > 0 ? WHITE : BLACK, Y = X ^ 1;
  const Bitboard* strong = p->pieces[X];
  if (!strong[KNIGHT] && !strong[ROOK] && strong[PAWN]) {
    // Rook pawns whose promotion square the bishop cannot control, with the defending king in the corner.
    for (int file : {0, 7}) {
      Bitboard fileMask = FILE_A << file;
      int corner = file + (X == WHITE ? 56 : 0);
      bool cornerDark = Bit(corner) & DARK_SQUARES;
      Bitboard goodBishops = strong[BISHOP] & (cornerDark ? DARK_SQUARES : ~DARK_SQUARES);
      if (!(strong[PAWN] & ~fileMask) && !goodBishops && Distance(p->kingSquare[Y], corner) <= 1) return 0.05f;
    }
  }
  Bitboard wb = p->pieces[WHITE][BISHOP], bb = p->pieces[BLACK][BISHOP];
  bool oppositeBishops = !p->pieces[WHITE][ROOK] && !p->pieces[BLACK][ROOK] && PopCount(wb) == 1 && PopCount(bb) == 1 &&
                         (((wb & DARK_SQUARES) != 0) != ((bb & DARK_SQUARES) != 0)) &&
                         std::abs(Count(m[WHITE], PAWN) - Count(m[BLACK], PAWN) + nonPawn[WHITE] - nonPawn[BLACK]) <= 2;
  float noPawns = oppositeBishops ? 0.325f : 0.65f, withPawns = oppositeBishops ? 0.5f : 1.0f;
  if (!strong[PAWN]) return noPawns;
  float sf = withPawns;
  // A last pawn without a piece advantage is easier to stop by giving up a minor piece. With
  // opposite bishops the factor becomes 0.5 * 0.75 = 0.375.
  if (PopCount(strong[PAWN]) == 1 && nonPawn[X] <= nonPawn[Y] && (p->pieces[Y][KNIGHT] | p->pieces[Y][BISHOP])) sf *= 0.75f;
  return sf;
}

// Adds the change of both sides' scores since `before` to a report group.
void NoteGroup(Evaluation& ev, int group, const ScorePair before[2]) {
  if (!ev.report) return;
  for (int c = WHITE; c <= BLACK; ++c) ev.x->groups[group][c] += ev.x->score[c] - before[c];
}

}  // namespace

int EvalHce(EvalState* e, const Position* p) {
  EvalScratch* x = &e->scratch;
  Evaluation ev{p, e, x, Occupancy(p), e->evalPly, e->reportFlag != 0};
  if (ev.report)
    for (auto& group : x->groups) group[WHITE] = group[BLACK] = 0;

  int N = Count(p->material[WHITE], KNIGHT) + Count(p->material[BLACK], KNIGHT);
  int B = Count(p->material[WHITE], BISHOP) + Count(p->material[BLACK], BISHOP);
  int R = Count(p->material[WHITE], ROOK) + Count(p->material[BLACK], ROOK);
  int Q = Count(p->material[WHITE], QUEEN) + Count(p->material[BLACK], QUEEN);
  int P = Count(p->material[WHITE], PAWN) + Count(p->material[BLACK], PAWN);
  // The starting position totals 80, and the phase stays at 1 down to a total of 59; 58 gives
  // 0.986 and the endgame values begin to count.
  x->phase = std::min(1.0f, 0.017f * static_cast<float>(3 * (N + B) + 5 * R + P + 10 * Q));

  SetUp(ev);
  ScorePair before[2];
  // Each NoteGroup call compares with the last mark, so mark must follow it; otherwise the next
  // group would include the points of the one before.
  auto mark = [&] { before[WHITE] = x->score[WHITE], before[BLACK] = x->score[BLACK]; };
  mark();
  PawnTerms(ev);
  NoteGroup(ev, GROUP_PAWNS, before), mark();
  Knights(ev);
  NoteGroup(ev, GROUP_KNIGHTS, before), mark();
  Bishops(ev);
  NoteGroup(ev, GROUP_BISHOPS, before), mark();
  Rooks(ev);
  NoteGroup(ev, GROUP_ROOKS, before), mark();
  Queens(ev);
  NoteGroup(ev, GROUP_QUEENS, before), mark();
  Kings(ev);
  NoteGroup(ev, GROUP_KING, before), mark();
  PassedPawns(ev);
  Candidates(ev);
  NoteGroup(ev, GROUP_PASSERS, before), mark();
  Threats(ev);
  NoteGroup(ev, GROUP_THREATS, before), mark();
  Add(ev, p->sideToMove, Params.stm_bonus->pair);
  NoteGroup(ev, GROUP_SPECIAL, before);

  ScorePair D = x->score[WHITE] - x->score[BLACK];
  int mg = PairMg(D), eg = PairEg(D);
  float phase = x->phase;
  // With mg 100, eg 60 and a phase of 0.5, S is 80. It is from White's view until the last line
  // turns the sign.
  int S = static_cast<int>(static_cast<double>(mg * phase) + eg * (1.0 - static_cast<double>(phase)));
  x->scale = EndgameScale(p, S);
  int result = static_cast<int>(static_cast<float>(S) * x->scale);
  return p->sideToMove == WHITE ? result : -result;
}
