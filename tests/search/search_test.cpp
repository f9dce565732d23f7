// Search results: mate scores and moves, positions without moves, draws by
// repetition and by the 50-move rule, quiescence stand pat, and that a search
// leaves the game alone.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "core/makemove.h"
#include "core/notation.h"
#include "base/settings.h"
#include "eval/evaluate.h"
#include "search/limits.h"
#include "search/result.h"
#include "search/root.h"
#include "search/search.h"
#include "search/thread.h"
#include "search/tt.h"
#include "test_support.h"

namespace {

class SearchTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { Allocate(16); }

  void SetUp() override {
    saved = Settings;
    Settings.outputDelay = 99999;
    Settings.Threads = 1;
    Settings.MultiPV = 1;
    Settings.movesToGo = 1;
    Settings.moveTime = 60;
    Settings.UCI_LimitStrength = 0;
    Clear();
    stopSearch = 0;
  }

  void TearDown() override {
    Settings = saved;
    ReadFen(&gameThread->position, StartFen);
    stopSearch = 0;
  }

  // Sets the game position and plays blank-separated coordinate moves on it.
  static void SetGame(const char* fen, const char* moves = "") {
    Position* p = &gameThread->position;
    ReadFen(p, fen);
    std::istringstream in(moves);
    std::string text;
    while (in >> text) {
      Move m;
      ASSERT_TRUE(ParseMoveOn(p, text.c_str(), &m)) << text << " in " << BoardFen(p);
      MakeMove(p, m);
    }
  }

  static void Search(int depth) {
    Settings.depthLimit = static_cast<int16_t>(depth);
    SearchInline();
  }

  static std::string BestMoveText() {
    if (!Result.line[1]) return "";
    char text[MOVE_TEXT_SIZE];
    const Position* p = &gameThread->position;
    MoveToCoord(p, p->sideToMove, Result.line[1], text);
    return text;
  }

  static std::string ScoreString(int score) {
    char text[32];
    ScoreText(score, text, sizeof text);
    return text;
  }

  SettingsRecord saved;
};

TEST_F(SearchTest, FindsMatesWithExactScore) {
  struct Case {
    const char* fen;
    int mateIn;
    const char* move;  // nullptr when more than one move mates as fast
  } cases[] = {
      {"6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1", 1, "a1a8"},
      {"r5k1/8/8/8/8/8/5PPP/6K1 b - - 0 1", 1, "a8a1"},
      {"r1bqkb1r/pppp1ppp/2n2n2/4p2Q/2B1P3/8/PPPP1PPP/RNB1K1NR w KQkq - 4 4", 1, "h5f7"},
      {"r2qkb1r/pp2nppp/3p4/2pNN1B1/2BnP3/3P4/PPP2PPP/R2bK2R w KQkq - 1 1", 2, "d5f6"},
      {"6k1/8/8/5K2/8/8/8/7Q w - - 0 1", 2, "f5f6"},
      {"7k/8/5K2/8/8/8/8/R7 w - - 0 1", 2, nullptr},
      {"r1b3kr/ppp1Bp1p/1b6/n2P4/2p3q1/2Q2N2/P4PPP/RN2R1K1 w - - 1 1", 3, "c3h8"},
      {"rn2r1k1/p4ppp/2q2n2/2P3Q1/N2p4/1B6/PPP1bP1P/R1B3KR b - - 1 1", 3, "c6h1"},
      {"3r3k/6pp/8/6N1/2Q5/8/8/6K1 w - - 0 1", 4, "g5f7"},
      {"3r3k/6pp/8/6N1/8/1Q6/8/6K1 w - - 0 1", 4, "g5f7"},
  };
  for (const Case& c : cases) {
    Clear();
    SetGame(c.fen);
    Search(12);
    int expected = SCORE_MATE - 2 * c.mateIn;
    EXPECT_EQ(Result.score, expected) << c.fen;
    EXPECT_EQ(ScoreString(Result.score), "mate " + std::to_string(c.mateIn)) << c.fen;
    if (c.move) EXPECT_EQ(BestMoveText(), c.move) << c.fen;
    else EXPECT_NE(Result.line[1], MOVE_NONE) << c.fen;
  }
}

