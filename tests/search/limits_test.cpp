// Search limits: depth, nodes, move time, the time targets, the single-reply
// stop and the tuning tables built from Selectivity.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "base/settings.h"
#include "search/limits.h"
#include "search/result.h"
#include "search/root.h"
#include "search/thread.h"
#include "search/tt.h"
#include "test_support.h"

namespace {

// Checks what ends a search and how the time target and pruning tables follow from the settings.
// Tests write to the global Settings and Limits, then run a whole search and read Result, call
// PrepareSearch or CheckTime alone to get a target without searching, or call BuildSearchTables to
// refill the margins and reductions. Because this state is shared, the fixture sets it up before
// each test and restores it afterwards.
const char MIDDLE_GAME[] = "r1bq1rk1/ppp2ppp/2np1n2/2b1p3/2B1P3/2NP1N2/PPP2PPP/R1BQ1RK1 w - - 0 7";

class LimitsTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { Allocate(16); }

  // Allows a fixed 60 seconds per move on one thread, so a quick search ends by the limit its test
  // sets and not by the clock.
  void SetUp() override {
    saved = Settings;
    savedClock[0] = Limits.clock[0];
    savedClock[1] = Limits.clock[1];
    Settings.outputDelay = 99999;
    Settings.Threads = 1;
    Settings.MultiPV = 1;
    Settings.UCI_LimitStrength = 0;
    Settings.Ponder = 0;
    Settings.increment = 0;
    Settings.MoveOverhead = 50;
    Settings.movesToGo = 1;
    Settings.moveTime = 60;
    Clear();
    stopSearch = 0;
    ReadFen(&gameThread->position, StartFen);
    ASSERT_EQ(InitThreadData(0), 0);
  }

  // Settings go back before BuildSearchTables runs, since the tables are derived from them; in the
  // other order a test's Selectivity would leak into later tests.
  void TearDown() override {
    Settings = saved;
    Limits.clock[0] = savedClock[0];
    Limits.clock[1] = savedClock[1];
    ClearSearchMode();
    ReadFen(&gameThread->position, StartFen);
    threadData[0].load()->rootState = 0;
    stopSearch = 0;
    BuildSearchTables();
  }

  SettingsRecord saved;
  float savedClock[2];
};

