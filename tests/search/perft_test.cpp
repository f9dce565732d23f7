// Perft over the move picker, the fast legal-move count and the perft command.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <cstdio>
#include <string>
#include <vector>

#include "core/makemove.h"
#include "core/movegen.h"
#include "search/perft.h"
#include "base/settings.h"
#include "search/thread.h"
#include "test_support.h"

namespace {

#ifdef VORN_SANITIZED
constexpr uint64_t NODE_BUDGET = 50000;  // largest count per position the sanitizer build checks
#else
constexpr uint64_t NODE_BUDGET = 1500000;
#endif

struct Chess960On {
  Chess960On() { Settings.UCI_Chess960 = 1; }
  ~Chess960On() { Settings.UCI_Chess960 = 0; }
};

uint64_t RunPerft(Position* p, int depth) {
  SearchThread* t = ThreadOf(p);
  t->nodes = 0;
  Perft(t, p->sideToMove, t->game.ply, depth);
  return t->nodes;
}

// Perft of every `stride`-th line that has a count within the node budget, each up
// to the budget; the board must come back unchanged.
void CheckSuite(const std::string& file, size_t stride) {
  REQUIRE_SHARED_DATA(dir);
  std::vector<PerftSuiteLine> suite = ReadPerftSuite(dir + "/testdata/perft/" + file);
  ASSERT_FALSE(suite.empty()) << file;
  Position* p = NewBoard(StartFen);
  SearchThread* t = ThreadOf(p);
  int checked = 0;
  size_t eligible = 0;
  for (size_t i = 0; i < suite.size(); ++i) {
    const PerftSuiteLine& line = suite[i];
    if (line.counts.empty() || line.counts.front().second > NODE_BUDGET) continue;
    if (eligible++ % stride) continue;
    ReadFen(p, line.fen.c_str());
    std::string before = BoardFen(p);
    uint64_t key = p->key;
    for (auto [depth, expected] : line.counts) {
      if (expected > NODE_BUDGET) break;
      EXPECT_EQ(RunPerft(p, depth), expected) << file << " line " << i + 1 << ": " << line.fen << " depth " << depth;
      ++checked;
    }
    EXPECT_EQ(BoardFen(p), before) << line.fen;
    EXPECT_EQ(p->key, key) << line.fen;
    EXPECT_EQ(t->game.ply, 1) << line.fen;
    EXPECT_EQ(t->game.count, 0) << line.fen;
  }
  EXPECT_GT(checked, 0) << file;
}

int CountByGenerator(Position* p) {
  int count = 0;
  for (MoveEntry* e = GenerateAtPly(p); e->move != MOVE_LIST_END; ++e) count += IsLegal(p, p->sideToMove, e->move);
  return count;
}

// CountLegalMoves against the generator on the position and on every position one move on.
void CheckCountAndChildren(Position* p, const std::string& where) {
  ASSERT_EQ(CountLegalMoves(p), CountByGenerator(p)) << where;
  std::vector<Move> legal;
  for (MoveEntry* e = GenerateAtPly(p); e->move != MOVE_LIST_END; ++e)
    if (IsLegal(p, p->sideToMove, e->move)) legal.push_back(e->move);
  for (Move m : legal) {
    MakeMove(p, m);
    EXPECT_EQ(CountLegalMoves(p), CountByGenerator(p)) << where << " after " << SquareNames[MoveFrom(m)]
                                                        << SquareNames[MoveTo(m)] << " (" << m << "): " << BoardFen(p);
    UnmakeMove(p);
  }
}

void CheckCountsOfSuite(const std::string& file, size_t stride) {
  REQUIRE_SHARED_DATA(dir);
  std::vector<PerftSuiteLine> suite = ReadPerftSuite(dir + "/testdata/perft/" + file);
  ASSERT_FALSE(suite.empty()) << file;
  Position* p = NewBoard(StartFen);
  for (size_t i = 0; i < suite.size(); i += stride) {
    ReadFen(p, suite[i].fen.c_str());
    CheckCountAndChildren(p, file + " line " + std::to_string(i + 1) + ": " + suite[i].fen);
  }
}

// Both kings shuttle on three squares behind locked pawns: exactly two legal moves
// for either side in every position, so perft(n) = 2^n, and depth 20 is quick.
const char TWO_MOVES_EACH[] = "k1b5/1p1p4/1p1P4/1P6/1p6/1P1p4/1P1P4/K1B5 w - - 0 1";
const char CHECKMATED[] = "rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3";
const char STALEMATED[] = "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1";

// Puts the game board back to the start position when a test is done with it.
struct GameBoardRestore {
  ~GameBoardRestore() { ReadFen(&gameThread->position, StartFen); }
};

// Runs the perft command on the game board and returns what it printed.
std::string PerftCommandOutput(const char* fen, const char* argument) {
  ReadFen(&gameThread->position, fen);
  testing::internal::CaptureStdout();
  PerftCommand(argument);
  return testing::internal::GetCapturedStdout();
}

struct Report {
  bool parsed = false;
  double nodes = -1, seconds = -1, nps = -1;
};

// The report must read back and print again to exactly the same text.
Report ParseReport(const std::string& text) {
  Report r;
  if (std::sscanf(text.c_str(), "visited %lf nodes in %lf seconds, nps= %lf", &r.nodes, &r.seconds, &r.nps) != 3)
    return r;
  char again[256];
  std::snprintf(again, sizeof again, "visited %0.0f nodes in %0.3f seconds, nps= %0.0f\n", r.nodes, r.seconds, r.nps);
  r.parsed = text == again;
  return r;
}

}  // namespace

