// Several principal variations: distinct first moves, ordered scores, and one
// printed line per variation.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/settings.h"
#include "core/notation.h"
#include "search/limits.h"
#include "search/result.h"
#include "search/root.h"
#include "search/thread.h"
#include "search/tt.h"
#include "test_support.h"

namespace {

class MultiPvTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { Allocate(16); }

  void SetUp() override {
    saved = Settings;
    Settings.Threads = 1;
    Settings.UCI_LimitStrength = 0;
    Settings.movesToGo = 1;
    Settings.moveTime = 60;
    Settings.outputDelay = 0;
    Settings.uciMode = 1;
    Settings.Log = 0;
    Clear();
    stopSearch = 0;
  }

  void TearDown() override {
    Settings = saved;
    ReadFen(&gameThread->position, StartFen);
    stopSearch = 0;
  }

  // Runs the search and returns the printed lines.
  static std::vector<std::string> SearchPrinting(const char* fen, int lines, int depth) {
    ReadFen(&gameThread->position, fen);
    Settings.MultiPV = static_cast<uint8_t>(lines);
    Settings.depthLimit = static_cast<int16_t>(depth);
    testing::internal::CaptureStdout();
    SearchInline();
    std::istringstream out(testing::internal::GetCapturedStdout());
    std::vector<std::string> printed;
    for (std::string line; std::getline(out, line);) printed.push_back(line);
    return printed;
  }

  static bool Contains(const std::vector<std::string>& lines, const std::string& part) {
    for (const std::string& line : lines)
      if (line.find(part) != std::string::npos) return true;
    return false;
  }

  SettingsRecord saved;
};

TEST_F(MultiPvTest, ThreeLinesWithDistinctMovesArePrinted) {
  for (const char* fen : {StartFen, "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4"}) {
    Clear();
    std::vector<std::string> printed = SearchPrinting(fen, 3, 6);
    std::set<Move> moves;
    for (int i = 0; i < 3; ++i) {
      EXPECT_NE(Result.lineMove[i], MOVE_NONE) << fen << " line " << i;
      moves.insert(Result.lineMove[i]);
    }
    EXPECT_EQ(moves.size(), 3u) << fen;
    EXPECT_EQ(Result.lineMove[0], Result.line[1]) << fen;
    EXPECT_EQ(Result.lineScore[0], Result.score) << fen;
    for (const char* tag : {"multipv 1 depth 6 ", "multipv 2 depth 6 ", "multipv 3 depth 6 "})
      EXPECT_TRUE(Contains(printed, tag)) << fen << ": no '" << tag << "'";
    EXPECT_FALSE(Contains(printed, "multipv 4")) << fen;
    // Every printed line names its variation.
    for (const std::string& line : printed) {
      if (line.rfind("info ", 0) == 0 && line.find(" pv ") != std::string::npos) {
        EXPECT_EQ(line.rfind("info multipv ", 0), 0u) << line;
      }
    }
  }
}

// Loose black pieces of different values: each line takes a different one, the
// queen first. Scores are far apart, so the order of the lines is the order of
// the scores.
TEST_F(MultiPvTest, LinesComeInScoreOrder) {
  struct Case {
    const char* fen;
    Move first, second;
  } cases[] = {
      {"6k1/5pp1/7p/q3r1n1/1P1P3P/2P5/1R3PP1/3R2K1 w - - 0 1", EncodeMove(25, 32), EncodeMove(27, 36)},  // b4xa5, d4xe5
      {"6k1/5pp1/7p/q3r1n1/1P1P3P/2P5/5PP1/R2R2K1 w - - 0 1", EncodeMove(25, 32), EncodeMove(0, 32)},    // b4xa5, Ra1xa5
  };
  for (const Case& c : cases) {
    Clear();
    SearchPrinting(c.fen, 3, 6);
    EXPECT_EQ(Result.lineMove[0], c.first) << c.fen;
    EXPECT_EQ(Result.lineMove[1], c.second) << c.fen;
    EXPECT_GT(Result.lineScore[0], Result.lineScore[1]) << c.fen;
    EXPECT_GT(Result.lineScore[1], Result.lineScore[2]) << c.fen;
    EXPECT_NE(Result.lineMove[2], c.first) << c.fen;
    EXPECT_NE(Result.lineMove[2], c.second) << c.fen;
  }
}

