// Command-line switches, the start-up greeting and the exit statuses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "frontend/engine_process.h"
#include "base/settings.h"
#include "frontend/startup.h"
#include "search/strength.h"
#include "tools/bench.h"
#include "tools/genfens.h"

namespace {

// Compared as a whole line. In an ordinary run it is the first line printed, with -nps it comes
// second, and its absence shows that a run ended before start-up.
const char GREETING[] = "info string Hello from Vorn 7.04";

// The fraction is cut off, not rounded, which is how the switch prints the figure and stores it in
// UCI_Elo.
int ExpectedElo(double nps) { return static_cast<int>(StrengthElo(nps)); }

// Gives failure messages the argument list as one line. The blank goes in front of every word but
// the first, so {"-hash", "8"} becomes "-hash 8" and an empty list an empty string.
std::string Joined(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& a : args) text += (text.empty() ? "" : " ") + a;
  return text;
}

// Only a whole line counts: a message with extra text before or after it is not found.
bool HasLine(const std::vector<std::string>& lines, const std::string& wanted) {
  for (const std::string& line : lines)
    if (line == wanted) return true;
  return false;
}

// ---- the binary ----

TEST(StartupProcess, GreetsFirstAndQuits) {
  ScratchDir dir;
  // Without a directory there is nowhere to run the engine, so the test stops here.
  ASSERT_FALSE(dir.path.empty());
  EngineRun run = RunEngine({}, "quit\n", dir.path);
  std::vector<std::string> lines = SplitLines(run.out);
  // Has to be an ASSERT, since lines[0] below does not exist when nothing was printed.
  ASSERT_FALSE(lines.empty()) << run.err;
  EXPECT_EQ(lines[0], GREETING);
  EXPECT_FALSE(run.hung);
  EXPECT_EQ(run.status, 0) << run.err;
}

// The default table is set up but left untouched while a GUI may still send its own
// Hash; the calibration searches on a small table of its own. The first "isready"
// takes up the table in force, so that the first search does not.
TEST(StartupProcess, DefaultTableTakesItsMemoryAtIsready) {
#ifdef VORN_SANITIZED
  // The skip returns from the test, so in a sanitizer build nothing below it runs.
  GTEST_SKIP() << "sanitizers add memory of their own";
#endif
  struct MemoryCase {
    const char* input;
    bool tableTaken;  // the 64 MB table is in memory at the end
  } cases[] = {
      {"uci\nquit\n", false},
      {"uci\nsetoption name Hash value 1\nisready\nquit\n", false},
      {"uci\nisready\nquit\n", true},
  };
  // The limits are in kilobytes: 65536 for a run that has taken up the table, 32768 for one that
  // has not. An engine of about 15 MB stays under the lower one, but with 20 MB of the default
  // table written by the calibration it would reach about 35 MB and fail.
  for (const MemoryCase& c : cases) {
    ScratchDir dir;
    EngineRun run = RunEngine({}, c.input, dir.path);
    std::vector<std::string> lines = SplitLines(run.out);
    EXPECT_EQ(run.status, 0) << run.err;
    // Expected in all three runs, also the one that asks for 1 MB, because the 64 MB table is set
    // up before the first command is read.
    EXPECT_TRUE(HasLine(lines, "info string allocated 64 Mbytes for hash table")) << run.out;
    EXPECT_TRUE(HasLine(lines, "uciok")) << run.out;
    // The engine needs about 15 MB; the calibration alone writes over 20 MB of a 64 MB table.
    if (c.tableTaken) EXPECT_GT(run.peakKb, 64 * 1024) << c.input;
    else EXPECT_LT(run.peakKb, 32 * 1024) << c.input << ": the default table was written";
  }
}

// One command line that must be refused with status 1.
struct FailureCase {
  std::vector<std::string> args;
  const char* message;  // a line the run must print, or nullptr
};

