// Book building: the filter, the weights and their scaling, the record order,
// which games and moves count, and failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "book/book_test_support.h"
#include "book/build.h"
#include "book/polyglot_key.h"
#include "frontend/engine_process.h"
#include "test_support.h"

namespace {

std::string Games(const std::string& moves, const char* result, int count) {
  std::string text;
  for (int i = 0; i < count; ++i)
    text += std::string("[Event \"t\"]\n[Result \"") + result + "\"]\n\n" + moves + " " + result + "\n\n";
  return text;
}

class BookBuild : public testing::Test {
 protected:
  // Builds a book from the PGN text; the records, or none when the build failed.
  std::vector<RawRecord> Build(const std::string& pgn, int* status = nullptr) {
    WriteWholeFile(dir.File("in.pgn"), pgn);
    std::remove(dir.File("book.bin").c_str());
    int s = BuildBook(dir.File("in.pgn").c_str(), dir.File("book.bin").c_str(), &report);
    if (status) *status = s;
    EXPECT_TRUE(status || s == 0);
    return ReadBookFile(dir.File("book.bin"));
  }
  ScratchDir dir;
  BookBuildReport report;
  const uint64_t start = PolyglotKey(BoardAfter(""));
};

struct FilterCase {
  int wins, draws, losses;
  bool kept;
  int weight;
};

// White's 1. e4 with the given results: kept when wins + draws > max(losses, 4),
// weighted 4 x wins - 2 x losses + draws, and 0 when that is negative.
TEST_F(BookBuild, FilterAndWeights) {
  const FilterCase cases[] = {
      {0, 5, 0, true, 5},  {4, 0, 0, false, 0}, {5, 0, 0, true, 20}, {3, 2, 1, true, 12},
      {2, 2, 1, false, 0}, {0, 5, 3, true, 0},  {3, 3, 5, true, 5},  {1, 4, 6, false, 0},
  };
  for (const FilterCase& c : cases) {
    std::string pgn = Games("1. e4", "1-0", c.wins) + Games("1. e4", "1/2-1/2", c.draws) + Games("1. e4", "0-1", c.losses);
    std::vector<RawRecord> records = RecordsOf(Build(pgn), start);
    std::string label = std::to_string(c.wins) + "/" + std::to_string(c.draws) + "/" + std::to_string(c.losses);
    ASSERT_EQ(records.size(), c.kept ? 1u : 0u) << label;
    if (!c.kept) continue;
    EXPECT_EQ(records[0].move, Field("e2e4")) << label;
    EXPECT_EQ(records[0].weight, c.weight) << label;
    EXPECT_EQ(records[0].learn, 0u);
  }
}

// Where the best score exceeds 60000 the position's weights are scaled so that the
// best is 60000; where it is 300 the weights are the scores. Records of a position
// come out by weight, whatever the order the moves were first seen in.
TEST_F(BookBuild, ScalingAndOrder) {
  std::vector<RawRecord> records = RecordsOf(Build(Games("1. d4", "1-0", 25) + Games("1. e4", "1-0", 75)), start);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].move, Field("e2e4"));
  EXPECT_EQ(records[0].weight, 300);
  EXPECT_EQ(records[1].weight, 100);

  records = RecordsOf(Build(Games("1. d4", "1-0", 8000) + Games("1. e4", "1-0", 16000)), start);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].move, Field("e2e4"));
  EXPECT_EQ(records[0].weight, 60000);
  EXPECT_EQ(records[1].weight, 30000);
}

// The fixture: the Ruy Lopez six times (3 wins, 2 draws, 1 loss for white), the
// Queen's Gambit five times drawn, the English four times won by white, a game from
// FEN, an unfinished one, and a 0-1 Sicilian.
TEST_F(BookBuild, FixtureBook) {
  std::string fixture = ReadWholeFile(std::string(VORN_SOURCE_DIR) + "/tests/fixtures/pgn/openings.pgn");
  ASSERT_FALSE(fixture.empty());
  std::vector<RawRecord> book = Build(fixture);
  EXPECT_EQ(report.games, 18);
  EXPECT_EQ(report.records, 20);
  ASSERT_EQ(book.size(), 20u);
  for (size_t i = 1; i < book.size(); ++i) {
    ASSERT_LE(book[i - 1].key, book[i].key);
    if (book[i - 1].key == book[i].key) {
      EXPECT_GE(book[i - 1].weight, book[i].weight);
    }
  }
  std::vector<RawRecord> first = RecordsOf(book, start);
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].move, Field("e2e4"));
  EXPECT_EQ(first[0].weight, 10);  // 3 wins, 2 draws, 2 losses
  EXPECT_EQ(first[1].move, Field("d2d4"));
  EXPECT_EQ(first[1].weight, 5);

  std::vector<RawRecord> castle = RecordsOf(book, PolyglotKey(BoardAfter("e4 e5 Nf3 Nc6 Bb5 a6 Ba4 Nf6")));
  ASSERT_EQ(castle.size(), 1u);
  EXPECT_EQ(castle[0].move, Field("e1h1"));  // O-O
  EXPECT_EQ(castle[0].weight, 12);
  EXPECT_EQ(RecordsOf(book, PolyglotKey(BoardAfter("d4 d5 c4 e6 Nc3 Nf6 Bg5 Be7 e3"))).at(0).move, Field("e8h8"));
  // Black's Ruy moves lost more than they won; the English wins are only four.
  EXPECT_TRUE(RecordsOf(book, PolyglotKey(BoardAfter("e4"))).empty());
  EXPECT_TRUE(RecordsOf(book, PolyglotKey(BoardAfter("c4 e5"))).empty());
}

