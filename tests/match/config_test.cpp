// The command line of vorn-match and the opening files.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "frontend/engine_process.h"
#include "match/config.h"
#include "match/openings.h"

namespace {

// Runs word lists through the command line parser, and text or files through the opening loader,
// then compares the resulting config, error text, positions or order with expected values. Parse
// puts a program name in front of the words, as a real argv has, and hands on pointers into its
// own copy of them. Those pointers hold only while that copy is alive and unchanged, so the insert
// comes before the loop. The array has no closing null pointer; the count alone bounds it. Except
// for the final test, which reads an opening file from the source tree, the inputs are built here.
ParseStatus Parse(std::vector<std::string> words, MatchConfig* c, std::string* error) {
  words.insert(words.begin(), "vorn-match");
  std::vector<const char*> argv;
  for (const std::string& w : words) argv.push_back(w.c_str());
  return ParseCommandLine(static_cast<int>(argv.size()), argv.data(), c, error);
}

}  // namespace

TEST(MatchCommandLine, FullCommand) {
  MatchConfig c;
  std::string error;
  // The key=value words after an -engine belong to that engine until the next flag. Here -each
  // follows both engines, so its defaults have to reach engines that were already read.
  ASSERT_EQ(Parse({"-engine", std::string("cmd=") + VORN_BINARY, "name=vorn", "option.Hash=32", "arg=-x",
                   "-engine", "cmd=sh", "option.Threads=2",
                   "-each", "option.Hash=16", "option.Ponder=false",
                   "-games", "10", "-tc", "10+0.1", "-concurrency", "3", "-openings", "book.epd", "-seed", "7",
                   "-pgn", "out.pgn", "-norepeat", "-timemargin", "25", "-hangmargin", "500"},
                  &c, &error),
            PARSE_OK)
      << error;
  EXPECT_EQ(c.engines[0].name, "vorn");
  EXPECT_EQ(c.engines[0].cmd, VORN_BINARY);
  EXPECT_EQ(c.engines[0].args, std::vector<std::string>{"-x"});
  // -each gives defaults; an engine's own value for the same option wins.
  using Options = std::vector<std::pair<std::string, std::string>>;
  // Vectors compare in order, so the order of options is checked too: the -each defaults come
  // first, with an engine's own value in the default's place, then the engine's remaining options.
  // The first engine keeps Hash=32 over 16 and gains Ponder; the second takes both defaults and
  // ends with its own Threads.
  EXPECT_EQ(c.engines[0].options, (Options{{"Hash", "32"}, {"Ponder", "false"}}));
  EXPECT_EQ(c.engines[1].options, (Options{{"Hash", "16"}, {"Ponder", "false"}, {"Threads", "2"}}));
  // A bare command is found in PATH and named after its file.
  EXPECT_EQ(c.engines[1].name, "sh");
  EXPECT_EQ(c.engines[1].cmd.front(), '/');
  EXPECT_EQ(c.games, 10);
  EXPECT_EQ(c.limit, LIMIT_TIME);
  EXPECT_DOUBLE_EQ(c.baseSeconds, 10);
  EXPECT_DOUBLE_EQ(c.incrementSeconds, 0.1);
  EXPECT_EQ(c.concurrency, 3);
  EXPECT_EQ(c.openingsFile, "book.epd");
  // The command has no -order word, so random order must follow without one.
  EXPECT_TRUE(c.randomOrder);
  EXPECT_EQ(c.seed, 7u);
  EXPECT_EQ(c.pgnFile, "out.pgn");
  EXPECT_FALSE(c.repeat);
  EXPECT_EQ(c.timeMarginMs, 25);
  EXPECT_EQ(c.hangMarginMs, 500);
}

TEST(MatchCommandLine, SameNamesAreToldApart) {
  MatchConfig c;
  std::string error;
  std::string vorn = std::string("cmd=") + VORN_BINARY;
  // Neither engine has a name=, so both would be called after the same binary. Both then get a
  // number, not just the second.
  ASSERT_EQ(Parse({"-engine", vorn, "-engine", vorn, "-depth", "3"}, &c, &error), PARSE_OK) << error;
  EXPECT_EQ(c.engines[0].name, "vorn-1");
  EXPECT_EQ(c.engines[1].name, "vorn-2");
  EXPECT_EQ(c.limit, LIMIT_DEPTH);
  EXPECT_EQ(c.depth, 3);
}

