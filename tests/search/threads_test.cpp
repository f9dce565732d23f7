// Searches on several threads through the launcher.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/makemove.h"
#include "core/movegen.h"
#include "core/notation.h"
#include "base/settings.h"
#include "search/launcher.h"
#include "search/limits.h"
#include "search/result.h"
#include "search/root.h"
#include "search/thread.h"
#include "search/tt.h"
#include "test_support.h"

namespace {

#ifdef VORN_SANITIZED
constexpr int DEPTH = 7;
#else
constexpr int DEPTH = 8;
#endif

bool LegalHere(Position* p, Move m) {
  if (!m) return false;
  bool found = false;
  MoveEntry list[MAX_MOVES];
  GenerateAllMoves(p, list);
  for (const MoveEntry* e = list; e->move != MOVE_LIST_END; ++e)
    if (e->move == m) found = true;
  return found && IsLegal(p, p->sideToMove, m);
}

class Threads : public testing::Test {
 protected:
  void SetUp() override {
    saved_ = Settings;
    hadTable_ = TT.memory != nullptr;
    tableMb_ = TT.sizeMb;
    Quiet([] { Allocate(16); });
    Settings.movesToGo = 1;
    Settings.moveTime = 1e6f;
    Settings.nodeLimit = 1000000000000000ULL;
    Settings.outputDelay = 99999.0f;
    Settings.MultiPV = 1;
    Settings.depthLimit = DEPTH;
    Settings.quitRequested = 0;
    ClearSearchMode();
    stopSearch = 0;
  }
  void TearDown() override {
    Settings = saved_;
    ClearSearchMode();
    stopSearch = 0;
    Quiet([&] {
      if (!hadTable_) FreeTable();
      else Allocate(tableMb_);
    });
  }

  template <typename F>
  static void Quiet(F action) {
    testing::internal::CaptureStdout();
    action();
    testing::internal::GetCapturedStdout();
  }

  // One search of `fen` on `threads` threads through the launcher.
  void Search(const char* fen, int threads) {
    Settings.Threads = static_cast<int16_t>(threads);
    ReadFen(&gameThread->position, fen);
    Clear();
    Quiet([] { LaunchSearch(MODE_INLINE, true); });
    mode_ = SearchMode();
    ClearSearchMode();
  }

