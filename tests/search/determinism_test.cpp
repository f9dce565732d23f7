// One thread at a fixed depth searches the same tree every time.
#include <gtest/gtest.h>

#include "base/settings.h"
#include "search/result.h"
#include "search/root.h"
#include "search/thread.h"
#include "search/tt.h"
#include "test_support.h"

namespace {

// Searches a position, then an unrelated one, then the first again, and expects both runs to agree
// on move, score and node count. SearchFresh calls Clear and zeroes the table generation before
// each search, so state carried over elsewhere is what the comparison would expose.
struct Outcome {
  Move move;
  int score;
  uint64_t nodes;
};

Outcome SearchFresh(const char* fen, int depth) {
  ReadFen(&gameThread->position, fen);
  Clear();
  TT.generation = 0;
  Settings.depthLimit = static_cast<int16_t>(depth);
  SearchInline();
  return {Result.line[1], Result.score, threadData[0].load()->nodes};
}

}  // namespace

TEST(SearchDeterminism, SameTreeOnEveryRun) {
  SettingsRecord saved = Settings;
  // With movesToGo at 1 the move time rules, and a million seconds leaves the fixed depth to end
  // the search, so machine speed cannot alter the node count.
  Settings.movesToGo = 1;
  Settings.moveTime = 1e6f;
  Settings.outputDelay = 99999.0f;
  if (!TT.memory) Allocate(8);
  const char* const fens[] = {
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
      "rnb1k2r/1pq1bppp/p2p1n2/4p3/4P3/2N1BN2/PPP1BPPP/R2QK2R w KQkq - 0 1",
      "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
  };
  for (const char* fen : fens) {
    Outcome first = SearchFresh(fen, 7);
    // Another search in between leaves its traces in the thread's caches and tables.
    SearchFresh("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1", 6);
    Outcome second = SearchFresh(fen, 7);
    EXPECT_NE(first.move, MOVE_NONE) << fen;
    EXPECT_EQ(first.move, second.move) << fen;
    EXPECT_EQ(first.score, second.score) << fen;
    EXPECT_EQ(first.nodes, second.nodes) << fen;
  }
  Settings = saved;
}