// Bad switches end the program before it starts up, so without a greeting.
TEST(StartupProcess, BadSwitchesEndWithStatusOne) {
  // Most rows lack a value or give one out of range: 50 and 99 positions are too few for
  // -gentraindata, while 100 is accepted further down. The counts of -train and -train2 are in
  // millions, so 99999999999999999 would mean 1e23 positions, more than a 64-bit integer holds.
  // The last two rows are well formed and fail only because this build cannot train.
  const FailureCase cases[] = {
      {{"-hash"}, nullptr},
      {{"-threads"}, nullptr},
      {{"-cfg"}, nullptr},
      {{"-mkbook2"}, nullptr},
      {{"-uci", "-mkbook2"}, nullptr},
      {{"-gentraindata"}, nullptr},
      {{"-gentraindata", "f"}, nullptr},
      {{"-gentraindata", "f", "50"}, nullptr},
      {{"-gentraindata", "f", "99"}, nullptr},
      {{"-gentraindata", "f", "many"}, nullptr},
      {{"-train"}, nullptr},
      {{"-train", "f"}, nullptr},
      {{"-train", "f", "0"}, nullptr},
      {{"-train", "f", "-3"}, nullptr},
      {{"-train2"}, nullptr},
      {{"-train2", "f"}, nullptr},
      {{"-train2", "f", "0"}, nullptr},
      {{"-train2", "f", "99999999999999999"}, nullptr},
      {{"-train", "f", "5"}, "Need to compile with 'make train_'"},
      {{"-train2", "f", "5", "1"}, "Need to compile with 'make train_'"},
  };
  for (const FailureCase& c : cases) {
    ScratchDir dir;
    // The "quit" is there for a switch that is wrongly accepted: the engine then starts, greets
    // and leaves with status 0, and the checks below fail at once instead of after a hang.
    EngineRun run = RunEngine(c.args, "quit\n", dir.path);
    std::vector<std::string> lines = SplitLines(run.out);
    SCOPED_TRACE(Joined(c.args));
    EXPECT_FALSE(run.hung);
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_FALSE(HasLine(lines, GREETING)) << run.out;
    // A null message must not reach HasLine, which would build a std::string from it.
    if (c.message) {
      EXPECT_TRUE(HasLine(lines, c.message)) << run.out;
    }
  }
}

// Standard input stays open: a run that waited for commands would not end.
TEST(StartupProcess, MkconfigEndsWithoutReadingCommands) {
  ScratchDir dir;
  EngineRun run = RunEngine({"-mkconfig"}, "", dir.path, false);
  // A hung run is stopped from outside and has status -1, so the checks after this one would only
  // add noise.
  ASSERT_FALSE(run.hung) << "-mkconfig waited for commands";
  std::vector<std::string> lines = SplitLines(run.out);
  ASSERT_FALSE(lines.empty()) << run.err;
  EXPECT_EQ(lines[0], GREETING);
  EXPECT_EQ(run.status, 0) << run.err;
}

// Capped at 1 GB of address space the engine cannot have a 4 GB table.
TEST(StartupProcess, HashThatCannotBeAllocatedSaysWhy) {
#ifdef VORN_SANITIZED
  GTEST_SKIP() << "sanitizers reserve more address space than the cap";
#endif
  ScratchDir dir;
  // 4096 is within the 32768 MB that -hash allows, so the value passes the switch unchanged and it
  // is the allocation that fails. The last two arguments close standard input and set the cap in
  // megabytes.
  EngineRun run = RunEngine({"-hash", "4096"}, "quit\n", dir.path, true, 1024);
  std::vector<std::string> lines = SplitLines(run.out);
  EXPECT_FALSE(run.hung);
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_TRUE(HasLine(lines, "info string can't allocate 4096 Mbytes for hash table")) << run.out;
}

TEST(StartupProcess, TrainingSwitchSaysItNeedsATrainingBuild) {
  ScratchDir dir;
  EngineRun run = RunEngine({"-train", "data.bin", "1"}, "quit\n", dir.path);
  std::vector<std::string> lines = SplitLines(run.out);
  ASSERT_FALSE(lines.empty()) << run.err;
  // Stricter than the table of bad switches, which accepts the message anywhere in the output:
  // here it must be the first line.
  EXPECT_EQ(lines[0], "Need to compile with 'make train_'");
  EXPECT_FALSE(HasLine(lines, GREETING)) << run.out;
  EXPECT_EQ(run.status, 1) << run.err;
}

