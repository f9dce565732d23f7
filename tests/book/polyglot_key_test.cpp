// PolyGlot keys of the published test positions and the move fields both ways.
#include <gtest/gtest.h>

#include "book/book_test_support.h"
#include "book/polyglot_key.h"
#include "core/notation.h"
#include "test_support.h"

namespace {

struct KeyCase {
  const char* moves;
  const char* fen;
  uint64_t key;
};

// The published PolyGlot test positions: with and without an en-passant entry,
// after castling rights are lost.
const KeyCase KeyCases[] = {
    {"", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 0x463b96181691fc9cULL},
    {"e2e4", "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1", 0x823c9b50fd114196ULL},
    {"e2e4 d7d5", "rnbqkbnr/ppp1pppp/8/3p4/4P3/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 2", 0x0756b94461c50fb0ULL},
    {"e2e4 d7d5 e4e5", "rnbqkbnr/ppp1pppp/8/3pP3/8/8/PPPP1PPP/RNBQKBNR b KQkq - 0 2", 0x662fafb965db29d4ULL},
    {"e2e4 d7d5 e4e5 f7f5", "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3", 0x22a48b5a8e47ff78ULL},
    {"e2e4 d7d5 e4e5 f7f5 e1e2", "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPPKPPP/RNBQ1BNR b kq - 1 3", 0x652a607ca3f242c1ULL},
    {"e2e4 d7d5 e4e5 f7f5 e1e2 e8f7", "rnbq1bnr/ppp1pkpp/8/3pPp2/8/8/PPPPKPPP/RNBQ1BNR w - - 2 4", 0x00fdd303c946bdd9ULL},
    {"a2a4 b7b5 h2h4 b5b4 c2c4", "rnbqkbnr/p1pppppp/8/8/PpP4P/8/1P1PPPP1/RNBQKBNR b KQkq c3 0 3", 0x3c8123ea7b067637ULL},
    {"a2a4 b7b5 h2h4 b5b4 c2c4 b4c3 a1a3", "rnbqkbnr/p1pppppp/8/8/P6P/R1p5/1P1PPPP1/1NBQKBNR b Kkq - 1 4",
     0x5c3f9b829b279560ULL},
};

TEST(PolyglotKey, PublishedPositionsAfterTheirMoves) {
  for (const KeyCase& c : KeyCases) {
    EXPECT_EQ(PolyglotKey(BoardAfter(c.moves)), c.key) << c.moves;
    EXPECT_EQ(PolyglotKey(NewBoard(c.fen)), c.key) << c.fen;
  }
}

// The en-passant field of a FEN counts only when a pawn of the side to move can capture.
TEST(PolyglotKey, EnPassantEntryOnlyWithACapturingPawn) {
  Position* with = NewBoard("4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1");
  Position* without = NewBoard("4k3/8/8/3p3P/8/8/8/4K3 w - d6 0 1");
  EXPECT_EQ(PolyglotKey(with) ^ PolyglotKey(NewBoard("4k3/8/8/3pP3/8/8/8/4K3 w - - 0 1")),
            PolyglotRandom[POLYGLOT_EP_BASE + 3]);
  EXPECT_EQ(PolyglotKey(without), PolyglotKey(NewBoard("4k3/8/8/3p3P/8/8/8/4K3 w - - 0 1")));
}

struct FieldCase {
  const char* fen;
  const char* move;   // as the test support writes it
  const char* field;  // PolyGlot origin, destination and promotion
};

const FieldCase FieldCases[] = {
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "e2e4", "e2e4"},
    {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1g1 O-O", "e1h1"},
    {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1c1 O-O-O", "e1a1"},
    {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "e8g8 O-O", "e8h8"},
    {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "e8c8 O-O-O", "e8a8"},
    {"3q1k2/4P3/8/8/8/8/8/4K3 w - - 0 1", "e7d8q", "e7d8q"},
    {"3q1k2/4P3/8/8/8/8/8/4K3 w - - 0 1", "e7e8n", "e7e8n"},
    {"3q1k2/4P3/8/8/8/8/8/4K3 w - - 0 1", "e7e8b", "e7e8b"},
    {"3q1k2/4P3/8/8/8/8/8/4K3 w - - 0 1", "e7d8r", "e7d8r"},
    {"4k3/8/8/8/8/8/3K4/4R3 w - - 0 1", "e1h1", "e1h1"},  // a rook on e1, not a king
    {"4k3/8/8/8/8/8/3K4/4R3 w - - 0 1", "e1a1", "e1a1"},
    {"4k3/8/8/8/8/8/8/4K3 w - - 0 1", "e1f1", "e1f1"},
};

TEST(PolyglotKey, MoveFieldsBothWays) {
  for (const FieldCase& c : FieldCases) {
    Position* p = NewBoard(c.fen);
    Move m = Mv(c.move);
    EXPECT_EQ(ToPolyglotMove(p, m), Field(c.field)) << c.fen << " " << c.move;
    EXPECT_EQ(FromPolyglotMove(p, Field(c.field)), m) << c.fen << " " << c.field;
  }
}

// Fields that name no legal move of the position read as no move.
TEST(PolyglotKey, FieldsOfNoLegalMoveReadAsNone) {
  const FieldCase cases[] = {
      {"r3k2r/8/8/8/8/8/8/R3K2R w kq - 0 1", "", "e1h1"},          // castling right lost
      {"r3k2r/8/8/8/8/8/8/RN2K2R w KQkq - 0 1", "", "e1a1"},      // path blocked
      {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "", "e1h1"},       // not the side to move
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "", "e2e5"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "", "e7e5"},
      {"4k3/8/8/8/8/8/4r3/4K3 w - - 0 1", "", "e1f2"},  // into check
      {"4k3/8/8/8/8/8/3K4/4R3 w - - 0 1", "", "e1h2"},
  };
  for (const FieldCase& c : cases) EXPECT_EQ(FromPolyglotMove(NewBoard(c.fen), Field(c.field)), MOVE_NONE) << c.fen;
  Position* p = NewBoard("3q1k2/4P3/8/8/8/8/8/4K3 w - - 0 1");
  for (int promotion = 5; promotion < 8; ++promotion)
    EXPECT_EQ(FromPolyglotMove(p, static_cast<uint16_t>(Field("e7e8") | promotion << 12)), MOVE_NONE);
  EXPECT_EQ(FromPolyglotMove(p, Field("e7e8")), MOVE_NONE);  // a promotion needs its piece
}

}  // namespace
