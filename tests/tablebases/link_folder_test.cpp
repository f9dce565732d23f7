// The tablebase link folder in the temporary folder: folders of engines that no
// longer run are removed, others stay; a running engine removes its own folder
// when it is ended by SIGTERM, SIGHUP or SIGINT.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "frontend/engine_process.h"
#include "frontend/engine_session.h"
#include "tablebases/link_folder.h"

namespace {

// Far above any answer, also in instrumented builds; they only catch a hang.
constexpr int ANSWER_MS = 60000;

// A process number that was in use a moment ago and is free now.
pid_t DeadPid() {
  pid_t child = fork();
  if (child == 0) _exit(0);
  int status;
  waitpid(child, &status, 0);
  return child;
}

bool IsFolder(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A link folder as an engine leaves it: one link to a table file outside.
void MakeFolderWithLink(const ScratchDir& dir, const std::string& name) {
  ASSERT_EQ(mkdir(dir.File(name).c_str(), 0700), 0) << name;
  ASSERT_EQ(symlink(dir.File("KQvK.rtbw").c_str(), dir.File(name + "/KQvK.rtbw").c_str()), 0);
}

TEST(LinkFolder, FoldersOfEnginesThatNoLongerRunAreRemoved) {
  ScratchDir dir;
  WriteWholeFile(dir.File("KQvK.rtbw"), "table");
  std::string dead = std::to_string(DeadPid()), own = std::to_string(getpid());
  const std::string removed[] = {"vorn-tb-" + dead + "-a1B2c3"};
  const std::string kept[] = {
      "vorn-tb-1-a1B2c3",             // a running process
      "vorn-tb-" + own + "-a1B2c3",   // this one
      "vorn-tb-" + dead + "-short",   // not named like a link folder
      "vorn-tb-a1B2c3",               // no process number
      "other-" + dead + "-a1B2c3",
  };
  for (const std::string& name : removed) MakeFolderWithLink(dir, name);
  for (const std::string& name : kept) MakeFolderWithLink(dir, name);
  WriteWholeFile(dir.File("vorn-tb-" + dead + "-file00"), "not a folder");

  EXPECT_EQ(RemoveStaleLinkFolders(dir.path), 1);
  for (const std::string& name : removed) EXPECT_FALSE(IsFolder(dir.File(name))) << name;
  for (const std::string& name : kept) EXPECT_TRUE(FileExists(dir.File(name + "/KQvK.rtbw"))) << name;
  EXPECT_TRUE(FileExists(dir.File("vorn-tb-" + dead + "-file00")));
  EXPECT_EQ(ReadWholeFile(dir.File("KQvK.rtbw")), "table") << "a link's target is left alone";
  EXPECT_EQ(RemoveStaleLinkFolders(dir.path + "/no-such-folder"), 0);
}

// The engine's own link folders in dir ("vorn-tb-PID-...").
std::vector<std::string> FoldersOf(const std::string& dir, pid_t pid) {
  std::vector<std::string> found;
  std::string prefix = "vorn-tb-" + std::to_string(pid) + "-";
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name).rfind(prefix, 0) == 0) found.push_back(e->d_name);
    closedir(d);
  }
  return found;
}

class TemporaryFolder {
 public:
  explicit TemporaryFolder(const std::string& path) {
    const char* old = std::getenv("TMPDIR");
    hadOld_ = old != nullptr;
    if (old) old_ = old;
    setenv("TMPDIR", path.c_str(), 1);
  }
  ~TemporaryFolder() {
    if (hadOld_) setenv("TMPDIR", old_.c_str(), 1);
    else unsetenv("TMPDIR");
  }

 private:
  bool hadOld_ = false;
  std::string old_;
};

TEST(LinkFolder, EngineRemovesStaleFoldersAndItsOwnOnSignals) {
  ScratchDir dir;
  ASSERT_EQ(mkdir(dir.File("tables").c_str(), 0755), 0);
  WriteWholeFile(dir.File("KQvK.rtbw"), "table");
  TemporaryFolder tmp(dir.path);
  for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
    std::string stale = "vorn-tb-" + std::to_string(DeadPid()) + "-x1Y2z3";
    MakeFolderWithLink(dir, stale);
    EngineSession engine({}, dir.path);
    ASSERT_TRUE(engine.Started());
    engine.Send("uci");
    engine.Send("setoption name SyzygyPath value " + dir.File("tables"));
    engine.Send("isready");
    ASSERT_TRUE(engine.WaitForPrefix("readyok", ANSWER_MS)) << engine.Transcript();
    EXPECT_FALSE(IsFolder(dir.File(stale))) << "signal " << signal;
    ASSERT_EQ(FoldersOf(dir.path, engine.Pid()).size(), 1u) << "signal " << signal;
    ASSERT_EQ(kill(engine.Pid(), signal), 0);
    int status = 0;
    ASSERT_TRUE(engine.WaitExit(ANSWER_MS, &status)) << "signal " << signal;
    EXPECT_TRUE(FoldersOf(dir.path, engine.Pid()).empty()) << "signal " << signal;
  }
}

}  // namespace
