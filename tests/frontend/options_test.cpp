// Options by name and the configuration file, in process.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "eval/network.h"
#include "frontend/engine_process.h"
#include "frontend/options.h"
#include "base/settings.h"
#include "search/limits.h"
#include "search/result.h"
#include "search/root.h"
#include "search/thread.h"
#include "search/tt.h"
#include "test_support.h"

namespace {

// Runs the action and returns what it printed, one entry per line. Google Test allows a single
// stdout capture at a time, so an action must not call Output, Set or Load itself.
std::vector<std::string> Output(const std::function<void()>& action) {
  testing::internal::CaptureStdout();
  action();
  std::fflush(stdout);
  return SplitLines(testing::internal::GetCapturedStdout());
}

// Joins lines into one text, so that a single comparison checks their number, order and wording.
// An empty list gives "", which is how a test asserts that nothing was printed.
std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  return text;
}

std::vector<std::string> Set(const char* name, const char* value) {
  return Output([&] { SetOption(name, value); });
}

// The options, the saved copy, the hash table and the search mode are global to the process, so
// each test would otherwise leave its changes to the next. SetUp records them and TearDown puts
// them back, even after a failed assertion.
class Options : public testing::Test {
 protected:
  void SetUp() override {
    settings_ = Settings;
    saved_ = savedSettings;
    // The table's contents are not saved, only whether it existed and its size, which is enough to
    // bring back an equivalent one.
    hadTable_ = TT.memory != nullptr;
    tableMb_ = TT.sizeMb;
    ClearSearchMode();
  }
  void TearDown() override {
    Settings = settings_;
    savedSettings = saved_;
    ClearSearchMode();
    // A table made by the test is freed if there was none before; otherwise it is allocated again
    // only when its size changed or it is gone. The capture keeps any messages out of the test
    // log.
    Output([&] {
      if (!hadTable_) FreeTable();
      else if (TT.sizeMb != tableMb_ || !TT.memory) Allocate(tableMb_);
    });
  }

  std::string Config(const std::string& name, const std::string& text) {
    std::string path = dir_.File(name);
    WriteWholeFile(path, text);
    return path;
  }

  // Writes the path straight into the setting instead of going through SetOption, so the output
  // starts with the loader's own first line and not with a confirmation of ConfigFilePath.
  std::vector<std::string> Load(const std::string& path) {
    CopyText(Settings.ConfigFilePath, PATH_SIZE, path.c_str(), PATH_SIZE - 1);
    return Output([] { LoadConfigFile(); });
  }

  SettingsRecord settings_, saved_;
  bool hadTable_ = false;
  int tableMb_ = 0;
  // The fixture is built anew for each test, so files written by one test are never seen by
  // another.
  ScratchDir dir_;
};

// The field is a function rather than a value because it must be read after the option has been
// set, not when the table of cases is built.
struct NumberCase {
  const char* name;
  const char* value;
  const char* line;
  std::function<int()> field;
  int expected;
};