TEST_F(BookBuild, GamesThatDoNotCount) {
  const std::string moves = "1. e4 e5 2. Nf3";
  const std::string fenAfter =
      "[Result \"1-0\"]\n[FEN \"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1\"]\n\n" + moves + " 1-0\n\n";
  const std::string fenBefore =
      "[FEN \"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1\"]\n[Result \"1-0\"]\n\n" + moves + " 1-0\n\n";
  std::string noResult;
  for (int i = 0; i < 5; ++i) noResult += "[Event \"t\"]\n\n" + moves + " 1-0\n\n";
  for (const std::string& games : {Games(moves, "*", 6), Games(moves, "?", 6), noResult, fenAfter + fenAfter + fenAfter + fenAfter + fenAfter,
                                   fenBefore + fenBefore + fenBefore + fenBefore + fenBefore}) {
    EXPECT_TRUE(Build(games).empty()) << games.substr(0, 120);
    EXPECT_EQ(report.pairs, 0);
  }
}

// What the move text may hold around the moves.
TEST_F(BookBuild, MoveTextForms) {
  const char* forms[] = {
      "1.e4 e5 2.Nf3",
      "1. e4 $1 {a comment\nover lines with Qh5 in it} e5!? (1... c5 (1... e6 2. d4) 2. Nf3) 2. Nf3",
      "1. e4 e5 ; Qh5 is a comment here\n2. Nf3",
      "; a comment line Qh5\n1. e4 1... e5 2. Nf3",
      "1. e4\n% an escaped line Qh5\ne5 2. Nf3",
  };
  for (const char* form : forms) {
    std::vector<RawRecord> book = Build(Games(form, "1/2-1/2", 5));
    EXPECT_EQ(book.size(), 3u) << form;
    EXPECT_EQ(RecordsOf(book, PolyglotKey(BoardAfter("e4 e5"))).size(), 1u) << form;
  }
  // Castling written with zeros, and a check mark.
  std::vector<RawRecord> book = Build(Games("1. e4 e5 2. Nf3 Nc6 3. Bc4 Nf6 4. 0-0 Bc5 5. Ng5 O-O 6. Nxf7 Rxf7 7. Bxf7+", "1/2-1/2", 5));
  EXPECT_EQ(book.size(), 13u);
  EXPECT_EQ(RecordsOf(book, PolyglotKey(BoardAfter("e4 e5 Nf3 Nc6 Bc4 Nf6"))).at(0).move, Field("e1h1"));
}

// A move that does not parse ends the game there; the moves before it count.
TEST_F(BookBuild, BrokenMoveEndsTheGame) {
  std::vector<RawRecord> book = Build(Games("1. e4 e5 2. Ke3 Nc6 3. Nf3", "1/2-1/2", 5));
  EXPECT_EQ(book.size(), 2u);
}

// Only the first 36 plies of a game count, also when all its moves are on one line.
TEST_F(BookBuild, ThirtySixPlyWindow) {
  // 40 plies in cycles of four that return to the start position: Nf3 starts
  // cycles at plies 0, 8, 16, 24, 32; Nc3 at 4, 12, 20, 28 and 36, beyond the window.
  std::string moves;
  for (int i = 0; i < 10; ++i) moves += (i % 2 ? "Nc3 Nc6 Nb1 Nb8 " : "Nf3 Nf6 Ng1 Ng8 ");
  std::vector<RawRecord> book = Build(Games(moves, "1/2-1/2", 5));
  EXPECT_EQ(report.pairs, 8);
  std::vector<RawRecord> atStart = RecordsOf(book, start);
  ASSERT_EQ(atStart.size(), 2u);
  EXPECT_EQ(atStart[0].move, Field("g1f3"));
  EXPECT_EQ(atStart[0].weight, 25);
  EXPECT_EQ(atStart[1].move, Field("b1c3"));
  EXPECT_EQ(atStart[1].weight, 20);
}

TEST_F(BookBuild, FilesThatCannotBeOpened) {
  EXPECT_EQ(BuildBook(dir.File("absent.pgn").c_str(), dir.File("book.bin").c_str()), 1);
  EXPECT_FALSE(FileExists(dir.File("book.bin")));
  WriteWholeFile(dir.File("in.pgn"), Games("1. e4", "1-0", 5));
  EXPECT_EQ(BuildBook(dir.File("in.pgn").c_str(), dir.File("no/such/dir/book.bin").c_str()), 1);
}

}  // namespace
