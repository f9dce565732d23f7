// The tools on inputs that are no ordinary file (a folder, an endless device, a
// pipe) and on outputs that cannot be written: a message naming the file and
// status 1, never a run that hangs or reports success.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "frontend/engine_process.h"

namespace {

// One command line and a text its output must contain.
struct ToolCase {
  std::vector<std::string> args;
  std::string message;
};

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Checks hung apart from the status, so a run that never ended is told from one that ended
// wrongly. The checks are not fatal, and the remaining cases still run. The joined command serves
// the failure messages alone.
void ExpectFailure(const ScratchDir& dir, const ToolCase& c) {
  std::string command;
  for (const std::string& a : c.args) command += a + " ";
  EngineRun run = RunEngine(c.args, "", dir.path);
  EXPECT_FALSE(run.hung) << command;
  EXPECT_EQ(run.status, 1) << command << "\n" << run.out;
  EXPECT_TRUE(Contains(run.out, c.message)) << command << "\n" << run.out;
}

TEST(ToolFiles, InputsThatAreNoRegularFileAreRefused) {
  ScratchDir dir;
  for (const char* name : {"dir.epd", "dir.pgn"}) ASSERT_EQ(mkdir(dir.File(name).c_str(), 0755), 0);
  // Reading /dev/zero never reaches an end, so a tool that reads until end of file would not stop.
  for (const char* name : {"zero.epd", "zero.pgn", "zero.bin"})
    ASSERT_EQ(symlink("/dev/zero", dir.File(name).c_str()), 0);
  // Nothing writes to this pipe, and an ordinary open for reading would block until a writer came.
  ASSERT_EQ(mkfifo(dir.File("pipe.epd").c_str(), 0600), 0);
  const std::string notRegular = " (not a regular file)";
  std::vector<ToolCase> cases;
  for (const char* input : {"dir.epd", "zero.epd", "pipe.epd"}) {
    std::string message = std::string("info string can't read ") + input + notRegular;
    cases.push_back({{"-anepd", input, "-d", "2"}, message});
    cases.push_back({{"-mkbook2", input, "-d", "2"}, message});
    cases.push_back({{"-epd2bin", input}, message});
    cases.push_back({{"-mktraindata", input, "-o", "out.epd"}, message});
  }
  for (const char* input : {"dir.pgn", "zero.pgn"}) {
    // Expects just the start of the message, without the reason in brackets that the other inputs
    // require.
    std::string message = std::string("info string can't read ") + input;
    cases.push_back({{"-scan_pgn", input, "-o", "out.epd"}, message});
    cases.push_back({{"-mkbook", input}, message});
  }
  cases.push_back({{"-bin2epd", "zero.bin"}, "info string can't read zero.bin" + notRegular});
  for (const ToolCase& c : cases) ExpectFailure(dir, c);
}

TEST(ToolFiles, OutputsThatCannotBeWrittenFailTheRun) {
  // /dev/full accepts an open but fails writes as if the disk were full; systems without it skip
  // the test.
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  ScratchDir dir;
  WriteWholeFile(dir.File("suite.epd"), "6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - bm Ra8;\n");
  // The -mkbook2 case passes no output name, so its fixed junk.epd is redirected to the full
  // device.
  ASSERT_EQ(symlink("/dev/full", dir.File("junk.epd").c_str()), 0);
  const ToolCase cases[] = {
      {{"-anepd", "suite.epd", "-d", "2", "-o", "/dev/full"}, "info string writing /dev/full failed"},
      {{"-mkbook2", "suite.epd", "-d", "2"}, "info string writing junk.epd failed"},
  };
  for (const ToolCase& c : cases) ExpectFailure(dir, c);
}

}  // namespace
