// EPD suites: the solved count with "bm" and "am", "c0" points, the summary of
// an empty suite, book continuations, the table switched off for shallow runs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/makemove.h"
#include "core/movegen.h"
#include "core/notation.h"
#include "frontend/engine_process.h"
#include "base/settings.h"
#include "search/tt.h"
#include "tools/epd.h"
#include "tools/suite.h"
#include "test_support.h"

namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// White mates with Ra8 and nothing else wins.
const std::string BackRank = "6k1/5ppp/8/8/8/8/5PPP/R5K1 w - -";

// The numbers beside the records add up to the totals checked below. Solved: 1 + 1 + 2 + 0 + 1 + 1
// + 0 = 6, where a best move listed twice counts twice. The two "c0" records add nothing to that
// count but do belong to the 9 valid positions. Points: 10 + 0 scored, out of maxima 10 + 8 = 18.
TEST(AnalyzeEpd, SolvedCountAndPoints) {
  ScratchDir dir;
  const std::string suite = BackRank + " bm Ra8; id \"mate\";\n" +            // 1
                            BackRank + " bm Kf1 Ra8;\n" +                      // 1: either move
                            BackRank + " bm Ra8, Ra8;\n" +                     // 2: listed twice
                            BackRank + " am Ra8;\n" +                          // 0: the avoided move
                            BackRank + " am Kf1;\n" +                          // 1
                            BackRank + " c0 \"Ra8=10, Kf1=5, h3=7\";\n" +      // 10 of 10 points
                            BackRank + " c0 \"Kf1=3, h3=8\";\n" +              // 0 of 8 points
                            BackRank + " 0 1 bm Ra8;\n" +                      // 1: counters skipped
                            "8/8/8/8/8/8/8/8 w - - bm Ra8;\n" +                // not a position
                            BackRank + " bm Qh7;\n" +                          // 0: not a legal move
                            "# a comment\n";
  WriteWholeFile(dir.File("suite.epd"), suite);
  EngineRun run = RunEngine({"-anepd", "suite.epd", "-d", "4"}, "", dir.path);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_TRUE(Contains(run.out, "Analyzing suite.epd...")) << run.out;
  // Lines are numbered from 1, and the refused one is left out of the 9 positions.
  EXPECT_TRUE(Contains(run.out, "info string invalid position in line 9")) << run.out;
  EXPECT_TRUE(Contains(run.out, "6 / 9 correct best moves")) << run.out;
  EXPECT_TRUE(Contains(run.out, "score= 10 / 18")) << run.out;
  EXPECT_FALSE(Contains(run.out, "pos= ")) << "-anepd prints no position by default";
  std::vector<std::string> written = SplitLines(ReadWholeFile(dir.File("tmp0.epd")));
  // One output record per valid position; the empty board and the comment line produce none.
  ASSERT_EQ(written.size(), 9u);
  // The record is written anew: the move found appears in coordinate form, the score follows, and
  // the "id" field of the input is gone.
  EXPECT_EQ(written[0], BackRank + " bm a1a8; ce 9998;");
}

TEST(AnalyzeEpd, NoiseZeroPrintsEveryPosition) {
  ScratchDir dir;
  WriteWholeFile(dir.File("suite.epd"), BackRank + " bm Ra8;\n" + BackRank + " am Ra8;\n");
  // With -o the results go to the named file instead of tmp0.epd.
  EngineRun run = RunEngine({"-anepd", "suite.epd", "-d", "4", "-noise", "0", "-o", "out.epd"}, "", dir.path);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_TRUE(Contains(run.out, "pos= 1")) << run.out;
  EXPECT_TRUE(Contains(run.out, "pos= 2")) << run.out;
  EXPECT_TRUE(Contains(run.out, "move= a1a8, time= ")) << run.out;
  // Both records hold the same position and the search plays a1a8 in it, which solves the "bm"
  // record and fails the "am" one.
  EXPECT_TRUE(Contains(run.out, "1 / 2 correct best moves")) << run.out;
  EXPECT_EQ(SplitLines(ReadWholeFile(dir.File("out.epd"))).size(), 2u);
}

// A promotion is written with its piece letter, as the move it is.
TEST(AnalyzeEpd, BestMoveKeepsThePromotionPiece) {
  ScratchDir dir;
  WriteWholeFile(dir.File("promote.epd"), "8/4P1k1/8/8/8/8/8/4K3 w - - bm e8=Q;\n");
  EngineRun run = RunEngine({"-anepd", "promote.epd", "-d", "4", "-o", "out.epd"}, "", dir.path);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_TRUE(Contains(run.out, "1 / 1 correct best moves")) << run.out;
  std::string written = ReadWholeFile(dir.File("out.epd"));
  // The match stops after "ce ", which leaves the score open. The suite gives the move as e8=Q,
  // while the output uses e7e8q.
  EXPECT_TRUE(Contains(written, "8/4P1k1/8/8/8/8/8/4K3 w - - bm e7e8q; ce ")) << written;
}

// With no positions the averages have a zero divisor, yet they must print as plain zeros and the
// run must still end with status 0.
TEST(AnalyzeEpd, EmptySuitePrintsZeroTotals) {
  ScratchDir dir;
  WriteWholeFile(dir.File("empty.epd"), "# nothing here\n\n");
  EngineRun run = RunEngine({"-anepd", "empty.epd", "-d", "4"}, "", dir.path);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  for (const char* line : {"0 / 0 correct best moves", "total nodes= 0", "avg depth= 0.0", "avg nodes= 0.0",
                           "avg bf= 0.00", "score= 0 / 0"})
    EXPECT_TRUE(Contains(run.out, line)) << line << "\n" << run.out;
}

