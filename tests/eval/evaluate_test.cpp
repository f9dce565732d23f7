// The evaluation driver: special endgames, the king-and-pawn table, the evaluation
// cache, contempt, the network softening of opposite bishops, and the report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "eval/evaluate.h"
#include "eval/hce.h"
#include "eval/network.h"
#include "eval/nn.h"
#include "eval/params.h"
#include "base/settings.h"
#include "search/limits.h"
#include "search/thread.h"
#include "test_support.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Drives Evaluate and its report through a search thread's own position and evaluation state, and
// compares the results with fixed numbers, with EvalHce or with a separately written king-and-pawn
// solver. Most tests take a thread from ThreadOf, load positions into it with ReadFen and keep its
// cache and counters across calls, so hit and probe counts depend on the order of calls within a
// test. Ply matters throughout: the cache answers from ply 3 on, so ply 1 forces a new computation
// and ply 3 shows whether a value was stored. Fixtures that change global settings put them back
// in TearDown.
class EvaluateTest : public testing::Test {
 protected:
  // Runs once before the first test of a suite. The derived fixtures inherit it and form suites of
  // their own, so these three calls are repeated within one process and must tolerate that.
  static void SetUpTestSuite() {
    RegisterParams();
    LoadParamText();
    InitKpkTable();
  }
};

// Number of king moves between two squares on an empty board. A result of 1 or less means adjacent
// or identical squares, which is how the callers reject touching kings.
int Distance(int a, int b) { return std::max(std::abs(FileOf(a) - FileOf(b)), std::abs(RankOf(a) - RankOf(b))); }

// A FEN from a list of (square, piece letter), no castling, no en passant.
std::string FenOf(const std::vector<std::pair<int, char>>& pieces, int side) {
  // Zero bytes mark empty squares. Squares run from a1 = 0 to h8 = 63, so f1 is 5 and a8 is 56.
  char board[64];
  std::memset(board, 0, sizeof board);
  for (auto [square, letter] : pieces) board[square] = letter;
  return FenFromBoard(board, side == WHITE);
}

// Replaces the position but leaves the thread's cache and counters alone. The score is from the
// side to move's view. With the default ply of 1 the cache cannot answer, so a test about caching
// has to pass 3 or more.
int Eval(SearchThread* t, const std::string& fen, int ply = 1, int inCheck = 0) {
  ReadFen(&t->position, fen.c_str());
  return Evaluate(&t->eval, &t->position, t->position.sideToMove, ply, inCheck);
}

// getline drops the newline and yields nothing after the last one, so text ending in a blank line
// gives an empty last element while a single final newline adds none.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The positions include a bare king against a queen and knight against bishop, which have special
// scores of their own; the check flag must win over both. The probe counter and evalPly are still
// updated on this early exit.
TEST_F(EvaluateTest, InCheckComesFirst) {
  const char* fens[] = {
      "rnbqkbnr/ppppp2p/5p2/6pQ/4P3/8/PPPP1PPP/RNB1KBNR b KQkq - 1 3",
      "4k3/8/8/8/8/8/8/3QK2r w - - 0 1",
      "k7/8/8/8/3K4/8/8/Q7 b - - 0 1",
      "4k3/8/8/8/8/8/5b2/3NK3 w - - 0 1",
  };
  SearchThread* t = ThreadOf(NewBoard(StartFen));
  for (const char* fen : fens) {
    uint64_t probes = t->eval.evalProbes;
    EXPECT_EQ(Eval(t, fen, 7, 1), EVAL_IN_CHECK) << fen;
    EXPECT_EQ(t->eval.evalProbes, probes + 1);
    EXPECT_EQ(t->eval.evalPly, 7);
  }
  EXPECT_EQ(EVAL_IN_CHECK, -2500);
}

TEST_F(EvaluateTest, DeadDraws) {
  const char* fens[] = {
      "4k3/8/8/8/8/8/8/4K3 w - - 0 1",   "4k3/8/8/8/8/8/8/4KN2 w - - 0 1",  "4k3/8/8/8/8/8/8/4KB2 b - - 0 1",
      "4kb2/8/8/8/8/8/8/4KN2 w - - 0 1", "4kb2/8/8/8/8/8/8/4KN2 b - - 0 1", "4kn2/8/8/8/8/8/8/4KN2 w - - 0 1",
      "4kb2/8/8/8/8/8/8/3BK3 w - - 0 1", "4k3/8/8/8/8/8/8/3NKN2 w - - 0 1", "4k3/8/8/8/8/8/8/3NKN2 b - - 0 1",
      "3nkn2/8/8/8/8/8/8/4K3 w - - 0 1",
  };
  SearchThread* t = ThreadOf(NewBoard(StartFen));
  for (const char* fen : fens) EXPECT_EQ(Eval(t, fen, 3), 0) << fen;
  // Ply 3 is deep enough for the cache to answer, so zero hits shows that the draws were scored
  // directly.
  EXPECT_EQ(t->eval.evalHits, 0u);
  // Two bishops mate: evaluated, not drawn.
  EXPECT_GT(Eval(t, "4k3/8/8/8/8/8/8/2B1KB2 w - - 0 1"), 200);
}