  SettingsRecord saved_;
  bool hadTable_ = false;
  int tableMb_ = 0;
  uint16_t mode_ = 0;
};

const char* const MIDDLEGAMES[] = {
    "r1bqkb1r/pp1ppppp/2n2n2/8/3NP3/2N5/PPP2PPP/R1BQKB1R b KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "2r3k1/1pq1b1p1/p1b1pr1p/8/PP2pP2/2P1B3/4B1PP/RQR4K w - - 0 1",
    "r2q1rk1/5ppp/3b4/1nnP2P1/1Q3BbP/Pp4N1/1P4B1/1KN2R1R b - - 0 1",
};

TEST_F(Threads, FourThreadsFindALegalMoveAtTheFullDepth) {
  for (const char* fen : MIDDLEGAMES) {
    SCOPED_TRACE(fen);
    Search(fen, 4);
    Position* board = NewBoard(fen);
    EXPECT_TRUE(LegalHere(board, Result.line[1])) << "move " << Result.line[1];
    EXPECT_EQ(Result.depth, DEPTH);
    EXPECT_TRUE(mode_ & MODE_FINISHED);
    EXPECT_EQ(stopSearch.load(), 1);
    for (int i = 0; i < 4; ++i) {
      ASSERT_NE(threadData[i], nullptr) << "thread " << i;
      EXPECT_EQ(threadData[i].load()->threadIndex, i);
    }
    EXPECT_GT(threadData[0].load()->nodes, 0u);
    // The workers searched the same root position as the main thread.
    for (int i = 1; i < 4; ++i) {
      EXPECT_EQ(threadData[i].load()->position.key, gameThread->position.key) << "thread " << i;
      if (threadData[i].load()->completedDepth >= 1) {
        EXPECT_TRUE(LegalHere(board, threadData[i].load()->bestLine[1])) << "thread " << i;
      }
    }
    SumCounters();
    EXPECT_GE(Result.nodes, threadData[0].load()->nodes);
  }
  // On a busy machine a short search may end before a worker is scheduled at
  // all: that every worker searches is shown by the timed search below.
}

// Given time, every worker searches and completes iterations of its own. Two
// seconds leave each worker time for its first iterations on a machine busy
// with other work.
TEST_F(Threads, WorkersSearchDuringATimedSearch) {
  Settings.depthLimit = 80;
  Settings.moveTime = 2.0f;
  const char* fen = MIDDLEGAMES[1];
  Search(fen, 4);
  Position* board = NewBoard(fen);
  EXPECT_TRUE(LegalHere(board, Result.line[1]));
  EXPECT_GE(Result.depth, 2);
  for (int i = 1; i < 4; ++i) {
    EXPECT_GT(threadData[i].load()->nodes, 0u) << "thread " << i;
    EXPECT_GE(threadData[i].load()->completedDepth, 1) << "thread " << i;
    EXPECT_TRUE(LegalHere(board, threadData[i].load()->bestLine[1])) << "thread " << i;
  }
}

// Records of threads above the current count stay idle; a smaller count works on.
TEST_F(Threads, FewerThreadsLeaveTheOtherRecordsIdle) {
  const char* fen = MIDDLEGAMES[0];
  Search(fen, 4);
  ASSERT_NE(threadData[3], nullptr);
  // Timed, so that the one worker surely gets going on a busy machine.
  int16_t depthLimit = Settings.depthLimit;
  float moveTime = Settings.moveTime;
  Settings.depthLimit = 80;
  Settings.moveTime = 1.0f;
  Search(fen, 2);
  Settings.depthLimit = depthLimit;
  Settings.moveTime = moveTime;
  EXPECT_GT(threadData[1].load()->nodes, 0u);
  EXPECT_EQ(threadData[2].load()->nodes, 0u);
  EXPECT_EQ(threadData[3].load()->nodes, 0u);
  EXPECT_TRUE(LegalHere(NewBoard(fen), Result.line[1]));
  // One thread: only the detached main search thread runs.
  Search(fen, 1);
  EXPECT_EQ(threadData[1].load()->nodes, 0u);
  EXPECT_EQ(Result.depth, DEPTH);
  EXPECT_TRUE(LegalHere(NewBoard(fen), Result.line[1]));
}

// Positions that end the search early: workers must neither crash nor hang.
TEST_F(Threads, QuickPositionsOnFourThreads) {
  const char* const fens[] = {
      "4k3/8/8/8/8/8/3q4/4K3 w - - 0 1",                      // in check, few replies
      "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1",                // mate in one
      "8/8/1k6/8/8/8/6K1/8 b - - 0 1",                        // bare kings
      "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
  };
  for (const char* fen : fens) {
    SCOPED_TRACE(fen);
    Search(fen, 4);
    EXPECT_TRUE(LegalHere(NewBoard(fen), Result.line[1]));
    EXPECT_TRUE(mode_ & MODE_FINISHED);
  }
  // No legal move at all.
  Search("6k1/8/8/8/8/8/5PPP/r5K1 w - - 0 1", 4);
  EXPECT_EQ(Result.line[1], MOVE_NONE);
}

// Several lines on several threads: each thread centres its windows on its own
// line scores (the main thread's result table is its own to write). Whichever
// thread finishes last, the lines stand in score order and the best line is the first.
TEST_F(Threads, MultiPvOnFourThreads) {
  Settings.MultiPV = 3;
  for (const char* fen : MIDDLEGAMES) {
    SCOPED_TRACE(fen);
    Search(fen, 4);
    Position* board = NewBoard(fen);
    EXPECT_TRUE(LegalHere(board, Result.line[1]));
    EXPECT_EQ(Result.depth, DEPTH);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(LegalHere(board, Result.lineMove[i])) << "line " << i;
    EXPECT_NE(Result.lineMove[0], Result.lineMove[1]);
    EXPECT_NE(Result.lineMove[0], Result.lineMove[2]);
    EXPECT_NE(Result.lineMove[1], Result.lineMove[2]);
    EXPECT_GE(Result.lineScore[0], Result.lineScore[1]);
    EXPECT_GE(Result.lineScore[1], Result.lineScore[2]);
    EXPECT_EQ(Result.line[1], Result.lineMove[0]);
    EXPECT_EQ(Result.score, Result.lineScore[0]);
  }
}

// After a game's moves the workers copy the game history too.
TEST_F(Threads, WorkersCopyTheGameHistory) {
  const char* fen = "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3";
  Settings.Threads = 3;
  ReadFen(&gameThread->position, fen);
  Position* board = NewBoard(fen);
  for (const char* text : {"f1c4", "g8f6", "d2d3", "f8c5"}) {
    Move m;
    ASSERT_TRUE(ParseMoveOn(&gameThread->position, text, &m)) << text;
    MakeMove(&gameThread->position, m);
    ASSERT_TRUE(ParseMoveOn(board, text, &m)) << text;
    MakeMove(board, m);
  }
  gameThread->game.ply = 1;
  Clear();
  Quiet([] { LaunchSearch(MODE_INLINE, true); });
  ClearSearchMode();
  EXPECT_TRUE(LegalHere(board, Result.line[1]));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(threadData[i].load()->game.count, gameThread->game.count) << "thread " << i;
    EXPECT_EQ(threadData[i].load()->position.key, gameThread->position.key) << "thread " << i;
  }
}

}  // namespace
