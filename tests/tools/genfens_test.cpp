// genfens: the request text, and runs of the engine that print openings from the
// start position and from a book, the same ones for a seed, balanced by a search.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "core/legality.h"
#include "core/makemove.h"
#include "core/movegen.h"
#include "frontend/engine_process.h"
#include "frontend/engine_session.h"
#include "tools/epd.h"
#include "tools/genfens.h"
#include "tools/training.h"
#include "tools/worker_output.h"
#include "test_support.h"

namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The four position fields of a FEN.
std::string PositionFields(const std::string& fen) {
  // Leaves out the move counters, so that positions reached in different ways compare equal, and
  // joins the fields with single blanks as BoardFen writes them. A text with fewer than four words
  // is returned with what it has.
  std::vector<std::string> w = Words(fen);
  std::string out;
  for (size_t i = 0; i < w.size() && i < 4; ++i) out += (i ? " " : "") + w[i];
  return out;
}

// The values expected after parsing. An empty book stands for the word None, in either case of its
// first letter.
struct GoodRequest {
  const char* text;
  long long count;
  unsigned long long seed;
  const char* book;
  int plies, depth, window;
};

TEST(GenfensRequest, ReadsTheFormAndItsSettings) {
  // The default for plies depends on whether a book is named; those for depth and window do not.
  // The cases also take the largest count and seed, repeated blanks, a tab and a trailing blank,
  // and settings in differing orders.
  const GoodRequest cases[] = {
      {"genfens 10 seed 1 book None", 10, 1, "", DEFAULT_GENFENS_START_PLIES, DEFAULT_GENFENS_DEPTH,
       DEFAULT_GENFENS_WINDOW},
      {"genfens 1000000 seed 18446744073709551615 book none", 1000000, 18446744073709551615ULL, "",
       DEFAULT_GENFENS_START_PLIES, DEFAULT_GENFENS_DEPTH, DEFAULT_GENFENS_WINDOW},
      {"genfens 5 seed 0 book /data/lines.epd", 5, 0, "/data/lines.epd", DEFAULT_GENFENS_BOOK_PLIES,
       DEFAULT_GENFENS_DEPTH, DEFAULT_GENFENS_WINDOW},
      {"genfens  7\tseed 9  book None window 0 plies 0 depth 30 ", 7, 9, "", 0, 30, 0},
      {"genfens 2 seed 3 book b.epd plies 60 window 5000 depth 1", 2, 3, "b.epd", 60, 1, 5000},
  };
  for (const GoodRequest& c : cases) {
    OpeningRequest r{};
    char error[256] = "";
    ASSERT_TRUE(ParseOpeningRequest(c.text, &r, error, sizeof error)) << c.text << ": " << error;
    EXPECT_EQ(r.count, c.count) << c.text;
    EXPECT_EQ(r.seed, c.seed) << c.text;
    EXPECT_STREQ(r.book, c.book) << c.text;
    EXPECT_EQ(r.plies, c.plies) << c.text;
    EXPECT_EQ(r.depth, c.depth) << c.text;
    EXPECT_EQ(r.window, c.window) << c.text;
  }
}

TEST(GenfensRequest, BadFormsSayWhatIsWrong) {
  // Several cases sit just outside a limit: 1000001 openings, depth 31, 61 plies, and a seed one
  // above the largest 64-bit value. In "window 50 50" the second 50 stands where a setting's name
  // is expected, so it is reported as an unknown setting.
  const std::pair<const char*, const char*> cases[] = {
      {"genfens", "expected \"genfens N seed S book"},
      {"genfens 10 seed 1", "expected"},
      {"genfens 10 seed 1 book", "expected"},
      {"genfens 10 sed 1 book None", "expected"},
      {"genfens 10 seed 1 books None", "expected"},
      {"genfens 0 seed 1 book None", "N must be a whole number from 1 to 1000000, not \"0\""},
      {"genfens 1000001 seed 1 book None", "N must be"},
      {"genfens -5 seed 1 book None", "N must be"},
      {"genfens 5x seed 1 book None", "N must be"},
      {"genfens 99999999999999999999999 seed 1 book None", "N must be"},
      {"genfens 5 seed abc book None", "the seed must be a whole number"},
      {"genfens 5 seed -1 book None", "the seed must be"},
      {"genfens 5 seed 18446744073709551616 book None", "the seed must be"},
      {"genfens 5 seed 1 book None depth", "depth needs a whole number from 1 to 30"},
      {"genfens 5 seed 1 book None depth 0", "depth needs"},
      {"genfens 5 seed 1 book None depth 31", "depth needs"},
      {"genfens 5 seed 1 book None window -1", "window needs a whole number from 0 to 5000"},
      {"genfens 5 seed 1 book None plies 61", "plies needs"},
      {"genfens 5 seed 1 book None colour white", "unknown setting \"colour\""},
      {"genfens 5 seed 1 book None window 50 50", "unknown setting \"50\""},
  };
  for (const auto& [text, fragment] : cases) {
    OpeningRequest r{};
    char error[256] = "";
    EXPECT_FALSE(ParseOpeningRequest(text, &r, error, sizeof error)) << text;
    // The fragment is looked for right after the "genfens: " prefix, so a short one such as "N
    // must be" still pins the start of the message.
    EXPECT_TRUE(Contains(error, std::string("genfens: ") + fragment)) << text << ": " << error;
  }
  // A path that does not fit must be refused, not cut short, since a shortened path would name
  // another file.
  std::string longPath = "genfens 5 seed 1 book " + std::string(200, 'p');
  OpeningRequest r{};
  char error[256] = "";
  EXPECT_FALSE(ParseOpeningRequest(longPath.c_str(), &r, error, sizeof error));
  EXPECT_TRUE(Contains(error, "too long")) << error;
}