TEST(Perft, StartPosition) {
  const uint64_t expected[] = {20, 400, 8902, 197281, 4865609};
#ifdef VORN_SANITIZED
  const int deepest = 4;
#else
  const int deepest = 5;
#endif
  Position* p = NewBoard(StartFen);
  for (int depth = 1; depth <= deepest; ++depth) EXPECT_EQ(RunPerft(p, depth), expected[depth - 1]) << "depth " << depth;
  EXPECT_EQ(BoardFen(p), BoardFen(NewBoard(StartFen)));
}

TEST(Perft, StandardSuite) { CheckSuite("standard.epd", 3); }

TEST(Perft, FischerSuite) {
  Chess960On chess960;
  CheckSuite("fischer.epd", 16);
}

TEST(Perft, EnPassantAndDoubleCheckSamples) {
  CheckSuite("ferdy_perft_enpassant_1.epd", 150);
  CheckSuite("ferdy_perft_double_checks.epd", 8);
}

TEST(Perft, NoMovesAndForcedTrees) {
  struct Case {
    const char* fen;
    int depth;
    uint64_t nodes;
  } cases[] = {
      {CHECKMATED, 1, 0},     {CHECKMATED, 4, 0},     {STALEMATED, 1, 0},  {STALEMATED, 3, 0},
      {TWO_MOVES_EACH, 1, 2}, {TWO_MOVES_EACH, 2, 4}, {TWO_MOVES_EACH, 7, 128},
  };
  for (const Case& c : cases) {
    Position* p = NewBoard(c.fen);
    EXPECT_EQ(RunPerft(p, c.depth), c.nodes) << c.fen << " depth " << c.depth;
  }
}

TEST(CountLegalMoves, MatchesGeneratorOnStandardSuite) { CheckCountsOfSuite("standard.epd", 1); }

TEST(CountLegalMoves, MatchesGeneratorOnFischerSuite) {
  Chess960On chess960;
  CheckCountsOfSuite("fischer.epd", 1);
}

TEST(CountLegalMoves, MatchesGeneratorOnEnPassantAndDoubleChecks) {
  CheckCountsOfSuite("ferdy_perft_enpassant_1.epd", 10);
  CheckCountsOfSuite("ferdy_perft_double_checks.epd", 1);
}