// The confirmation must show the value after clamping, not the one given: "500" for Threads prints
// and stores 160. Text without leading digits counts as 0 and is then clamped, so "six" gives 1
// for Threads while "x" gives 0 for Selectivity; "12abc" keeps its leading 12.
TEST_F(Options, NumbersAreClampedAndConfirmed) {
  const NumberCase cases[] = {
      {"Threads", "0", "info string Threads set to 1", [] { return Settings.Threads; }, 1},
      {"Threads", "500", "info string Threads set to 160", [] { return Settings.Threads; }, 160},
      {"Threads", "-4", "info string Threads set to 1", [] { return Settings.Threads; }, 1},
      {"Threads", "six", "info string Threads set to 1", [] { return Settings.Threads; }, 1},
      {"Threads", "12abc", "info string Threads set to 12", [] { return Settings.Threads; }, 12},
      {"UCI_Elo", "1000", "info string UCI_Elo set to 1500", [] { return Settings.UCI_Elo; }, 1500},
      {"UCI_Elo", "9999", "info string UCI_Elo set to 3300", [] { return Settings.UCI_Elo; }, 3300},
      {"UCI_Elo", "2222", "info string UCI_Elo set to 2222", [] { return Settings.UCI_Elo; }, 2222},
      {"MultiPV", "0", "info string MultiPV set to 1", [] { return Settings.MultiPV; }, 1},
      {"MultiPV", "300", "info string MultiPV set to 255", [] { return Settings.MultiPV; }, 255},
      {"MoveOverhead", "-5", "info string MoveOverhead set to 0", [] { return Settings.MoveOverhead; }, 0},
      {"MoveOverhead", "5000", "info string MoveOverhead set to 1000", [] { return Settings.MoveOverhead; }, 1000},
      {"Contempt", "200", "info string Contempt set to 150", [] { return Settings.Contempt; }, 150},
      {"Contempt", "-20", "info string Contempt set to -20", [] { return Settings.Contempt; }, -20},
      {"Contempt", "-151", "info string Contempt set to -150", [] { return Settings.Contempt; }, -150},
      {"Selectivity", "x", "info string Selectivity set to 0", [] { return Settings.Selectivity; }, 0},
      {"Selectivity", "201", "info string Selectivity set to 200", [] { return Settings.Selectivity; }, 200},
      {"OwnBook_Variety", "101", "info string OwnBook_Variety set to 100", [] { return Settings.OwnBook_Variety; }, 100},
      {"OwnBook_Depth", "61", "info string OwnBook_Depth set to 60", [] { return Settings.OwnBook_Depth; }, 60},
      {"OwnBook2_Depth", "7", "info string OwnBook2_Depth set to 7", [] { return Settings.OwnBook2_Depth; }, 7},
      {"OwnBook2_Depth", "-1", "info string OwnBook2_Depth set to 0", [] { return Settings.OwnBook2_Depth; }, 0},
      {"SyzygyProbeDepth6", "3", "info string SyzygyProbeDepth6 set to 3", [] { return Settings.SyzygyProbeDepth6; }, 3},
      {"SyzygyProbeDepth6", "-9", "info string SyzygyProbeDepth6 set to -5",
       [] { return Settings.SyzygyProbeDepth6; }, -5},
      {"SyzygyProbeDepth6", "101", "info string SyzygyProbeDepth6 set to 100",
       [] { return Settings.SyzygyProbeDepth6; }, 100},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.value);
    // Comparing the whole output also proves that exactly one line was printed.
    EXPECT_EQ(Lines(Set(c.name, c.value)), Lines({c.line}));
    EXPECT_EQ(c.field(), c.expected);
  }
}

// Each row holds the value given, the expected six-piece depth and the expected seven-piece depth.
// The last is the larger of the given value and 7: 3 gives 7, 9 gives 9 and -5 gives 7. The row
// for 0 comes after the one for 100, so it also shows that the seven-piece depth goes down again.
TEST_F(Options, SevenPieceProbeDepthFollows) {
  const int cases[][3] = {{3, 3, 7}, {9, 9, 9}, {7, 7, 7}, {-5, -5, 7}, {100, 100, 100}, {0, 0, 7}};
  for (const auto& c : cases) {
    Set("SyzygyProbeDepth6", std::to_string(c[0]).c_str());
    EXPECT_EQ(Settings.SyzygyProbeDepth6, c[1]) << c[0];
    EXPECT_EQ(Settings.syzygyProbeDepth7, c[2]) << c[0];
  }
}

struct CheckCase {
  const char* name;
  const char* value;
  int expected;
  std::function<int()> field;
};