// One run as a worker starts it: the request and "quit" as two arguments. Standard
// input stays open, so a run that waits for commands shows up as hung.
EngineRun Genfens(const std::string& request, const std::string& directory) {
  EngineRun run = RunEngine({request, "quit"}, "", directory, false);
  // The exit status is left to the callers, because some of them expect a request to fail with 1.
  EXPECT_FALSE(run.hung) << request;
  return run;
}

// Compares three runs: two with the same seed must print the same list in the same order, and one
// with another seed a different list. Then it checks the first list opening by opening.
TEST(GenfensRun, SameSeedSameOpeningsEachPlayableAndDistinct) {
  ScratchDir dir;
  EngineRun first = Genfens("genfens 25 seed 7 book None", dir.path);
  EngineRun again = Genfens("genfens 25 seed 7 book None", dir.path);
  EngineRun other = Genfens("genfens 25 seed 8 book None", dir.path);
  ASSERT_EQ(first.status, 0) << first.out;
  std::vector<std::string> fens = GenfensLines(first.out);
  ASSERT_EQ(fens.size(), 25u) << first.out;
  EXPECT_EQ(GenfensLines(again.out), fens);
  EXPECT_NE(GenfensLines(other.out), fens);

  std::set<std::string> positions;
  std::set<std::string> sides;
  for (const std::string& fen : fens) {
    std::vector<std::string> w = Words(fen);
    ASSERT_EQ(w.size(), 6u) << fen;
    // 8 or 9 plies from the start: move 5 with either side to move.
    EXPECT_EQ(w[5], "5") << fen;
    // The counter of moves without a capture or pawn move cannot exceed the 9 plies played.
    EXPECT_LE(std::atoi(w[4].c_str()), 9) << fen;
    sides.insert(w[1]);
    Position* p = NewBoard(fen.c_str());
    EXPECT_TRUE(IsPlayablePosition(p)) << fen;
    EXPECT_EQ(RuleResult(p), RULE_PLAY_ON) << fen;
    // The position must come back from the board exactly as printed, castling and en passant
    // fields included.
    EXPECT_EQ(BoardFen(p), PositionFields(fen));
    positions.insert(PositionFields(fen));
  }
  // Equal sizes mean that no two openings share a position, even if only their counters differ.
  EXPECT_EQ(positions.size(), fens.size());
  // Both 8 and 9 plies must occur among the 25 openings: 8 leave White to move, 9 leave Black.
  EXPECT_EQ(sides.size(), 2u);
}