// The notice is printed while the switches are read, before the greeting.
TEST(StartupProcess, NpsPrintsItsEloFigure) {
  ScratchDir dir;
  EngineRun run = RunEngine({"-nps", "100000"}, "quit\n", dir.path);
  std::vector<std::string> lines = SplitLines(run.out);
  ASSERT_GE(lines.size(), 2u) << run.out << run.err;
  EXPECT_EQ(lines[0], "Elo= " + std::to_string(ExpectedElo(100000.0)));
  // The line above follows StrengthElo wherever it goes. This literal pins the formula itself, so
  // a change to it fails here even though both sides of the first check move together.
  EXPECT_EQ(lines[0], "Elo= 2186");
  EXPECT_EQ(lines[1], GREETING);
  EXPECT_EQ(run.status, 0) << run.err;
}

// Help ends before start-up, whatever follows, and without reading commands.
TEST(StartupProcess, HelpPrintsTheUsageAndExits) {
  // The last row puts the help switch between others: -threads takes its 4, then -h ends the run
  // before -bench can start anything.
  const std::vector<std::vector<std::string>> cases = {{"--help"}, {"-h"}, {"-threads", "4", "-h", "-bench"}};
  for (const std::vector<std::string>& args : cases) {
    ScratchDir dir;
    EngineRun run = RunEngine(args, "", dir.path, false);
    ASSERT_FALSE(run.hung) << Joined(args);
    EXPECT_EQ(run.status, 0) << Joined(args);
    std::vector<std::string> lines = SplitLines(run.out);
    ASSERT_FALSE(lines.empty()) << Joined(args);
    EXPECT_EQ(lines[0], "Usage: vorn [SWITCH...]");
    EXPECT_FALSE(HasLine(lines, GREETING)) << Joined(args);
    // Searched for as parts of the text, since the usage lines hold more than the switch. The
    // blank in "-c " matters: without it "-cfg" would satisfy the search.
    for (const char* named : {"-hash MB", "-threads N", "-c ", "bench [DEPTH]", "genfens N seed S book", "-mkbook",
                              "-scan_pgn", "-gentraindata", "-epd2bin", "--help"})
      EXPECT_NE(run.out.find(named), std::string::npos) << named;
  }
}

// ---- the switches, in process ----

void ResetStartupState() {
  // ParseSwitches leaves its results in the globals Settings, job and targetNps, so all three go
  // back to a known state here. uciMode is set after the defaults, which would otherwise overwrite
  // it, and starts at 1 so that the effect of "-c" can be seen.
  SetDefaultSettings(&Settings);
  Settings.uciMode = 1;
  job = CommandLineJob{};
  job.toolMode = TOOL_ENGINE;
  targetNps = 0.0f;
}

// Runs ParseSwitches inside the test program, without starting an engine. The results seen in
// these tests are -1 to carry on, 0 after help and 1 for an error. The state is reset after each
// test as well as before it, so that other tests in the same program do not inherit settings from
// here.
class Switches : public testing::Test {
 protected:
  void SetUp() override { ResetStartupState(); }
  void TearDown() override { ResetStartupState(); }

  // A fresh start for every call.
  static int Parse(const std::vector<std::string>& args) {
    // Makes the rows of a table independent: a field left over from the row before could otherwise
    // pass for the effect of this one.
    ResetStartupState();
    std::vector<std::string> words{"vorn"};
    words.insert(words.end(), args.begin(), args.end());
    // The pointers lead into the strings of `words`, so that vector must not change once they are
    // collected. As in main, argv[0] is the program name and a null pointer ends the array without
    // being counted. The strings go when Parse returns, so a name that a test reads afterwards
    // must have been copied, not kept as a pointer into argv.
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    return ParseSwitches(static_cast<int>(words.size()), argv.data());
  }
};