// True only when the value holds "true", case-sensitive, anywhere.
TEST_F(Options, CheckOptionsLookForTrue) {
  // The order of the rows matters for Ponder: the empty value follows "true", so it must actively
  // switch the option off. "untrue" counts as true because it contains the word.
  const CheckCase cases[] = {
      {"Ponder", "TRUE", 0, [] { return Settings.Ponder; }},
      {"Ponder", "untrue", 1, [] { return Settings.Ponder; }},
      {"Ponder", "true", 1, [] { return Settings.Ponder; }},
      {"Ponder", "", 0, [] { return Settings.Ponder; }},
      {"Ponder", "1", 0, [] { return Settings.Ponder; }},
      {"Use_NN_eval", "false", 0, [] { return Settings.Use_NN_eval; }},
      {"Use_NN_eval", "true", 1, [] { return Settings.Use_NN_eval; }},
      {"OwnBook", "yes", 0, [] { return Settings.OwnBook; }},
      {"UCI_LimitStrength", "true", 1, [] { return Settings.UCI_LimitStrength; }},
      {"UCI_Chess960", "True", 0, [] { return Settings.UCI_Chess960; }},
      {"UCI_Chess960", "is true", 1, [] { return Settings.UCI_Chess960; }},
  };
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " '" + c.value + "'");
    EXPECT_EQ(Lines(Set(c.name, c.value)),
              Lines({std::string("info string ") + c.name + " set to " + std::to_string(c.expected)}));
    EXPECT_EQ(c.field(), c.expected);
  }
}

// The second word is read as a number and held between 0 and 4000, so 5000 becomes 4000 and -100
// becomes 0; a word such as "none" gives 0. Several spaces in a row separate words just as one
// does. The confirmation names opponent_elo, not the option that was set.
TEST_F(Options, OpponentRatingIsTheSecondWord) {
  const std::pair<const char*, int> cases[] = {
      {"GM 2800 human Some Player", 2800},
      {"none none computer Other", 0},
      {"IM 5000 computer Strong", 4000},
      {"FM -100 human Odd", 0},
      {"2800", 0},  // no first word to skip
      {"", 0},
      {"CM    2100 human Spaced", 2100},
  };
  for (const auto& [value, elo] : cases) {
    SCOPED_TRACE(value);
    EXPECT_EQ(Lines(Set("UCI_Opponent", value)), Lines({"info string opponent_elo set to " + std::to_string(elo)}));
    EXPECT_EQ(Settings.opponentElo, elo);
  }
}

TEST_F(Options, StringsAreCopiedAndCut) {
  EXPECT_EQ(Lines(Set("OwnBook_File", "my book.bin")), Lines({"info string OwnBook_File set to 'my book.bin'"}));
  EXPECT_STREQ(Settings.OwnBook_File, "my book.bin");
  EXPECT_EQ(Lines(Set("OwnBook2_File", "")), Lines({"info string OwnBook2_File set to ''"}));
  EXPECT_STREQ(Settings.OwnBook2_File, "");

  // A name that is too long is shortened, not refused: of the 200 characters the first 143 are
  // kept, followed by the terminator.
  std::string longName(200, 'b');
  Set("OwnBook_File", longName.c_str());
  EXPECT_EQ(std::string(Settings.OwnBook_File), std::string(143, 'b'));
}

// Option names must match in full, including case and surrounding spaces. Names of internal
// values, such as opponent_elo, which appears in a confirmation line, cannot be set either.
TEST_F(Options, UnknownAndWrongCaseNamesDoNothing) {
  const char* const names[] = {"threads", "THREADS", "Threads ", " Threads", "hash", "clear hash", "ClearHash",
                               "NoSuchOption", "", "opponent_elo", "SyzygyProbeDepth7", "Uci_Elo"};
  for (const char* name : names) {
    SettingsRecord before;
    // Copied byte by byte because a plain assignment need not copy padding, and memcmp below
    // compares the padding too.
    std::memcpy(&before, &Settings, sizeof before);
    EXPECT_EQ(Lines(Set(name, "7")), "") << "'" << name << "'";
    EXPECT_EQ(std::memcmp(&before, &Settings, sizeof before), 0) << "'" << name << "' changed a setting";
  }
}

TEST_F(Options, HashReallocatesTheTable) {
  std::vector<std::string> lines = Set("Hash", "3");
  // Only the first line is compared, so the allocation is free to print more after it. The
  // assertion must stop the test on an empty list, since lines[0] would then be out of range.
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "info string Hash set to 3");
  EXPECT_EQ(Settings.Hash, 3);
  EXPECT_EQ(TT.sizeMb, 3);
  EXPECT_NE(TT.memory, nullptr);
}

