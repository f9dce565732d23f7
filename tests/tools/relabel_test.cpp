// -mktraindata: labels follow the side to move through the quietening moves,
// positions in check and captures are left out, and the written filter rules.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "frontend/engine_process.h"
#include "tools/epd.h"
#include "tools/training.h"
#include "test_support.h"

namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The expected values pin three rules: a capturing best move drops the line, a score of -500 or
// 500 is kept only with the matching result, and a draw is kept only if it is not quiet.
TEST(KeepRelabelled, FilterRules) {
  struct Case {
    const char* name;
    double gr;
    int sc, eval;
    bool captures, kept;
  };
  // The last three rows vary one value at a time. With a draw, sc 15 and eval -20 are dropped.
  // Raising eval to 60 is enough to keep the line, and so is sc 21 with eval 0, so either value
  // alone can save a draw.
  const Case cases[] = {
      {"a quiet best move is kept", 1.0, 100, 80, false, true},
      {"a capturing best move is left out", 1.0, 100, 80, true, false},
      {"lost score with a loss", 0.0, -500, -450, false, true},
      {"lost score with a draw", 0.5, -500, -450, false, false},
      {"lost score with a win", 1.0, -500, -450, false, false},
      {"won score with a loss", 0.0, 500, 450, false, false},
      {"won score with a draw", 0.5, 500, 450, false, false},
      {"won score with a win", 1.0, 500, 450, false, true},
      {"quiet draw", 0.5, 15, -20, false, false},
      {"a draw with a small score but a lively evaluation", 0.5, 15, 60, false, true},
      {"a draw with a score above 20", 0.5, 21, 0, false, true},
  };
  for (const Case& c : cases) EXPECT_EQ(KeepRelabelled(c.gr, c.sc, c.eval, c.captures), c.kept) << c.name;
}

// Holds both what an input line was given and what was read back from an output line, so the two
// can be compared field by field.
struct Label {
  std::string fen;
  int ce;
  double gr;
  bool hasGr;
};

Label ReadLabel(const std::string& line) {
  EpdFields f;
  ParseEpd(line.c_str(), &f);
  Label l{f.position, 0, -1, f.gr[0] != 0};
  long long ce = 0;
  if (ReadClampedInt(f.ce, -100000, 100000, &ce)) l.ce = static_cast<int>(ce);
  if (l.hasGr) ReadFiniteReal(f.gr, &l.gr);
  return l;
}

// The side letter follows the first space: in "7k/8/8/8/8/8/8/K7 w - -" the space is at index 17
// and the 'w' at 18. The argument must therefore hold a space.
char SideOf(const std::string& fen) { return fen[fen.find(' ') + 1]; }

