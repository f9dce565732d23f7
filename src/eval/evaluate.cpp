/*
 * Produces the static score of a position and prints reports on how it came about. Evaluate tries
 * the cheapest answers first: a constant when in check, a formula for a few simple endgames, then
 * the cache, and only then the hand-crafted or network evaluation with contempt added. Pawn
 * endings against a bare king use a win table that is solved backwards and built on first use if
 * InitKpkTable has not run. The report functions run the evaluators themselves and then read the
 * scratch and network state those calls leave behind, so the evaluation has to precede the
 * reading.
 */
#include "eval/evaluate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/attacks.h"
#include "eval/hce.h"
#include "eval/network.h"
#include "eval/nn.h"
#include "eval/params.h"
#include "base/settings.h"

// Contempt is added for this side and subtracted for the other, so it must match the root of the
// running search.
int rootSideToMove = WHITE;
int rootQuiesceScore = 0;

namespace {

// Mating-corner values for the bare king with a dark-squared bishop, a1..h8.
const uint8_t KbnCorner[64] = {
    9, 8, 7, 6, 5, 4, 3, 2,  //
    8, 7, 6, 5, 4, 3, 2, 3,  //
    7, 6, 4, 3, 2, 1, 3, 4,  //
    6, 5, 3, 1, 0, 2, 4, 5,  //
    5, 4, 2, 0, 1, 3, 5, 6,  //
    4, 3, 1, 2, 3, 4, 6, 7,  //
    3, 2, 3, 4, 5, 6, 7, 8,  //
    2, 3, 4, 5, 6, 7, 8, 9};

constexpr Bitboard DARK_SQUARES = 0xAA55AA55AA55AA55ULL;
constexpr Bitboard EDGE = FILE_A | FILE_H | RANK_1 | RANK_8;
constexpr Bitboard CENTRE_16 = 0x00003C3C3C3C0000ULL;

// Extracts one 4-bit field: for 0x12228 and ROOK the shift is 12 and the result 2.
inline int Count(int32_t material, int type) { return (material >> (4 * (type - 1))) & 15; }
inline int Minors(int32_t m) { return Count(m, KNIGHT) + Count(m, BISHOP); }
inline int Distance(int a, int b) { return std::max(std::abs(FileOf(a) - FileOf(b)), std::abs(RankOf(a) - RankOf(b))); }

// Steps to the nearest of the four centre squares, summed over file and rank: 0 on d4, 6 on a1.
int CentreDistance(int s) {
  int f = FileOf(s), r = RankOf(s);
  return std::max(3 - f, f - 4) + std::max(3 - r, r - 4);
}
int KbnCentrality(int s) { return (Bit(s) & EDGE) ? 0 : (Bit(s) & CENTRE_16) ? 2 : 1; }

// King and pawn against king, from the pawn side: pawn square with its file on a..d.
constexpr int KPK_SIZE = 2 * 32 * 4096;
std::vector<uint8_t> kpk;

enum KpkValue : uint8_t { KPK_IMPOSSIBLE = 0, KPK_NOT_WON = 1, KPK_WON = 2, KPK_UNKNOWN = 4 };

// Two sides to move times 32 pawn squares times 4096 king pairs. Pawn d2, attacker d1 and defender
// d8 with the attacker to move give 7 * 4096 + 3 * 64 + 59 = 28923; the other side to move adds
// 131072.
inline int KpkIndex(int pawn, int defenderToMove, int attacker, int defender) {
  return ((RankOf(pawn) * 4 + FileOf(pawn)) * 4096) + defenderToMove * 131072 + attacker * 64 + defender;
}

// Settles the entries that need no look-ahead. Illegal placements become KPK_IMPOSSIBLE, which the
// solvers skip, so king moves and pushes need no legality test of their own.
uint8_t ClassifyKpk(int pawn, int defenderToMove, int attacker, int defender) {
  if (attacker == defender || attacker == pawn || defender == pawn || Distance(attacker, defender) <= 1)
    return KPK_IMPOSSIBLE;
  if (RankOf(pawn) == 0) return KPK_IMPOSSIBLE;
  // The attacker cannot be to move while the pawn already gives check.
  if (!defenderToMove && (PawnAttacks[WHITE][pawn] & Bit(defender))) return KPK_IMPOSSIBLE;
  if (RankOf(pawn) == 7) {
    // Just promoted, the defender to move: won unless the new queen falls.
    if (!defenderToMove) return KPK_NOT_WON;
    bool queenFalls = Distance(defender, pawn) == 1 && Distance(attacker, pawn) > 1;
    return queenFalls ? KPK_NOT_WON : KPK_WON;
  }
  return KPK_UNKNOWN;
}

// One winning successor is enough. The result stays unknown while some successor is undecided, and
// is not won when every legal move fails or none exists.
uint8_t SolveAttackerToMove(int pawn, int attacker, int defender) {
  bool unknown = false;
  auto consider = [&](uint8_t v) {
    if (v == KPK_WON) return true;
    if (v == KPK_UNKNOWN) unknown = true;
    return false;
  };
  uint8_t push = kpk[KpkIndex(pawn + 8, 1, attacker, defender)];
  if (consider(push)) return KPK_WON;
  // The single push is impossible exactly when a king stands in front of the pawn, which blocks
  // the double step too.
  if (RankOf(pawn) == 1 && push != KPK_IMPOSSIBLE && consider(kpk[KpkIndex(pawn + 16, 1, attacker, defender)]))
    return KPK_WON;
  for (Bitboard b = KingAttacks[attacker]; b; b = ClearLowest(b))
    if (consider(kpk[KpkIndex(pawn, 1, LowestSquare(b), defender)])) return KPK_WON;
  return unknown ? KPK_UNKNOWN : KPK_NOT_WON;
}

// The mirror of the attacker's rule: one reply that is not lost saves the defender, and the entry
// is won only when there are legal replies and all of them lose.
uint8_t SolveDefenderToMove(int pawn, int attacker, int defender) {
  bool unknown = false, won = false;
  for (Bitboard b = KingAttacks[defender]; b; b = ClearLowest(b)) {
    int to = LowestSquare(b);
    // Taking the pawn draws unless the attacking king guards it.
    uint8_t v = to == pawn ? static_cast<uint8_t>(Distance(attacker, pawn) > 1 ? KPK_NOT_WON : KPK_IMPOSSIBLE)
                           : kpk[KpkIndex(pawn, 0, attacker, to)];
    if (v == KPK_IMPOSSIBLE) continue;
    if (v == KPK_NOT_WON) return KPK_NOT_WON;
    if (v == KPK_UNKNOWN) unknown = true;
    if (v == KPK_WON) won = true;
  }
  // Tested after the loop, because a saving reply found later outweighs an undecided one.
  if (unknown) return KPK_UNKNOWN;
  return won ? KPK_WON : KPK_NOT_WON;  // no move at all: stalemate
}

// The side that has material when the other is bare: 0 white, 1 black, -1 neither.
int LoneStrongSide(const Position* p) {
  if (!p->material[BLACK] && p->material[WHITE]) return WHITE;
  if (!p->material[WHITE] && p->material[BLACK]) return BLACK;
  return -1;
}

// Expects one side to be bare and the other to own a rook or queen, which makes the strong side's
// value the larger, so it receives the bonus for close kings. White king e4 with a rook against a
// king on a8: 256 + 1000 - 64 = 1192 against -96, so 1288 for White.
int MatingScore(const Position* p, int side) {
  int v[2];
  for (int c = WHITE; c <= BLACK; ++c) {
    int32_t m = p->material[c];
    v[c] = std::min(1500, 256 * (Count(m, ROOK) + 2 * Count(m, QUEEN))) - 16 * CentreDistance(p->kingSquare[c]);
  }
  int bonus = 1000 - 16 * Distance(p->kingSquare[WHITE], p->kingSquare[BLACK]);
  v[v[WHITE] > v[BLACK] ? WHITE : BLACK] += bonus;
  return side == WHITE ? v[WHITE] - v[BLACK] : v[BLACK] - v[WHITE];
}

int KbnScore(const Position* p, int side, int strong) {
  int k = p->kingSquare[strong], q = p->kingSquare[strong ^ 1];
  bool darkBishop = p->pieces[strong][BISHOP] & DARK_SQUARES;
  // The table is written for a dark bishop, whose mating corners are a1 and h8. For a light bishop
  // the file is mirrored, so a8 (56) reads the entry of h8 (63).
  int corner = darkBishop ? q : q ^ 7;
  int v = 900 + 16 * KbnCorner[corner] + 8 * KbnCentrality(k) - 8 * Distance(k, q);
  return side == strong ? v : -v;
}

int KpkScore(const Position* p, int side, int strong) {
  // XOR with 63 turns the board by 180 degrees, so a black pawn also runs towards rank 8, as the
  // table expects.
  int flip = strong == WHITE ? 0 : 63;
  int pawn = LowestSquare(p->pieces[strong][PAWN]) ^ flip;
  int attacker = p->kingSquare[strong] ^ flip, defender = p->kingSquare[strong ^ 1] ^ flip;
  int promotion = 56 + FileOf(pawn);
  // The small terms reward progress inside won and drawn endings alike; 800 separates the two.
  // White king e6, pawn e5, black king e8: 0 + 16 - 2 = 14, plus 800 because it is won.
  int v = Distance(defender, promotion) + 4 * RankOf(pawn) - Distance(attacker, promotion);
  if (KpkWon(pawn, side == strong, attacker, defender)) v += 800;
  return side == strong ? v : -v;
}

// Scores of the endgames answered without evaluation; false for every other position.
bool SpecialEndgame(const Position* p, int side, int* score) {
  int32_t W = p->material[WHITE], B = p->material[BLACK];
  constexpr int32_t HEAVY_OR_PAWN = 0xFF00F;  // pawns, rooks and queens fields
  constexpr int32_t TWO_KNIGHTS = 2 * 16, KNIGHT_AND_BISHOP = 16 + 256, ONE_PAWN = 1;
  // Drawn material is tested before the lone-side cases, so a single minor piece against a bare
  // king scores 0 and never reaches them.
  if (!((W | B) & HEAVY_OR_PAWN)) {
    if (Minors(W) <= 1 && Minors(B) <= 1) return *score = 0, true;
    if ((W == TWO_KNIGHTS && !B) || (B == TWO_KNIGHTS && !W)) return *score = 0, true;
  }
  int strong = LoneStrongSide(p);
  // With material on both sides, or with unlisted material such as two bishops or several pawns
  // against a bare king, the caller evaluates normally.
  if (strong < 0) return false;
  int32_t m = p->material[strong];
  if (Count(m, ROOK) || Count(m, QUEEN)) return *score = MatingScore(p, side), true;
  if (m == KNIGHT_AND_BISHOP) return *score = KbnScore(p, side, strong), true;
  if (m == ONE_PAWN) return *score = KpkScore(p, side, strong), true;
  return false;
}

// Pawns and knights may be present; only rooks, queens and a different bishop count rule the case
// out.
bool OppositeBishopsOnly(const Position* p) {
  int32_t W = p->material[WHITE], B = p->material[BLACK];
  if (Count(W, ROOK) || Count(W, QUEEN) || Count(B, ROOK) || Count(B, QUEEN)) return false;
  Bitboard wb = p->pieces[WHITE][BISHOP], bb = p->pieces[BLACK][BISHOP];
  return PopCount(wb) == 1 && PopCount(bb) == 1 && (((wb & DARK_SQUARES) != 0) != ((bb & DARK_SQUARES) != 0));
}

// The game's length is read from the evaluating thread's own history (game moves
// plus its current line), which every search thread keeps in step with the game.
int Contempt(const EvalState* e, const Position* p, int side) {
  if (PliesPlayed(p->history) < 5 || e->toolSearch) return 0;
  int32_t W = p->material[WHITE], B = p->material[BLACK];
  // The floor of 1000 keeps X from going negative. The starting position has M = 7120 and, with
  // pawns capped at 1200, X = 6120 + 2400 = 8520.
  int M = std::max(1000, 1060 * (Count(W, QUEEN) + Count(B, QUEEN)) + 550 * (Count(W, ROOK) + Count(B, ROOK)) +
                             350 * (Minors(W) + Minors(B)));
  int X = (M - 1000) + 2 * std::min(1200, 100 * (Count(W, PAWN) + Count(B, PAWN)));
  // The first term grows with the material left. The second changes sign at X = 4160, so contempt2
  // works one way in full positions and the other way in sparse ones.
  int a = static_cast<int>(Settings.Contempt * X / 8320.0 + Settings.contempt2 * (X - 4160) / 4160.0);
  return side == rootSideToMove ? a : -a;
}

}  // namespace

