// The referee's board: ends of games by the rules, move names, move checking.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "core/position.h"
#include "match/board.h"

namespace {

struct BoardFixture : testing::Test {
  GameBoard board;
  void TearDown() override { BoardFree(&board); }

  void Setup(const char* fen) { ASSERT_TRUE(BoardSetup(&board, fen)); }

  std::string BoardFenForTest() {
    char fen[FEN_BUFFER_SIZE];
    WriteFen(BoardPosition(&board), fen, 0);
    return fen;
  }

  // Plays blank-separated UCI moves; every one must be legal.
  void Play(const std::string& moves) {
    std::istringstream in(moves);
    std::string text;
    while (in >> text) {
      Move move;
      ASSERT_TRUE(BoardParseUci(&board, text, &move)) << text;
      BoardPlay(&board, move);
    }
  }
};

const char* OutcomeName(Outcome o) {
  switch (o) {
    case OUTCOME_NONE: return "none";
    case OUTCOME_CHECKMATE: return "checkmate";
    case OUTCOME_STALEMATE: return "stalemate";
    case OUTCOME_REPETITION: return "repetition";
    case OUTCOME_FIFTY_MOVES: return "fifty moves";
    case OUTCOME_MATERIAL: return "material";
  }
  return "?";
}

}  // namespace

TEST_F(BoardFixture, GamesEndByTheRulesOnTheRightMove) {
  struct Case {
    const char* what;
    const char* fen;
    const char* moves;  // the last one ends the game (or not, for OUTCOME_NONE)
    Outcome expected;
  };
  const Case cases[] = {
      {"fool's mate", StartFen, "f2f3 e7e5 g2g4 d8h4", OUTCOME_CHECKMATE},
      {"stalemate", "k7/8/8/1Q6/8/8/8/K7 w - - 0 1", "b5b6", OUTCOME_STALEMATE},
      {"mate on the hundredth half-move wins", "k7/8/1K6/8/8/8/8/7R w - - 99 80", "h1h8", OUTCOME_CHECKMATE},
      {"fifty moves", "k7/8/1K6/8/8/8/8/7R w - - 99 80", "h1h2", OUTCOME_FIFTY_MOVES},
      {"capture resets the count", "k7/8/1K6/8/8/8/7p/7R w - - 99 80", "h1h2", OUTCOME_NONE},
      {"threefold", StartFen, "g1f3 g8f6 f3g1 f6g8 g1f3 g8f6 f3g1 f6g8", OUTCOME_REPETITION},
      // After e2e4 no pawn can take en passant: the position counts as the same
      // as when it comes back without the en-passant square.
      {"en-passant square that cannot be used", "4k1n1/8/8/8/8/8/4P3/4K1N1 w - - 0 1",
       "e2e4 g8f6 g1f3 f6g8 f3g1 g8f6 g1f3 f6g8 f3g1", OUTCOME_REPETITION},
      // Here dxe3 is possible right after e2e4, so that position is different.
      {"en-passant capture possible", "4k1n1/8/8/8/3p4/8/4P3/4K1N1 w - - 0 1",
       "e2e4 g8f6 g1f3 f6g8 f3g1 g8f6 g1f3 f6g8 f3g1", OUTCOME_NONE},
      // The first position still had the castling right.
      {"castling right lost", "4k3/8/8/8/8/8/8/4K2R w K - 0 1", "e1f1 e8d8 f1e1 d8e8 e1f1 e8d8 f1e1 d8e8",
       OUTCOME_NONE},
      {"capture leaves two kings", "8/8/8/8/8/k7/3r4/3K4 w - - 0 1", "d1d2", OUTCOME_MATERIAL},
      {"promotion mates", "7k/5KP1/8/8/8/8/8/8 w - - 0 1", "g7g8q", OUTCOME_CHECKMATE},
      {"rook promotion leaves a move", "7k/5KP1/8/8/8/8/8/8 w - - 0 1", "g7g8r", OUTCOME_NONE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Setup(c.fen);
    std::istringstream in(c.moves);
    std::string text;
    std::vector<std::string> moves;
    while (in >> text) moves.push_back(text);
    for (size_t i = 0; i < moves.size(); ++i) {
      ASSERT_EQ(BoardOutcome(&board), OUTCOME_NONE) << "ended before " << moves[i];
      Play(moves[i]);
    }
    EXPECT_STREQ(OutcomeName(BoardOutcome(&board)), OutcomeName(c.expected));
  }
}

TEST_F(BoardFixture, MatingMaterial) {
  struct Case {
    const char* fen;
    bool insufficient;
  };
  const Case cases[] = {
      {"8/8/8/4k3/8/8/8/4K3 w - - 0 1", true},          // K v K
      {"8/8/8/4k3/8/8/8/2B1K3 w - - 0 1", true},        // KB v K
      {"8/8/8/4k3/8/8/8/1n2K3 b - - 0 1", true},        // K v KN
      {"5b2/8/8/4k3/8/8/8/2B1K3 w - - 0 1", true},      // KB v KB, both dark
      {"8/8/8/4k3/8/8/8/B1B1K3 w - - 0 1", true},       // KBB v K, both dark
      {"2b5/8/8/4k3/8/8/8/2B1K3 w - - 0 1", false},     // KB v KB, light and dark
      {"6n1/8/8/4k3/8/8/8/1N2K3 w - - 0 1", false},     // KN v KN
      {"5b2/8/8/4k3/8/8/8/1N2K3 w - - 0 1", false},     // KN v KB
      {"8/8/8/4k3/8/8/8/NN2K3 w - - 0 1", false},       // KNN v K
      {"8/8/8/4k3/8/8/4P3/4K3 w - - 0 1", false},       // KP v K
      {"8/8/8/4k3/8/8/8/R3K3 w - - 0 1", false},        // KR v K
      {"8/8/8/4k3/8/8/8/3QK3 w - - 0 1", false},        // KQ v K
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fen);
    Setup(c.fen);
    EXPECT_EQ(InsufficientMaterial(BoardPosition(&board)), c.insufficient);
    EXPECT_EQ(BoardOutcome(&board) == OUTCOME_MATERIAL, c.insufficient);
  }
}

