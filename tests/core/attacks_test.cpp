// Attack tables, slider attacks and the two attack queries.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/attacks.h"
#include "core/position.h"
#include "test_support.h"

namespace {



// Checks the attack tables, the slider functions, the Between table, LeastValuableAttacker and
// IsSquareAttacked against slow reference versions that step over the board square by square. The
// reference functions build on one another: WalkRay follows one direction, NaiveSlider joins four
// walks, NaiveAttacks picks the pattern for a piece code, and NaiveLeastValuableAttacker scans the
// board with it. Hand-written cases pin down named situations, and random occupancies from fixed
// seeds cover the rest, so a failure can be repeated. IsSquareAttacked is compared with
// LeastValuableAttacker, which has its own brute-force test.
std::string Names(Bitboard b) {
  std::string out;
  // Squares come out lowest first, so equal sets give equal text, and an empty set still shows up
  // as a word in a failure message.
  for (; b; b = ClearLowest(b)) out += std::string(out.empty() ? "" : " ") + SquareNames[LowestSquare(b)];
  return out.empty() ? "(none)" : out;
}

// File and rank are tested apart because a square number cannot show a wrap: h4 is 31, and one
// file further gives 32, which is a5.
bool OnBoard(int file, int rank) { return file >= 0 && file < 8 && rank >= 0 && rank < 8; }

// Squares reached from s stepping (df, dr), stopping on the first occupied square.
Bitboard WalkRay(int s, int df, int dr, Bitboard occ) {
  Bitboard b = 0;
  // The walk starts one step away from s, so s is never in the result and its own bit in occ has
  // no effect.
  for (int f = FileOf(s) + df, r = RankOf(s) + dr; OnBoard(f, r); f += df, r += dr) {
    // The square is added before the blocker test, so the first occupied square belongs to the
    // attack set whichever side owns it.
    b |= Bit(8 * r + f);
    if (occ & Bit(8 * r + f)) break;
  }
  return b;
}

// Each row is a (file, rank) step. The order of the rows does not matter, since the walks are
// or-ed together.
constexpr int kDiagonal[4][2] = {{1, 1}, {-1, 1}, {1, -1}, {-1, -1}};
constexpr int kStraight[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};

// Reads exactly four rows from dirs; the pointer carries no length, so a table of another size
// would not fit here.
Bitboard NaiveSlider(const int (*dirs)[2], int s, Bitboard occ) {
  Bitboard b = 0;
  for (int i = 0; i < 4; ++i) b |= WalkRay(s, dirs[i][0], dirs[i][1], occ);
  return b;
}
Bitboard NaiveBishop(int s, Bitboard occ) { return NaiveSlider(kDiagonal, s, occ); }
Bitboard NaiveRook(int s, Bitboard occ) { return NaiveSlider(kStraight, s, occ); }

// Takes (file, rank) offsets and drops each one that leaves the board. The test has to come before
// the square number is used: a knight on a1 stepping (-1, 2) would otherwise give 0 + 16 - 1 = 15,
// which is h2.
Bitboard NaiveJumps(int s, const std::vector<std::pair<int, int>>& steps) {
  Bitboard b = 0;
  for (auto [df, dr] : steps)
    if (OnBoard(FileOf(s) + df, RankOf(s) + dr)) b |= Bit(s + 8 * dr + df);
  return b;
}

// What a piece of `code` on `from` attacks given the blockers.
Bitboard NaiveAttacks(int code, int from, Bitboard occ) {
  switch (TypeOf(code)) {
    // Only the two capture squares count, not the push. The colour sets the direction, so a full
    // piece code is needed here; the other types ignore it.
    case PAWN: return NaiveJumps(from, ColourOf(code) == WHITE ? std::vector<std::pair<int, int>>{{-1, 1}, {1, 1}}
                                                               : std::vector<std::pair<int, int>>{{-1, -1}, {1, -1}});
    case KNIGHT: return NaiveJumps(from, {{1, 2}, {2, 1}, {2, -1}, {1, -2}, {-1, -2}, {-2, -1}, {-2, 1}, {-1, 2}});
    case BISHOP: return NaiveBishop(from, occ);
    case ROOK: return NaiveRook(from, occ);
    case QUEEN: return NaiveBishop(from, occ) | NaiveRook(from, occ);
    case KING: return NaiveJumps(from, {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}});
  }
  return 0;
}