TEST_F(EvaluateTest, LoneKingAgainstHeavyPieces) {
  struct Case {
    const char* fen;
    int score;
  };
  // With the kings on d4 and a8 a queen gives 512 + 1000 - 64 + 96 = 1544. Three queens would
  // bring 1536 for the pieces, but that part alone is capped: 1500 + 1000 - 64 + 96 = 2532. The
  // sign follows the side to move.
  const Case cases[] = {
      {"k7/8/8/8/3K4/8/8/7Q w - - 0 1", 1544},
      {"k7/8/8/8/3K4/8/8/7Q b - - 0 1", -1544},
      {"7q/8/8/3k4/8/8/8/K7 b - - 0 1", 1544},
      {"7q/8/8/3k4/8/8/8/K7 w - - 0 1", -1544},
      {"k7/8/8/8/3K4/8/8/7R w - - 0 1", 1288},            // 256 + 1000 - 64 + 96
      {"k7/8/8/8/3K4/8/P7/7R w - - 0 1", 1288},           // pawns do not count
      {"k7/8/7Q/7Q/3K3Q/8/8/8 w - - 0 1", 2532},          // capped at 1500
      {"8/8/8/8/8/4K3/7Q/k7 b - - 0 1", -(512 - 16 + 1000 - 64 + 96)},
  };
  SearchThread* t = ThreadOf(NewBoard(StartFen));
  for (const Case& c : cases) {
    EXPECT_EQ(Eval(t, c.fen, 3), c.score) << c.fen;
    // The same call again: had the first one stored its score, this one would count as a cache hit
    // and fail the check after the loop.
    EXPECT_EQ(Eval(t, c.fen, 3), c.score) << c.fen;
  }
  EXPECT_EQ(t->eval.evalHits, 0u);
}

// King, bishop and knight: the bare king is driven to a corner of the bishop's colour.
TEST_F(EvaluateTest, BishopAndKnightCorners) {
  struct Case {
    int strong;
    int king, bishop, knight;
    // Squares with the highest score, in ascending order because the scan below visits them that
    // way. Two entries mean a tie: from d4 both h1 and a8 are four king moves away.
    std::vector<int> corners;
  };
  const Case cases[] = {
      {WHITE, 27, 5, 6, {7, 56}},    // Kd4, light Bf1, Ng1: h1 and a8 at the same distance
      {WHITE, 21, 5, 1, {7}},        // Kf3 nearer h1
      {WHITE, 27, 2, 6, {0}},        // dark Bc1: a1 nearer than h8
      {WHITE, 28, 2, 6, {0, 63}},    // Ke4 between a1 and h8
      {BLACK, 35, 61, 62, {0, 63}},  // Kd5, dark Bf8, Ng8
      {BLACK, 35, 58, 57, {56}},     // light Bc8: a8 nearer than h1
  };
  SearchThread* t = ThreadOf(NewBoard(StartFen));
  for (const Case& c : cases) {
    char K = c.strong == WHITE ? 'K' : 'k', B = c.strong == WHITE ? 'B' : 'b', N = c.strong == WHITE ? 'N' : 'n';
    char bare = c.strong == WHITE ? 'k' : 'K';
    int best = -100000;
    std::vector<int> bestSquares;
    // Tries the bare king on each square that is free and not next to the strong king. Squares
    // attacked by the bishop or knight stay in, since Eval is told that nobody is in check.
    for (int q = 0; q < 64; ++q) {
      if (q == c.king || q == c.bishop || q == c.knight || Distance(q, c.king) <= 1) continue;
      std::vector<std::pair<int, char>> pieces = {{c.king, K}, {c.bishop, B}, {c.knight, N}, {q, bare}};
      int v = Eval(t, FenOf(pieces, c.strong));
      // Passing the move to the bare side must only flip the sign, so the score holds no bonus for
      // having the move.
      EXPECT_EQ(Eval(t, FenOf(pieces, c.strong ^ 1)), -v) << q;
      // A new best clears the list, and the next line then adds the square itself; equal scores
      // are appended. Swapping the two statements would lose the square that set the new best.
      if (v > best) best = v, bestSquares.clear();
      if (v == best) bestSquares.push_back(q);
    }
    EXPECT_EQ(bestSquares, c.corners) << "king " << c.king << " bishop " << c.bishop;
  }
}

// An independent king-and-pawn solver over the full board: white pawn, white to move
// or black to move; promotion to queen or rook wins unless the new piece is taken or
// the defender is stalemated.
class KpkSolver {
 public:
  // Works from h7 down to a2, because a push leads to pawn + 8 or pawn + 16 and those results must
  // be final before they are read. Entries start at 0, meaning no win proved yet.
  KpkSolver() : won_(2 * 64 * 64 * 64, 0) {
    for (int pawn = 55; pawn >= 8; --pawn) SolvePawnSquare(pawn);
  }