TEST(CountLegalMoves, Hand) {
  struct Case {
    const char* fen;
    int count;
  } cases[] = {
      {StartFen, 20},
      {CHECKMATED, 0},
      {STALEMATED, 0},
      {TWO_MOVES_EACH, 2},
      // En passant that would expose the king along the rank.
      {"8/8/8/K2Pp2r/8/8/8/7k w - e6 0 1", 6},
      // En passant that removes the checking pawn.
      {"8/8/8/2k5/3Pp3/8/8/4K3 b - d3 0 1", 9},
      // Pinned pawn that may only take its pinner, promoting.
      {"2b4k/1P6/K7/8/8/8/8/8 w - - 0 1", 8},
      {"2r4k/1P6/K7/8/8/8/8/8 w - - 0 1", 12},
      // Pinned rook moving along the pin, pinned knight stuck, pinned queen taking the pinner.
      {"4r2k/8/8/8/4R3/8/8/4K3 w - - 0 1", 11},
      {"4r2k/8/8/8/8/8/4N3/4K3 w - - 0 1", 4},
      {"7k/8/8/8/8/2b5/3Q4/4K3 w - - 0 1", 5},
      // Castling, and castling through an attacked square.
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", 26},
      {"r3k2r/8/8/8/8/8/5r2/R3K2R w KQkq - 0 1", 22},
      // Double check: only the king moves.
      {"4k3/8/8/8/8/5n2/8/r3K3 w - - 0 1", 2},
  };
  for (const Case& c : cases) {
    Position* p = NewBoard(c.fen);
    EXPECT_EQ(CountByGenerator(p), c.count) << c.fen << " (generator)";
    EXPECT_EQ(CountLegalMoves(p), c.count) << c.fen;
    CheckCountAndChildren(p, c.fen);
  }
}

TEST(PerftCommand, DepthFromArgument) {
  GameBoardRestore restore;
  struct Case {
    const char* fen;
    const char* argument;
    double nodes;
  } cases[] = {
      {StartFen, "1", 20},
      {StartFen, "0", 20},
      {StartFen, "-4", 20},
      {StartFen, "abc", 20},
      {StartFen, "", 20},
      {StartFen, "3", 8902},
      {StartFen, "2 7", 400},
      {TWO_MOVES_EACH, "5", 32},
      {TWO_MOVES_EACH, "25", 1048576},  // clamped to 20
      {CHECKMATED, "25", 0},
      {STALEMATED, "1", 0},
  };
  for (const Case& c : cases) {
    std::string out = PerftCommandOutput(c.fen, c.argument);
    Report r = ParseReport(out);
    ASSERT_TRUE(r.parsed) << "\"" << c.argument << "\" printed: " << out;
    EXPECT_EQ(r.nodes, c.nodes) << c.fen << " \"" << c.argument << "\"";
    EXPECT_EQ(static_cast<double>(gameThread->nodes), c.nodes) << c.fen << " \"" << c.argument << "\"";
    EXPECT_EQ(BoardFen(&gameThread->position), BoardFen(NewBoard(c.fen))) << c.fen << " \"" << c.argument << "\"";
  }
}

TEST(PerftCommand, ReportLine) {
  GameBoardRestore restore;
  // No moves: the speed is still a plain number.
  Report none = ParseReport(PerftCommandOutput(CHECKMATED, "1"));
  ASSERT_TRUE(none.parsed);
  EXPECT_EQ(none.nodes, 0);
  EXPECT_EQ(none.nps, 0);

  // The elapsed time carries 0.0001 and the division another 0.001, so the speed
  // is at most nodes / 0.0011 however fast the count.
  Report some = ParseReport(PerftCommandOutput(StartFen, "2"));
  ASSERT_TRUE(some.parsed);
  EXPECT_EQ(some.nodes, 400);
  EXPECT_GE(some.seconds, 0);
  EXPECT_GT(some.nps, 0);
  EXPECT_LE(some.nps, std::ceil(400 / 0.0011));
  EXPECT_NEAR(some.nps, 400 / (some.seconds + 0.001), 400 / (some.seconds + 0.001) * 0.5 + 1);
}