TEST_F(Options, ClearHashEmptiesTheTable) {
  Output([] { Allocate(2); });
  ASSERT_NE(TT.memory, nullptr);
  const size_t bytes = 4096;
  // Puts a non-zero pattern at the start of the table, so that finding zeros afterwards proves the
  // option cleared it rather than that it was empty from the start.
  std::memset(TT.memory, 0x5A, bytes);
  TT.fill = 0.75;
  EXPECT_EQ(Lines(Set("Clear Hash", "")), Lines({"info string Hash table cleared"}));
  const unsigned char* raw = reinterpret_cast<const unsigned char*>(TT.memory);
  size_t dirty = 0;
  // Counts the bytes left over instead of stopping at the first, so a failure shows how much of
  // the sample survived.
  for (size_t i = 0; i < bytes; ++i) dirty += raw[i] != 0;
  EXPECT_EQ(dirty, 0u);
  EXPECT_EQ(TT.fill, 0.0);
}

// The engine keeps the network it had and goes on searching.
TEST_F(Options, MissingNetworkFileIsReported) {
  // A network may or may not be loaded when the test starts, so the test asks only that the failed
  // load leaves that state as it was.
  bool loaded = NetworkLoaded();
  std::string path = dir_.File("no-such-net.nn");
  EXPECT_EQ(Lines(Set("NN_File", path.c_str())),
            Lines({"info string NN_File set to '" + path + "'", "info string can't open " + path}));
  EXPECT_EQ(NetworkLoaded(), loaded);

  // Allocates only if there is no table yet; TearDown frees it again in that case.
  Output([] { if (!TT.memory) Allocate(2); });
  // The depth limit is meant to be what ends this search: the move time is set so high that it
  // should not come into play, and the depth reached is then checked to be exactly 4.
  Settings.depthLimit = 4;
  Settings.movesToGo = 1;
  Settings.moveTime = 1e6f;
  Settings.outputDelay = 99999.0f;
  Settings.Threads = 1;
  ReadFen(&gameThread->position, "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3");
  Output([] { SearchInline(); });
  EXPECT_NE(Result.line[1], MOVE_NONE);
  EXPECT_EQ(Result.depth, 4);
  ClearSearchMode();
}

// ---- the configuration file ----

struct ConfigCase {
  // The text becomes the file's contents, the check looks at the settings after loading, and the
  // last field names the case in failure messages.
  const char* text;
  std::function<bool()> check;
  const char* what;
};

// The first "=" separates name from value, so "OwnBook_File = a=b.bin" stores "a=b.bin". Spaces
// around that sign are dropped, but those at the end of a string value are kept. The button case
// has no setting to look at; its check is always true, and the assertions in the loop do the work.
TEST_F(Options, ConfigFileLines) {
  const ConfigCase cases[] = {
      {"Hash=3\n", [] { return Settings.Hash == 3 && TT.sizeMb == 3; }, "Hash=3"},
      {"Hash = 3\n", [] { return Settings.Hash == 3 && TT.sizeMb == 3; }, "Hash = 3"},
      {"MultiPV   =   4   \n", [] { return Settings.MultiPV == 4; }, "spaces around ="},
      {"MultiPV = 4 # four\n", [] { return Settings.MultiPV == 4; }, "comment after the value"},
      {"# MultiPV = 4\nMultiPV = 6\n", [] { return Settings.MultiPV == 6; }, "comment line"},
      {"MultiPV 4\nMultiPV = 6\n", [] { return Settings.MultiPV == 6; }, "line without ="},
      {"\n\n\nMultiPV = 6\n\n", [] { return Settings.MultiPV == 6; }, "blank lines"},
      {"MultiPV = 6", [] { return Settings.MultiPV == 6; }, "last line without a line feed"},
      {"OwnBook_File = my book.bin   \n", [] { return !std::strcmp(Settings.OwnBook_File, "my book.bin   "); },
       "trailing spaces kept"},
      {"OwnBook_File = a=b.bin\n", [] { return !std::strcmp(Settings.OwnBook_File, "a=b.bin"); }, "second ="},
      {"Clear Hash =\n", [] { return true; }, "button"},
      {"Ponder = true\r\n", [] { return Settings.Ponder == 1; }, "carriage return"},
  };
  for (const ConfigCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Several rows in a row expect MultiPV to be 6; without this reset a row could pass on the
    // value its predecessor left behind.
    Settings = settings_;
    std::string path = Config("vorn.cfg", c.text);
    std::vector<std::string> lines = Load(path);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "info string loading parameters from " + path);
    EXPECT_TRUE(c.check()) << Lines(lines);
    // Loading a file must also refresh the saved copy of the settings; MultiPV stands in for the
    // whole record.
    EXPECT_EQ(savedSettings.MultiPV, Settings.MultiPV) << "saved copy not taken";
  }
}

