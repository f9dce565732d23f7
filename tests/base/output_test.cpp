// The output channel: whole lines from many threads, and the log file.
#include <algorithm>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "frontend/engine_process.h"
#include "base/output.h"
#include "base/settings.h"

namespace {

// Compared for equality with the first output line of the binary, so the two texts have to change
// together.
const char GREETING[] = "info string Hello from Vorn 7.04";

// At most 10, because the reading side takes the writer number from a single digit.
constexpr int WRITERS = 4;
constexpr int LINES_PER_WRITER = 2000;
constexpr int LINE_BODY = 200;

// The text depends on the two numbers alone, so the reading side can rebuild the line it expects.
// WriterLine(1, 7) is "T1 0007 " followed by 200 times 'b', 208 characters; a piece of another
// writer's line shows up as a foreign letter.
std::string WriterLine(int writer, int n) {
  char head[32];
  std::snprintf(head, sizeof head, "T%d %04d ", writer, n);
  return head + std::string(LINE_BODY, static_cast<char>('a' + writer));
}

TEST(OutputChannel, LinesFromManyThreadsStayWhole) {
  ScratchDir dir;
  ASSERT_FALSE(dir.path.empty());
  std::string capture = dir.File("stdout.txt");
  Settings.Log = 0;

  // Text still buffered from before the switch would otherwise land in the capture file.
  std::fflush(stdout);
  int saved = dup(1);
  int fd = open(capture.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_GE(saved, 0);
  // Descriptor 1 itself is redirected, so output is caught whether it goes through stdio or
  // straight to the descriptor. From here until the restore below, anything the test prints to
  // stdout would count as a line.
  dup2(fd, 1);
  close(fd);

  // Holds the writers back until all threads exist. The lines are built beforehand, so that the
  // threads spend the contested time in EmitLine and not in formatting.
  std::atomic<bool> go{false};
  std::vector<std::thread> writers;
  for (int w = 0; w < WRITERS; ++w) {
    writers.emplace_back([w, &go] {
      std::vector<std::string> lines;
      for (int n = 0; n < LINES_PER_WRITER; ++n) lines.push_back(WriterLine(w, n));
      while (!go.load()) std::this_thread::yield();
      for (const std::string& line : lines) EmitLine(line.c_str());
    });
  }
  go = true;
  for (std::thread& t : writers) t.join();

  // Flush while descriptor 1 is still the capture file; after the restore the buffered rest would
  // go to the real stdout and be missing from the count.
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);

  std::vector<std::string> lines = SplitLines(ReadWholeFile(capture));
  ASSERT_EQ(lines.size(), static_cast<size_t>(WRITERS * LINES_PER_WRITER));
  // next[w] is the line number due from writer w. The writers may interleave in any way, but the
  // lines of one writer have to come in order.
  int next[WRITERS] = {};
  int broken = 0;
  for (const std::string& line : lines) {
    // Lines too short to hold a digit give -1, and the range check has to come before next[writer]
    // is read.
    int writer = line.size() > 1 ? line[1] - '0' : -1;
    if (writer < 0 || writer >= WRITERS || line != WriterLine(writer, next[writer])) {
      // The number due does not advance here, so after one lost line the remaining lines of that
      // writer count as broken too. Only the first three are printed.
      if (++broken <= 3) ADD_FAILURE() << "mixed or out-of-order line: " << line.substr(0, 80);
      continue;
    }
    ++next[writer];
  }
  EXPECT_EQ(broken, 0);
  for (int w = 0; w < WRITERS; ++w) EXPECT_EQ(next[w], LINES_PER_WRITER) << "writer " << w;
}

// Runs the body inside `directory` and comes back, with logging off again.
class InDirectory {
 public:
  explicit InDirectory(const std::string& directory) {
    if (getcwd(home_, sizeof home_) && chdir(directory.c_str()) == 0) entered_ = true;
  }
  // Declared after the ScratchDir in the tests that use one, so it is destroyed first and the
  // process has left the directory by then. It also runs when an ASSERT ends the test early, and
  // it calls CloseLog even where no log was opened.
  ~InDirectory() {
    CloseLog();
    Settings.Log = 0;
    if (entered_ && chdir(home_) != 0) ADD_FAILURE() << "could not return to " << home_;
  }
  bool entered() const { return entered_; }