void InitKpkTable() {
  kpk.assign(KPK_SIZE, KPK_IMPOSSIBLE);
  auto forEach = [](auto&& visit) {
    for (int rank = 0; rank < 8; ++rank)
      for (int file = 0; file < 4; ++file)
        for (int stm = 0; stm < 2; ++stm)
          for (int attacker = 0; attacker < 64; ++attacker)
            for (int defender = 0; defender < 64; ++defender) visit(8 * rank + file, stm, attacker, defender);
  };
  forEach([](int pawn, int stm, int a, int d) { kpk[KpkIndex(pawn, stm, a, d)] = ClassifyKpk(pawn, stm, a, d); });
  // Entries are updated in place and a decided one is not revisited, so the passes end once one of
  // them changes nothing.
  for (bool changed = true; changed;) {
    changed = false;
    forEach([&](int pawn, int stm, int a, int d) {
      uint8_t& entry = kpk[KpkIndex(pawn, stm, a, d)];
      if (entry != KPK_UNKNOWN) return;
      uint8_t solved = stm ? SolveDefenderToMove(pawn, a, d) : SolveAttackerToMove(pawn, a, d);
      if (solved != KPK_UNKNOWN) {
        entry = solved;
        changed = true;
      }
    });
  }
  // What is still unknown here has no forced win, so it joins the impossible entries as not won.
  for (uint8_t& entry : kpk)
    if (entry != KPK_WON) entry = KPK_NOT_WON;
}

