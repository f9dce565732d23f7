// The opening book in a protocol session: book moves without a search, the
// repetition rejection, OwnBook and OwnBook_Depth, ponder requests.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "book/book_test_support.h"
#include "book/polyglot_key.h"
#include "frontend/engine_process.h"
#include "frontend/engine_session.h"
#include "test_support.h"

namespace {

constexpr int STARTUP_MS = 20000 * SLOW;
constexpr int SEARCH_MS = 10000 * SLOW;

// The fourth half-move restores the starting position for the second time. After these seven,
// Black's f6g8 would produce it a third time.
const char REPEATING[] = "g1f3 g8f6 f3g1 f6g8 g1f3 g8f6 f3g1";
// The halfmove clock stands at 99, so a quiet move such as a1a2 brings it to 100, the 50-move
// limit.
const char FIFTY[] = "4k3/8/8/8/8/8/8/R3K3 w - - 99 80";

class BookSession : public testing::Test {
 protected:
  void SetUp() override {
    // The default book file name, in the engine's directory.
    WriteBookFile(dir.File("vorn_book.bin"), SortedBook());
    engine = std::make_unique<EngineSession>(std::vector<std::string>{}, dir.path);
    ASSERT_TRUE(engine->Started());
    // Startup has to finish before a test sends commands; the transcript shows how far the engine
    // got.
    ASSERT_TRUE(engine->WaitForPrefix("info string et= ", STARTUP_MS)) << engine->Transcript();
  }
  void TearDown() override {
    engine->Send("quit");
    // Starts as a non-zero value, so an exit that never delivers a status fails the check below as
    // well.
    int status = -1;
    EXPECT_TRUE(engine->WaitExit(5000 * SLOW, &status));
    EXPECT_EQ(status, 0) << engine->ErrorText();
  }
  static std::vector<RawRecord> SortedBook() {
    // One record per position leaves no choice between moves, which makes the expected answers
    // certain. Keys are computed from boards, so their order is unknown here and the sort puts
    // them in the ascending order a Polyglot book requires.
    std::vector<RawRecord> book = {
        {PolyglotKey(BoardAfter("")), Field("e2e4"), 10, 0},
        {PolyglotKey(BoardAfter("e2e4 e7e5")), Field("g1f3"), 10, 0},
        {PolyglotKey(BoardAfter(REPEATING)), Field("f6g8"), 10, 0},
        {PolyglotKey(NewBoard(FIFTY)), Field("a1a2"), 10, 0},
    };
    std::sort(book.begin(), book.end(), [](const RawRecord& a, const RawRecord& b) { return a.key < b.key; });
    return book;
  }
  // Lines up to and including "bestmove".
  std::vector<std::string> Go(const std::string& position, const std::string& go = "go depth 3") {
    engine->Send(position);
    engine->Send(go);
    std::vector<std::string> seen;
    // ASSERT macros need a void function, so a timeout is recorded as a failure and the lines
    // gathered so far are still returned.
    EXPECT_TRUE(engine->WaitForPrefix("bestmove", SEARCH_MS, nullptr, &seen)) << engine->Transcript();
    return seen;
  }
  static bool Has(const std::vector<std::string>& lines, const std::string& prefix) {
    for (const std::string& l : lines)
      if (StartsWith(l, prefix)) return true;
    return false;
  }
  // Declared before the engine and therefore destroyed after it, so the directory outlives the
  // session that uses it.
  ScratchDir dir;
  std::unique_ptr<EngineSession> engine;
};

TEST_F(BookSession, BookMovesAreAnsweredWithoutSearch) {
  std::vector<std::string> lines = Go("position startpos");
  EXPECT_TRUE(Has(lines, "info string ( book moves are: e2e4  )"));
  EXPECT_TRUE(Has(lines, "info string book move is e2e4"));
  // Depth lines come from a search, so their absence shows that the book answered alone.
  EXPECT_FALSE(Has(lines, "info depth"));
  EXPECT_EQ(lines.back(), "bestmove e2e4");

  lines = Go("position startpos moves e2e4 e7e5");
  EXPECT_TRUE(Has(lines, "info string book move is g1f3"));
  EXPECT_EQ(lines.back(), "bestmove g1f3");

  // Out of the book the engine searches.
  lines = Go("position startpos moves d2d4");
  EXPECT_FALSE(Has(lines, "info string book move"));
  EXPECT_TRUE(Has(lines, "info depth"));
}

// A book move that would repeat the position a third time or reach the 50-move
// limit is passed over: the engine searches.
TEST_F(BookSession, DrawingBookMovesAreRejected) {
  std::vector<std::string> lines = Go(std::string("position startpos moves ") + REPEATING);
  // The candidate list proves that the record was found. The missing choice line therefore means
  // the move was turned down, not that the position was unknown.
  EXPECT_TRUE(Has(lines, "info string ( book moves are: f6g8"));
  EXPECT_FALSE(Has(lines, "info string book move is"));
  EXPECT_TRUE(Has(lines, "info depth"));

  lines = Go(std::string("position fen ") + FIFTY);
  EXPECT_TRUE(Has(lines, "info string ( book moves are: a1a2"));
  EXPECT_FALSE(Has(lines, "info string book move is"));
  EXPECT_TRUE(Has(lines, "info depth"));
}

TEST_F(BookSession, OwnBookOffAndDepthZeroSearch) {
  engine->Send("setoption name OwnBook value false");
  std::vector<std::string> lines = Go("position startpos");
  EXPECT_FALSE(Has(lines, "info string ( book moves"));
  EXPECT_TRUE(Has(lines, "info depth"));

  // Options last for the whole session. Without switching the book on again, the depth check would
  // pass merely because OwnBook was still off.
  engine->Send("setoption name OwnBook value true");
  engine->Send("setoption name OwnBook_Depth value 0");
  lines = Go("position startpos");
  EXPECT_FALSE(Has(lines, "info string ( book moves"));
  EXPECT_TRUE(Has(lines, "info depth"));

  // The second book takes over where the first one no longer counts.
  engine->Send("setoption name OwnBook2_File value vorn_book.bin");
  engine->Send("setoption name OwnBook2_Depth value 3");
  lines = Go("position startpos moves e2e4 e7e5");
  // The first book still has depth 0, so this move can only come from the second, although both
  // read the same file.
  EXPECT_TRUE(Has(lines, "info string book move is g1f3"));
}

// Which book answers: the main one while the game is shorter than OwnBook_Depth
// and it knows the position, else the second one while the game is shorter than
// OwnBook2_Depth, else none.
TEST_F(BookSession, TheSecondBookAnswersWhereTheFirstCannot) {
  std::vector<RawRecord> second = {
      {PolyglotKey(BoardAfter("")), Field("d2d4"), 10, 0},
      {PolyglotKey(BoardAfter("e2e4")), Field("c7c5"), 10, 0},
      {PolyglotKey(BoardAfter("e2e4 e7e5")), Field("b1c3"), 10, 0},
      {PolyglotKey(BoardAfter("d2d4")), Field("d7d5"), 10, 0},
  };
  std::sort(second.begin(), second.end(), [](const RawRecord& a, const RawRecord& b) { return a.key < b.key; });
  WriteBookFile(dir.File("second.bin"), second);
  engine->Send("setoption name OwnBook2_File value second.bin");
  struct Case {
    int depth, depth2;
    const char* moves;
    const char* answer;  // the book move, "" for a search
  };
  const Case cases[] = {
      {24, 10, "", "e2e4"},              // both know it: the main book first
      {24, 10, "d2d4", "d7d5"},          // only the second knows it
      {24, 10, "e2e4", "c7c5"},
      {3, 10, "e2e4 e7e5", "g1f3"},      // within the main book's plies
      {2, 10, "e2e4 e7e5", "b1c3"},      // past them: the second book
      {0, 2, "e2e4", "c7c5"},            // within the second book's plies
      {0, 2, "e2e4 e7e5", ""},           // past them
      {2, 0, "e2e4 e7e5", ""},           // past both
      {0, 0, "", ""},
  };
  for (const Case& c : cases) {
    engine->Send("setoption name OwnBook_Depth value " + std::to_string(c.depth));
    engine->Send("setoption name OwnBook2_Depth value " + std::to_string(c.depth2));
    std::vector<std::string> lines = Go(std::string("position startpos") + (*c.moves ? " moves " : "") + c.moves);
    std::string where = std::to_string(c.depth) + "/" + std::to_string(c.depth2) + " after '" + c.moves + "'";
    if (*c.answer) {
      EXPECT_TRUE(Has(lines, std::string("info string book move is ") + c.answer)) << where;
      EXPECT_EQ(lines.back(), std::string("bestmove ") + c.answer) << where;
      EXPECT_FALSE(Has(lines, "info depth")) << where;
    } else {
      EXPECT_FALSE(Has(lines, "info string ( book moves")) << where;
      EXPECT_TRUE(Has(lines, "info depth")) << where;
    }
  }
}

// A game of hundreds of plies is past every book depth, however short the
// history it keeps: the start of the second game below is in the book.
TEST_F(BookSession, LongGamesAreOutOfTheBook) {
  std::string moves;
  for (int block = 0; block < 4; ++block) {
    for (int i = 0; i < 49; ++i) moves += " g1f3 g8f6 f3g1 f6g8";
    moves += std::string(" ") + "abch"[block] + "2" + "abch"[block] + "3 " + "abch"[block] + "7" + "abch"[block] + "6";
  }
  moves += " g1f3 g8f6 f3g1 f6g8 g1f3 g8f6 f3g1 f6g8 g2g3 g7g6";
  std::vector<RawRecord> book = SortedBook();
  book.push_back({PolyglotKey(BoardAfter(moves)), Field("e2e4"), 10, 0});
  std::sort(book.begin(), book.end(), [](const RawRecord& a, const RawRecord& b) { return a.key < b.key; });
  WriteBookFile(dir.File("vorn_book.bin"), book);
  std::vector<std::string> lines = Go("position startpos moves" + moves);
  EXPECT_FALSE(Has(lines, "info string book move is")) << "a book move after 802 plies";
  EXPECT_TRUE(Has(lines, "info depth"));
}

TEST_F(BookSession, PonderRequestsDoNotUseTheBook) {
  engine->Send("position startpos");
  // Go() is not used because it waits for "bestmove" at once, while here "stop" has to be sent
  // first. The starting position does have a book record, so silence about the book is due to
  // pondering.
  engine->Send("go ponder depth 2");
  std::vector<std::string> seen;
  // The ponder search reports its lines; "stop" releases the best move.
  EXPECT_TRUE(engine->WaitForPrefix("info depth", SEARCH_MS, nullptr, &seen)) << engine->Transcript();
  engine->Send("stop");
  EXPECT_TRUE(engine->WaitForPrefix("bestmove", SEARCH_MS, nullptr, &seen)) << engine->Transcript();
  EXPECT_FALSE(Has(seen, "info string book move"));
  EXPECT_FALSE(Has(seen, "info string ( book moves"));
}

}  // namespace
