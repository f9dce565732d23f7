// Legal-move tree counts against published perft suites.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "core/makemove.h"
#include "core/movegen.h"
#include "base/settings.h"
#include "search/thread.h"
#include "test_support.h"

namespace {

#ifdef VORN_SANITIZED
constexpr uint64_t NODE_BUDGET = 60000;  // deepest count per position the sanitizer build checks
#else
constexpr uint64_t NODE_BUDGET = 2000000;
#endif

// Full-width counter over the generators in the order the search uses them, with
// the in-check restriction of captures and quiet moves to the checker.
uint64_t CountLeaves(Position* p, MoveEntry* list, int depth) {
  int side = p->sideToMove;
  int check = CheckSquare(p, side);
  MoveEntry* end = GenerateCaptures(p, side, list, check);
  end = GeneratePromotions(p, side, 1, end);
  end = GenerateSeventhRankPushes(p, side, end);
  end = GenerateQuiets(p, side, end, check);
  uint64_t nodes = 0;
  for (MoveEntry* e = list; e != end; ++e) {
    if (!IsLegal(p, side, e->move)) continue;
    if (depth == 1) {
      ++nodes;
      continue;
    }
    MakeMove(p, e->move);
    nodes += CountLeaves(p, end, depth - 1);
    UnmakeMove(p);
  }
  return nodes;
}

// Checks every count of every `stride`-th line up to the node budget.
void CheckSuite(const std::string& file, size_t stride = 1) {
  REQUIRE_SHARED_DATA(dir);
  std::vector<PerftSuiteLine> suite = ReadPerftSuite(dir + "/testdata/perft/" + file);
  EXPECT_FALSE(suite.empty()) << file;
  for (size_t i = 0; i < suite.size(); i += stride) {
    const PerftSuiteLine& line = suite[i];
    Position* p = NewBoard(line.fen.c_str());
    MoveEntry* list = ThreadOf(p)->moveBuffer;
    for (auto [depth, expected] : line.counts) {
      if (expected > NODE_BUDGET) break;
      uint64_t counted = CountLeaves(p, list, depth);
      EXPECT_EQ(counted, expected) << file << " line " << i + 1 << ": " << line.fen << " depth " << depth;
    }
    EXPECT_EQ(BoardFen(p), BoardFen(NewBoard(line.fen.c_str()))) << "position not restored: " << line.fen;
  }
}

}  // namespace

TEST(PerftSuites, Standard) { CheckSuite("standard.epd"); }
TEST(PerftSuites, Cpw) { CheckSuite("cpw.epd"); }
TEST(PerftSuites, FerdyDoubleChecks) { CheckSuite("ferdy_perft_double_checks.epd"); }
TEST(PerftSuites, FerdyEnPassant) { CheckSuite("ferdy_perft_enpassant_1.epd", 40); }
TEST(PerftSuites, MarcelSample) { CheckSuite("perft-marcel.epd", 50); }

TEST(PerftSuites, Fischer) {
  Settings.UCI_Chess960 = 1;
  CheckSuite("fischer.epd", 8);
  Settings.UCI_Chess960 = 0;
}

TEST(PerftSuites, Tricky) {
  REQUIRE_SHARED_DATA(dir);
  // Two lines have no reference counts for this engine: ep-unrelated-check is an
  // unreachable position, and in asymmetrical-and-king-on-h the "q" right has two
  // rooks on the queen side of the king, so it is not granted (castling needs one
  // rook on that side) while the reference counts castle with the a8 rook later.
  std::vector<PerftSuiteLine> suite = ReadPerftSuite(dir + "/testdata/perft/tricky.epd");
  for (const PerftSuiteLine& line : suite) {
    if (line.fen.rfind("rnbqk1nr/bb3p1p/1q2r3/2pPp3/3P4/7P/1PP1NpPP/R1BQKBNR", 0) == 0) continue;
    if (line.fen.rfind("r2r3k/p7/3p4/8/8/P6P/8/R3K2R b KQq", 0) == 0) continue;
    Position* p = NewBoard(line.fen.c_str());
    for (auto [depth, expected] : line.counts) {
      if (expected > NODE_BUDGET) break;
      EXPECT_EQ(CountLeaves(p, ThreadOf(p)->moveBuffer, depth), expected) << line.fen << " depth " << depth;
    }
  }
}