// Cheapest attacker by type, lowest square within a type; only pieces on occ count.
int NaiveLeastValuableAttacker(const Position* p, int s, int side, Bitboard occ) {
  // Relies on the type constants running from PAWN to KING in order of value. With type as the
  // outer loop, a pawn on a high square still beats a knight on a low one.
  for (int type = PAWN; type <= KING; ++type)
    for (int from = 0; from < 64; ++from)
      if ((occ & Bit(from)) && p->squares[from] == PieceCode(side, type) &&
          (NaiveAttacks(p->squares[from], from, occ) & Bit(s)))
        return from;
  return NO_SQUARE;
}

std::vector<std::string> SuiteFens(const std::string& dir) {
  std::vector<std::string> fens;
  for (const char* file : {"standard.epd", "tricky.epd", "ferdy_perft_double_checks.epd",
                           "ferdy_perft_enpassant_1.epd", "perft-marcel.epd", "fischer.epd"}) {
    // A file that cannot be opened gives no lines and is passed over without a message, so the
    // callers assert that the list is not empty.
    std::ifstream in(dir + "/testdata/perft/" + file);
    std::string line;
    while (std::getline(in, line))
      if (line.find(';') != std::string::npos) fens.push_back(line.substr(0, line.find(';')));
  }
  return fens;
}

TEST(AttackTables, FixedSetsMatchAWalk) {
  for (int s = 0; s < 64; ++s) {
    SCOPED_TRACE(SquareNames[s]);
    // A white pawn on rank 8 and a black pawn on rank 1 must have an empty set, as both capture
    // steps leave the board.
    EXPECT_EQ(PawnAttacks[WHITE][s], RankOf(s) == 7 ? 0 : NaiveAttacks(PieceCode(WHITE, PAWN), s, 0));
    EXPECT_EQ(PawnAttacks[BLACK][s], RankOf(s) == 0 ? 0 : NaiveAttacks(PieceCode(BLACK, PAWN), s, 0));
    // The bare type serves as a piece code, because NaiveAttacks looks at the colour for pawns
    // alone.
    EXPECT_EQ(KnightAttacks[s], NaiveAttacks(KNIGHT, s, 0));
    EXPECT_EQ(KingAttacks[s], NaiveAttacks(KING, s, 0));
    EXPECT_EQ(RayEast[s], WalkRay(s, 1, 0, 0));
    EXPECT_EQ(RayWest[s], WalkRay(s, -1, 0, 0));
    EXPECT_EQ(RayNorth[s], WalkRay(s, 0, 1, 0));
    EXPECT_EQ(RaySouth[s], WalkRay(s, 0, -1, 0));
    EXPECT_EQ(RayNorthEast[s], WalkRay(s, 1, 1, 0));
    EXPECT_EQ(RayNorthWest[s], WalkRay(s, -1, 1, 0));
    EXPECT_EQ(RaySouthEast[s], WalkRay(s, 1, -1, 0));
    EXPECT_EQ(RaySouthWest[s], WalkRay(s, -1, -1, 0));
    EXPECT_EQ(BishopEmpty[s], NaiveBishop(s, 0));
    EXPECT_EQ(RookEmpty[s], NaiveRook(s, 0));
  }
  // Literal squares stand beside the walk so that a mistake shared by table and walk, such as a
  // swapped direction, would still show.
  EXPECT_EQ(PawnAttacks[WHITE][Sq("a2")], Squares("b3"));
  EXPECT_EQ(PawnAttacks[WHITE][Sq("h2")], Squares("g3"));
  EXPECT_EQ(PawnAttacks[BLACK][Sq("e7")], Squares("d6 f6"));
  EXPECT_EQ(KnightAttacks[Sq("a1")], Squares("b3 c2"));
  EXPECT_EQ(KingAttacks[Sq("h8")], Squares("g8 g7 h7"));
}

