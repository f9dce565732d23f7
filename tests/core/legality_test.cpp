// The board check every reader of positions shares, setting a board from FEN
// only when it passes, and the legal-move test.
#include <gtest/gtest.h>

#include "core/legality.h"
#include "core/makemove.h"
#include "search/thread.h"
#include "test_support.h"

namespace {

struct BoardCase {
  const char* fen;
  bool playable;
};

TEST(Legality, PlayableBoards) {
  const BoardCase cases[] = {
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", true},
      {"4k3/8/8/8/8/8/8/4K3 b - -", true},
      {"4k3/8/8/8/8/8/4R3/4K3 b - -", true},    // the side to move is in check
      {"4k3/8/8/8/8/8/4R3/4K3 w - -", false},   // the side to move could take the king
      {"8/8/8/8/8/8/8/4K3 w - -", false},       // no black king
      {"4k3/8/8/8/8/8/8/3KK3 w - -", false},    // two white kings
      {"P3k3/8/8/8/8/8/8/4K3 w - -", false},    // a pawn on an end rank
      {"4k3/8/8/8/8/8/8/p3K3 w - -", false},
      {"4k3/pppppppp/p7/8/8/8/8/4K3 w - -", false},               // nine pawns
      {"qqqqkqqq/qqqqqqqq/q7/8/8/8/8/4K3 w - -", false},          // seventeen pieces
  };
  for (const BoardCase& c : cases) EXPECT_EQ(IsPlayablePosition(NewBoard(c.fen)), c.playable) << c.fen;
}

TEST(Legality, BoardIsSetOnlyFromAPlayableFen) {
  Position* p = NewBoard("4k3/8/8/8/8/8/8/4K2R w K -");
  MakeMove(p, Mv("h1h2"));
  const std::string before = BoardFen(p);
  GameHistory* game = p->history;
  EXPECT_FALSE(ReadPlayableFen(p, "4k3/8/8/8/8/8/4R3/4K3 w - -", WHITE));
  EXPECT_EQ(BoardFen(p), before);
  EXPECT_EQ(game->count, 1) << "the game is kept";

  ASSERT_TRUE(ReadPlayableFen(p, "4k3/8/8/8/8/8/4R3/4K3 b - -", WHITE));
  EXPECT_EQ(BoardFen(p), "4k3/8/8/8/8/8/4R3/4K3 b - -");
  EXPECT_EQ(p->history, game);
  EXPECT_EQ(game->count, 0) << "a new board starts a new game";
  // Without a side letter the board gets the side given.
  ASSERT_TRUE(ReadPlayableFen(p, "4k3/8/8/8/8/8/8/4K3", BLACK));
  EXPECT_EQ(p->sideToMove, BLACK);
}

TEST(Legality, LegalMoves) {
  Position* p = NewBoard("4k3/8/8/8/8/8/3r4/4K3 w - -");
  EXPECT_TRUE(IsLegalMoveHere(p, Mv("e1d2")));   // takes the rook
  EXPECT_FALSE(IsLegalMoveHere(p, Mv("e1e2")));  // into check
  EXPECT_FALSE(IsLegalMoveHere(p, Mv("e1e3")));  // no such move
  EXPECT_FALSE(IsLegalMoveHere(p, MOVE_NONE));
}

TEST(Legality, CheckMateAndCaptures) {
  struct Case {
    const char* fen;
    bool inCheck, hasMove;
  };
  const Case cases[] = {
      {"4k3/8/8/8/8/8/8/4K3 w - -", false, true},
      {"7k/6Q1/6K1/8/8/8/8/8 b - -", true, false},   // mate
      {"7k/5Q2/6K1/8/8/8/8/8 b - -", false, false},  // stalemate
      {"4k3/8/8/8/8/8/4r3/4K3 w - -", true, true},
  };
  for (const Case& c : cases) {
    const Position* p = NewBoard(c.fen);
    EXPECT_EQ(IsInCheck(p), c.inCheck) << c.fen;
    EXPECT_EQ(HasLegalMove(p), c.hasMove) << c.fen;
  }
  Position* p = NewBoard("4k3/8/8/3pP3/8/8/3r4/4K3 w - d6");
  EXPECT_TRUE(IsCapture(p, Mv("e1d2")));
  EXPECT_TRUE(IsCapture(p, Mv("e5d6")));   // en passant
  EXPECT_FALSE(IsCapture(p, Mv("e5e6")));
  EXPECT_FALSE(IsCapture(p, Mv("e1f1")));
}

}  // namespace