  // Rejects shared squares and touching kings. With White to move it also rejects a black king
  // attacked by the pawn, as Black would have left it in check; with Black to move that is an
  // ordinary check.
  static bool Legal(int pawn, int white, int black, int side) {
    if (white == black || white == pawn || black == pawn || Distance(white, black) <= 1) return false;
    return side == BLACK || !PawnChecks(pawn, black);
  }
  bool Won(int pawn, int white, int black, int side) const { return won_[Index(pawn, white, black, side)]; }

 private:
  // 1 where White wins. Entries only change from 0 to 1, and what is still 0 once a pawn square is
  // solved is a draw or an illegal placement.
  std::vector<uint8_t> won_;

  // Packs the four values into one number below 2 * 64 * 64 * 64 = 524288, so side must be 0 or 1
  // and the squares must lie in 0 to 63.
  static int Index(int pawn, int white, int black, int side) { return ((side * 64 + pawn) * 64 + white) * 64 + black; }

  // The king moves from each square, built once on first use: 3 from a corner, 5 from an edge, 8
  // elsewhere.
  static const std::vector<int>& Neighbours(int s) {
    static const std::vector<std::vector<int>> table = [] {
      std::vector<std::vector<int>> t(64);
      for (int s = 0; s < 64; ++s)
        for (int df = -1; df <= 1; ++df)
          for (int dr = -1; dr <= 1; ++dr) {
            // File and rank are tested separately, so a step off the h-file cannot wrap round to
            // the a-file of the next rank.
            int f = FileOf(s) + df, r = RankOf(s) + dr;
            if ((df || dr) && f >= 0 && f < 8 && r >= 0 && r < 8) t[s].push_back(8 * r + f);
          }
      return t;
    }();
    return table[s];
  }
  static bool PawnChecks(int pawn, int s) {
    return RankOf(s) == RankOf(pawn) + 1 && std::abs(FileOf(s) - FileOf(pawn)) == 1;
  }
  // Squares a queen (or rook) on q reaches, the white king blocking, the black king not.
  static bool PieceAttacks(int q, int target, int white, bool queen) {
    // The steps below rely on the target lying on a shared line with q, which the test after this
    // one ensures; otherwise the walk would never reach it. A piece does not attack its own
    // square.
    int df = FileOf(target) - FileOf(q), dr = RankOf(target) - RankOf(q);
    bool line = df == 0 || dr == 0, diagonal = std::abs(df) == std::abs(dr);
    if ((df == 0 && dr == 0) || !(line || (queen && diagonal))) return false;
    int sf = (df > 0) - (df < 0), sr = (dr > 0) - (dr < 0);
    // Only the white king stops the ray. The black king is left transparent so that it cannot
    // escape by stepping back along the line: with a rook on e8 and the king on f8, g8 still
    // counts as attacked.
    for (int f = FileOf(q) + sf, r = RankOf(q) + sr; 8 * r + f != target; f += sf, r += sr)
      if (8 * r + f == white) return false;
    return true;
  }
  // Black to move after a promotion on q.
  static bool PromotionWins(int q, int white, int black, bool queen) {
    // Taking the new piece needs the black king next to it and no white king guarding it. This
    // comes first, so that the loop may treat q as forbidden.
    if (Distance(black, q) == 1 && Distance(white, q) > 1) return false;  // the piece falls
    bool inCheck = PieceAttacks(q, black, white, queen);
    for (int to : Neighbours(black)) {
      if (to == q) continue;  // guarded, or the test above took it
      if (Distance(to, white) <= 1 || PieceAttacks(q, to, white, queen)) continue;
      return true;  // a legal move: the ending with the extra piece is won
    }
    // With no legal move left, a check means mate and a win, while no check means stalemate and a
    // draw.
    return inCheck;  // mate, or stalemate
  }

  // White needs just one move that reaches a position already proved lost for Black. King moves
  // are tried first, since a blocked pawn ends the function early.
  bool WhiteWins(int pawn, int white, int black) const {
    for (int to : Neighbours(white))
      if (to != pawn && Distance(to, black) > 1 && Won(pawn, to, black, BLACK)) return true;
    int push = pawn + 8;
    // A king in front of the pawn also rules out the double step, which has to cross this square.
    if (push == white || push == black) return false;
    // The rook is tried as well because it leaves squares to the black king that a queen would
    // take, which can avoid stalemate.
    if (RankOf(push) == 7) return PromotionWins(push, white, black, true) || PromotionWins(push, white, black, false);
    if (Won(push, white, black, BLACK)) return true;
    int jump = pawn + 16;
    // Rank 1 counted from 0 is the pawn's starting rank. No en passant reply is needed, as Black
    // has no pawn.
    return RankOf(pawn) == 1 && jump != white && jump != black && Won(jump, white, black, BLACK);
  }