TEST(MatchCommandLine, Errors) {
  std::string vorn = std::string("cmd=") + VORN_BINARY;
  struct Case {
    std::vector<std::string> words;
    const char* message;  // part of the error text
  };
  // Most rows are a valid command with one thing wrong, so the expected text can come from that
  // fault alone. For example, -depth 3 and -nodes 100 are each a limit in their own right and fail
  // only together. An engine path that does not exist and a bare name that PATH cannot resolve
  // must give the same message.
  const Case cases[] = {
      {{"-engine", vorn, "-depth", "3"}, "two engines"},
      {{"-engine", vorn, "-engine", vorn, "-engine", vorn, "-depth", "3"}, "more than two"},
      {{"-engine", vorn, "-engine", vorn}, "give a limit"},
      {{"-engine", vorn, "-engine", vorn, "-depth", "3", "-nodes", "100"}, "exclude"},
      {{"-engine", vorn, "-engine", vorn, "-tc", "10+"}, "-tc"},
      {{"-engine", vorn, "-engine", vorn, "-tc", "0"}, "-tc"},
      {{"-engine", vorn, "-engine", vorn, "-depth", "0"}, "-depth"},
      {{"-engine", vorn, "-engine", vorn, "-depth", "3", "-games", "x"}, "-games"},
      {{"-engine", vorn, "-engine", vorn, "-depth", "3", "-games"}, "-games"},
      {{"-engine", vorn, "-engine", vorn, "-depth", "3", "-order", "shuffled"}, "-order"},
      {{"-engine", vorn, "-engine", vorn, "-depth", "3", "-fast"}, "unknown flag"},
      {{"-engine", "name=x", "-engine", vorn, "-depth", "3"}, "no cmd="},
      {{"-engine", vorn, "colour=red", "-engine", vorn, "-depth", "3"}, "unknown engine setting"},
      {{"-engine", vorn, "Hash", "-engine", vorn, "-depth", "3"}, "key=value"},
      {{"-engine", "-engine", vorn, "-depth", "3"}, "needs key=value"},
      {{"-engine", "cmd=/nonexistent/engine", "-engine", vorn, "-depth", "3"}, "not an executable"},
      {{"-engine", "cmd=no-such-engine-anywhere", "-engine", vorn, "-depth", "3"}, "not an executable"},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& w : c.words) joined += w + " ";
    SCOPED_TRACE(joined);
    MatchConfig config;
    std::string error;
    EXPECT_EQ(Parse(c.words, &config, &error), PARSE_ERROR);
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
  MatchConfig config;
  std::string error;
  // There are no engines and no limit here, which would otherwise be errors; a request for help
  // must win over those checks.
  EXPECT_EQ(Parse({"-games", "2", "-help"}, &config, &error), PARSE_HELP);
}

