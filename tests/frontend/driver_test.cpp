// The game driver's choice of a book move by the length of the game: the book
// depths, and the cap no depth setting lifts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "base/settings.h"
#include "book/book_test_support.h"
#include "book/polyglot_key.h"
#include "core/history.h"
#include "frontend/driver.h"
#include "frontend/engine_process.h"
#include "frontend/uci.h"
#include "search/thread.h"
#include "test_support.h"

namespace {

// The knights going out and back `cycles` times, then `tail`.
std::string Shuffle(int cycles, const std::string& tail = "") {
  std::string moves;
  for (int i = 0; i < cycles; ++i) moves += " g1f3 g8f6 f3g1 f6g8";
  return moves + tail;
}

class BookChoice : public testing::Test {
 protected:
  void SetUp() override {
    saved_ = Settings;
    Settings.outputDelay = 99999;  // no candidate lists
    Settings.OwnBook = 1;
    Settings.OwnBook_File[0] = Settings.OwnBook2_File[0] = 0;
  }
  void TearDown() override {
    Settings = saved_;
    ReadFen(&gameThread->position, StartFen);
    ResetGameHistory(&gameThread->game);
  }
  // A book that answers every position of `games` (move lists from the start).
  std::string WriteBook(const std::string& name, const std::vector<std::string>& games) {
    std::vector<RawRecord> book;
    for (const std::string& moves : games) {
      Position* p = BoardAfter(moves);
      // Any legal reply that repeats nothing: the knight on b1 goes out.
      book.push_back({PolyglotKey(p), Field(p->sideToMove == WHITE ? "b1c3" : "b8c6"), 10, 0});
    }
    std::sort(book.begin(), book.end(), [](const RawRecord& a, const RawRecord& b) { return a.key < b.key; });
    WriteBookFile(dir_.File(name), book);
    return dir_.File(name);
  }
  static Move BookMoveAfter(const std::string& moves) {
    EXPECT_TRUE(SetUpPosition(("startpos moves" + moves).c_str())) << moves;
    return FindBookMove();
  }
  ScratchDir dir_;
  SettingsRecord saved_;
};

// Depths beyond the cap (no option reaches them) still give no book move from
// the 80th ply on, from either book.
TEST_F(BookChoice, NoBookMoveFromThe80thPly) {
  const std::string before = Shuffle(19, " g1f3 g8f6 f3g1");  // 79 plies, black to move
  const std::string at = Shuffle(20);                        // 80 plies, the start position
  std::string book = WriteBook("deep.bin", {before, at});
  for (int second = 0; second < 2; ++second) {
    std::snprintf(second ? Settings.OwnBook2_File : Settings.OwnBook_File, PATH_SIZE, "%s", book.c_str());
    Settings.OwnBook_Depth = static_cast<uint8_t>(second ? 0 : 200);
    Settings.OwnBook2_Depth = static_cast<uint8_t>(second ? 200 : 0);
    EXPECT_EQ(BookMoveAfter(before), Mv("b8c6")) << "book " << second + 1;
    EXPECT_EQ(BookMoveAfter(at), MOVE_NONE) << "book " << second + 1;
    Settings.OwnBook_File[0] = Settings.OwnBook2_File[0] = 0;
  }
}

// A game long enough to have its history trimmed counts all its plies: a book
// position reached after hundreds of plies is past every book depth.
TEST_F(BookChoice, LongGamesCountEveryPly) {
  // Pawn moves now and then let the history drop what repetition no longer needs.
  std::string moves;
  for (const char* pawns : {" a2a3 a7a6", " b2b3 b7b6", " c2c3 c7c6", " h2h3 h7h6"}) moves += Shuffle(49, pawns);
  moves += Shuffle(2, " g2g3 g7g6");
  std::snprintf(Settings.OwnBook_File, PATH_SIZE, "%s", WriteBook("long.bin", {moves}).c_str());
  Settings.OwnBook_Depth = 60;
  EXPECT_EQ(BookMoveAfter(moves), MOVE_NONE);
  EXPECT_EQ(PliesPlayed(&gameThread->game), 802);
  EXPECT_LT(gameThread->game.count, 60) << "the history was not trimmed: the test shows nothing";
}

}  // namespace