// The lines are searched one after another, and a later one can score higher
// than an earlier one; the lines then change places. On these positions such a
// line came up at depth 6: the numbered lines end in score order, the best line
// and its score are the first line's, and the last line printed for each number
// is the one in the result tables.
TEST_F(MultiPvTest, LaterLineThatScoresHigherMovesUp) {
  const char* const fens[] = {
      "5rk1/1b3p1p/pp3p2/3n1N2/1P6/P1qB1PP1/3Q3P/4R1K1 w - - 0 1",
      "r3r1k1/pp1q1pp1/4b1p1/3p2B1/3Q1R2/8/PPP3PP/4R1K1 w - - 0 1",
      "8/p7/1ppk1n2/5ppp/P1PP4/2P1K1P1/5N1P/8 b - - 0 1",
      "8/k1b5/P4p2/1Pp2p1p/K1P2P1P/8/3B4/8 w - - 0 1",
      "r2r2k1/pb3ppp/1p1bp3/7q/3n2nP/PP1B2P1/1B1N1P2/RQ2NRK1 b - - 0 1",
      "r2r2k1/2p2ppp/p7/1p2P1n1/P6q/5P2/1PB1QP1P/R5RK b - - 0 1",
      "r4rk1/1bn2qnp/3p1B1Q/p2P1pP1/1pp5/5N1P/PPB2P2/2KR3R w - - 0 1",
      "6k1/1b2rp2/1p4p1/3P4/PQ4P1/2N2q2/5P2/3R2K1 b - - 0 1",
      "6rk/1pp2Qrp/3p1B2/1pb1p2R/3n1q2/3P4/PPP3PP/R6K w - - 0 1",
      "6k1/1pp3q1/5r2/1PPp4/3P1pP1/3Qn2P/3B4/4R1K1 b - - 0 1",
      "r1bq4/1p4kp/3p1n2/p4pB1/2pQ4/8/1P4PP/4RRK1 w - - 0 1",
  };
  for (const char* fen : fens) {
    SCOPED_TRACE(fen);
    Clear();
    std::vector<std::string> printed = SearchPrinting(fen, 3, 6);
    EXPECT_GE(Result.lineScore[0], Result.lineScore[1]);
    EXPECT_GE(Result.lineScore[1], Result.lineScore[2]);
    EXPECT_EQ(Result.line[1], Result.lineMove[0]);
    EXPECT_EQ(Result.score, Result.lineScore[0]);
    // The last depth-6 line printed for each number.
    std::string last[3];
    for (const std::string& line : printed)
      for (int k = 0; k < 3; ++k)
        if (line.rfind("info multipv " + std::to_string(k + 1) + " depth 6 ", 0) == 0) last[k] = line;
    Position* board = NewBoard(fen);
    for (int k = 0; k < 3; ++k) {
      char coord[MOVE_TEXT_SIZE], score[32];
      MoveToCoord(board, board->sideToMove, Result.lineMove[k], coord);
      ScoreText(Result.lineScore[k], score, sizeof score);
      EXPECT_NE(last[k].find(" pv " + std::string(coord)), std::string::npos) << last[k];
      EXPECT_NE(last[k].find(std::string(" score ") + score + " "), std::string::npos) << last[k];
    }
  }
}

// A king in check from the rook has two moves: the third line is skipped.
TEST_F(MultiPvTest, FewerRootMovesThanLines) {
  std::vector<std::string> printed = SearchPrinting("k7/8/8/8/8/8/8/K6r w - - 0 1", 3, 4);
  EXPECT_TRUE(Contains(printed, "multipv 1 depth 4 "));
  EXPECT_TRUE(Contains(printed, "multipv 2 depth 4 "));
  EXPECT_FALSE(Contains(printed, "multipv 3"));
  std::set<Move> moves = {Result.lineMove[0], Result.lineMove[1]};
  std::set<Move> kingMoves = {EncodeMove(0, 8), EncodeMove(0, 9)};  // a1-a2, a1-b2
  EXPECT_EQ(moves, kingMoves);
}

TEST_F(MultiPvTest, SingleLineOutputHasNoTag) {
  std::vector<std::string> printed = SearchPrinting(StartFen, 1, 5);
  EXPECT_TRUE(Contains(printed, "info depth 5 "));
  EXPECT_FALSE(Contains(printed, "multipv"));
}

}  // namespace