  // The opposite test to WhiteWins: each legal black move must lead to a proved white win. A reply
  // not proved yet makes this false for now, and a later pass asks again.
  bool BlackLoses(int pawn, int white, int black) const {
    bool anyMove = false;
    for (int to : Neighbours(black)) {
      if (Distance(to, white) <= 1 || PawnChecks(pawn, to)) continue;
      // A guarded pawn never gets here, because its square is next to the white king and was
      // skipped above. Capturing it leaves bare kings, a draw.
      if (to == pawn) return false;  // takes the unguarded pawn
      anyMove = true;
      if (!Won(pawn, white, to, WHITE)) return false;
    }
    // If moves existed, all of them lost. Without any, a pawn check is mate and anything else is
    // stalemate.
    return anyMove || PawnChecks(pawn, black);
  }

  void SolvePawnSquare(int pawn) {
    // King moves keep the pawn where it is, so positions with one pawn square depend on each other
    // in both directions. Passes repeat until one adds no win; since wins are never withdrawn,
    // this has to end.
    for (bool changed = true; changed;) {
      changed = false;
      for (int side = WHITE; side <= BLACK; ++side)
        for (int white = 0; white < 64; ++white)
          for (int black = 0; black < 64; ++black) {
            if (!Legal(pawn, white, black, side) || Won(pawn, white, black, side)) continue;
            bool won = side == WHITE ? WhiteWins(pawn, white, black) : BlackLoses(pawn, white, black);
            if (won) won_[Index(pawn, white, black, side)] = 1, changed = true;
          }
    }
  }
};

// Solving is done once and shared by the tests that use the solver.
const KpkSolver& Solver() {
  static const KpkSolver solver;
  return solver;
}

TEST_F(EvaluateTest, KpkTableMatchesIndependentSolver) {
  const KpkSolver& solver = Solver();
  int wins = 0, checked = 0, mismatches = 0;
  for (int pawn = 8; pawn < 56; ++pawn)
    for (int side = WHITE; side <= BLACK; ++side)
      for (int white = 0; white < 64; ++white)
        for (int black = 0; black < 64; ++black) {
          if (!KpkSolver::Legal(pawn, white, black, side)) continue;
          bool expected = solver.Won(pawn, white, black, side);
          // KpkWon takes a flag for White to move and both kings after it, unlike the solver,
          // where the side comes last.
          bool got = KpkWon(pawn, side == WHITE, white, black) != 0;
          ++checked;
          wins += expected;
          // Each mismatch is counted, but only the first ten are printed, so a broken table does
          // not flood the log.
          if (expected != got && ++mismatches <= 10)
            ADD_FAILURE() << FenOf({{white, 'K'}, {black, 'k'}, {pawn, 'P'}}, side) << " solver " << expected
                          << " table " << got;
        }
  EXPECT_EQ(mismatches, 0) << "of " << checked;
  // Guards against a comparison that passes because both sides report almost no wins.
  EXPECT_GT(wins, checked / 3);
}

// Evaluate's king-and-pawn score for both colours against the solver.
TEST_F(EvaluateTest, KpkScores) {
  const KpkSolver& solver = Solver();
  SearchThread* t = ThreadOf(NewBoard(StartFen));
  int n = 0;
  for (int pawn = 8; pawn < 56; ++pawn)
    for (int side = WHITE; side <= BLACK; ++side)
      for (int white = 0; white < 64; ++white)
        for (int black = 0; black < 64; ++black) {
          // The counter advances only for legal positions, thanks to the short-circuit, and every
          // 53rd of them is evaluated to keep the test quick.
          if (!KpkSolver::Legal(pawn, white, black, side) || ++n % 53) continue;
          int promotion = 56 + FileOf(pawn);
          // White's view: the black king's distance to the promotion square, plus 4 per rank
          // counted from 0, minus the white king's distance, plus 800 if won. With Kc7, pawn c4
          // and the black king on h1 that is 7 + 12 - 1 + 800 = 818.
          int v = Distance(black, promotion) + 4 * RankOf(pawn) - Distance(white, promotion) +
                  (solver.Won(pawn, white, black, side) ? 800 : 0);
          int expected = side == WHITE ? v : -v;
          std::string fen = FenOf({{white, 'K'}, {black, 'k'}, {pawn, 'P'}}, side);
          EXPECT_EQ(Eval(t, fen, 3), expected) << fen;
          // Colours swapped, ranks flipped.
          std::string twin = FenOf({{white ^ 56, 'k'}, {black ^ 56, 'K'}, {pawn ^ 56, 'p'}}, side ^ 1);
          // XOR with 56 flips the rank and keeps the file. Colours and side to move are exchanged
          // too, so the mirrored position must give the same score with the same sign.
          EXPECT_EQ(Eval(t, twin, 3), expected) << twin;
        }
  EXPECT_EQ(t->eval.evalHits, 0u);
}

