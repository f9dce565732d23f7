// Self-play training data: how a game ends by the rules, and -gentraindata runs
// on tiny opening files (labels, legality, repeatability, bad openings).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/makemove.h"
#include "core/notation.h"
#include "frontend/engine_process.h"
#include "tools/epd.h"
#include "tools/training.h"
#include "test_support.h"

namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Each case sets up a board, plays its moves and asks RuleResult once at the end, so the expected
// outcome belongs to the final position. No search runs here.
TEST(SelfPlayRules, HowAGameStandsBeforeASearch) {
  struct Case {
    const char* name;
    const char* fen;
    // Coordinate moves separated by single spaces; an empty string judges the position as set up.
    const char* moves;
    int outcome;
  };
  // Several cases sit on the two sides of a limit. A clock of 99 plays on and 100 draws. Four
  // plies of shuffling bring the start position back a second time and play on; eight bring it
  // back a third time and draw. The mate board appears twice, and with a clock of 100 the draw
  // outranks the mate.
  const Case cases[] = {
      {"start position", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", "", RULE_PLAY_ON},
      {"stalemate is a draw", "7k/5Q2/6K1/8/8/8/8/8 b - -", "", RULE_DRAW},
      {"checkmate", "7k/6Q1/6K1/8/8/8/8/8 b - -", "", RULE_MATED},
      {"fifty moves", "7k/8/8/8/8/8/8/R6K w - - 100 80", "", RULE_DRAW},
      {"ninety-nine plies play on", "7k/8/8/8/8/8/8/R6K w - - 99 80", "", RULE_PLAY_ON},
      {"mate on the hundredth ply is still a draw", "7k/6Q1/6K1/8/8/8/8/8 b - - 100 80", "", RULE_DRAW},
      {"second occurrence plays on", "7k/8/8/8/8/8/8/R6K w - -", "a1a2 h8g8 a2a1 g8h8", RULE_PLAY_ON},
      {"third occurrence is a draw", "7k/8/8/8/8/8/8/R6K w - -", "a1a2 h8g8 a2a1 g8h8 a1a2 h8g8 a2a1 g8h8",
       RULE_DRAW},
  };
  for (const Case& c : cases) {
    Position* p = NewBoard(c.fen);
    std::string moves = c.moves;
    // Cuts the string at spaces. For "a1a2 h8g8", at = 0 gives end = 4, then at = 5 finds no space
    // and end becomes 9; at = 10 then ends the loop. An empty string never enters it.
    for (size_t at = 0; at < moves.size();) {
      size_t end = moves.find(' ', at);
      if (end == std::string::npos) end = moves.size();
      Move m;
      // Must be fatal: m has no value until the parse succeeds, and MakeMove would then play
      // garbage.
      ASSERT_TRUE(ParseMoveOn(p, moves.substr(at, end - at).c_str(), &m)) << c.name;
      // The moves are played on one board, because the repetition cases depend on the history it
      // gathers.
      MakeMove(p, m);
      at = end + 1;
    }
    EXPECT_EQ(RuleResult(p), c.outcome) << c.name;
  }
}

struct LabelledLine {
  std::string fen;
  int ce;
  // Game result from the view of the side to move: 1 won, 0.5 drawn, 0 lost.
  double gr;
  int side;
};

// Every line must parse, hold a playable position, and carry "ce" and "gr".
std::vector<LabelledLine> CheckLines(const std::string& text) {
  std::vector<LabelledLine> lines;
  // One board serves all lines; the two bare kings are a placeholder that each line's position
  // replaces.
  Position* p = NewBoard("7k/8/8/8/8/8/8/K7 w - -");
  for (const std::string& line : SplitLines(text)) {
    EpdFields f;
    ParseEpd(line.c_str(), &f);
    // The checks are EXPECT, not ASSERT, because gtest's fatal checks need a function returning
    // void. A bad line is therefore reported and still added to the result.
    EXPECT_TRUE(SetUpEpdPosition(p, f.position)) << line;
    long long ce = 0;
    // Starts at -1, which is none of the three allowed results, so a value left unset also fails
    // below.
    double gr = -1;
    EXPECT_TRUE(ReadClampedInt(f.ce, -100000, 100000, &ce)) << line;
    EXPECT_TRUE(ReadFiniteReal(f.gr, &gr)) << line;
    EXPECT_TRUE(gr == 0.0 || gr == 0.5 || gr == 1.0) << line;
    // Rebuilds the line from its parsed fields, as in "<position> ce 35; gr 0.5;". Extra fields,
    // another order or different spacing make the comparison fail.
    EXPECT_EQ(line, std::string(f.position) + " ce " + f.ce + "; gr " + f.gr + ";") << "line format";
    lines.push_back({f.position, static_cast<int>(ce), gr, p->sideToMove});
  }
  return lines;
}

// A queen up, white wins: every white-to-move position is labelled 1.0 and every
// black-to-move position 0.0.
TEST(GenerateTrainingData, WonEndgameGivesTheWinnersResult) {
  ScratchDir dir;
  // The engine looks for its openings under this fixed name in its working directory, so the file
  // has to exist before the run.
  WriteWholeFile(dir.File("mybook_2mv.epd"), "8/8/8/4k3/8/8/3QK3/8 w - -\n");
  EngineRun run = RunEngine({"-gentraindata", "won.epd", "100", "-mn", "500", "-hash", "4", "-seed", "5"}, "", dir.path);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  std::vector<LabelledLine> lines = CheckLines(ReadWholeFile(dir.File("won.epd")));
  // The requested 100 is checked as a minimum, not as an exact count. It also keeps the loop below
  // from passing on an empty file.
  ASSERT_GE(lines.size(), 100u);
  for (const LabelledLine& l : lines) EXPECT_EQ(l.gr, l.side == WHITE ? 1.0 : 0.0) << l.fen;
  EXPECT_TRUE(Contains(run.out, "info string wrote")) << run.out;
}

TEST(GenerateTrainingData, SameSeedSameFileAndResultsFollowTheSideToMove) {
  ScratchDir dir;
  WriteWholeFile(dir.File("mybook_2mv.epd"),
                 "rnbqkbnr/pppp1ppp/8/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq -\n"
                 "rnbqkb1r/pppppppp/5n2/8/3P4/8/PPP1PPPP/RNBQKBNR w KQkq -\n"
                 "8/8/8/4k3/8/8/3QK3/8 w - -\n");
  // Shared by both runs, so that their command lines differ in nothing but the output name.
  const std::vector<std::string> args = {"-mn", "300", "-hash", "4", "-seed", "12345"};
  std::vector<std::string> first = {"-gentraindata", "a.epd", "150"}, second = {"-gentraindata", "b.epd", "150"};
  first.insert(first.end(), args.begin(), args.end());
  second.insert(second.end(), args.begin(), args.end());
  EngineRun one = RunEngine(first, "", dir.path);
  EngineRun two = RunEngine(second, "", dir.path);
  ASSERT_EQ(one.status, 0) << one.out << one.err;
  ASSERT_EQ(two.status, 0) << two.out << two.err;
  std::string a = ReadWholeFile(dir.File("a.epd"));
  EXPECT_EQ(a, ReadWholeFile(dir.File("b.epd")));
  std::vector<LabelledLine> lines = CheckLines(a);
  EXPECT_GE(lines.size(), 150u);
  // Within a game both colours' results add up to 1; a game's lines come in ply
  // order, so consecutive lines of opposite colours of one game have gr summing to 1
  // unless a new game starts between them.
  int pairs = 0, complementary = 0;
  // Starts at 1 because each line is compared with the one before it. Neighbours with the same
  // side to move are skipped, since the sum rule says nothing about them.
  for (size_t i = 1; i < lines.size(); ++i) {
    if (lines[i].side == lines[i - 1].side) continue;
    ++pairs;
    // Exact comparison works because 0, 0.5 and 1 and their sums have exact floating-point forms;
    // a drawn game gives 0.5 + 0.5.
    if (lines[i].gr + lines[i - 1].gr == 1.0) ++complementary;
  }
  // Without a pair the ratio check below would read 0 >= 0 and pass without testing anything.
  EXPECT_GT(pairs, 0);
  // An 80 percent threshold in integers: 40 pairs need at least 32 complementary ones, 320 >= 320.
  // The remainder leaves room for game boundaries.
  EXPECT_GE(complementary * 10, pairs * 8) << "most neighbouring lines belong to one game";
}

// -md replaces the tool's own minimum depth of 7 for every label search; with a
// one-node soft limit the depth alone decides the labels.
TEST(GenerateTrainingData, MinimumDepthSwitchSetsTheLabelDepth) {
  ScratchDir dir;
  WriteWholeFile(dir.File("mybook_2mv.epd"), "rnbqkbnr/pppp1ppp/8/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq -\n");
  // Runs the tool with the same opening, seed and limits each time and returns the file it wrote;
  // only the output name and the extra switches vary.
  auto generate = [&](const std::string& name, std::vector<std::string> extra) {
    std::vector<std::string> args = {"-gentraindata", name, "100", "-mn", "1", "-hash", "4", "-seed", "77"};
    args.insert(args.end(), extra.begin(), extra.end());
    EngineRun run = RunEngine(args, "", dir.path);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    return ReadWholeFile(dir.File(name));
  };
  std::string byDefault = generate("default.epd", {});
  std::string seven = generate("seven.epd", {"-md", "7"});
  std::string two = generate("two.epd", {"-md", "2"});
  // Empty files would also compare equal, so the equality below needs this check first.
  EXPECT_FALSE(byDefault.empty());
  EXPECT_EQ(byDefault, seven);
  // Shows that the switch has an effect; equality with depth 7 alone would also hold if it were
  // ignored.
  EXPECT_NE(byDefault, two);
  EXPECT_GE(CheckLines(two).size(), 100u);
}

TEST(GenerateTrainingData, OpeningsThatCannotBeUsed) {
  ScratchDir dir;
  // Three lines refused for different reasons: a board without kings, 3000 characters that are no
  // position, and a stalemate, which is a proper position but has no move to start a game from.
  WriteWholeFile(dir.File("mybook_2mv.epd"), "8/8/8/8/8/8/8/8 w - -\n" + std::string(3000, 'x') +
                                                 "\n7k/5Q2/6K1/8/8/8/8/8 b - -\n");
  EngineRun run = RunEngine({"-gentraindata", "out.epd", "100", "-seed", "1"}, "", dir.path);
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Contains(run.out, "info string invalid position in line 1")) << run.out;
  EXPECT_TRUE(Contains(run.out, "info string invalid position in line 2")) << run.out;
  EXPECT_TRUE(Contains(run.out, "info string line 3: no legal move in this position")) << run.out;
  EXPECT_TRUE(Contains(run.out, "info string mybook_2mv.epd holds no usable position")) << run.out;

  // A fresh folder without an opening file, to tell a missing file from one with nothing usable in
  // it.
  ScratchDir none;
  run = RunEngine({"-gentraindata", "out.epd", "100"}, "", none.path);
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Contains(run.out, "info string can't open mybook_2mv.epd")) << run.out;
}

}  // namespace