// Lets a table row name a setting by text. Whatever its type, the value comes back as a double, so
// one comparison serves all rows. A new row for a field not listed here needs a line of its own.
double Field(const std::string& name) {
  const SettingsRecord& s = Settings;
  if (name == "Threads") return s.Threads;
  if (name == "Hash") return s.Hash;
  if (name == "Selectivity") return s.Selectivity;
  if (name == "depthLimit") return s.depthLimit;
  if (name == "minDepth") return s.minDepth;
  if (name == "MultiPV") return s.MultiPV;
  if (name == "uciMode") return s.uciMode;
  if (name == "Use_NN_eval") return s.Use_NN_eval;
  if (name == "Log") return s.Log;
  if (name == "numa") return s.numa;
  if (name == "nodeLimit") return static_cast<double>(s.nodeLimit);
  if (name == "softNodeLimit") return static_cast<double>(s.softNodeLimit);
  if (name == "movesToGo") return s.movesToGo;
  if (name == "moveTime") return s.moveTime;
  if (name == "outputDelay") return s.outputDelay;
  if (name == "learningRate") return s.learningRate;
  if (name == "trainWeight") return s.trainWeight;
  if (name == "minibatchSize") return s.minibatchSize;
  if (name == "trainPositions") return static_cast<double>(s.trainPositions);
  if (name == "OwnBook_Variety") return s.OwnBook_Variety;
  // A fatal assertion cannot be used in a function that returns a value, so the failure is
  // recorded and -1 returned, which no row expects.
  ADD_FAILURE() << "no field " << name;
  return -1;
}

// One row checks one field. A switch with several effects has several rows: "-d 5" sets depthLimit
// to 5, movesToGo to 1 and moveTime to 10000.
struct FieldCase {
  std::vector<std::string> args;
  const char* field;
  double expected;
};

TEST_F(Switches, SetAndClampFields) {
  // The rows sit on both sides of the limits: Threads 1 to 160, Hash 0 to 32768, Selectivity 10 to
  // 200, depthLimit at most 80. Not everything is clamped: "-md 120" stays 120, and "-mpv 300"
  // comes out as 300 % 256 = 44. Text that is no number gives the lowest value, so "lots" is a
  // Hash of 0 and "many" one thread. When switches touch the same field the later one wins, hence
  // -log and -quiet in both orders.
  const FieldCase cases[] = {
      {{"-threads", "0"}, "Threads", 1},
      {{"-threads", "500"}, "Threads", 160},
      {{"-threads", "-7"}, "Threads", 1},
      {{"-threads", "8"}, "Threads", 8},
      {{"-threads", "many"}, "Threads", 1},
      {{"-hash", "99999"}, "Hash", 32768},
      {{"-hash", "-5"}, "Hash", 0},
      {{"-hash", "256"}, "Hash", 256},
      {{"-hash", "lots"}, "Hash", 0},
      {{"-ss", "5"}, "Selectivity", 10},
      {{"-ss", "250"}, "Selectivity", 200},
      {{"-ss", "60"}, "Selectivity", 60},
      {{"-d", "5"}, "depthLimit", 5},
      {{"-d", "5"}, "movesToGo", 1},
      {{"-d", "5"}, "moveTime", 10000},
      {{"-d", "120"}, "depthLimit", 80},
      {{"-md", "120"}, "minDepth", 120},
      {{"-md", "6"}, "moveTime", 10000},
      {{"-n", "5000"}, "nodeLimit", 5000},
      {{"-n", "5000"}, "moveTime", 1000},
      {{"-mn", "7000"}, "softNodeLimit", 7000},
      {{"-mn", "7000"}, "moveTime", 1000},
      {{"-t", "2.5"}, "moveTime", 2.5},
      {{"-t", "2.5"}, "movesToGo", 1},
      {{"-mpv", "4"}, "MultiPV", 4},
      {{"-mpv", "300"}, "MultiPV", 300 % 256},
      {{"-noise", "1.5"}, "outputDelay", 1.5},
      {{"-quiet"}, "outputDelay", 99999},
      {{"-lr", "0.01"}, "learningRate", 0.01},
      {{"-tw", "0.5"}, "trainWeight", 0.5},
      {{"-mbatch", "512"}, "minibatchSize", 512},
      {{"-numa"}, "numa", 1},
      {{"-c"}, "uciMode", 0},
      {{"-c", "-uci"}, "uciMode", 1},
      {{"-use_hce"}, "Use_NN_eval", 0},
      {{"-use_hce", "-use_nn"}, "Use_NN_eval", 1},
      {{"-log"}, "Log", 1},
      {{"-log", "-quiet"}, "Log", 0},
      {{"-quiet", "-log"}, "Log", 1},
      {{"-hash", "16", "-hash", "512"}, "Hash", 512},
      {{"-threads", "4", "-threads", "2"}, "Threads", 2},
      {{"-ss", "50", "-ss", "500"}, "Selectivity", 200},
      // a value-taking switch consumes the next argument whatever it is
      {{"-hash", "-log"}, "Hash", 0},
      {{"-hash", "-log"}, "Log", 0},
      {{"-gentraindata", "g.bin", "150"}, "trainPositions", 150},
      {{"-gentraindata", "g.bin", "150"}, "OwnBook_Variety", 75},
      {{"-gentraindata", "g.bin", "150"}, "outputDelay", 99999},
      {{"-anepd", "t.epd"}, "outputDelay", 99999},
  };
  for (const FieldCase& c : cases) {
    int result = Parse(c.args);
    SCOPED_TRACE(Joined(c.args) + " -> " + c.field);
    EXPECT_EQ(result, -1);
    // Both sides are narrowed to float first: a setting held as a float and the double 0.01 differ
    // in the last digits and would not compare equal as doubles.
    EXPECT_FLOAT_EQ(static_cast<float>(Field(c.field)), static_cast<float>(c.expected));
  }
}