 private:
  char home_[4096] = {};
  bool entered_ = false;
};

TEST(OutputChannel, LogCopiesLinesWhileLoggingIsOn) {
  ScratchDir dir;
  InDirectory inside(dir.path);
  ASSERT_TRUE(inside.entered());

  Settings.Log = 1;
  OpenLog();
  ASSERT_TRUE(LogIsOpen());
  testing::internal::CaptureStdout();
  EmitLine("first");
  LogLine("CMD: isready");
  Settings.Log = 0;  // the file stays open, nothing is copied
  EmitLine("not logged");
  LogLine("CMD: not logged");
  Settings.Log = 1;
  // Replacing the file at this point would lose "first" and fail the comparison below.
  OpenLog();  // already open: keeps the same file
  EmitLine("again");
  std::string printed = testing::internal::GetCapturedStdout();
  // Closed before the file is read back, so the comparison does not depend on buffering.
  CloseLog();

  EXPECT_EQ(printed, "first\nnot logged\nagain\n");
  EXPECT_EQ(ReadWholeFile(dir.File("vorn.log")), "first\nCMD: isready\nagain\n");
}

TEST(OutputChannel, UndeletableLogIsReportedInUse) {
  ScratchDir dir;
  // A directory with a file in it cannot be removed.
  ASSERT_EQ(mkdir(dir.File("vorn.log").c_str(), 0700), 0);
  WriteWholeFile(dir.File("vorn.log/keep"), "x");
  InDirectory inside(dir.path);
  ASSERT_TRUE(inside.entered());

  Settings.Log = 1;
  testing::internal::CaptureStdout();
  OpenLog();
  std::string printed = testing::internal::GetCapturedStdout();
  // The exact match also shows that the message is all OpenLog prints when the old log cannot be
  // removed.
  EXPECT_EQ(printed, "log file in use.\n");
  EXPECT_EQ(Settings.Log, 0);
  EXPECT_FALSE(LogIsOpen());
  EXPECT_TRUE(FileExists(dir.File("vorn.log/keep")));
}

TEST(OutputChannel, UncreatableLogTurnsLoggingOffSilently) {
  InDirectory inside("/proc");  // no one may create files here
  if (!inside.entered()) GTEST_SKIP() << "/proc not available";
  Settings.Log = 1;
  testing::internal::CaptureStdout();
  OpenLog();
  std::string printed = testing::internal::GetCapturedStdout();
  // Unlike the case above there is no old log to delete: creating the file is what fails, and that
  // prints nothing.
  EXPECT_EQ(printed, "");
  EXPECT_EQ(Settings.Log, 0);
  EXPECT_FALSE(LogIsOpen());
}

// ---- the binary with -log ----

TEST(LogFile, ExistingLogIsReplaced) {
  ScratchDir dir;
  ASSERT_FALSE(dir.path.empty());
  WriteWholeFile(dir.File("vorn.log"), "old line from an earlier run\n");
  EngineRun run = RunEngine({"-log"}, "quit\n", dir.path);
  EXPECT_EQ(run.status, 0) << run.err;
  std::vector<std::string> lines = SplitLines(run.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], GREETING);
  ASSERT_TRUE(FileExists(dir.File("vorn.log")));
  std::string log = ReadWholeFile(dir.File("vorn.log"));
  EXPECT_EQ(log.find("old line"), std::string::npos) << log;
  // The greeting is on stdout but not in the log, because it is printed before the log is opened.
  EXPECT_EQ(log.find("Hello from"), std::string::npos) << log;
}

TEST(LogFile, GreetingNeverReachesANewLog) {
  ScratchDir dir;
  EngineRun run = RunEngine({"-log"}, "quit\n", dir.path);
  EXPECT_EQ(run.status, 0) << run.err;
  ASSERT_TRUE(FileExists(dir.File("vorn.log")));
  EXPECT_EQ(ReadWholeFile(dir.File("vorn.log")).find("Hello from"), std::string::npos);
}

TEST(LogFile, NoLogWithoutTheSwitch) {
  ScratchDir dir;
  EngineRun run = RunEngine({}, "quit\n", dir.path);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_FALSE(FileExists(dir.File("vorn.log")));
}

TEST(LogFile, LogHeldByAnotherProcessIsLeftAlone) {
  ScratchDir dir;
  const std::string name = dir.File("vorn.log");
  const std::string held = "held by another instance\n";
  WriteWholeFile(name, held);
  // An flock belongs to the open file, so the engine's own open of the same name conflicts with
  // it, and a read-only descriptor is enough to take it. O_CLOEXEC keeps the descriptor out of
  // executed programs.
  int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);

  EngineRun run = RunEngine({"-log"}, "quit\n", dir.path);

  // Released before the assertions on the run, since a failing ASSERT returns at once and would
  // skip this.
  flock(fd, LOCK_UN);
  close(fd);
  std::vector<std::string> lines = SplitLines(run.out);
  ASSERT_GE(lines.size(), 2u) << run.out << run.err;
  EXPECT_EQ(lines[0], GREETING);
  // The log is opened once the hash table is set up, before the evaluation loads.
  auto cleared = std::find(lines.begin(), lines.end(), "info string Cleared hash table");
  ASSERT_NE(cleared, lines.end()) << run.out;
  ASSERT_NE(cleared + 1, lines.end()) << run.out;
  EXPECT_EQ(cleared[1], "log file in use.");
  // A log in use costs the engine only its logging; it still runs to a normal exit.
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadWholeFile(name), held);
}

}  // namespace