double SecondsOf(void (*run)()) {
  auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST_F(LimitsTest, DepthLimitEndsTheIterations) {
  for (int depth : {1, 5}) {
    Settings.depthLimit = static_cast<int16_t>(depth);
    SearchInline();
    EXPECT_EQ(Result.depth, depth);
    EXPECT_EQ(Result.iterationDepth, depth);
    EXPECT_EQ(Result.lastIterationDepth, depth);
    EXPECT_NE(Result.line[1], MOVE_NONE);
    EXPECT_FALSE(Result.singleReply);
  }
}

TEST_F(LimitsTest, NodeLimitStopsTheMainThread) {
  for (const char* fen : {StartFen, MIDDLE_GAME}) {
    ReadFen(&gameThread->position, fen);
    Clear();
    Settings.nodeLimit = 20000;
    Settings.depthLimit = 80;
    Settings.moveTime = 1000;
    SearchInline();
    uint64_t nodes = threadData[0].load()->nodes;
    EXPECT_GE(nodes, 20000u) << fen;
    // The stop need not fall on the exact node: up to 100 nodes of overshoot are accepted.
    EXPECT_LE(nodes, 20100u) << fen;
    EXPECT_NE(Result.line[1], MOVE_NONE) << fen;
  }
}

// Small soft limit: the search still completes minDepth, then stops at once.
TEST_F(LimitsTest, SoftNodeLimitWaitsForMinimumDepth) {
  Settings.softNodeLimit = 500;
  Settings.minDepth = 6;
  Settings.depthLimit = 80;
  Settings.moveTime = 1000;
  SearchInline();
  EXPECT_EQ(Result.lastIterationDepth, 6);
  // Depth 7 may already have been entered when the stop takes effect, but it must not count as
  // completed.
  EXPECT_LE(Result.iterationDepth, 7);
}

TEST_F(LimitsTest, TimeLimitsStopTheSearch) {
  struct Case {
    int movesToGo;
    float moveTime, clock;
  } cases[] = {
      {1, 0.2f, 0},   // fixed time per move
      {0, 0, 3.0f},   // sudden death: a small share of 3 s
  };
  for (const Case& c : cases) {
    Settings.movesToGo = static_cast<int16_t>(c.movesToGo);
    Settings.moveTime = c.movesToGo == 1 ? c.moveTime : 10000000;
    Settings.depthLimit = 80;
    Limits.clock[WHITE] = Limits.clock[BLACK] = c.clock;
    ReadFen(&gameThread->position, MIDDLE_GAME);
    double seconds = SecondsOf(SearchInline);
    EXPECT_LT(seconds, 2.0) << c.movesToGo;
    // The clock case sets this bound: 3 / 29 - 0.05 gives a target of about 0.053 s, just above
    // 0.04.
    EXPECT_GT(seconds, 0.04) << c.movesToGo;
    EXPECT_GE(Result.depth, 2) << c.movesToGo;
    EXPECT_NE(Result.line[1], MOVE_NONE);
  }
}

TEST_F(LimitsTest, FirstTargetTime) {
  struct Case {
    const char* what;
    int movesToGo, movesLeft;
    float clock, increment, moveTime;
    int ponder, overhead;
    double target;
  } cases[] = {
      {"sudden death", 0, 0, 60, 0, 0, 0, 50, 60.0 / 29 - 0.05},
      {"increment", 0, 0, 10, 0.1f, 0, 0, 50, 10.0 / 29 + 0.1 * 10 / 10.2 - 0.05},
      {"no overhead", 0, 0, 60, 0, 0, 0, 0, 60.0 / 29},
      {"ponder", 0, 0, 60, 0, 0, 1, 50, 1.25 * 60 / 29 - 0.05},
      {"moves to go", 40, 19, 60, 0, 0, 0, 50, 60.0 / 20 - 0.05},
      {"fixed time", 1, 0, 60, 0, 0.7f, 0, 50, 0.7},
      {"floor", 0, 0, 0.1f, 0, 0, 0, 50, 0.005},
  };
  Settings.uciMode = 1;
  for (const Case& c : cases) {
    Settings.movesToGo = static_cast<int16_t>(c.movesToGo);
    Limits.movesLeft = static_cast<int16_t>(c.movesLeft);
    Limits.clock[WHITE] = c.clock;
    // White is to move, so a target taken from Black's single second would miss the expected
    // value.
    Limits.clock[BLACK] = 1;
    Settings.increment = c.increment;
    Settings.moveTime = c.moveTime;
    Settings.Ponder = static_cast<int16_t>(c.ponder);
    Settings.MoveOverhead = static_cast<int16_t>(c.overhead);
    StartSearchMode(MODE_INLINE);
    PrepareSearch();
    EXPECT_NEAR(Limits.targetTime, c.target, 1e-3) << c.what;
    EXPECT_EQ(stopSearch.load(), 0) << c.what;
  }
}

// The fraction of the clock grows with the state of the running search.
TEST_F(LimitsTest, TargetTimeFollowsTheSearchState) {
  // A rootState of 1 adds 0.2 of the clock to the usual 29th, and 2 adds 0.04: failing low with 60
  // s gives (1 / 29 + 0.2) * 60 - 0.05, about 14.02 s. Depth 1 and pondering withhold the extra,
  // and a tbResult of 2 halves the target.
  struct Case {
    const char* what;
    uint16_t mode;
    int rootState, iterationDepth, tbResult;
    double target;
  } cases[] = {
      {"steady", MODE_INLINE, 0, 8, -1, 60.0 / 29 - 0.05},
      {"failed low", MODE_INLINE, 1, 8, -1, (1.0 / 29 + 0.2) * 60 - 0.05},
      {"failed low, searching", MODE_SEARCHING, 1, 8, -1, (1.0 / 29 + 0.2) * 60 - 0.05},
      {"failed high", MODE_INLINE, 2, 8, -1, (1.0 / 29 + 0.04) * 60 - 0.05},
      {"failed low at depth 1", MODE_INLINE, 1, 1, -1, 60.0 / 29 - 0.05},
      {"failed low while pondering", MODE_PONDERING, 1, 8, -1, 60.0 / 29 - 0.05},
      {"tablebase root", MODE_INLINE, 0, 8, 2, (60.0 / 29 - 0.05) / 2},
  };
  Settings.movesToGo = 0;
  for (const Case& c : cases) {
    Limits.clock[WHITE] = 60;
    StartSearchMode(MODE_INLINE);
    PrepareSearch();
    // Written after PrepareSearch, so its setup cannot undo them, and before CheckTime, which
    // works out the target again from them.
    threadData[0].load()->rootState = c.rootState;
    Result.iterationDepth = c.iterationDepth;
    Result.rootTbResult = c.tbResult;
    StartSearchMode(c.mode);
    CheckTime();
    EXPECT_NEAR(Limits.targetTime, c.target, 1e-3) << c.what;
    EXPECT_EQ(stopSearch.load(), 0) << c.what;
  }
}

// g2-g3 is the only answer to the check; the clock would allow far deeper.
TEST_F(LimitsTest, SingleReplyStopsAtDepthSix) {
  ReadFen(&gameThread->position, "rnb1kbnr/pppp1ppp/8/4p3/7q/5P2/PPPPP1PP/RNBQKBNR w KQkq - 1 3");
  // A 1000 s clock gives a target of about 34 s and the depth limit is 10, so neither accounts for
  // stopping by depth 6.
  Settings.movesToGo = 0;
  Settings.moveTime = 10000000;
  Settings.depthLimit = 10;
  Limits.clock[WHITE] = Limits.clock[BLACK] = 1000;
  SearchInline();
  EXPECT_TRUE(Result.singleReply);
  EXPECT_EQ(Result.line[1], EncodeMove(14, 22));
  EXPECT_LE(Result.iterationDepth, 6);
  EXPECT_GE(Result.lastIterationDepth, 5);
}

// Margins grow by one step per depth, with 9000 past the pruning depth. The razor step falls from
// 100 at Selectivity 100 to 60 at 200; 500 and 5 repeat the rows of 200 and 20, so the setting is
// clamped. Truncation comes after multiplying: at 20 the step is about 214.29, so entry 4 is 857,
// not 4 * 214 = 856.
TEST_F(LimitsTest, MarginsFromSelectivity) {
  struct Case {
    int selectivity;
    int razor[8];
    int stat[8];
  } cases[] = {
      {100, {0, 100, 200, 300, 400, 9000, 9000, 9000}, {0, 50, 100, 150, 9000, 9000, 9000, 9000}},
      {200, {0, 60, 120, 180, 240, 9000, 9000, 9000}, {0, 30, 60, 90, 9000, 9000, 9000, 9000}},
      {500, {0, 60, 120, 180, 240, 9000, 9000, 9000}, {0, 30, 60, 90, 9000, 9000, 9000, 9000}},
      {20, {0, 214, 428, 642, 857, 9000, 9000, 9000}, {0, 107, 214, 321, 9000, 9000, 9000, 9000}},
      {5, {0, 214, 428, 642, 857, 9000, 9000, 9000}, {0, 107, 214, 321, 9000, 9000, 9000, 9000}},
  };
  for (const Case& c : cases) {
    Settings.Selectivity = static_cast<int16_t>(c.selectivity);
    BuildSearchTables();
    for (int i = 0; i < 8; ++i) {
      EXPECT_EQ(razorMargin[i], c.razor[i]) << "Selectivity " << c.selectivity << " razor " << i;
      EXPECT_EQ(staticMargin[i], c.stat[i]) << "Selectivity " << c.selectivity << " static " << i;
    }
  }
}

TEST_F(LimitsTest, PruningDepthsComeFromSettings) {
  Settings.razorDepth = 2;
  Settings.staticDepth = 5;
  Settings.nullMoveDepth = 4;
  Settings.lmpDepth = 7;
  Settings.lmrDepth = 2;
  BuildSearchTables();
  EXPECT_EQ(razorDepth, 2);
  EXPECT_EQ(staticDepth, 5);
  EXPECT_EQ(nullMoveDepth, 4);
  EXPECT_EQ(lmpDepth, 7);
  EXPECT_EQ(lmrDepth, 2);
  // The 9000 entries now start right after razorDepth 2 and staticDepth 5, while the steps match
  // the Selectivity 100 row of the margin test.
  const int razor[8] = {0, 100, 200, 9000, 9000, 9000, 9000, 9000};
  const int stat[8] = {0, 50, 100, 150, 200, 250, 9000, 9000};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(razorMargin[i], razor[i]) << i;
    EXPECT_EQ(staticMargin[i], stat[i]) << i;
  }
}