TEST_F(EvaluateTest, KpkExamples) {
  struct Case {
    const char* fen;
    int score;
  };
  // The terms stand in the order of the formula in the previous test. For a black pawn the ranks
  // count from Black's side and the promotion square is on rank 1, so a pawn on a3 brings 20.
  const Case cases[] = {
      {"8/2K5/8/8/2P5/8/8/7k w - - 0 1", 7 + 12 - 1 + 800},     // the pawn runs
      {"8/2K5/8/8/2P5/8/8/7k b - - 0 1", -(7 + 12 - 1 + 800)},
      {"k7/8/P7/8/8/8/8/7K w - - 0 1", 0 + 20 - 7},               // rook pawn, king in the corner
      {"7k/8/8/8/8/p7/8/K7 b - - 0 1", 0 + 20 - 7},               // the same for black
      {"8/8/8/8/8/p7/8/4K2k b - - 0 1", 4 + 20 - 7 + 800},        // outside the square
      {"8/8/8/8/8/p7/8/4K2k w - - 0 1", -(4 + 20 - 7 + 800)},     // still outside after Kd2
      {"8/8/8/8/8/p7/8/3K3k w - - 0 1", -(3 + 20 - 7)},           // Kc2 catches it
      {"8/8/8/8/8/p7/8/3K3k b - - 0 1", 3 + 20 - 7 + 800},
      {"4k3/4P3/4K3/8/8/8/8/8 w - - 0 1", 0 + 24 - 2 + 800},      // Kf6 and Kf7
      {"4k3/4P3/4K3/8/8/8/8/8 b - - 0 1", -(0 + 24 - 2)},         // stalemate
  };
  SearchThread* t = ThreadOf(NewBoard(StartFen));
  for (const Case& c : cases) EXPECT_EQ(Eval(t, c.fen), c.score) << c.fen;
}

TEST_F(EvaluateTest, CacheServesFromPlyThree) {
  const char* fen = "r1bqkb1r/pp1p1ppp/2n2n2/2p1p3/4P3/2N2N2/PPPP1PPP/R1BQKB1R w KQkq - 0 1";
  SearchThread* t = ThreadOf(NewBoard(fen));
  // The first call at ply 3 misses and stores its score, and the identical second call is the hit.
  int first = Evaluate(&t->eval, &t->position, WHITE, 3, 0);
  EXPECT_EQ(t->eval.evalHits, 0u);
  EXPECT_EQ(Evaluate(&t->eval, &t->position, WHITE, 3, 0), first);
  EXPECT_EQ(t->eval.evalHits, 1u);
  EXPECT_EQ(t->eval.evalProbes, 2u);

  // The entry at the white half of the key's slot answers from ply 3 on only.
  EvalCacheEntry* entry = &t->eval.evalCache[t->position.key & 4095];
  ASSERT_EQ(entry->key, t->position.key);
  EXPECT_EQ(entry->score, first);
  // A planted score that no real evaluation would give here tells a cached answer from a
  // recomputed one.
  entry->score = 1234;
  EXPECT_EQ(Evaluate(&t->eval, &t->position, WHITE, 4, 0), 1234);
  EXPECT_EQ(t->eval.evalHits, 2u);
  // Below ply 3 the planted value is ignored and the position is scored anew. These calls still
  // write, which is why the entry holds the true score again at the end.
  EXPECT_EQ(Evaluate(&t->eval, &t->position, WHITE, 2, 0), first);
  EXPECT_EQ(Evaluate(&t->eval, &t->position, WHITE, 1, 0), first);
  EXPECT_EQ(t->eval.evalHits, 2u);
  EXPECT_EQ(entry->score, first);
}