// Arguments and the Hash, in megabytes, left after the table has been shrunk.
struct ShrinkCase {
  std::vector<std::string> args;
  int hash;
};

TEST_F(Switches, ShortSearchesGetASmallTable) {
  // Depth 8 still gets 2 MB, depth 9 gets 4 MB and depth 10 leaves the table alone. For nodes,
  // 100000 gives 2 MB, 200000 gives 4 MB and 200001 changes nothing. With both limits the smaller
  // table wins: depth 9 alone would give 4, but 50000 nodes bring it to 2. A size from -hash is
  // overridden too.
  const ShrinkCase cases[] = {
      {{}, 64},
      {{"-hash", "1000"}, 1000},
      {{"-d", "5", "-hash", "1000"}, 2},
      {{"-hash", "1000", "-d", "5"}, 2},
      {{"-d", "8"}, 2},
      {{"-d", "9"}, 4},
      {{"-d", "10"}, 64},
      {{"-n", "100000"}, 2},
      {{"-n", "150000", "-hash", "1000"}, 4},
      {{"-n", "200000"}, 4},
      {{"-n", "200001"}, 64},
      {{"-d", "9", "-n", "50000"}, 2},
  };
  for (const ShrinkCase& c : cases) {
    EXPECT_EQ(Parse(c.args), -1);
    // Shrinking is a step of its own after all switches have been read, which is why "-d 5 -hash
    // 1000" and the reverse order both end at 2.
    ShrinkHashForShortSearches();
    EXPECT_EQ(Settings.Hash, c.hash) << Joined(c.args);
  }
}

TEST_F(Switches, NpsLimitsStrength) {
  const double speeds[] = {100000.0, 1000.0, 2500000.0};
  for (double nps : speeds) {
    // Through an integer, because std::to_string on the double would give "100000.000000".
    std::string value = std::to_string(static_cast<long long>(nps));
    testing::internal::CaptureStdout();
    int result = Parse({"-nps", value});
    std::string printed = testing::internal::GetCapturedStdout();
    int elo = ExpectedElo(nps);
    SCOPED_TRACE(value);
    EXPECT_EQ(result, -1);
    // Compares all the captured text, so anything else printed by the parser also fails.
    EXPECT_EQ(printed, "Elo= " + std::to_string(elo) + "\n");
    EXPECT_EQ(Settings.UCI_LimitStrength, 1);
    EXPECT_EQ(Settings.UCI_Elo, elo);
    EXPECT_FLOAT_EQ(targetNps, static_cast<float>(nps));
  }
}

// Arguments and the job they must select.
struct JobCase {
  std::vector<std::string> args;
  int toolMode;
};