// Squares are given with the pawn moving up the board. Files e to h are mirrored for all three
// pieces together, which keeps their relation: a pawn on e4 (28) is looked up as d4 (27).
int KpkWon(int pawnSquare, int pawnSideToMove, int attackingKing, int defendingKing) {
  if (kpk.empty()) InitKpkTable();
  if (FileOf(pawnSquare) >= 4) {
    pawnSquare ^= 7;
    attackingKing ^= 7;
    defendingKing ^= 7;
  }
  return kpk[KpkIndex(pawnSquare, pawnSideToMove ? 0 : 1, attackingKing, defendingKing)] == KPK_WON;
}

int Evaluate(EvalState* e, const Position* p, int side, int ply, int inCheck) {
  ++e->evalProbes;
  e->evalPly = static_cast<int16_t>(ply);
  if (inCheck) return EVAL_IN_CHECK;
  int special;
  if (SpecialEndgame(p, side, &special)) return special;

  bool network = Settings.Use_NN_eval && NetworkLoaded();
  // Tagging entries with the evaluator means that switching it, or a new NetworkGeneration, makes
  // older scores miss instead of being returned.
  uint32_t source = network ? NetworkGeneration + 1 : 0;
  // The key does not include the side to move, so each side has its own 4096 slots.
  EvalCacheEntry* entry = &e->evalCache[(p->key & 4095) + (side == BLACK ? 4096 : 0)];
  // At ply 2 or less the score is computed afresh, but it is still stored below.
  if (entry->key == p->key && entry->source == source && ply > 2) {
    ++e->evalHits;
    return entry->score;
  }
  int v;
  if (!network) {
    v = EvalHce(e, p);
  } else {
    v = EvaluateNetwork(e, p);
    // Opposite bishops without heavy pieces take a quarter off the network score: 100 becomes 75.
    if (OppositeBishopsOnly(p)) v -= v / 4;
  }
  // Contempt is part of the stored score, so a cache hit must not add it again.
  v += Contempt(e, p, side);
  entry->key = p->key;
  entry->score = static_cast<int16_t>(v);
  entry->source = source;
  return v;
}

