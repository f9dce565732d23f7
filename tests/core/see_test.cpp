// Static exchange evaluation: swap values, move balances and the not-losing test.
#include <gtest/gtest.h>

#include "core/see.h"
#include "test_support.h"

namespace {


// Checks the exchange arithmetic through three entry points, each driven by a table of positions
// with hand-computed results. SeeMove scores one given first move and may come out negative,
// because that move is forced. SeeSwap scores what a side can gain on a square and gives 0 when
// the capture would lose or nothing can capture. SeeNotLosing reduces a move to 1 or 0 around the
// -70 boundary. The cases build a new board each and share no state, so their order does not
// matter.
struct MoveCase {
  const char* fen;
  const char* from;
  const char* to;
  int value;
  const char* what;
};

// The side to move plays from -> to.
const MoveCase MoveCases[] = {
    {"4k3/8/8/3n4/4P3/8/8/4K3 w - - 0 1", "e4", "d5", 350, "pawn takes undefended knight"},
    {"4k3/8/2p5/3p4/8/8/8/3QK3 w - - 0 1", "d1", "d5", -960, "queen takes pawn defended by pawn"},
    {"3rk3/8/8/3r4/8/8/3R4/3RK3 w - - 0 1", "d2", "d5", 550, "second rook joins through the x-ray"},
    {"3rk3/8/8/3r4/8/8/3R4/4K3 w - - 0 1", "d2", "d5", 0, "rook for rook without the second rook"},
    {"4k3/8/3p4/4n3/3Q4/2B5/8/4K3 w - - 0 1", "d4", "e5", -610, "bishop behind the queen recaptures"},
    {"4k3/8/3p4/4n3/3Q4/8/8/4K3 w - - 0 1", "d4", "e5", -710, "queen alone"},
    {"1k1r4/1pp4p/p7/4p3/8/P5P1/1PP4P/2K1R3 w - - 0 1", "e1", "e5", 100, "undefended pawn"},
    {"1k1r3q/1ppn3p/p4b2/4p3/8/P2N2P1/1PP1R1BP/2K1Q3 w - - 0 1", "d3", "e5", -250,
     "x-rays on both sides: queen behind bishop, queen behind rook"},
    {"4k3/8/8/8/6p1/8/8/4K1N1 w - - 0 1", "g1", "f3", -350, "quiet knight move onto a pawn-attacked square"},
    {"4k3/8/8/8/6p1/8/8/4K1N1 w - - 0 1", "g1", "e2", 0, "quiet move to a safe square"},
    {"4k3/8/8/3p4/8/4P3/8/4K3 w - - 0 1", "e3", "e4", -100, "pawn push onto a pawn-attacked square"},
    {"4k3/8/8/3p4/8/4PP2/8/4K3 w - - 0 1", "e3", "e4", 0, "defended pawn push"},
    {"4k3/8/8/3p4/4n3/5K2/8/8 w - - 0 1", "f3", "e4", 350 - 9999, "king takes a defended knight"},
    {"4k3/8/8/8/4n3/5K2/8/8 w - - 0 1", "f3", "e4", 350, "king takes an undefended knight"},
    {"4k3/3p4/8/8/8/8/3R4/3RK3 w - - 0 1", "d2", "d7", 100, "king cannot recapture against a second rook"},
    {"4k3/3p4/8/8/8/8/3R4/4K3 w - - 0 1", "d2", "d7", -450, "king recaptures the lone rook"},
    {"4k3/8/8/4p3/3N4/8/8/4K3 b - - 0 1", "e5", "d4", 350, "black pawn takes knight"},
    {"4k3/4r3/8/8/8/8/4P3/4K3 b - - 0 1", "e7", "e2", -450, "black rook takes pawn defended by king"},
    {"3qk3/2p5/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5", "d6", -100, "en passant onto a defended square"},
    {"3r3k/3r4/8/3r4/4P3/8/Q7/7K w - - 0 1", "a2", "d5", -60, "queen takes rook, long exchange"},
    {"4k3/8/2n5/4p3/3P4/8/8/4R1K1 w - - 0 1", "e1", "e5", -100, "rook takes pawn defended by knight"},
};

// The expected values add up captures in turn, with pawn 100, knight 350, rook 550, queen 1060 and
// king 9999. For the long exchange on d5, Qxd5 Rxd5 exd5 Rxd5 gives 550 - 1060 + 550 - 100 = -60.
// A change to the piece values therefore changes most rows.
TEST(SeeTest, MoveBalances) {
  for (const MoveCase& c : MoveCases) {
    Position* p = NewBoard(c.fen);
    EXPECT_EQ(SeeMove(p, p->sideToMove, Sq(c.from), Sq(c.to)), c.value) << c.what << ": " << c.fen;
  }
}

// One SeeSwap call. The victim's type is passed separately from the square, so a row can name a
// victim on an empty square, as the last one does with a pawn on d5.
struct SwapCase {
  const char* fen;
  int side;
  const char* square;
  int victim;
  const char* removed;  // a square taken out of the occupancy, or ""
  int value;
  const char* what;
};

TEST(SeeTest, SwapValues) {
  // Values are seen from the capturing side, which need not be the side to move: one row lets
  // Black capture in a position where White is to move.
  const SwapCase cases[] = {
      {"4k3/8/8/3p4/4n3/5K2/8/8 w - - 0 1", WHITE, "e4", KNIGHT, "", 0, "only the king attacks, square defended"},
      {"4k3/8/8/8/4n3/5K2/8/8 w - - 0 1", WHITE, "e4", KNIGHT, "", 350, "only the king attacks, undefended"},
      {"3qk3/8/8/8/8/8/8/4RK2 w - - 0 1", WHITE, "e8", KING, "", 9999, "king capture"},
      {"3qk3/8/8/8/8/8/8/4RK2 w - - 0 1", WHITE, "e8", KING, "e1", 0, "king not attacked"},
      {"4k3/8/8/3n4/4P3/8/8/4K3 w - - 0 1", WHITE, "d5", KNIGHT, "e4", 0, "attacker not in the occupancy"},
      {"4k3/8/8/3n4/5P2/8/8/4K3 w - - 0 1", BLACK, "f4", PAWN, "", 100, "knight takes undefended pawn"},
      {"3rk3/8/8/3r4/8/8/3R4/3RK3 w - - 0 1", WHITE, "d5", ROOK, "", 550, "doubled rooks win the rook"},
      {"3rk3/8/8/3r4/8/8/3R4/3RK3 w - - 0 1", WHITE, "d5", ROOK, "d1", 0, "without the rear rook"},
      {"4k3/8/2p5/3p4/8/8/8/3QK3 w - - 0 1", WHITE, "d5", PAWN, "", 0, "declines the losing capture"},
      {"8/8/8/8/8/8/8/k6K w - - 0 1", WHITE, "d5", PAWN, "", 0, "no attacker at all"},
  };
  for (const SwapCase& c : cases) {
    Position* p = NewBoard(c.fen);
    Bitboard occ = Occupancy(p);
    // Only the occupancy handed to SeeSwap loses the piece; the position itself keeps it. With d1
    // cleared the rear rook no longer joins, and the doubled-rook gain of 550 drops to 550 - 550 =
    // 0.
    if (*c.removed) occ &= ~Bit(Sq(c.removed));
    EXPECT_EQ(SeeSwap(p, c.side, Sq(c.square), c.victim, occ), c.value) << c.what << ": " << c.fen;
  }
}

// Pins the cut-off from both sides. Rxe5 Nxe5 dxe5 is 100 - 550 + 350 = -100 and must give 0,
// while the -60 exchange must give 1. The en passant row expects 1 although SeeMove's table lists
// -100 for the same move, so the two functions are not interchangeable there.
TEST(SeeTest, NotLosingThreshold) {
  struct Case {
    const char* fen;
    const char* from;
    const char* to;
    int expected;
    const char* what;
  } cases[] = {
      // Exchange values are multiples of ten away from king captures, so -60 and -100
      // are the nearest results around the -70 boundary.
      {"3r3k/3r4/8/3r4/4P3/8/Q7/7K w - - 0 1", "a2", "d5", 1, "-60 is not losing"},
      {"4k3/8/2n5/4p3/3P4/8/8/4R1K1 w - - 0 1", "e1", "e5", 0, "-100 is losing"},
      {"4k3/8/2p5/3p4/8/8/8/3QK3 w - - 0 1", "d1", "d5", 0, "queen takes defended pawn"},
      {"4k3/8/2p5/3n4/4P3/8/8/4K3 w - - 0 1", "e4", "d5", 1, "pawn takes a defended knight"},
      {"3rk3/8/8/3r4/8/8/3R4/4K3 w - - 0 1", "d2", "d5", 1, "rook for rook"},
      {"3qk3/2p5/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5", "d6", 1, "en passant onto a defended square"},
      {"4k3/8/8/8/6p1/8/8/4K1N1 w - - 0 1", "g1", "f3", 0, "quiet move loses the knight"},
      {"4k3/8/8/8/6p1/8/8/4K1N1 w - - 0 1", "g1", "e2", 1, "quiet move to a safe square"},
      {"4k3/8/8/3p4/4n3/5K2/8/8 w - - 0 1", "f3", "e4", 0, "king takes a defended knight"},
      {"4k3/8/8/8/4n3/5K2/8/8 w - - 0 1", "f3", "e4", 1, "king takes an undefended knight"},
      {"4k3/4r3/8/8/8/8/4P3/4K3 b - - 0 1", "e7", "e2", 0, "black rook takes pawn defended by king"},
      {"4k3/8/8/4p3/3N4/8/8/4K3 b - - 0 1", "e5", "d4", 1, "black pawn takes knight"},
  };
  for (const auto& c : cases) {
    Position* p = NewBoard(c.fen);
    // The result is compared with exactly 1 or 0, so returning some other nonzero value for true
    // would fail.
    EXPECT_EQ(SeeNotLosing(p, EncodeMove(Sq(c.from), Sq(c.to))), c.expected) << c.what << ": " << c.fen;
  }
}

}  // namespace
