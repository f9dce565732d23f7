// The "position" command on games longer than the history the search works in.
#include <gtest/gtest.h>

#include <string>

#include "base/settings.h"
#include "core/history.h"
#include "core/position.h"
#include "frontend/driver.h"
#include "frontend/uci.h"
#include "search/result.h"
#include "search/root.h"
#include "search/thread.h"
#include "test_support.h"

namespace {

// `cycles` rounds of the knights going out and back: the start position each time.
std::string KnightShuffle(int cycles) {
  std::string moves;
  for (int i = 0; i < cycles; ++i) moves += " g1f3 g8f6 f3g1 f6g8";
  return moves;
}

class LongGame : public testing::Test {
 protected:
  void SetUp() override {
    saved_ = Settings;
    Settings.outputDelay = 99999;
    Settings.Threads = 1;
    Settings.MultiPV = 1;
    Settings.movesToGo = 1;
    Settings.moveTime = 60;
    Settings.depthLimit = 4;
  }
  void TearDown() override {
    Settings = saved_;
    ReadFen(&gameThread->position, StartFen);
  }
  static std::string Placement() {
    std::string fen = BoardFen(&gameThread->position);
    return fen.substr(0, fen.find(' '));
  }
  SettingsRecord saved_;
};

TEST_F(LongGame, ThreeThousandPliesAreReplayed) {
  ASSERT_TRUE(SetUpPosition(("startpos moves" + KnightShuffle(750)).c_str()));
  const GameHistory* game = &gameThread->game;
  EXPECT_EQ(PliesPlayed(game), 3000);
  EXPECT_LE(game->count, HISTORY_SIZE - 100) << "no room left for a search";
  EXPECT_EQ(Placement(), "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR");
  EXPECT_EQ(gameThread->position.sideToMove, WHITE);
  // Far past the fifty-move rule: the counter stays high instead of wrapping.
  EXPECT_GE(gameThread->position.rule50, 100);
  EXPECT_TRUE(GameIsDrawn());
  // The search still works on the game and answers a move.
  SearchInline();
  EXPECT_NE(Result.line[1], MOVE_NONE);
}

// The history is trimmed when it reaches 800 entries: here right after the first
// occurrence of the position after e2e3, which must still count.
TEST_F(LongGame, RepetitionSurvivesTheTrim) {
  struct Case {
    int returns;  // times the position after e2e3 comes back
    bool drawn;
  };
  const Case cases[] = {{0, false}, {1, false}, {2, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.returns);
    std::string moves = "startpos moves" + KnightShuffle(199) + " e2e3";
    for (int i = 0; i < c.returns; ++i) moves += " g8f6 g1f3 f6g8 f3g1";
    ASSERT_TRUE(SetUpPosition(moves.c_str()));
    EXPECT_EQ(PliesPlayed(&gameThread->game), 797 + 4 * c.returns);
    EXPECT_LT(gameThread->position.rule50, 100);
    EXPECT_EQ(GameIsDrawn(), c.drawn);
  }
}

}  // namespace