namespace {

// Phase 1 gives the pure middlegame value and 0 the endgame value: 40 and 20 at phase 0.25 make 10
// + 15 = 25.
int Taper(ScorePair s, float phase) { return static_cast<int>(PairMg(s) * phase + PairEg(s) * (1 - phase)); }

void PrintSquares(const char* title, Bitboard set) {
  if (!set) return;
  std::printf("%s", title);
  for (; set; set = ClearLowest(set)) std::printf(" %s", SquareNames[LowestSquare(set)]);
  std::printf("\n");
}

void PrintTables() {
  static const char* const titles[PST_COUNT] = {"Pawn1", "Pawn2", "Connected Pawn", "Defended Pawn", "Knight",
                                                "Bishop", "Rook", "Queen", "King "};
  for (const EvalParam& e : EvalParams)
    if (!std::strstr(e.name, "PST_") && !std::strstr(e.name, "ttune"))
      std::printf("%-22s  %4d , %4d\n", e.name, PairMg(e.pair), PairEg(e.pair));
  // Reads consecutive pointer members of Params as an array, so their order must match titles and
  // PST_COUNT.
  const EvalParam* const* tables = &Params.PST_P1;
  for (int t = 0; t < PST_COUNT; ++t) {
    std::printf("%s\n", titles[t]);
    for (int rank = 7; rank >= 0; --rank) {
      for (int file = 0; file < 8; ++file) std::printf(" %3d", PairMg(tables[t][8 * rank + file].pair));
      std::printf("     ");
      for (int file = 0; file < 8; ++file) std::printf(" %3d", PairEg(tables[t][8 * rank + file].pair));
      std::printf("\n");
    }
    std::printf("\n");
  }
}

}  // namespace