TEST_F(EvaluateTest, CacheKeepsTheSidesApart) {
  SearchThread* t = ThreadOf(NewBoard(StartFen));
  int white = Evaluate(&t->eval, &t->position, WHITE, 3, 0);
  uint64_t key = t->position.key;
  ReadFen(&t->position, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1");
  // The key leaves out the side to move, so only the split of the cache into two halves of 4096
  // entries keeps the two scores apart.
  ASSERT_EQ(t->position.key, key);
  // Poisons White's entry. If Black's lookup used the same half, it would return 999.
  t->eval.evalCache[key & 4095].score = 999;
  EXPECT_EQ(Evaluate(&t->eval, &t->position, BLACK, 3, 0), EvalHce(&t->eval, &t->position));
  EXPECT_EQ(t->eval.evalHits, 0u);
  EXPECT_EQ(t->eval.evalCache[4096 + (key & 4095)].key, key);
  EXPECT_EQ(white, 28);
}

TEST_F(EvaluateTest, SpecialValuesAreNotCached) {
  SearchThread* t = ThreadOf(NewBoard(StartFen));
  const char* endings[] = {"k7/8/8/8/3K4/8/8/7Q w - - 0 1", "4k3/8/8/8/8/8/4P3/4K3 w - - 0 1",
                           "4k3/8/8/8/8/8/8/3NK1B1 w - - 0 1", "4kb2/8/8/8/8/8/8/4KN2 w - - 0 1"};
  for (const char* fen : endings) {
    ReadFen(&t->position, fen);
    Evaluate(&t->eval, &t->position, WHITE, 3, 0);
    Evaluate(&t->eval, &t->position, WHITE, 3, 0);
    // The slot may hold something else, but not this position's key, even after two evaluations at
    // a ply that allows caching.
    EXPECT_NE(t->eval.evalCache[t->position.key & 4095].key, t->position.key) << fen;
  }
  ReadFen(&t->position, StartFen);
  EXPECT_EQ(Evaluate(&t->eval, &t->position, WHITE, 3, 1), EVAL_IN_CHECK);
  // The same position right after the check score: 28 with no hit shows that EVAL_IN_CHECK was not
  // stored.
  EXPECT_EQ(Evaluate(&t->eval, &t->position, WHITE, 3, 0), 28);
  EXPECT_EQ(t->eval.evalHits, 0u);
}

// Contempt for the side to move at the root, against the value of an internal search.
// Contempt needs a game of at least five plies, counted in the evaluating thread's history.
int EvalInGame(SearchThread* t, const std::string& fen, int plies) {
  ReadFen(&t->position, fen.c_str());
  // Sets the length of the game directly instead of playing moves. It follows ReadFen so that
  // loading the position cannot replace it.
  t->game.count = static_cast<int16_t>(plies);
  return Evaluate(&t->eval, &t->position, t->position.sideToMove, 1, 0);
}

class ContemptTest : public EvaluateTest {
 protected:
  // Contempt and the root side are globals shared with other tests, so both are saved here and
  // restored afterwards.
  void SetUp() override {
    savedContempt = Settings.Contempt;
    savedRoot = rootSideToMove;
  }
  void TearDown() override {
    Settings.Contempt = savedContempt;
    rootSideToMove = savedRoot;
  }
  int16_t savedContempt;
  int savedRoot;
};

TEST_F(ContemptTest, RootSideGetsTheAdjustment) {
  struct Case {
    const char* fen;  // white to move
    int contempt;
    // Added when the side to move is also the root side, and subtracted otherwise. Fractions do
    // not survive: 11.5 - 9.2 = 2.3 counts as 2 and 9.6 - 9.2 = 0.4 as 0.
    int adjustment;
  };
  const Case cases[] = {
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 0, 15},   // X = 8520
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 10, 25},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", -20, -4},
      {"r3k3/pppp4/8/8/8/8/PPPP4/R3K3 w - - 0 1", 0, -8},                      // X = 1700
      {"4k3/pppp4/8/8/8/8/PPPP4/4K3 w - - 0 1", 0, -9},                        // M at least 1000
      {"4k3/pppp4/8/8/8/8/PPPP4/4K3 w - - 0 1", 50, 0},                        // 9.6 - 9.2
      {"4k3/pppp4/8/8/8/8/PPPP4/4K3 w - - 0 1", 60, 2},                        // 11.5 - 9.2
  };
  SearchThread* t = ThreadOf(NewBoard(StartFen));
  for (const Case& c : cases) {
    Settings.Contempt = static_cast<int16_t>(c.contempt);
    std::string white = c.fen;
    std::string black = white;
    black[black.find(" w ") + 1] = 'b';
    for (int root = WHITE; root <= BLACK; ++root) {
      rootSideToMove = root;
      for (const std::string& fen : {white, black}) {
        // With toolSearch set the call gives the plain evaluation, without contempt, as the
        // comparison with EvalHce confirms. Both calls run at ply 1, so the second cannot be
        // answered from the cache with the first one's score.
        t->eval.toolSearch = 1;
        int plain = EvalInGame(t, fen, 5);
        ASSERT_EQ(plain, EvalHce(&t->eval, &t->position)) << fen;
        t->eval.toolSearch = 0;
        int sign = t->position.sideToMove == root ? 1 : -1;
        EXPECT_EQ(EvalInGame(t, fen, 5), plain + sign * c.adjustment) << fen << " contempt " << c.contempt << " root " << root;
      }
    }
  }
  // A short game history switches it off.
  Settings.Contempt = 0;
  // Four plies are one too few. The loop leaves the root side at BLACK, so with five plies the
  // result would be 28 - 15 = 13.
  EXPECT_EQ(EvalInGame(t, StartFen, 4), 28);
}

// The network's opposite-bishop softening, with a hand-made network whose output
// does not depend on the position.
class NetworkSofteningTest : public EvaluateTest {
 protected:
  void SetUp() override {
    std::snprintf(Settings.NN_File, sizeof Settings.NN_File, "new");
    // Swallows what loading prints, so the test log stays readable.
    CaptureStdout();
    LoadNetwork();
    GetCapturedStdout();
    // A fatal failure in SetUp skips the test body, so no test goes on without a network. TearDown
    // still runs.
    ASSERT_TRUE(NetworkLoaded());
    Settings.Use_NN_eval = 1;
  }
  void TearDown() override {
    // The states of the threads are released while the network is still loaded, and the network
    // goes after them. Settings return to fixed values, not to saved ones.
    for (SearchThread* t : used) ReleaseNnState(&t->eval);
    FreeNetwork();
    ReleaseNetworkStates();
    std::snprintf(Settings.NN_File, sizeof Settings.NN_File, "embedded");
    Settings.Use_NN_eval = 1;
  }
  // 909 x 625 x 400 / 1500^2 = 101 for either side to move.
  static void SetOutput(int weight) {
    int H = Net.hiddenSize;
    Net.biases[0] = 909;
    Net.biases[H / 2] = 909;
    // Each bucket gets the same first weight, so the output does not depend on which bucket a
    // position selects.
    for (int bucket = 0; bucket < OUTPUT_BUCKET_SLOTS; ++bucket) Net.outputLayer[bucket * H] = static_cast<int16_t>(weight);
  }
  // Threads whose network state TearDown releases. A test has to add each thread it evaluates
  // with.
  std::vector<SearchThread*> used;
};

