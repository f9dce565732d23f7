// Reading the moves of game records: plain algebraic text against the legal moves,
// other forms through the general parser.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/makemove.h"
#include "core/notation.h"
#include "frontend/engine_process.h"
#include "test_support.h"
#include "tools/game_move.h"
#include "tools/pgn.h"

namespace {

struct MoveCase {
  const char* fen;
  const char* text;
  const char* move;  // as the test support writes it; "" for none
};

TEST(GameMove, TextsAndTheMovesTheyName) {
  const char* start = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
  const MoveCase cases[] = {
      {start, "Nf3", "g1f3"},
      {start, "e4", "e2e4"},
      {start, "e2e4", "e2e4"},  // coordinates, through the general parser
      {start, "Ke2", ""},
      {start, "e5", ""},
      {start, "xyz", ""},
      {start, "", ""},
      // The knight on c3 is pinned: "Ne2" needs no file.
      {"rnb1k1nr/pp1pp1bp/2p5/q4P2/6p1/2NP4/PPP2PPP/R1BQKBNR w KQkq - 0 1", "Ne2", "g1e2"},
      // Two knights reach d2: the file or rank is needed, and a surplus one is accepted.
      {"4k3/8/8/8/8/8/8/1N2KN2 w - - 0 1", "Nd2", ""},
      {"4k3/8/8/8/8/8/8/1N2KN2 w - - 0 1", "Nbd2", "b1d2"},
      {"4k3/8/8/8/8/8/8/1N2KN2 w - - 0 1", "Nfd2", "f1d2"},
      {"4k3/8/8/N7/8/8/8/N3K3 w - - 0 1", "Nb3", ""},
      {"4k3/8/8/N7/8/8/8/N3K3 w - - 0 1", "N1b3", "a1b3"},
      {"4k3/8/8/N7/8/8/8/N3K3 w - - 0 1", "N5b3", "a5b3"},
      {"rnbqkbnr/ppp1pppp/8/3p4/4P3/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 2", "exd5", "e4d5"},
      {"rnbqkbnr/ppp1pppp/8/3pP3/8/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 2", "exd6", "e5d6"},  // en passant
      {"3r2k1/4P3/8/8/8/8/8/4K3 w - - 0 1", "e8Q", "e7e8q"},
      {"3r2k1/4P3/8/8/8/8/8/4K3 w - - 0 1", "exd8N", "e7d8n"},
      {"3r2k1/4P3/8/8/8/8/8/4K3 w - - 0 1", "e8", ""},
      {"3r2k1/4P3/8/8/8/8/8/4K3 w - - 0 1", "e8K", ""},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "O-O", "e1g1 O-O"},
      {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "O-O-O", "e8c8 O-O-O"},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "Kg1", ""},
  };
  for (const MoveCase& c : cases) {
    Move m = MOVE_NONE;
    int ok = ParseGameMove(NewBoard(c.fen), c.text, &m);
    EXPECT_EQ(ok, c.move[0] ? 1 : 0) << c.fen << " " << c.text;
    if (c.move[0]) {
      EXPECT_EQ(m, Mv(c.move)) << c.fen << " " << c.text;
    }
  }
}

// Wherever the general parser reads a move of the fixtures, this reads the same one.
TEST(GameMove, AgreesWithTheGeneralParserOnTheFixtures) {
  PgnGame* g = static_cast<PgnGame*>(std::calloc(1, sizeof(PgnGame)));
  int moves = 0;
  for (const char* name : {"openings.pgn", "vorn_match.pgn"}) {
    std::string text = ReadWholeFile(std::string(VORN_SOURCE_DIR) + "/tests/fixtures/pgn/" + name);
    for (size_t at = 0; (at = text.find("[Event ", at)) != std::string::npos; ++at) {
      size_t next = text.find("[Event ", at + 1);
      std::string game = text.substr(at, next == std::string::npos ? std::string::npos : next - at);
      ParsePgnGame(g, game.data());
      Position* p = NewBoard(g->fen[0] ? g->fen : StartFen);
      for (int i = 0; i < g->plyCount; ++i) {
        Move general, ours;
        ASSERT_TRUE(ParseMoveOn(p, g->moves[i], &general)) << name << " " << g->moves[i];
        ASSERT_TRUE(ParseGameMove(p, g->moves[i], &ours));
        ASSERT_EQ(ours, general) << name << " " << g->moves[i];
        MakeMove(p, ours);
        ++moves;
      }
    }
  }
  std::free(g);
  EXPECT_GT(moves, 300);
}

}  // namespace
