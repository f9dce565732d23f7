// Root move ordering on boards where castling lands on an occupied square.
#include <gtest/gtest.h>

#include "core/movegen.h"
#include "base/settings.h"
#include "search/result.h"
#include "search/root.h"
#include "search/thread.h"
#include "search/tt.h"
#include "test_support.h"

namespace {

// Castling rights with the king already on its castling square, or the rook on
// the king's: the castling is no capture of the piece found there (the sanitizer
// build faults on the old scoring).
TEST(RootOrder, CastlingOntoAnOccupiedSquareIsNoCapture) {
  Allocate(16);
  SettingsRecord saved = Settings;
  Settings.outputDelay = 99999;
  Settings.Threads = 1;
  Settings.MultiPV = 1;
  Settings.movesToGo = 1;
  Settings.moveTime = 60;
  Settings.UCI_LimitStrength = 0;
  Settings.depthLimit = 3;
  for (const char* fen : {"4k3/8/8/8/8/8/8/R1K4R w KQ - 0 1", "1rk5/8/8/8/8/8/8/1RK5 w Bb - 0 1",
                          "4k3/8/8/8/8/8/8/4K1R1 w K - 0 1"}) {
    SCOPED_TRACE(fen);
    Clear();
    ReadFen(&gameThread->position, fen);
    SearchInline();
    Position* board = NewBoard(fen);
    bool legal = false;
    for (MoveEntry* e = GenerateAtPly(board); e->move != MOVE_LIST_END; ++e)
      legal = legal || (e->move == Result.line[1] && IsLegal(board, board->sideToMove, e->move));
    EXPECT_TRUE(legal) << "best move " << Result.line[1];
  }
  Settings = saved;
  ReadFen(&gameThread->position, StartFen);
}

}  // namespace