// The sentinels h8 and a1 rely on these rays being empty.
TEST(AttackTables, SentinelSquaresHaveNoRaysOutward) {
  // Square 63 is h8 and has no ray towards higher numbers; square 0 is a1 and has none towards
  // lower ones.
  EXPECT_EQ(RayNorth[63] | RayEast[63] | RayNorthEast[63] | RayNorthWest[63], 0u);
  EXPECT_EQ(RaySouth[0] | RayWest[0] | RaySouthWest[0] | RaySouthEast[0], 0u);
}

// One slider case: rook chooses between RookAttacks and BishopAttacks. The square lists may be in
// any order, since both sides are compared as sets.
struct SliderCase {
  const char* name;
  bool rook;
  const char* square;
  const char* occupied;  // nullptr = every square
  const char* expected;
};

// The expected set includes the first blocker on each line and nothing past it. For the rook on d4
// with blockers on d6 and b4, d6 and b4 are listed but d7 and a4 are not. Several cases put the
// slider or a blocker on a1 or h8, the two sentinel squares.
const SliderCase kSliderCases[] = {
    {"rook a1 empty", true, "a1", "", "a2 a3 a4 a5 a6 a7 a8 b1 c1 d1 e1 f1 g1 h1"},
    {"bishop h8 empty", false, "h8", "", "a1 b2 c3 d4 e5 f6 g7"},
    {"rook d4 blocked", true, "d4", "d4 d6 b4", "d5 d6 e4 f4 g4 h4 c4 b4 d3 d2 d1"},
    {"rook h8 alone", true, "h8", "h8", "h1 h2 h3 h4 h5 h6 h7 a8 b8 c8 d8 e8 f8 g8"},
    {"bishop a1 alone", false, "a1", "a1", "b2 c3 d4 e5 f6 g7 h8"},
    {"rook a1 boxed in", true, "a1", "a2 b1 a8 h1", "a2 b1"},
    {"rook h1 blocker on a1", true, "h1", "a1 h8", "a1 b1 c1 d1 e1 f1 g1 h2 h3 h4 h5 h6 h7 h8"},
    {"bishop a8 blocker on h1", false, "a8", "h1", "b7 c6 d5 e4 f3 g2 h1"},
    {"bishop d4 surrounded", false, "d4", "c3 e3 c5 e5 a1 h8", "c3 e3 c5 e5"},
    {"bishop e4 far blockers", false, "e4", "b1 h7 a8 h1",
     "d3 c2 b1 f5 g6 h7 d5 c6 b7 a8 f3 g2 h1"},
    {"rook e5 full board", true, "e5", nullptr, "e4 e6 d5 f5"},
    {"bishop e5 full board", false, "e5", nullptr, "d4 f4 d6 f6"},
    {"rook h4 edge", true, "h4", "h3 h6", "h3 h5 h6 a4 b4 c4 d4 e4 f4 g4"},
};

TEST(SliderAttacks, Cases) {
  for (const SliderCase& c : kSliderCases) {
    SCOPED_TRACE(c.name);
    int s = Sq(c.square);
    // A null list means all 64 squares and an empty string means none, so the two must not be
    // merged.
    Bitboard occ = c.occupied ? Squares(c.occupied) : ~0ULL;
    Bitboard got = c.rook ? RookAttacks(s, occ) : BishopAttacks(s, occ);
    EXPECT_EQ(Names(got), Names(Squares(c.expected)));
    // The slider's own square in the occupancy changes nothing.
    Bitboard again = c.rook ? RookAttacks(s, occ ^ Bit(s)) : BishopAttacks(s, occ ^ Bit(s));
    // The xor took the own square out where the case listed it and put it in where it did not, so
    // both situations are covered.
    EXPECT_EQ(again, got);
  }
  // On an empty board a rook reaches 7 squares along its rank and 7 along its file, while a bishop
  // in the corner has only the long diagonal.
  EXPECT_EQ(PopCount(RookAttacks(0, 0)), 14);
  EXPECT_EQ(PopCount(BishopAttacks(63, 0)), 7);
}