TEST_F(Switches, ToolSwitchesChooseTheJob) {
  // The scan switch is recognised inside a longer word, so "x-scan_pgnY" works as well. The first
  // two rows show that the engine is the job when no tool is named, and the last that a later tool
  // switch replaces an earlier one.
  const JobCase cases[] = {
      {{}, TOOL_ENGINE},
      {{"-c"}, TOOL_ENGINE},
      {{"-anepd", "t.epd"}, TOOL_ANALYSE_EPD},
      {{"-scan_pgn", "g.pgn"}, TOOL_SCAN_PGN},
      {{"--scan_pgn", "g.pgn"}, TOOL_SCAN_PGN},
      {{"x-scan_pgnY", "g.pgn"}, TOOL_SCAN_PGN},
      {{"-bench"}, TOOL_BENCHMARK},
      {{"-pbench"}, TOOL_BENCHMARK},
      {{"-mkbook", "g.pgn"}, TOOL_MAKE_BOOK},
      {{"-mkconfig"}, TOOL_NONE},
      {{"-mktraindata", "t.epd"}, TOOL_CONVERT_TRAINING},
      {{"-gentraindata", "g.bin", "100"}, TOOL_GENERATE_TRAINING},
      {{"-epd2bin", "t.epd"}, TOOL_EPD_TO_TRAINING},
      {{"-bin2epd", "d.bin"}, TOOL_TRAINING_TO_EPD},
      {{"-prune_nn"}, TOOL_PRUNE_NETWORK},
      {{"-mkbook2", "t.epd"}, TOOL_BOOK_ANALYSIS},
      {{"-bench", "-mkconfig"}, TOOL_NONE},
  };
  for (const JobCase& c : cases) {
    EXPECT_EQ(Parse(c.args), -1) << Joined(c.args);
    EXPECT_EQ(job.toolMode, c.toolMode) << Joined(c.args);
  }
}

struct WordCase {
  std::vector<std::string> args;
  int toolMode;
  int depthLimit;
  int hash;  // after the table shrinks for short searches
};

// The words distributed-testing workers pass: "bench" with an optional depth
// (a word that is not a number stays for the switches) and a genfens request.
TEST_F(Switches, WorkerWordsChooseTheirJobs) {
  // The depth after "bench" is held between 1 and 50, so 99 becomes 50 and 0 becomes 1, and it
  // then decides the table: depth 9 gives 4 MB, depths 5 and 1 give 2. "9x" is not taken as a
  // number and leaves the default depth. A genfens request is one single argument and brings its
  // own table size unless -hash names another. In the last row "bench" is only the file name that
  // -o takes.
  const WordCase cases[] = {
      {{"bench"}, TOOL_BENCHMARK, BENCH_WORD_DEPTH, 64},
      {{"bench", "9"}, TOOL_BENCHMARK, 9, 4},
      {{"bench", "5"}, TOOL_BENCHMARK, 5, 2},
      {{"bench", "99"}, TOOL_BENCHMARK, 50, 64},
      {{"bench", "0"}, TOOL_BENCHMARK, 1, 2},
      {{"bench", "-hash", "16"}, TOOL_BENCHMARK, BENCH_WORD_DEPTH, 16},
      {{"bench", "9x"}, TOOL_BENCHMARK, BENCH_WORD_DEPTH, 64},
      {{"-hash", "16", "bench"}, TOOL_BENCHMARK, BENCH_WORD_DEPTH, 16},
      {{"genfens 5 seed 1 book None", "quit"}, TOOL_GENFENS, 80, GENFENS_HASH_MB},
      {{"genfens 5 seed 1 book None", "-hash", "32"}, TOOL_GENFENS, 80, 32},
      {{"genfensx 5 seed 1 book None"}, TOOL_ENGINE, 80, 64},
      {{"-o", "bench"}, TOOL_ENGINE, 80, 64},
  };
  for (const WordCase& c : cases) {
    EXPECT_EQ(Parse(c.args), -1) << Joined(c.args);
    ShrinkHashForShortSearches();
    EXPECT_EQ(job.toolMode, c.toolMode) << Joined(c.args);
    EXPECT_EQ(Settings.depthLimit, c.depthLimit) << Joined(c.args);
    EXPECT_EQ(Settings.Hash, c.hash) << Joined(c.args);
  }
  // The same kind of request with every part given, to check that each lands in its own field. The
  // rows above leave "window" out, so it is optional.
  Parse({"genfens 12 seed 99 book lines.epd window 40", "quit"});
  EXPECT_EQ(job.openings.count, 12);
  EXPECT_EQ(job.openings.seed, 99u);
  EXPECT_STREQ(job.openings.book, "lines.epd");
  EXPECT_EQ(job.openings.window, 40);
}