// Tables are indexed by depth, then move number. At [9][4] the PV and non-PV reductions rise from
// 1 and 2 at Selectivity 100 to 2 and 4 at 200, and 500 adds nothing further.
TEST_F(LimitsTest, ReductionTables) {
  struct Entry {
    int selectivity, depth, move;
    int pv, nonPv;
  } entries[] = {
      {100, 3, 1, 0, 1},  {100, 9, 4, 1, 2},  {100, 8, 8, 1, 2},   {100, 10, 10, 2, 3},
      {100, 16, 16, 3, 4}, {100, 31, 31, 3, 5}, {200, 9, 4, 2, 4},  {200, 16, 16, 3, 5},
      {20, 9, 4, 0, 0},   {5, 9, 4, 0, 0},    {500, 9, 4, 2, 4},
  };
  for (const Entry& e : entries) {
    Settings.Selectivity = static_cast<int16_t>(e.selectivity);
    BuildSearchTables();
    EXPECT_EQ(reductionPV[e.depth][e.move], e.pv) << e.selectivity << " [" << e.depth << "][" << e.move << "]";
    EXPECT_EQ(reductionNonPV[e.depth][e.move], e.nonPv) << e.selectivity << " [" << e.depth << "][" << e.move << "]";
  }

  // Sweeps the whole 32 by 32 range: depths up to 2 and move 0 are not reduced, and the peaks must
  // be exactly 3 and 5, so a lost cap or a table that stays too low both fail.
  for (int selectivity : {100, 200}) {
    Settings.Selectivity = static_cast<int16_t>(selectivity);
    BuildSearchTables();
    int highestPv = 0, highestNonPv = 0;
    for (int d = 0; d < 32; ++d)
      for (int m = 0; m < 32; ++m) {
        if (d <= 2 || m == 0) {
          EXPECT_EQ(reductionPV[d][m], 0) << d << " " << m;
          EXPECT_EQ(reductionNonPV[d][m], 0) << d << " " << m;
        }
        EXPECT_GE(reductionPV[d][m], 0);
        highestPv = std::max<int>(highestPv, reductionPV[d][m]);
        highestNonPv = std::max<int>(highestNonPv, reductionNonPV[d][m]);
      }
    EXPECT_EQ(highestPv, 3) << selectivity;
    EXPECT_EQ(highestNonPv, 5) << selectivity;
  }
}

}  // namespace