void PrintEvalReport(EvalState* e, const Position* p, int level) {
  // The flag asks the evaluators for group subtotals and is cleared right after both calls, so
  // ordinary evaluations do not see it.
  e->reportFlag = 1;
  int nne = NetworkLoaded() ? EvaluateNetwork(e, p) : 0;
  int hce = EvalHce(e, p);
  e->reportFlag = 0;
  const EvalScratch* x = &e->scratch;
  float phase = x->phase;

  const EvalParam* const* materialParams = &Params.mtl_pawn;
  int material[2][6] = {};
  int total[2] = {0, 0};
  for (int c = WHITE; c <= BLACK; ++c)
    for (int type = PAWN; type <= QUEEN; ++type) {
      // Multiplying the packed pair by the count scales both of its halves before tapering.
      material[c][type] = Taper(Count(p->material[c], type) * materialParams[type - 1]->pair, phase);
      total[c] += material[c][type];
    }

  static const char* const names[GROUP_COUNT] = {"pawns:", "knights:", "bishops:", "rooks:", "queens:",
                                                 "king:",  "ppawns:",  "threats:", "special:"};
  std::printf("           white  black      md\n");
  for (int g = 0; g < GROUP_COUNT; ++g) {
    int white = Taper(x->groups[g][WHITE], phase), black = Taper(x->groups[g][BLACK], phase);
    // The first five groups follow the order of PieceType, so g + PAWN is the type. Material is
    // taken out of their subtotals and shown as a difference in the last column.
    if (g <= GROUP_QUEENS) {
      int type = PAWN + g;
      std::printf("%-10s  %4d   %4d    %4d\n", names[g], white - material[WHITE][type], black - material[BLACK][type],
                  material[WHITE][type] - material[BLACK][type]);
    } else {
      std::printf("%-10s  %4d   %4d    %4d\n", names[g], white, black, 0);
    }
  }
  PrintSquares("hung pieces on: ", x->hungSet);
  PrintSquares("free pawns on: ", x->freeSet);
  int side = p->sideToMove;
  std::printf("nne= %d, hce= %d, qscore= %d, mtl= %d, phase= %0.2f, sf= %0.2f, rule50= %d\n\n", nne, hce,
              rootQuiesceScore, total[side] - total[side ^ 1], phase, 1.00, p->rule50);
  if (level == 2) PrintTables();
}

void PrintNetworkTrace(EvalState* e, const Position* p) {
  if (!NetworkLoaded()) {
    std::printf("no network loaded\n");
    return;
  }
  // Called for its effect on e->network; the returned score is not used.
  EvaluateNetwork(e, p);
  NnState* s = e->network;
  if (!s) return;
  // Must come before the loop, which reads the activations of both halves.
  ActivateNetworkHalves(s);
  int h = Net.hiddenSize / 2;
  // Turns activation times weight into centipawns, the unit of the threshold of 20 below.
  float scale = static_cast<float>(Net.outputScale) / static_cast<float>(Net.weightScale * Net.weightScale);
  int hmin = 99999, hmax = -99999;
  float sums[2] = {0, 0};
  const int16_t* halves[2] = {s->whiteHalf, s->blackHalf};
  const int16_t* outputs[2] = {s->whiteOutput, s->blackOutput};
  const char* titles[2] = {"HL1wp nodes contributing more than %.0f cp\n", "HL1bp nodes contributing more than %.0f cp\n"};
  for (int half = 0; half < 2; ++half) {
    std::printf(titles[half], 20.0);
    for (int i = 0; i < h; ++i) {
      int a = halves[half][i], w = outputs[half][i];
      float c = static_cast<float>(a) * static_cast<float>(w) * scale;
      // Sums and extremes take in every node, while only contributions above 20 in size are
      // printed, so the listed lines need not add up to the totals.
      sums[half] += c;
      hmin = std::min(hmin, a);
      hmax = std::max(hmax, a);
      if (std::abs(c) > 20) std::printf("%4d.  %5d * %5d ->  %5.0f\n", i, a, w, c);
    }
  }
  std::printf("\n nneval= %5.0f, ev_wp= %5.0f, ev_bp= %5.0f, output node= %d\n\n", sums[0] + sums[1], sums[0], sums[1],
              s->outputBucket);
  std::printf("\n hmin= %d, hmax= %d\n\n", hmin, hmax);
}