TEST_F(Options, ConfigFileNamesMatchExactly) {
  const char* const texts[] = {
      "  Hash = 3  # big\n",  // the name keeps its leading spaces
      "hash = 3\n",
      "Hash3\n",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    Settings = settings_;
    // Taken afresh for every text, since a wrongly accepted line would change both the setting and
    // the table's size.
    int hash = Settings.Hash, size = TT.sizeMb;
    std::string path = Config("vorn.cfg", text);
    // The file itself is opened and announced, but no confirmation may follow: its one line is
    // ignored without a message.
    EXPECT_EQ(Lines(Load(path)), Lines({"info string loading parameters from " + path}));
    EXPECT_EQ(Settings.Hash, hash);
    EXPECT_EQ(TT.sizeMb, size);
  }
}

TEST_F(Options, MissingConfigFilePrintsNothing) {
  EXPECT_TRUE(Load(dir_.File("absent.cfg")).empty());
  // An empty path is the second way to have no file. LoadConfigFile is called directly here
  // because Load would write a path into the setting first.
  Settings.ConfigFilePath[0] = 0;
  EXPECT_TRUE(Output([] { LoadConfigFile(); }).empty());
}

// Devices, folders and oversized files are refused before a line is read.
TEST_F(Options, ConfigFileThatIsNoTextFileIsRefused) {
  // 1048577 line feeds, one byte more than 1 MiB. They are all blank lines, so only the size can
  // be the reason for the refusal.
  std::string big = Config("big.cfg", std::string((1 << 20) + 1, '\n'));
  const struct {
    std::string path, message;
  } cases[] = {
      {"/dev/zero", "info string /dev/zero is not a regular file"},
      {dir_.path, "info string " + dir_.path + " is not a regular file"},
      {big, "info string " + big + " is too large for a configuration file"},
  };
  for (const auto& c : cases) {
    int multiPv = Settings.MultiPV;
    // The refusal is the only line printed: it takes the place of the usual loading message
    // instead of following it.
    EXPECT_EQ(Lines(Load(c.path)), Lines({c.message})) << c.path;
    EXPECT_EQ(Settings.MultiPV, multiPv);
  }
}

// A line longer than a line may be is dropped whole: its tail is not read as a line of its own.
TEST_F(Options, OverlongConfigLineIsSkippedWhole) {
  // The "#" and 254 x's make 255 characters, and "MultiPV = 9" brings the line to 266. A reader
  // that took it in pieces of 255 would find a valid setting at the start of the second piece.
  // Threads on the next line shows that reading resumes after the line feed.
  std::string path = Config("long.cfg", "#" + std::string(254, 'x') + "MultiPV = 9\nThreads = 3\n");
  int multiPv = Settings.MultiPV;
  EXPECT_EQ(Lines(Load(path)), Lines({"info string loading parameters from " + path,
                                      "info string configuration line too long, skipped",
                                      "info string Threads set to 3"}));
  EXPECT_EQ(Settings.MultiPV, multiPv);
  EXPECT_EQ(Settings.Threads, 3);
}