// Scored again by the EPD analysis at the balance depth (a tool search, like the
// balance search), every opening lies within the window.
TEST(GenfensRun, OpeningsScoreWithinTheWindow) {
  ScratchDir dir;
  const int window = 20;
  // The depth and window here must match the "-d" argument of the analysis below and the constant
  // above; a different depth could score the openings differently.
  EngineRun run = Genfens("genfens 6 seed 3 book None depth 5 window 20", dir.path);
  ASSERT_EQ(run.status, 0) << run.out;
  std::vector<std::string> fens = GenfensLines(run.out);
  ASSERT_EQ(fens.size(), 6u);

  std::string suite;
  for (const std::string& fen : fens) suite += fen + "\n";
  WriteWholeFile(dir.File("openings.epd"), suite);
  EngineRun analysis = RunEngine({"-anepd", "openings.epd", "-d", "5", "-o", "scored.epd"}, "", dir.path);
  ASSERT_EQ(analysis.status, 0) << analysis.out;
  std::vector<std::string> scored = SplitLines(ReadWholeFile(dir.File("scored.epd")));
  // One scored line per opening, so none escapes the check below by being dropped.
  ASSERT_EQ(scored.size(), fens.size());
  for (const std::string& line : scored) {
    EpdFields f;
    ParseEpd(line.c_str(), &f);
    // An opening without a score must fail here: atoi would turn an empty text into 0, which lies
    // inside the window.
    ASSERT_NE(f.ce[0], 0) << line;
    EXPECT_LE(std::abs(std::atoi(f.ce)), window) << line;
  }
}

// With no random plies beyond the one that may be added, every opening is a book
// line or one legal move away from one; bad book lines are reported and skipped.
TEST(GenfensRun, BookLinesAreTheStartingPoints) {
  ScratchDir dir;
  const std::vector<std::string> book = {
      "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq -",
      "rnbqkb1r/pppp1ppp/5n2/4p3/4P3/2N5/PPPP1PPP/R1BQKBNR b KQkq -",
  };
  // The two good lines carry different tails, an id operation and the counters "3 4", and both
  // must be accepted. The bad line sits between them, so reading has to go on after it.
  WriteWholeFile(dir.File("book.epd"), book[0] + " id \"a\";\nnot a position\n" + book[1] + " 3 4\n");
  // The window is the widest a request accepts, so that balance hardly limits which openings come
  // out.
  EngineRun run = Genfens("genfens 12 seed 5 book book.epd plies 0 window 5000", dir.path);
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_TRUE(Contains(run.out, "invalid position in line 2")) << run.out;
  std::vector<std::string> fens = GenfensLines(run.out);
  ASSERT_EQ(fens.size(), 12u) << run.out;

  // Starts with the book positions themselves, for the openings where no extra ply was added.
  std::set<std::string> reachable(book.begin(), book.end());
  for (const std::string& line : book) {
    Position* p = NewBoard(line.c_str());
    for (MoveEntry* e = GenerateAtPly(p); e->move != MOVE_LIST_END; ++e) {
      // The generated list is pseudo-legal: it may hold moves that leave the king in check, and an
      // opening reached by one would be wrong.
      if (!IsLegal(p, p->sideToMove, e->move)) continue;
      MakeMove(p, e->move);
      reachable.insert(BoardFen(p));
      // The position must be restored before the next entry, as the whole list was generated for
      // it.
      UnmakeMove(p);
    }
  }
  for (const std::string& fen : fens) EXPECT_EQ(reachable.count(PositionFields(fen)), 1u) << fen;
}

TEST(GenfensRun, RequestsThatCannotBeMetEndWithStatusOne) {
  struct Case {
    const char* request;
    const char* bookText;  // written to book.epd when given
    const char* message;
  };
  // In the first case the king on a1 can go to a2, b1 or b2. With the book position itself that
  // makes four, one short of the five requested, and the run prints what it found before failing.
  const Case cases[] = {
      // Bare kings with the king in the corner: four positions at most.
      {"genfens 5 seed 1 book book.epd plies 0 window 5000", "7k/8/8/8/8/8/8/K7 w - -\n",
       "info string genfens: found 4 of 5 openings in"},
      {"genfens 5 seed 1 book missing.epd", nullptr, "info string can't open missing.epd"},
      {"genfens 5 seed 1 book book.epd", "[Event \"x\"]\n1. e4 e5 *\n",
       "info string genfens: book.epd holds no usable position"},
      {"genfens 0 seed 1 book None", nullptr, "info string genfens: N must be"},
      {"genfens 5 seed 1 book None depth x", nullptr, "info string genfens: depth needs"},
  };
  for (const Case& c : cases) {
    // A fresh folder for each case keeps the book of one case from being found by another.
    ScratchDir dir;
    if (c.bookText) WriteWholeFile(dir.File("book.epd"), c.bookText);
    EngineRun run = Genfens(c.request, dir.path);
    EXPECT_EQ(run.status, 1) << c.request << "\n" << run.out;
    EXPECT_TRUE(Contains(run.out, c.message)) << c.request << "\n" << run.out;
    // Only the case that ran short, with "found" in its message, may print openings; the others
    // must print none.
    EXPECT_TRUE(GenfensLines(run.out).empty() || Contains(c.message, "found")) << c.request;
  }
}

}  // namespace
