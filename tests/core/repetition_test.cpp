// Draws by the 50-move rule and by repetition, as the search asks for them.
//
// Plies: the search root is ply 1 and every move (or null move) made below it
// adds one, so a node reached by n moves from the root is at ply 1 + n. The
// history's ply counter moves in step with its history count and ReadFen sets it
// to 1, so right after ReadFen it equals the search ply. Moves played before
// the root (the game so far) stay in the history but are not counted in the
// ply: IsRuleDraw(p, ply) treats the last ply - 1 history entries as the part
// of the line inside the search tree.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

#include "core/makemove.h"
#include "search/thread.h"
#include "test_support.h"

namespace {


// Plays blank-separated moves; "0000" is a null move. Returns the number played.
int Play(Position* p, const char* moves) {
  std::istringstream in(moves);
  std::string m;
  int n = 0;
  while (in >> m) {
    if (m == "0000") MakeNullMove(p);
    else MakeMove(p, EncodeMove(Sq(m.c_str()), Sq(m.c_str() + 2)));
    ++n;
  }
  return n;
}

}  // namespace

TEST(RuleDraw, FiftyMoveRule) {
  struct Case {
    const char* fen;
    const char* moves;
    bool draw;
  } cases[] = {
      {"4k3/8/8/8/8/8/8/4K2R w - - 100 1", "", true},
      {"4k3/8/8/8/8/8/8/4K2R w - - 120 1", "", true},
      {"4k3/8/8/8/8/8/8/4K2R w - - 99 1", "", false},
      {"4k3/8/8/8/8/8/8/4K2R w - - 99 1", "h1h2", true},
      // A null move does not advance the counter.
      {"4k3/8/8/8/8/8/8/4K2R w - - 99 1", "0000", false},
  };
  for (const Case& c : cases) {
    Position* p = NewBoard(c.fen);
    int ply = 1 + Play(p, c.moves);
    EXPECT_EQ(IsRuleDraw(p, ply), c.draw) << c.fen << " after '" << c.moves << "'";
  }
}

TEST(RuleDraw, Repetition) {
  const char* kings = "4k3/8/8/8/8/8/8/4K3 w - - 0 1";
  struct Case {
    const char* name;
    const char* fen;
    const char* game;  // moves before the root
    const char* tree;  // moves from the root to the tested node
    bool draw;
  } cases[] = {
      {"back to the root inside the tree", StartFen, "", "g1f3 g8f6 f3g1 f6g8", true},
      {"not yet back", StartFen, "", "g1f3 g8f6 f3g1", false},
      {"the root itself repeated", StartFen, "g1f3 g8f6", "f3g1 f6g8 g1f3 g8f6", true},
      // The first occurrence is in the game, the second is in the tree.
      {"once before the root", StartFen, "g1f3 g8f6 f3g1", "f6g8", false},
      {"once, just before the root", StartFen, "g1f3 g8f6 f3g1 f6g8", "g1f3 g8f6", false},
      // The position one ply before the root comes back at an odd depth.
      {"once, one ply before the root", StartFen, "b1c3 g8f6 g1f3", "f6g8 f3g1 g8f6", false},
      {"twice before the root", StartFen, "g1f3 g8f6 f3g1 f6g8 g1f3 g8f6 f3g1", "f6g8", true},
      {"twice before the root, tested at the root", StartFen, "g1f3 g8f6 f3g1 f6g8 g1f3 g8f6 f3g1 f6g8", "", true},
      {"once before the root, tested at the root", StartFen, "g1f3 g8f6 f3g1 f6g8", "", false},
      // White triangulates while passing once: the kings stand as at the start,
      // but only across the null move.
      {"across a null move", kings, "", "e1d2 e8d8 d2d1 d8e8 0000 e8d8 d1e1 d8e8", false},
      {"same shuffle without the null move", kings, "", "e1d2 e8d8 d2e1 d8e8", true},
      {"repetition after a null move", kings, "", "0000 e8d8 e1d1 d8e8 d1e1", true},
      // Repeated, but with only two reversible plies (the null moves do not count).
      {"fewer than four reversible plies", kings, "", "e1d2 0000 d2e1 0000", false},
  };
  for (const Case& c : cases) {
    Position* p = NewBoard(c.fen);
    Play(p, c.game);
    int ply = 1 + Play(p, c.tree);
    EXPECT_EQ(IsRuleDraw(p, ply), c.draw) << c.name;
  }
}

TEST(RuleDraw, PlyCounterFollowsTheMoves) {
  Position* p = NewBoard(StartFen);
  EXPECT_EQ(p->history->ply, 1);
  Play(p, "g1f3 g8f6 f3g1 0000");
  EXPECT_EQ(p->history->ply, 5);
  EXPECT_EQ(p->history->count, 4);
  UnmakeNullMove(p);
  EXPECT_EQ(p->history->ply, 4);
}

// The repetition scan only runs from four reversible plies on.
TEST(RuleDraw, NoRepetitionTestBelowFourReversiblePlies) {
  Position* p = NewBoard(StartFen);
  int ply = 1 + Play(p, "g1f3 g8f6 f3g1 f6g8");
  ASSERT_EQ(p->rule50, 4);
  EXPECT_TRUE(IsRuleDraw(p, ply));
  p->rule50 = 3;
  EXPECT_FALSE(IsRuleDraw(p, ply));
  p->rule50 = 4;
}