TEST_F(SearchTest, RootWithoutLegalMoves) {
  struct Case {
    const char* fen;
    int score;
  } cases[] = {
      {"rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3", -9999},  // checkmated
      {"7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", 0},                                     // stalemate
  };
  for (const Case& c : cases) {
    SetGame(c.fen);
    Result.line[1] = 1;
    Search(6);
    EXPECT_EQ(Result.score, c.score) << c.fen;
    EXPECT_EQ(Result.line[1], MOVE_NONE) << c.fen;
  }
}

TEST_F(SearchTest, ScoreTextForms) {
  struct Case {
    int score;
    const char* text;
  } cases[] = {
      {9998, "mate 1"},   {9996, "mate 2"},    {-9997, "mate -2"}, {-9999, "mate -1"},
      {9899, "cp 9899"},  {9900, "mate 50"},   {-9900, "cp -9900"}, {-9901, "mate -50"},
      {0, "cp 0"},        {-35, "cp -35"},
  };
  for (const Case& c : cases) EXPECT_EQ(ScoreString(c.score), c.text) << c.score;
}

// White is a queen down but checks for ever from g5 and f6. At depth 2 the
// extended checks reach only the first return to the position after Qg5+.
TEST_F(SearchTest, PerpetualCheckInTreeScoresZero) {
  for (int depth : {2, 6, 10}) {
    Clear();
    SetGame("rq3rk1/5p1p/8/8/8/8/3Q1PPP/6K1 w - - 0 1");
    Search(depth);
    EXPECT_EQ(Result.score, 0) << "depth " << depth;
    EXPECT_EQ(BestMoveText(), "d2g5") << "depth " << depth;
  }
}

// Black, far behind, can step back into the opening position of the game.
// Once before is not enough for a draw; twice before makes it the third time.
TEST_F(SearchTest, RepetitionOfPositionsBeforeTheRoot) {
  const char* start = "6k1/p4pp1/7p/8/8/8/5PPP/Q3R1K1 w - - 0 1";
  struct Case {
    const char* moves;  // black to move after them; g8 is free again
    bool draw;
  } cases[] = {
      {"g1h1 g8h8 h1g1", false},
      {"g1h1 g8h8 h1g1 h8g8 g1h1 g8h8 h1g1", true},
  };
  for (const Case& c : cases) {
    Clear();
    SetGame(start, c.moves);
    Search(8);
    if (c.draw) {
      EXPECT_EQ(Result.score, 0) << c.moves;
      EXPECT_EQ(BestMoveText(), "h8g8") << c.moves;
    } else {
      EXPECT_LT(Result.score, -300) << c.moves;
    }
  }
}

TEST_F(SearchTest, FiftyMoveRule) {
  enum Expect { ZERO, LOSING, WINNING };
  struct Case {
    const char* fen;
    Expect expect;
  } cases[] = {
      // Every king move completes the hundred plies; pawn moves lose.
      {"6k1/p4pp1/7p/8/8/8/5PPP/Q3R1K1 b - - 99 80", ZERO},
      {"6k1/p4pp1/7p/8/8/8/5PPP/Q3R1K1 b - - 0 80", LOSING},
      // The winning side keeps the game going with a pawn move.
      {"6k1/p4pp1/7p/8/8/8/5PPP/Q3R1K1 w - - 99 80", WINNING},
  };
  for (const Case& c : cases) {
    Clear();
    SetGame(c.fen);
    Search(8);
    switch (c.expect) {
      case ZERO: EXPECT_EQ(Result.score, 0) << c.fen; break;
      case LOSING: EXPECT_LT(Result.score, -300) << c.fen; break;
      case WINNING: EXPECT_GT(Result.score, 300) << c.fen; break;
    }
  }
}