TEST_F(Switches, BadGenfensRequestEndsWithStatusOne) {
  testing::internal::CaptureStdout();
  // The book is missing from this request.
  int result = Parse({"genfens 5 seed 1", "quit"});
  std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(result, 1);
  // rfind with position 0 can match only at the start, so this tests a prefix and leaves the rest
  // of the message free.
  EXPECT_EQ(printed.rfind("info string genfens: expected", 0), 0u) << printed;
}

TEST_F(Switches, HelpIsAValueWhereASwitchTakesOne) {
  // -o takes the next argument unseen, so "-h" becomes the output file and parsing carries on. In
  // the second call -hash has already taken its 8, so --help is read as a switch.
  EXPECT_EQ(Parse({"-o", "-h"}), -1);
  EXPECT_STREQ(Settings.outputFile, "-h");
  testing::internal::CaptureStdout();
  EXPECT_EQ(Parse({"-hash", "8", "--help"}), 0);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Usage: vorn"), std::string::npos);
}

TEST_F(Switches, FileNamesGoToTheirFields) {
  Parse({"-book", "my.bin", "-cfg", "vorn.cfg", "-tbpath", "/tb/a;/tb/b", "-o", "out.epd"});
  EXPECT_STREQ(Settings.OwnBook_File, "my.bin");
  EXPECT_STREQ(Settings.ConfigFilePath, "vorn.cfg");
  EXPECT_STREQ(Settings.SyzygyPath, "/tb/a;/tb/b");
  EXPECT_STREQ(Settings.outputFile, "out.epd");

  // Parse resets the settings, so each name checked from here on was stored by that call alone,
  // even where several switches share pgnFile or epdFile.
  Parse({"x-scan_pgnY", "games.pgn"});
  EXPECT_STREQ(Settings.pgnFile, "games.pgn");
  Parse({"-mkbook", "book.pgn"});
  EXPECT_STREQ(Settings.pgnFile, "book.pgn");
  Parse({"-anepd", "suite.epd"});
  EXPECT_STREQ(Settings.epdFile, "suite.epd");
  Parse({"-mkbook2", "lines.epd"});
  EXPECT_STREQ(Settings.epdFile, "lines.epd");
  Parse({"-epd2bin", "train.epd"});
  EXPECT_STREQ(Settings.epdFile, "train.epd");
  Parse({"-bin2epd", "data.bin"});
  EXPECT_STREQ(job.secondFile, "data.bin");
  Parse({"-gentraindata", "gen.bin", "500"});
  EXPECT_STREQ(job.secondFile, "gen.bin");

  Parse({"-mktraindata", "label.epd"});
  EXPECT_STREQ(Settings.epdFile, "label.epd");
  // With no folder given, -mktraindata fills in this default. The two calls that follow name a
  // folder before and after it, and the user's choice must survive in either order.
  EXPECT_STREQ(Settings.SyzygyPath, "C:\\Chess\\Syzygy\\6-Piece");
  // A folder the user names, before or after, stays.
  Parse({"-tbpath", "/tb/mine", "-mktraindata", "label.epd"});
  EXPECT_STREQ(Settings.SyzygyPath, "/tb/mine");
  Parse({"-mktraindata", "label.epd", "-tbpath", "/tb/mine"});
  EXPECT_STREQ(Settings.SyzygyPath, "/tb/mine");
  Parse({"-tbx"});
  EXPECT_STREQ(Settings.SyzygyPath, "C:\\Chess\\Syzygy\\6-Piece;C:\\Chess\\Syzygy\\7-Piece");
}