TEST_F(NetworkSofteningTest, ZeroNetworkScoresZero) {
  SearchThread* t = ThreadOf(NewBoard("4k3/pp2b3/8/8/8/P7/1P2B3/4K3 w - - 0 1"));
  used.push_back(t);
  EXPECT_EQ(Evaluate(&t->eval, &t->position, WHITE, 1, 0), 0);
  // The hand-crafted evaluation gives 28 here, so 0 shows that the network was really used.
  EXPECT_EQ(Eval(t, StartFen), 0);
}

TEST_F(NetworkSofteningTest, OppositeBishopsOnly) {
  struct Case {
    const char* fen;
    bool softened;
  };
  const Case cases[] = {
      {"4k3/pp2b3/8/8/8/P7/1P2B3/4K3 w - - 0 1", true},
      {"4k3/pp2b3/8/8/8/P7/1P2B3/4K3 b - - 0 1", true},
      {"4k3/pp2b3/5n2/8/8/P1N5/1P2B3/4K3 w - - 0 1", true},   // knights may stay
      {"4k3/pp3b2/8/8/8/P7/1P2B3/4K3 w - - 0 1", false},      // one colour
      {"r3k3/pp2b3/8/8/8/P7/1P2B3/R3K3 w - - 0 1", false},    // rooks
      {"3qk3/pp2b3/8/8/8/P7/1P2B3/3QK3 w - - 0 1", false},    // queens
      {"4k3/pp1bb3/8/8/8/P7/1P2B3/4K3 w - - 0 1", false},     // two bishops
  };
  SearchThread* t = ThreadOf(NewBoard(StartFen));
  used.push_back(t);
  for (int weight : {625, -625}) {
    SetOutput(weight);
    // Drops the thread's network state after the weights change, so that nothing computed under
    // the previous weight carries over.
    ReleaseNnState(&t->eval);
    for (const Case& c : cases) {
      ReadFen(&t->position, c.fen);
      // EvaluateNetwork is called directly here, without Evaluate, which would otherwise set the
      // ply.
      t->eval.evalPly = 1;
      int net = EvaluateNetwork(&t->eval, &t->position);
      ASSERT_EQ(net, weight > 0 ? 101 : -101) << c.fen;
      // Softening keeps about three quarters: 101 * 3 / 4 = 75.75, expected as 76, and
      // symmetrically -76. Other positions must return the raw network value.
      EXPECT_EQ(Evaluate(&t->eval, &t->position, t->position.sideToMove, 1, 0), c.softened ? (weight > 0 ? 76 : -76) : net) << c.fen;
    }
  }
  // The switch off selects the hand-crafted evaluation.
  Settings.Use_NN_eval = 0;
  ReadFen(&t->position, cases[0].fen);
  EXPECT_EQ(Evaluate(&t->eval, &t->position, WHITE, 1, 0), EvalHce(&t->eval, &t->position));
}

class EvalReportTest : public EvaluateTest {
 protected:
  void SetUp() override { savedQscore = rootQuiesceScore; }
  void TearDown() override { rootQuiesceScore = savedQscore; }
  // Calls the report directly, so the ply is set by hand. The output is captured from stdout, and
  // the report flag must be back at 0 when it is done.
  static std::string Report(const char* fen, int level) {
    SearchThread* t = ThreadOf(NewBoard(fen));
    t->eval.evalPly = 1;
    CaptureStdout();
    PrintEvalReport(&t->eval, &t->position, level);
    std::string out = GetCapturedStdout();
    EXPECT_EQ(t->eval.reportFlag, 0);
    return out;
  }
  int savedQscore;
};

TEST_F(EvalReportTest, LevelOneStartPosition) {
  rootQuiesceScore = 37;
  std::vector<std::string> lines = Lines(Report(StartFen, 1));
  // One header, nine groups, the summary line and a closing blank line make 12.
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_EQ(lines[0], "           white  black      md");
  const char* names[] = {"pawns:", "knights:", "bishops:", "rooks:", "queens:",
                         "king:",  "ppawns:",  "threats:", "special:"};
  for (int g = 0; g < 9; ++g) {
    char name[16];
    int white, black, md;
    ASSERT_EQ(std::sscanf(lines[1 + g].c_str(), "%15s %d %d %d", name, &white, &black, &md), 4) << lines[1 + g];
    EXPECT_STREQ(name, names[g]);
    EXPECT_EQ(md, 0) << lines[1 + g];
    // The last group, special, is left out because it credits 28 to the side to move and so
    // differs between the colours.
    if (g < 8) {
      EXPECT_EQ(white, black) << lines[1 + g];
    }
    char again[64];
    // Parsing ignores spacing, so the row is printed again from its numbers and compared as text
    // to pin the column widths.
    std::snprintf(again, sizeof again, "%-10s  %4d   %4d    %4d", names[g], white, black, md);
    EXPECT_EQ(lines[1 + g], again);
  }
  EXPECT_EQ(lines[9], "special:      28      0       0");
  EXPECT_EQ(lines[10], "nne= 0, hce= 28, qscore= 37, mtl= 0, phase= 1.00, sf= 1.00, rule50= 0");
  EXPECT_EQ(lines[11], "");
}