TEST(AnalyzeEpd, UnreadableFilesEndWithStatusOne) {
  ScratchDir dir;
  EngineRun run = RunEngine({"-anepd", "missing.epd", "-d", "2"}, "", dir.path);
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Contains(run.out, "info string can't open missing.epd")) << run.out;
  // A file that can't be opened must not lead to a summary, which would look like a finished run.
  EXPECT_FALSE(Contains(run.out, "correct best moves")) << run.out;
}

TEST(AnalyzeEpd, HugeAndBrokenLinesAreSkipped) {
  ScratchDir dir;
  // Over 20000 characters, so the line is dropped whole although its "bm" field near the front
  // could be read.
  std::string suite = BackRank + " bm Ra8; c0 \"" + std::string(20000, '=') + "\n";
  // The "bm" field stands before the unclosed quote and still counts; this line is the 1 / 1
  // expected below.
  suite += BackRank + " bm Ra8; id \"unterminated\n";
  // Also above the 510-character limit, this time with nothing but separators.
  suite += std::string(600, ';') + "\n";
  WriteWholeFile(dir.File("broken.epd"), suite);
  EngineRun run = RunEngine({"-anepd", "broken.epd", "-d", "3"}, "", dir.path);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_TRUE(Contains(run.out, "info string line 1 is longer than 510 characters; skipped")) << run.out;
  EXPECT_TRUE(Contains(run.out, "1 / 1 correct best moves")) << run.out;
}

// The continuations a depth-4 book analysis of one position writes.
std::vector<std::string> Continuations(const ScratchDir& dir, const std::string& position) {
  WriteWholeFile(dir.File("book.epd"), position + "\n");
  EngineRun run = RunEngine({"-mkbook2", "book.epd", "-d", "4"}, "", dir.path);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  return SplitLines(ReadWholeFile(dir.File("tmp_0.epd")));
}

// Book analysis writes the positions after every good root move of a MultiPV search.
TEST(AnalyzeEpd, BookModeWritesGoodContinuations) {
  ScratchDir dir;
  const std::string start = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -";
  std::vector<std::string> lines = Continuations(dir, start);
  ASSERT_GE(lines.size(), 2u);
  // White has 20 legal moves in the start position, so more lines would mean duplicates or foreign
  // positions.
  ASSERT_LE(lines.size(), 20u);
  // Each line is the start position after one legal white move.
  std::vector<std::string> after;
  Position* p = NewBoard(start.c_str());
  MoveEntry list[MAX_MOVES];
  GenerateAllMoves(p, list);
  // The list has no separate length; it ends at the entry holding MOVE_LIST_END.
  for (const MoveEntry* e = list; e->move != MOVE_LIST_END; ++e) {
    MakeMove(p, e->move);
    after.push_back(BoardFen(p));
    // Takes the move back so that the next one is again played from the start position.
    UnmakeMove(p);
  }
  for (const std::string& line : lines)
    EXPECT_NE(std::find(after.begin(), after.end(), line), after.end()) << line;
  // The analysed position itself goes to junk.epd with its best move, apart from the
  // continuations.
  std::vector<std::string> best = SplitLines(ReadWholeFile(dir.File("junk.epd")));
  ASSERT_EQ(best.size(), 1u);
  EXPECT_TRUE(Contains(best[0], start + " bm ")) << best[0];
}

// Only root moves within 100 cp of the best become continuations: with two mates
// in one and no other move near them, the two mates are all that is written.
TEST(AnalyzeEpd, BookModeLeavesOutWeakerMoves) {
  ScratchDir dir;
  const std::string twoMates = "6k1/5ppp/8/8/8/8/5PPP/R3R1K1 w - -";
  std::vector<std::string> lines = Continuations(dir, twoMates);
  std::vector<std::string> expected;
  for (const char* mate : {"a1a8", "e1e8"}) {
    // A new board for each mate, so no move has to be taken back.
    Position* p = NewBoard(twoMates.c_str());
    Move m;
    ASSERT_TRUE(ParseMoveOn(p, mate, &m)) << mate;
    MakeMove(p, m);
    expected.push_back(BoardFen(p));
  }
  // Both sides are sorted because the writing order is not under test. Comparing whole vectors
  // still catches missing, extra and repeated lines.
  std::sort(lines.begin(), lines.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(lines, expected) << ReadWholeFile(dir.File("tmp_0.epd"));
}

// Below depth 4 the run does without the transposition table.
TEST(AnalyzeEpd, ShallowRunsSwitchTheTableOff) {
  ScratchDir dir;
  WriteWholeFile(dir.File("one.epd"), BackRank + " bm Ra8;\n");
  char previous[4096];
  // Taken before chdir, since it is the way back; the suite is opened by a relative name.
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(chdir(dir.path.c_str()), 0);
  SettingsRecord saved = Settings;
  Allocate(2);
  for (int depth : {3, 4}) {
    // Set again on each pass: the depth 3 run leaves the table off, and the depth 4 run would
    // otherwise begin with it off.
    TT.enabled = 1;
    Settings.depthLimit = static_cast<int16_t>(depth);
    Settings.movesToGo = 1;
    Settings.moveTime = 100;
    Settings.outputDelay = 99999;
    std::snprintf(Settings.epdFile, sizeof Settings.epdFile, "one.epd");
    EXPECT_EQ(AnalyzeEpd("out.epd", 0), 0);
    // Depths 3 and 4 are the two sides of the limit: the first must leave 0, the second 1.
    EXPECT_EQ(TT.enabled, depth < 4 ? 0 : 1) << depth;
  }
  TT.enabled = 1;
  Settings = saved;
  ASSERT_EQ(chdir(previous), 0);
}

}  // namespace