// A nested file is read at once, in the middle of the one that names it.
TEST_F(Options, NestedFileIsReadInPlace) {
  // MultiPV is set to 2, then to 9 by the inner file, then to 3 by the rest of the outer one. The
  // final 3 shows that reading returns to the outer file, while Threads stays at 5 because nothing
  // after the inner file touches it.
  std::string inner = Config("inner.cfg", "MultiPV = 9\nThreads = 5\n");
  std::string outer = Config("outer.cfg", "MultiPV = 2\nConfigFilePath = " + inner + "\nMultiPV = 3\n");
  EXPECT_EQ(Lines(Load(outer)), Lines({
                                    "info string loading parameters from " + outer,
                                    "info string MultiPV set to 2",
                                    "info string ConfigFilePath set to '" + inner + "'",
                                    "info string loading parameters from " + inner,
                                    "info string MultiPV set to 9",
                                    "info string Threads set to 5",
                                    "info string MultiPV set to 3",
                                }));
  EXPECT_EQ(Settings.MultiPV, 3);
  EXPECT_EQ(Settings.Threads, 5);
}

// The path option inside the file is still stored and confirmed, but it starts no second load.
// Reading goes on with the following line, so Threads is set once.
TEST_F(Options, FileNamingItselfIsReadOnce) {
  std::string path = dir_.File("self.cfg");
  WriteWholeFile(path, "MultiPV = 5\nConfigFilePath = " + path + "\nThreads = 3\n");
  EXPECT_EQ(Lines(Load(path)), Lines({
                                   "info string loading parameters from " + path,
                                   "info string MultiPV set to 5",
                                   "info string ConfigFilePath set to '" + path + "'",
                                   "info string Threads set to 3",
                               }));
  EXPECT_EQ(Settings.Threads, 3);
}

// File a loads b, and b names a again, which is already being read and so is not reopened. Both
// files are still read to their ends: b sets MultiPV to 7, then a sets Threads to 2.
TEST_F(Options, CycleThroughTwoFilesIsCut) {
  std::string a = dir_.File("a.cfg"), b = dir_.File("b.cfg");
  WriteWholeFile(a, "ConfigFilePath = " + b + "\nThreads = 2\n");
  WriteWholeFile(b, "ConfigFilePath = " + a + "\nMultiPV = 7\n");
  std::vector<std::string> lines = Load(a);
  int loads = 0;
  // rfind with position 0 can match only at the start of the line, so this counts the loading
  // messages, one for each file opened.
  for (const std::string& l : lines) loads += l.rfind("info string loading parameters from ", 0) == 0;
  EXPECT_EQ(loads, 2) << Lines(lines);
  EXPECT_EQ(Settings.Threads, 2);
  EXPECT_EQ(Settings.MultiPV, 7);
  // Once the cycle is over both files can be read again.
  lines = Load(b);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "info string loading parameters from " + b);
}

// During a search the file is still opened and announced, but its options are neither applied nor
// confirmed.
TEST_F(Options, ConfigFileDuringASearchChangesNothing) {
  std::string path = Config("vorn.cfg", "MultiPV = 9\nThreads = 4\n");
  int multiPv = Settings.MultiPV, threads = Settings.Threads;
  StartSearchMode(MODE_SEARCHING);
  EXPECT_EQ(Lines(Load(path)), Lines({"info string loading parameters from " + path}));
  ClearSearchMode();
  EXPECT_EQ(Settings.MultiPV, multiPv);
  EXPECT_EQ(Settings.Threads, threads);
}

// Setting the path as an option loads the file at once. The confirmation comes first, then the
// loader's message, then the lines for the options inside.
TEST_F(Options, ConfigFilePathOptionLoadsTheFile) {
  std::string path = Config("opt.cfg", "Contempt = 12\n");
  EXPECT_EQ(Lines(Set("ConfigFilePath", path.c_str())), Lines({
                                                             "info string ConfigFilePath set to '" + path + "'",
                                                             "info string loading parameters from " + path,
                                                             "info string Contempt set to 12",
                                                         }));
  EXPECT_EQ(Settings.Contempt, 12);
}

}  // namespace