TEST_F(Switches, LongPathsAreCut) {
  std::string longName(200, 'p');
  // A repeating alphabet instead of one letter, so that a copy that starts at the wrong place
  // differs from the expected text and not just one of the wrong length.
  for (int k = 0; k < 200; ++k) longName[k] = static_cast<char>('a' + k % 26);

  Parse({"-book", longName, "-cfg", longName, "-tbpath", longName});
  EXPECT_EQ(std::string(Settings.OwnBook_File), longName.substr(0, 143));
  EXPECT_EQ(std::string(Settings.ConfigFilePath), longName.substr(0, 143));
  EXPECT_EQ(std::string(Settings.SyzygyPath), longName.substr(0, 143));

  Parse({"-bin2epd", longName});
  // The limit differs from the 143 characters above: this name keeps 140.
  EXPECT_EQ(std::string(job.secondFile), longName.substr(0, 140));

  // The 150-byte file names keep 139 or 140 characters.
  struct Cut {
    const char* name;
    const char* field;
  };
  // The pointers lead to the name buffers inside the global Settings. Parse refills that same
  // object, so they stay valid and show the name stored by the latest call.
  const Cut cuts[] = {{"-o", Settings.outputFile},
                      {"-anepd", Settings.epdFile},
                      {"-mkbook", Settings.pgnFile},
                      {"-scan_pgn", Settings.pgnFile}};
  for (const Cut& c : cuts) {
    Parse({c.name, longName});
    std::string kept = c.field;
    EXPECT_TRUE(kept.size() == 139 || kept.size() == 140) << c.name << " kept " << kept.size();
    // Compares as many characters as were kept, so either length passes but altered text does not.
    EXPECT_EQ(kept, longName.substr(0, kept.size())) << c.name;
  }
}

TEST_F(Switches, UnknownArgumentsAreIgnored) {
  // Names must match in case and in dashes: "-HASH" and "--threads" are unknown, and their values
  // 5 and 9 are passed over as unknown words too. Parsing still goes on to the -hash that counts.
  EXPECT_EQ(Parse({"-bogus", "extra", "-HASH", "5", "--threads", "9", "-hash", "100", "trailing"}), -1);
  SettingsRecord expected;
  SetDefaultSettings(&expected);
  expected.uciMode = 1;
  expected.Hash = 100;
  // Comparing the whole record catches a change to any setting, not only to those a test thinks
  // of. It covers padding as well, so SetDefaultSettings has to leave both records alike byte for
  // byte.
  EXPECT_EQ(std::memcmp(&Settings, &expected, sizeof expected), 0);
  EXPECT_EQ(job.toolMode, TOOL_ENGINE);
}

TEST_F(Switches, TrainingIsNotInThisBuild) {
  testing::internal::CaptureStdout();
  int result = Parse({"-train", "net.bin", "3", "1"});
  std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(result, 1);
  EXPECT_EQ(printed, "Need to compile with 'make train_'\n");
  // The refusal comes only after the arguments have been taken in, so the fields can be checked
  // although the result is 1. The count 3 stands for 3000000 positions, and the trailing "1"
  // becomes trainFlag.
  EXPECT_EQ(job.toolMode, TOOL_TRAIN);
  EXPECT_STREQ(job.secondFile, "net.bin");
  EXPECT_EQ(job.trainFlag, 1);
  EXPECT_EQ(Settings.trainPositions, 3000000);
  EXPECT_EQ(Settings.Hash, 0);

  // A third argument not starting with 0 or 1 is left for the next switch.
  testing::internal::CaptureStdout();
  result = Parse({"-train2", "net.bin", "2", "-hash", "7"});
  // The text is not needed here, but the call ends the capture and gives standard output back.
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(result, 1);
  EXPECT_EQ(job.toolMode, TOOL_TRAIN2);
  EXPECT_EQ(job.trainFlag, 0);
  EXPECT_EQ(Settings.trainPositions, 2000000);
  // Shows that the switches after -train2 are still read before the refusal: Hash is 7, where the
  // first call left 0.
  EXPECT_EQ(Settings.Hash, 7);
}

}  // namespace