TEST(SliderAttacks, RandomOccupanciesMatchARayWalk) {
  std::mt19937_64 rng(20240611);
  for (int s = 0; s < 64; ++s) {
    for (int i = 0; i < 400; ++i) {
      // Sparse to dense boards: and-ing random words thins them out.
      Bitboard occ = rng();
      // Each extra word halves the occupied squares on average: i % 4 == 3 leaves about 64 / 16 =
      // 4, and i % 4 == 0 keeps about 32.
      for (int k = i % 4; k > 0; --k) occ &= rng();
      // Every fifth board is filled up again, to about 48 squares when nothing was thinned out.
      if (i % 5 == 0) occ |= rng();
      ASSERT_EQ(BishopAttacks(s, occ), NaiveBishop(s, occ)) << SquareNames[s] << " occ " << std::hex << occ;
      ASSERT_EQ(RookAttacks(s, occ), NaiveRook(s, occ)) << SquareNames[s] << " occ " << std::hex << occ;
    }
    // Every single blocker on the square's lines.
    for (int b = 0; b < 64; ++b) {
      ASSERT_EQ(BishopAttacks(s, Bit(b)), NaiveBishop(s, Bit(b))) << SquareNames[s] << " blocker " << SquareNames[b];
      ASSERT_EQ(RookAttacks(s, Bit(b)), NaiveRook(s, Bit(b))) << SquareNames[s] << " blocker " << SquareNames[b];
    }
  }
}

// An entry holds the squares strictly between its two ends. It is empty for equal or adjacent
// squares and for pairs on no common line, including h1 and a2, whose numbers 7 and 8 are
// neighbours though the squares are not.
TEST(BetweenTable, Cases) {
  struct Case {
    const char* a;
    const char* b;
    const char* expected;
  } cases[] = {
      {"a1", "h8", "b2 c3 d4 e5 f6 g7"},
      {"h8", "a1", "b2 c3 d4 e5 f6 g7"},
      {"a1", "b3", ""},
      {"e1", "e1", ""},
      {"e4", "e5", ""},
      {"e4", "f5", ""},
      {"a1", "a8", "a2 a3 a4 a5 a6 a7"},
      {"h1", "a1", "b1 c1 d1 e1 f1 g1"},
      {"h1", "a8", "b7 c6 d5 e4 f3 g2"},
      {"b6", "f2", "c5 d4 e3"},
      {"h2", "a3", ""},  // neighbouring ranks across the board edge
      {"a2", "h1", ""},
      {"h1", "a2", ""},
      {"g1", "a7", "b6 c5 d4 e3 f2"},
      {"d1", "e3", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + "-" + c.b);
    EXPECT_EQ(Names(Between[Sq(c.a)][Sq(c.b)]), Names(Squares(c.expected)));
  }
}

TEST(BetweenTable, MatchesARayWalk) {
  const int dirs[8][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {-1, 1}, {1, -1}, {-1, -1}};
  for (int a = 0; a < 64; ++a) {
    // Starting from zero makes the empty set the expectation for every square that no ray from a
    // reaches.
    Bitboard expected[64] = {};
    for (auto [df, dr] : dirs) {
      Bitboard passed = 0;
      for (int f = FileOf(a) + df, r = RankOf(a) + dr; OnBoard(f, r); f += df, r += dr) {
        // The set is stored before the square itself is added. Going east from a1, b1 gets the
        // empty set, c1 gets b1, and d1 gets b1 and c1.
        expected[8 * r + f] = passed;
        passed |= Bit(8 * r + f);
      }
    }
    for (int b = 0; b < 64; ++b) {
      ASSERT_EQ(Between[a][b], expected[b]) << SquareNames[a] << "-" << SquareNames[b];
      ASSERT_EQ(Between[a][b], Between[b][a]) << SquareNames[a] << "-" << SquareNames[b];
    }
  }
}

// side is the attacking side, whatever the FEN says about the move. Squares in removed leave the
// occupancy only; the piece stays on the board.
struct LvaCase {
  const char* name;
  const char* fen;
  const char* square;
  int side;
  const char* removed;   // squares taken out of the occupancy
  const char* expected;  // "" = none
};