TEST_F(SearchTest, QuiesceStandPat) {
  struct Case {
    int eval, alpha, beta;
    int expected;  // INT32_MIN: a capture must lift the score well above eval
  } cases[] = {
      {100, -10001, 100, 100},  // eval equal to beta
      {450, -10001, 100, 100},  // above beta: beta, not the eval
      {450, 300, 320, 320},
      {0, -10001, 10001, INT32_MIN},
      {-200, -10001, -150, INT32_MIN},
  };
  // White's rook takes a loose queen.
  const char* fen = "4k3/8/8/3q4/8/8/8/3RK3 w - - 0 1";
  for (const Case& c : cases) {
    Clear();
    Position* p = NewBoard(fen);
    SearchThread* t = ThreadOf(p);
    t->stack[0].eval = static_cast<int16_t>(-c.eval);
    t->stack[1].eval = static_cast<int16_t>(c.eval);
    t->stack[0].tbResult = t->stack[1].tbResult = -1;
    Move pv[LINE_SIZE_MOVES] = {};
    int score = Quiesce(ThreadOf(p), WHITE, 1, 0, c.alpha, c.beta, NODE_PV, pv);
    if (c.expected != INT32_MIN) {
      EXPECT_EQ(score, c.expected) << c.eval << " (" << c.alpha << ", " << c.beta << ")";
      EXPECT_EQ(t->nodes, 0u) << "stand pat searched moves";
    } else {
      EXPECT_GT(score, c.eval + 500) << c.eval;
      EXPECT_EQ(pv[1], EncodeMove(3, 35)) << "d1xd5 expected first";
    }
    EXPECT_EQ(BoardFen(p), BoardFen(NewBoard(fen)));
  }
}

// Nothing to capture and no check to give: the stand-pat value comes back, even below alpha.
TEST_F(SearchTest, QuiesceQuietPositionReturnsEval) {
  struct Case {
    int eval, alpha, beta;
  } cases[] = {{37, -100, 100}, {37, 50, 100}, {-600, -10001, 10001}};
  for (const Case& c : cases) {
    Position* p = NewBoard("4k3/8/8/8/8/8/8/4K3 w - - 0 1");
    SearchThread* t = ThreadOf(p);
    t->stack[0].eval = static_cast<int16_t>(-c.eval);
    t->stack[1].eval = static_cast<int16_t>(c.eval);
    Move pv[LINE_SIZE_MOVES] = {};
    EXPECT_EQ(Quiesce(ThreadOf(p), WHITE, 1, 0, c.alpha, c.beta, NODE_PV, pv), c.eval) << c.eval << " " << c.alpha;
    EXPECT_EQ(pv[1], MOVE_NONE);
  }
}

// Late-move pruning must leave a side in check at least one evasion: with legal
// replies the node is never scored as mated, whatever its type and depth.
TEST_F(SearchTest, InCheckWithRepliesIsNeverMatedAtNonPvNodes) {
  // White is in check from a1 and has only the three interpositions on f1 and g1.
  const char* fen = "5RQ1/k7/8/8/2B5/4n3/6PP/r6K w - - 0 1";
  BuildSearchTables();
  for (int nodeType : {NODE_CUT, NODE_ALL}) {
    for (int depth = 0; depth <= 5; ++depth) {
      Clear();
      Position* p = NewBoard(fen);
      SearchThread* t = ThreadOf(p);
      int eval = Evaluate(&t->eval, p, WHITE, 1, 0);
      t->stack[0].eval = static_cast<int16_t>(-eval);
      t->stack[1].eval = static_cast<int16_t>(eval);
      t->stack[0].tbResult = t->stack[1].tbResult = -1;
      t->game.ply = 2;  // the node searched is a child of the root
      t->stack[2].moveList = t->moveBuffer;
      Move pv[LINE_SIZE_MOVES] = {};
      int score = SearchNode(t, WHITE, 2, depth, -1, 0, nodeType, pv);
      EXPECT_GT(score, -9000) << "type " << nodeType << " depth " << depth;
      EXPECT_EQ(BoardFen(p), BoardFen(NewBoard(fen)));
    }
  }
}

TEST_F(SearchTest, SearchLeavesGameAndSearchBoardAtTheRoot) {
  struct Case {
    const char* fen;
    const char* moves;
  } cases[] = {
      {"r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3", ""},
      {StartFen, "e2e4 c7c5 g1f3 d7d6"},
      {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", "e1g1"},
      {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", ""},
  };
  for (const Case& c : cases) {
    SetGame(c.fen, c.moves);
    const Position* game = &gameThread->position;
    std::string fen = BoardFen(game);
    uint64_t key = game->key;
    int history = gameThread->game.count;
    Search(7);
    EXPECT_NE(Result.line[1], MOVE_NONE) << fen;
    EXPECT_EQ(BoardFen(game), fen);
    EXPECT_EQ(game->key, key) << fen;
    EXPECT_EQ(gameThread->game.count, history) << fen;
    const SearchThread* main = threadData[0];
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(BoardFen(&main->position), fen) << "search board not restored";
    EXPECT_EQ(main->position.key, key) << fen;
    EXPECT_EQ(main->game.count, history) << fen;
  }
}

}  // namespace