TEST_F(BoardFixture, EngineMovesAreCheckedStrictly) {
  struct Case {
    const char* fen;
    const char* text;
    bool legal;
  };
  const char* castle = "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1";
  const char* promote = "8/4P3/8/8/8/8/k7/4K3 w - - 0 1";
  const Case cases[] = {
      {StartFen, "e2e4", true},
      {StartFen, "g1f3", true},
      {StartFen, "e2e5", false},
      {StartFen, "e7e5", false},    // the other side's move
      {StartFen, "e4", false},      // algebraic, not UCI
      {StartFen, "Nf3", false},
      {StartFen, "e2e4q", false},
      {StartFen, "", false},
      {StartFen, "0000", false},
      {StartFen, "(none)", false},
      {promote, "e7e8q", true},
      {promote, "e7e8n", true},
      {promote, "e7e8", false},     // promotion piece missing
      {promote, "e7e8k", false},
      {castle, "e1g1", true},
      {castle, "e1c1", true},
      {"r3k2r/8/8/8/8/8/8/R3K2R w - - 0 1", "e1g1", false},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e8g8", false},
      {"4k3/8/8/8/8/8/8/r3K3 w - - 0 1", "e1f1", false},  // stays in check
      {"4k3/8/8/8/8/8/8/r3K3 w - - 0 1", "e1e2", true},
      {"4k3/4r3/8/8/8/8/4N3/4K3 w - - 0 1", "e2c3", false},  // pinned
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fen) + " / " + c.text);
    Setup(c.fen);
    Move move;
    EXPECT_EQ(BoardParseUci(&board, c.text, &move), c.legal);
  }
}

TEST_F(BoardFixture, AlgebraicNames) {
  struct Case {
    const char* fen;
    const char* uci;
    const char* san;
  };
  const Case cases[] = {
      {StartFen, "g1f3", "Nf3"},
      {StartFen, "e2e4", "e4"},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1g1", "O-O"},
      {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "e8c8", "O-O-O"},
      {"5k2/8/8/8/8/8/8/4K2R w K - 0 1", "e1g1", "O-O+"},  // the rook gives check
      {"4k3/8/8/3p4/4P3/8/8/4K3 w - - 0 1", "e4d5", "exd5"},
      {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5d6", "exd6"},
      {"k7/4P3/8/8/8/8/8/4K3 w - - 0 1", "e7e8q", "e8=Q+"},
      {"k7/4P3/8/8/8/8/8/4K3 w - - 0 1", "e7e8n", "e8=N"},
      {"4k3/8/8/8/8/8/8/R4RK1 w - - 0 1", "a1d1", "Rad1"},
      {"4k3/8/8/8/8/8/8/R4RK1 w - - 0 1", "f1d1", "Rfd1"},
      {"4k3/8/8/R7/8/8/8/R3K3 w - - 0 1", "a1a3", "R1a3"},
      {"4k3/8/8/R7/8/8/8/R3K3 w - - 0 1", "a5a3", "R5a3"},
      {"8/8/7k/Q3Q3/8/8/8/Q3K3 w - - 0 1", "a5c3", "Qa5c3"},  // rivals on its file and its rank
      {"4k3/8/8/b7/8/2N5/8/4K1N1 w - - 0 1", "g1e2", "Ne2"},   // the other knight is pinned
      {"4k3/8/8/8/8/8/8/R3K3 w - - 0 1", "a1a8", "Ra8+"},
      {"k7/8/1K6/8/8/8/8/7R w - - 0 1", "h1h8", "Rh8#"},
      {"4k3/8/8/8/8/8/3q4/4K3 b - - 0 1", "d2e1", "Qxe1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fen) + " / " + c.uci);
    Setup(c.fen);
    Move move;
    ASSERT_TRUE(BoardParseUci(&board, c.uci, &move));
    EXPECT_EQ(BoardSan(&board, move), c.san);
    EXPECT_EQ(BoardCoord(&board, move), c.uci);
  }
}

TEST_F(BoardFixture, LongGamesOutgrowNoTable) {
  // About 1600 plies, far more than a game history holds; every stretch
  // of king moves ends with a pawn move before the 50-move rule applies.
  Setup("4k3/pppppppp/8/8/8/8/PPPPPPPP/4K3 w - - 0 1");
  const char* files = "abcdefgh";
  int plies = 0;
  for (int round = 0; round < 2; ++round)
    for (int f = 0; f < 8; ++f) {
      for (int pair = 0; pair < 48; ++pair) Play(pair % 2 == 0 ? "e1d1 e8d8" : "d1e1 d8e8");
      std::string file(1, files[f]);
      Play(file + char('2' + round) + file + char('3' + round) + " " + file + char('7' - round) + file +
           char('6' - round));
      plies += 98;
      ASSERT_EQ(BoardOutcome(&board), OUTCOME_NONE) << "ply " << plies;
    }
  EXPECT_EQ(BoardFenForTest(), "4k3/8/8/pppppppp/PPPPPPPP/8/8/4K3 w - -");
  EXPECT_EQ(board.shapes.size(), static_cast<size_t>(plies + 1));
  Move move;
  EXPECT_TRUE(BoardParseUci(&board, "e1f1", &move));
}