// Removal is tested in two roles. Taking out the pawn on d4 drops a cheaper attacker, so the queen
// on e1 is next; taking out the queen on c3 also opens the diagonal, so the bishop on b2 now
// reaches e5.
const LvaCase kLvaCases[] = {
    {"pawn before queen", "4k3/8/8/8/3P4/8/8/K3Q3 w - -", "e5", WHITE, "", "d4"},
    {"queen once the pawn is gone", "4k3/8/8/8/3P4/8/8/K3Q3 w - -", "e5", WHITE, "d4", "e1"},
    {"bishop behind own queen", "4k3/8/8/8/8/2Q5/1B6/K7 w - -", "e5", WHITE, "", "c3"},
    {"bishop found through the queen", "4k3/8/8/8/8/2Q5/1B6/K7 w - -", "e5", WHITE, "c3", "b2"},
    {"black pawn attacks downward", "4k3/8/3p4/8/8/8/8/K7 w - -", "e5", BLACK, "", "d6"},
    {"white pawn does not attack backward", "4k3/8/3P4/8/8/8/8/K7 w - -", "e5", WHITE, "", ""},
    {"enemy pieces do not count", "4k3/8/8/8/3p4/8/8/K3q3 w - -", "e5", WHITE, "", ""},
    {"lowest knight square", "4k3/8/5N2/8/8/2N5/8/K7 w - -", "e4", WHITE, "", "c3"},
    {"knight before bishop", "4k3/8/8/8/8/5N2/1B6/K7 w - -", "e5", WHITE, "", "f3"},
    {"bishop before rook", "4k3/8/8/4R3/8/8/8/K6B w - -", "d5", WHITE, "", "h1"},
    {"rook before queen", "4k3/8/8/3R4/Q7/8/8/K7 w - -", "d7", WHITE, "", "d5"},
    {"queen before king", "Q7/8/8/8/8/8/1K6/8 w - -", "a1", WHITE, "", "a8"},
    {"king last", "4k3/8/8/8/8/8/1K6/8 w - -", "a1", WHITE, "", "b2"},
    {"rook blocked by an enemy piece", "4k3/8/8/8/8/8/8/K2Rp2 w - -", "h1", WHITE, "", ""},
    {"rook through a removed piece", "4k3/8/8/8/8/8/8/K2Rp3 w - -", "h1", WHITE, "e1", "d1"},
    {"piece not on occ does not attack", "4k3/8/8/8/8/5N2/8/K7 w - -", "e5", WHITE, "f3", ""},
    {"rook in front of own queen", "4k3/8/8/8/8/8/8/QR5K w - -", "g1", WHITE, "", "b1"},
    {"queen x-ray after rook removed", "4k3/8/8/8/8/8/8/QR5K w - -", "g1", WHITE, "b1", "a1"},
    {"captured square stays a target", "4k3/8/8/8/4p3/8/8/K3R3 w - -", "e4", WHITE, "", "e1"},
    {"black king attacks", "8/8/8/8/8/8/1k6/K7 w - -", "a1", BLACK, "", "b2"},
};

TEST(LeastValuableAttacker, Cases) {
  Position* p = NewBoard(StartFen);
  for (const LvaCase& c : kLvaCases) {
    SCOPED_TRACE(c.name);
    ReadFen(p, c.fen);
    // The position still holds the removed pieces, so the function has to use occ both for
    // blocking and for deciding which pieces may attack.
    Bitboard occ = Occupancy(p) & ~Squares(c.removed);
    int expected = c.expected[0] ? Sq(c.expected) : NO_SQUARE;
    EXPECT_EQ(LeastValuableAttacker(p, Sq(c.square), c.side, occ), expected);
  }
}

// Pawn, knight, bishop, rook, queen and king all hit e4; taking each away in turn
// hands the answer to the next one.
TEST(LeastValuableAttacker, TypeOrder) {
  // Black is to move and e4 is empty, yet white attackers are asked for: neither the turn nor the
  // target's contents should matter.
  Position* p = NewBoard("7k/7B/8/3K4/Q7/3P2N1/8/4R3 b - -");
  int e4 = Sq("e4");
  const char* order[] = {"d3", "g3", "h7", "e1", "a4", "d5"};
  Bitboard occ = Occupancy(p);
  for (const char* square : order) {
    EXPECT_EQ(SquareNames[LeastValuableAttacker(p, e4, WHITE, occ)], std::string(square));
    // Only the occupancy shrinks; after six rounds no white attacker is left and the answer must
    // be NO_SQUARE.
    occ &= ~Bit(Sq(square));
  }
  EXPECT_EQ(LeastValuableAttacker(p, e4, WHITE, occ), NO_SQUARE);
}