TEST_F(EvalReportTest, MaterialColumnsAndRule50) {
  rootQuiesceScore = -5;
  std::vector<std::string> lines = Lines(Report("rnb1kbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 17 9", 1));
  ASSERT_GE(lines.size(), 12u);
  int white, black, md;
  ASSERT_EQ(std::sscanf(lines[5].c_str(), "queens: %d %d %d", &white, &black, &md), 3) << lines[5];
  // Black lacks its queen, so the column shows 1183 in White's favour. The summary line has -1183
  // instead, being seen from Black, who is to move.
  EXPECT_EQ(md, 1183);
  EXPECT_EQ(black, 0);
  EXPECT_EQ(lines[9], "special:       0     28       0");
  EXPECT_NE(lines[10].find(", qscore= -5, mtl= -1183, phase= 1.00, sf= 1.00, rule50= 17"), std::string::npos)
      << lines[10];
  EXPECT_EQ(lines[10].rfind("nne= 0, hce= ", 0), 0u) << lines[10];
}

TEST_F(EvalReportTest, HungPiecesAndFreePawns) {
  // The knight on e5 is attacked by the d6 pawn and has no defender, while the pawn on a7 has a
  // clear way to a8.
  std::string out = Report("4k3/P7/3p4/4N3/8/8/8/4K3 w - - 0 1", 1);
  EXPECT_NE(out.find("\nhung pieces on:  e5\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\nfree pawns on:  a7\n"), std::string::npos) << out;
  EXPECT_LT(out.find("hung pieces on:"), out.find("free pawns on:"));
  EXPECT_LT(out.find("free pawns on:"), out.find("nne= "));
  EXPECT_EQ(Report(StartFen, 1).find("hung"), std::string::npos);
}

TEST_F(EvalReportTest, LevelTwoListsTheWeights) {
  std::vector<std::string> lines = Lines(Report(StartFen, 2));
  std::vector<std::string> level1 = Lines(Report(StartFen, 1));
  // Level 2 is level 1 followed by one line per scalar parameter and nine tables of ten lines: a
  // title, eight ranks and a blank.
  ASSERT_EQ(lines.size(), level1.size() + SCALAR_PARAM_COUNT + 9 * 10);
  for (size_t i = 0; i < level1.size(); ++i) EXPECT_EQ(lines[i], level1[i]);
  size_t at = level1.size();
  for (int i = 0; i < SCALAR_PARAM_COUNT; ++i) {
    char expected[64];
    std::snprintf(expected, sizeof expected, "%-22s  %4d , %4d", EvalParams[i].name, PairMg(EvalParams[i].pair),
                  PairEg(EvalParams[i].pair));
    EXPECT_EQ(lines[at + i], expected);
  }
  EXPECT_EQ(lines[at], "mtl_pawn                 100 ,  100");
  EXPECT_EQ(lines[at + 30], "king_danger1            -258 ,   63");
  at += SCALAR_PARAM_COUNT;
  const char* titles[] = {"Pawn1", "Pawn2", "Connected Pawn", "Defended Pawn", "Knight",
                          "Bishop", "Rook", "Queen", "King "};
  for (int table = 0; table < 9; ++table) {
    size_t first = at + 10 * table;
    // Each table starts at a multiple of 10 from here, which is also how the king (80) and knight
    // (40) offsets below are found.
    EXPECT_EQ(lines[first], titles[table]);
    EXPECT_EQ(lines[first + 9], "");
  }
  EXPECT_EQ(lines[at + 2], "  68  58  60  63  51  27   7  -2       51  64  57  42  33  21  29  20");  // Pawn1 rank 7
  // Rows run from rank 8 down to rank 1, so a pawn table opens with a row of zeros and rank 7
  // comes second.
  EXPECT_EQ(lines[at + 1], "   0   0   0   0   0   0   0   0        0   0   0   0   0   0   0   0");
  size_t king = at + 80;
  EXPECT_EQ(lines[king + 1], "   0   0   0   0   5   6   4  -6        0   0   0   0  16  16  17 -33");
  EXPECT_EQ(lines[king + 8], "   0   0   0   0 -13 -24  10   7        0   0   0   0 -50 -31 -50 -79");
  size_t knight = at + 40;
  EXPECT_EQ(lines[knight + 8].rfind(" -43 -22", 0), 0u) << lines[knight + 8];
  // Values are four characters wide, so offset 7 * 4 = 28 picks the eighth number of the left
  // block.
  EXPECT_EQ(lines[knight + 1].substr(28, 4), " -22") << lines[knight + 1];
}

}  // namespace