TEST(MakeTrainingData, LabelsFollowTheSideToMove) {
  ScratchDir dir;
  // Each input line has its own ce, so a written line tells its source by |ce|.
  const char* const positions[] = {
      "r1bqkb1r/pp1ppppp/2n2n2/8/3NP3/2N5/PPP2PPP/R1BQKB1R b KQkq -",
      "1n5k/3q3p/pp1p2pB/5r2/1PP1Qp2/P6P/6P1/2R3K1 w - -",
      "1r1qbr1k/4bp1p/p3p2Q/3pP3/2pP4/P1N1PN2/1PR2RP1/6K1 b - -",
      "2r1q2k/7p/p1np1P1P/8/1pP2R2/8/PP1Q4/R1KN2r1 b - -",
      "r2r2k1/5pp1/2bPp3/p1N4p/1qQ5/2P2P2/BP4PP/1K1R4 b - -",
      "5r1k/5rp1/p1n1p1qp/2P1p3/P7/4QN1P/5PP1/2R1R2K w - -",
      "2r3k1/1pq1b1p1/p1b1pr1p/8/PP2pP2/2P1B3/4B1PP/RQR4K w - -",
      "1r3b2/3R2pk/6q1/3Q1p2/p6P/4B2P/1P3P1K/8 w - -",
      "r2r2k1/6bp/1P2q1p1/4pp2/p1N5/2Q5/PPR3PP/4R2K b - -",
      "r1bq1r1k/p1pnbpp1/1p2p3/6p1/3PB3/5N2/PPPQ1PPP/2KR3R w - -",
      "r1b2rk1/1p1nbppp/pq1p4/3B4/P2NP3/2N1p3/1PP3PP/R2Q1R1K w - -",
      "r2qk2r/1pp2ppp/p1pbbn2/8/3PP3/5N2/PP3PPP/RNBQR1K1 b kq -",
  };
  const double results[] = {1.0, 0.0, 0.5};
  std::string input;
  std::map<int, Label> sources;
  int n = 0;
  for (const char* fen : positions) {
    // The twelve positions get 100, 107, up to 177. The values are distinct and positive, so the
    // absolute value still identifies the source after a change of sign, and none collides with
    // the 999 of the position in check.
    int ce = 100 + 7 * n;
    double gr = results[n % 3];
    char ops[64];
    std::snprintf(ops, sizeof ops, " ce %d; gr %.1f;", ce, gr);
    input += std::string(fen) + ops + "\n";
    sources[ce] = Label{fen, ce, gr, true};
    ++n;
  }
  // In check: never written, whatever its labels.
  input += "4k3/8/8/8/8/8/4r3/4K3 w - - ce 999; gr 0.5;\n";
  WriteWholeFile(dir.File("in.epd"), input);
  // The file names are relative, so the run has to work in the scratch directory where in.epd was
  // just written.
  EngineRun run = RunEngine({"-mktraindata", "in.epd", "-o", "out.epd", "-d", "4"}, "", dir.path);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_TRUE(Contains(run.out, "infile= in.epd, outfile= out.epd")) << run.out;
  std::vector<std::string> lines = SplitLines(ReadWholeFile(dir.File("out.epd")));
  ASSERT_FALSE(lines.empty());
  int flipped = 0, kept = 0;
  // Only a board to set positions up on; the loop replaces this position with that of each written
  // line.
  Position* p = NewBoard("7k/8/8/8/8/8/8/K7 w - -");
  for (const std::string& line : lines) {
    Label out = ReadLabel(line);
    EXPECT_TRUE(SetUpEpdPosition(p, out.fen.c_str())) << line;
    // The lookup below would fail for 999 too, but it ends the test with a general message. This
    // check comes first to name the real cause.
    EXPECT_NE(std::abs(out.ce), 999) << "a position in check was written";
    auto source = sources.find(std::abs(out.ce));
    // This has to be an ASSERT, because the iterator is dereferenced on the next line.
    ASSERT_NE(source, sources.end()) << line;
    const Label& in = source->second;
    ASSERT_TRUE(out.hasGr) << line;
    // An even number of quietening moves leaves the side to move and both labels as they were. An
    // odd number changes the side, so the source with ce 107 and gr 0.0 must come out as ce -107
    // and gr 1.0. Exact comparison of gr works because 0, 0.5 and 1 have exact binary forms.
    if (SideOf(out.fen) == SideOf(in.fen)) {
      ++kept;
      EXPECT_EQ(out.ce, in.ce) << line;
      EXPECT_EQ(out.gr, in.gr) << line;
    } else {
      ++flipped;
      EXPECT_EQ(out.ce, -in.ce) << line;
      EXPECT_EQ(out.gr, 1.0 - in.gr) << line;
    }
  }
  // Both branches must have run at least once, otherwise one of the two label rules would go
  // untested.
  EXPECT_GT(flipped, 0) << "the fixture should hold a quietening line of odd length";
  EXPECT_GT(kept, 0);
}

TEST(MakeTrainingData, LinesWithoutResultGetTheSearchScoreOnly) {
  ScratchDir dir;
  // The first line has a position but no labels. The second is an empty board, which must be
  // reported by its line number and leave no output line.
  WriteWholeFile(dir.File("in.epd"), "r2qk2r/1pp2ppp/p1pbbn2/8/3PP3/5N2/PP3PPP/RNBQR1K1 b kq -\n"
                                     "8/8/8/8/8/8/8/8 w - -\n");
  EngineRun run = RunEngine({"-mktraindata", "in.epd", "-o", "out.epd", "-d", "3"}, "", dir.path);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_TRUE(Contains(run.out, "info string invalid position in line 2")) << run.out;
  std::vector<std::string> lines = SplitLines(ReadWholeFile(dir.File("out.epd")));
  ASSERT_EQ(lines.size(), 1u);
  EpdFields f;
  ParseEpd(lines[0].c_str(), &f);
  EXPECT_STREQ(f.ce, "");
  EXPECT_STREQ(f.gr, "");
  EXPECT_NE(f.sc[0], 0);
  // Rebuilding the whole line from its parsed fields shows that nothing but the position and sc
  // was written.
  EXPECT_EQ(lines[0], std::string(f.position) + " sc " + f.sc + ";");
}

TEST(MakeTrainingData, NamesMustBeEpdFilesThatOpen) {
  ScratchDir dir;
  // The input exists, though empty, so the case with out.txt can fail only because of the output
  // name.
  WriteWholeFile(dir.File("in.epd"), "");
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{"-mktraindata", "in.txt", "-o", "out.epd"}, "must be .epd files"},
      {{"-mktraindata", "in.epd", "-o", "out.txt"}, "must be .epd files"},
      {{"-mktraindata", "missing.epd", "-o", "out.epd"}, "info string can't open missing.epd"},
  };
  for (const Case& c : cases) {
    EngineRun run = RunEngine(c.args, "", dir.path);
    EXPECT_EQ(run.status, 1) << c.args[1];
    EXPECT_TRUE(Contains(run.out, c.message)) << run.out;
  }
}

}  // namespace