TEST(MatchCommandLine, TimeControls) {
  struct Case {
    const char* text;
    bool ok;
    double base, increment;
  };
  // Either part may be zero, but not both: 0+1 still gives time on each move, while 0+0 gives
  // none. A plus sign needs a number on both sides, so 10+ and +1 are refused.
  const Case cases[] = {
      {"10+0.1", true, 10, 0.1}, {"60", true, 60, 0}, {"0.5+0.05", true, 0.5, 0.05}, {"0+1", true, 0, 1},
      {"0+0", false, 0, 0},      {"10+", false, 0, 0}, {"+1", false, 0, 0},           {"-5", false, 0, 0},
      {"1:00", false, 0, 0},     {"", false, 0, 0},    {"10+x", false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // No row expects -1, so a successful parse that left an output unset would show up. After a
    // refusal the outputs are not looked at.
    double base = -1, increment = -1;
    EXPECT_EQ(ParseTimeControl(c.text, &base, &increment), c.ok);
    if (c.ok) {
      EXPECT_DOUBLE_EQ(base, c.base);
      EXPECT_DOUBLE_EQ(increment, c.increment);
    }
  }
}

TEST(MatchCommandLine, EngineOwnClocks) {
  std::string vorn = std::string("cmd=") + VORN_BINARY;
  struct Case {
    std::vector<std::string> words;
    double base[2], increment[2];
    const char* text[2];
  };
  // An engine's own tc replaces the shared one as a whole: with -each tc=3+1, the engine with tc=6
  // gets increment 0, not 1. The text is kept as typed, so "5" does not become "5+0".
  const Case cases[] = {
      {{"-engine", vorn, "tc=2.5+0.025", "-engine", vorn, "-tc", "10+0.1"}, {2.5, 10}, {0.025, 0.1}, {"2.5+0.025", "10+0.1"}},
      {{"-engine", vorn, "tc=5", "-engine", vorn, "tc=1+0.5"}, {5, 1}, {0, 0.5}, {"5", "1+0.5"}},
      {{"-each", "tc=3+1", "-engine", vorn, "-engine", vorn, "tc=6"}, {3, 6}, {1, 0}, {"3+1", "6"}},
      {{"-engine", vorn, "-engine", vorn, "-tc", "10+0.1"}, {10, 10}, {0.1, 0.1}, {"10+0.1", "10+0.1"}},
  };
  for (const Case& k : cases) {
    std::string joined;
    for (const std::string& w : k.words) joined += w + " ";
    SCOPED_TRACE(joined);
    MatchConfig c;
    std::string error;
    ASSERT_EQ(Parse(k.words, &c, &error), PARSE_OK) << error;
    // The second row has no -tc at all, so clocks given per engine must be enough to select the
    // time limit.
    EXPECT_EQ(c.limit, LIMIT_TIME);
    for (int i = 0; i < 2; ++i) {
      EXPECT_DOUBLE_EQ(c.engines[i].baseSeconds, k.base[i]);
      EXPECT_DOUBLE_EQ(c.engines[i].incrementSeconds, k.increment[i]);
      EXPECT_EQ(c.engines[i].tcText, k.text[i]);
    }
  }
  // The first row leaves one engine without a clock, and the next two mix a clock with a depth or
  // node limit. In the last two, a bad clock of the engine's own is an error even though -tc
  // offers a valid one.
  const std::vector<std::string> bad[] = {
      {"-engine", vorn, "tc=5", "-engine", vorn},
      {"-engine", vorn, "tc=5", "-engine", vorn, "-depth", "3"},
      {"-engine", vorn, "tc=5", "-engine", vorn, "-nodes", "1000"},
      {"-engine", vorn, "tc=0", "-engine", vorn, "-tc", "1"},
      {"-engine", vorn, "tc=x+1", "-engine", vorn, "-tc", "1"},
  };
  for (const std::vector<std::string>& words : bad) {
    std::string joined;
    for (const std::string& w : words) joined += w + " ";
    SCOPED_TRACE(joined);
    MatchConfig c;
    std::string error;
    EXPECT_EQ(Parse(words, &c, &error), PARSE_ERROR);
    EXPECT_NE(error.find("tc"), std::string::npos) << error;
  }
}

TEST(MatchOpenings, Lines) {
  struct Case {
    const char* line;
    const char* fen;  // "" when the line must be refused
  };
  // Move counters are kept when given (2 3) and otherwise become 0 1, while EPD operations such as
  // bm are dropped. An en-passant square on a possible rank with no pawn behind it is only
  // removed, as with e6, but one on an impossible rank, e4, refuses the line. The e3 square stays
  // although no black pawn stands ready to capture there.
  const Case cases[] = {
      {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 bm e5; id \"x\";",
       "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1"},
      {"  r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3  ",
       "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3"},
      {"4k3/8/8/8/8/8/8/4K3 w - -", "4k3/8/8/8/8/8/8/4K3 w - - 0 1"},
      {"4k3/8/8/8/8/8/8/4K3 w - e6 0 1", "4k3/8/8/8/8/8/8/4K3 w - - 0 1"},  // no pawn behind e6
      {"8/8/8/8/8/8/8/4K3 w - -", ""},                              // no black king
      {"4k3/8/8/8/8/8/8/3KK3 w - -", ""},                           // two white kings
      {"4k3/8/8/8/8/8/8 w - -", ""},                                // seven ranks
      {"4k3/9/8/8/8/8/8/4K3 w - -", ""},
      {"4k3/8/8/8/8/8/8/4K2X w - -", ""},
      {"P3k3/8/8/8/8/8/8/4K3 w - -", ""},                           // pawn on the last rank
      {"4k3/4R3/8/8/8/8/8/4K3 w - -", ""},                          // Black, not to move, in check
      {"4k3/8/8/8/8/8/8/4K3 x - -", ""},
      {"4k3/8/8/8/8/8/8/4K3 w K -", ""},                            // right without a rook
      {"4k3/8/8/8/8/8/8/4K2R w KX -", ""},
      {"4k3/8/8/8/8/8/8/4K3 w - e4", ""},
      {"4k3/8/8/8/8/8/8/4K3 w", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::string fen, why;
    bool ok = CheckFen(c.line, &fen, &why);
    EXPECT_EQ(ok, c.fen[0] != 0) << why;
    if (ok) {
      EXPECT_EQ(fen, c.fen);
    }
  }
}

TEST(MatchOpenings, FileWithCommentsAndBadLines) {
  ScratchDir dir;
  std::string path = dir.File("book.epd");
  WriteWholeFile(path,
                 "# openings\n"
                 "\n"
                 "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 bm e5;\n"
                 "not a position\n"
                 "4k3/8/8/8/8/8/8/4K3 w - - # bare kings\n"
                 "4k3/8/8/8/8/8/8/4K3 w - - 0 1");  // no end of line on the last one
  std::vector<std::string> fens, warnings;
  std::string error;
  ASSERT_TRUE(LoadOpenings(path, &fens, &warnings, &error)) << error;
  EXPECT_EQ(fens.size(), 3u);
  ASSERT_EQ(warnings.size(), 1u);
  // Searching backwards from index 0 can match only at the start, so this is a prefix test. The
  // number 4 counts the comment and the blank line too, which lets a user find the line in an
  // editor.
  EXPECT_EQ(warnings[0].rfind("line 4: ", 0), 0u) << warnings[0];

  WriteWholeFile(path, "# nothing\nnonsense\n");
  fens.clear();
  // A file that opens but yields no usable position is a failure, just like the missing file
  // below.
  EXPECT_FALSE(LoadOpenings(path, &fens, &warnings, &error));
  EXPECT_FALSE(LoadOpenings(dir.File("missing.epd"), &fens, &warnings, &error));
}

TEST(MatchOpenings, Order) {
  // The seed, 99 here, has no effect on sequential order.
  std::vector<int> sequential = OpeningOrder(5, false, 99);
  EXPECT_EQ(sequential, (std::vector<int>{0, 1, 2, 3, 4}));
  // With 50 entries, two different shuffles are practically certain to differ; a very short list
  // could match by chance and upset the inequality checks below.
  std::vector<int> a = OpeningOrder(50, true, 1), b = OpeningOrder(50, true, 1), c = OpeningOrder(50, true, 2);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  EXPECT_NE(a, OpeningOrder(50, false, 1));
  // Sorting destroys the shuffled order, so it has to come after the comparisons above. The sorted
  // result must be 0 to 49, each exactly once.
  std::sort(a.begin(), a.end());
  EXPECT_EQ(a, OpeningOrder(50, false, 0));  // a permutation
}

// The gate openings play in full: every line is a playable, distinct position.
TEST(MatchOpenings, GateOpeningsFile) {
  std::vector<std::string> fens, warnings;
  std::string error;
  ASSERT_TRUE(LoadOpenings(std::string(VORN_SOURCE_DIR) + "/train/gate_openings.epd", &fens, &warnings, &error))
      << error;
  // The message is evaluated only when the check fails, so front() is never called on an empty
  // vector.
  EXPECT_TRUE(warnings.empty()) << warnings.front();
  EXPECT_GE(fens.size(), 500u);
  std::vector<std::string> sorted = fens;
  std::sort(sorted.begin(), sorted.end());
  // Sorting brings equal strings next to each other, so finding no equal neighbours means there
  // are no duplicates in the whole list.
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
}