TEST(LeastValuableAttacker, RandomOccupanciesMatchABruteForce) {
  REQUIRE_SHARED_DATA(dir);
  std::vector<std::string> fens = SuiteFens(dir);
  ASSERT_FALSE(fens.empty());
  std::mt19937_64 rng(77);
  Position* p = NewBoard(StartFen);
  for (int n = 0; n < 150; ++n) {
    const std::string& fen = fens[rng() % fens.size()];
    ReadFen(p, fen.c_str());
    // The first round uses the full occupancy and the other three use thinned ones, in which
    // sliders see through the missing pieces.
    for (int k = 0; k < 4; ++k) {
      Bitboard occ = Occupancy(p);
      if (k) occ &= rng() | rng();  // take out about a quarter of the pieces
      for (int s = 0; s < 64; ++s)
        for (int side = WHITE; side <= BLACK; ++side)
          ASSERT_EQ(LeastValuableAttacker(p, s, side, occ), NaiveLeastValuableAttacker(p, s, side, occ))
              << fen << " square " << SquareNames[s] << " side " << side << " occ " << std::hex << occ;
    }
  }
}

// side is the attacker, and the result is compared with exactly 1 or 0, so another nonzero value
// would fail.
TEST(IsSquareAttacked, Cases) {
  struct Case {
    const char* fen;
    const char* square;
    int side;
    int expected;
  } cases[] = {
      {StartFen, "f3", WHITE, 1},
      {StartFen, "e4", WHITE, 0},
      {StartFen, "f6", BLACK, 1},
      {StartFen, "e5", BLACK, 0},
      {StartFen, "d1", WHITE, 1},  // defended own piece counts
      {"4k3/8/8/8/8/8/4p3/R3K3 w - -", "h1", WHITE, 0},   // rook stopped by own king
      {"4k3/8/8/8/8/8/8/R5K1 w - -", "f1", WHITE, 1},
      {"4k3/8/8/8/8/8/3q4/4K3 w - -", "c1", BLACK, 1},    // queen diagonal
      {"4k3/8/8/8/8/8/3q4/4K3 w - -", "d8", BLACK, 1},    // open file
      {"4k3/8/8/8/8/8/8/q3K3 w - -", "a8", BLACK, 1},     // queen along the file
      {"4k3/8/8/8/8/8/8/4K3 w - -", "f2", WHITE, 1},      // king
      {"4k3/8/8/8/8/8/8/4K3 w - -", "e3", WHITE, 0},
      {"4k3/8/8/8/8/8/P7/4K3 w - -", "b3", WHITE, 1},
      {"4k3/8/8/8/8/8/7P/4K3 w - -", "a3", WHITE, 0},     // no wrap from the h-file
  };
  Position* p = NewBoard(StartFen);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fen) + " " + c.square);
    ReadFen(p, c.fen);
    EXPECT_EQ(IsSquareAttacked(p, Sq(c.square), c.side), c.expected);
  }
}

TEST(IsSquareAttacked, AgreesWithLeastValuableAttacker) {
  REQUIRE_SHARED_DATA(dir);
  std::vector<std::string> fens = SuiteFens(dir);
  ASSERT_FALSE(fens.empty());
  std::mt19937_64 rng(4242);
  Position* p = NewBoard(StartFen);
  for (int n = 0; n < 2000; ++n) {
    const std::string& fen = fens[rng() % fens.size()];
    ReadFen(p, fen.c_str());
    // IsSquareAttacked takes no occupancy, so the two queries can be compared only when the other
    // one gets every piece on the board.
    Bitboard occ = Occupancy(p);
    for (int s = 0; s < 64; ++s)
      for (int side = WHITE; side <= BLACK; ++side)
        ASSERT_EQ(IsSquareAttacked(p, s, side), LeastValuableAttacker(p, s, side, occ) != NO_SQUARE)
            << fen << " square " << SquareNames[s] << " side " << side;
  }
}

}  // namespace
