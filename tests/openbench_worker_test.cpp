// The three steps a distributed-testing worker takes with the repository: make
// with EXE, CXX and EVALFILE in the makefile's folder, "./EXE bench" read from the
// last line upwards, and "./EXE genfens ..." read line by line; then the install.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "core/legality.h"
#include "frontend/engine_process.h"
#include "tools/bench_signatures.h"
#include "tools/epd.h"
#include "tools/worker_output.h"
#include "test_support.h"

namespace {

std::string Quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

struct Shell {
  int status;
  std::string out;
};

// Runs a command with /bin/sh in `directory`, output and errors together.
Shell RunShell(const std::string& directory, const std::string& command, const std::string& outFile) {
  std::string line = "cd " + Quoted(directory) + " && " + command + " > " + Quoted(outFile) + " 2>&1";
  int raw = std::system(line.c_str());
  return Shell{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadWholeFile(outFile)};
}

// The binary the worker's make leaves beside the makefile, removed afterwards.
struct WorkerBinary {
  std::string name, path;
  WorkerBinary()
      : name("vorn-worker-test-" + std::to_string(getpid())), path(std::string(VORN_SOURCE_DIR) + "/" + name) {}
  ~WorkerBinary() { std::remove(path.c_str()); }
};

// A network that is not the default one, at a fixed path beside the test build so
// that a second run finds the build up to date: the default network with the last
// weights changed.
std::string WriteEvalFile() {
  std::string net = ReadWholeFile(std::string(VORN_SOURCE_DIR) + "/train/nets/default.bin");
  if (net.size() < 8192) return "";
  for (size_t i = net.size() - 4096; i < net.size(); ++i) net[i] = static_cast<char>(net[i] ^ 1);
  std::string path = std::string(VORN_WORKER_BUILD_DIR) + "-evalfile.bin";
  if (!FileExists(path) || ReadWholeFile(path) != net) WriteWholeFile(path, net);
  return path;
}

TEST(OpenBenchWorker, BuildBenchAndGenfensAsAWorkerDoes) {
#ifdef VORN_SANITIZED
  GTEST_SKIP() << "the makefile builds a Release engine: checked in the Release test build";
#endif
  if (std::system("command -v make > /dev/null 2>&1") != 0) GTEST_SKIP() << "make is not installed";
  ScratchDir dir;
  std::string evalFile = WriteEvalFile();
  ASSERT_FALSE(evalFile.empty()) << "train/nets/default.bin is missing";
  WorkerBinary exe;
  // The test build's compiler under its real name, which a build that ignored CXX
  // (and took the default c++) would not record.
  char* real = realpath(VORN_CXX_COMPILER, nullptr);
  std::string cxx = real ? real : VORN_CXX_COMPILER;
  std::free(real);
  // BUILD_DIR and JOBS keep this build apart from a developer's and within the
  // machine's share; the worker itself passes only the first three.
  std::string variables = "EXE=" + Quoted(exe.name) + " CXX=" + Quoted(cxx) +
                          " EVALFILE=" + Quoted(evalFile) + " BUILD_DIR=" + Quoted(VORN_WORKER_BUILD_DIR) + " JOBS=4";

  Shell make = RunShell(VORN_SOURCE_DIR, "make -j " + variables, dir.File("make.txt"));
  ASSERT_EQ(make.status, 0) << make.out;
  ASSERT_EQ(access(exe.path.c_str(), X_OK), 0) << "make left no " << exe.name << "\n" << make.out;
  std::string cache = ReadWholeFile(std::string(VORN_WORKER_BUILD_DIR) + "/CMakeCache.txt");
  std::string compiler;
  for (const std::string& line : SplitLines(cache))
    if (line.rfind("CMAKE_CXX_COMPILER:", 0) == 0) compiler = line.substr(line.find('=') + 1);
  EXPECT_EQ(compiler, cxx) << "the build did not take CXX";

  // The count must be that of the network EVALFILE named: the engine of the test
  // build loading the same file at run time searches the same trees.
  Shell bench = RunShell(VORN_SOURCE_DIR, "timeout 600 ./" + exe.name + " bench", dir.File("bench.txt"));
  ASSERT_EQ(bench.status, 0) << bench.out;
  long long nodes = WorkerNumber(bench.out, "nodes"), nps = WorkerNumber(bench.out, "nps");
  EXPECT_GT(nps, 0) << bench.out;
  WriteWholeFile(dir.File("net.cfg"), "NN_File=" + evalFile + "\n");
  EngineRun loaded = RunEngine({"-cfg", "net.cfg", "bench"}, "", dir.path);
  ASSERT_EQ(loaded.status, 0) << loaded.out;
  EXPECT_EQ(nodes, WorkerNumber(loaded.out, "nodes")) << bench.out << loaded.out;
  EXPECT_NE(nodes, BENCH_WORD_NODES) << "the build ignored EVALFILE";

  Shell genfens = RunShell(VORN_SOURCE_DIR, "timeout 600 ./" + exe.name + " \"genfens 8 seed 11 book None\" quit",
                      dir.File("genfens.txt"));
  ASSERT_EQ(genfens.status, 0) << genfens.out;
  std::vector<std::string> fens = GenfensLines(genfens.out);
  ASSERT_EQ(fens.size(), 8u) << genfens.out;
  std::set<std::string> distinct;
  for (const std::string& fen : fens) {
    EXPECT_TRUE(IsPlayablePosition(NewBoard(fen.c_str()))) << fen;
    distinct.insert(fen);
  }
  EXPECT_EQ(distinct.size(), fens.size());

  std::string prefix = dir.File("prefix");
  Shell install = RunShell(VORN_SOURCE_DIR, "make install " + variables + " PREFIX=" + Quoted(prefix),
                      dir.File("install.txt"));
  ASSERT_EQ(install.status, 0) << install.out;
  Shell help = RunShell(dir.path, Quoted(prefix + "/bin/vorn") + " --help", dir.File("help.txt"));
  EXPECT_EQ(help.status, 0) << help.out;
  EXPECT_EQ(help.out.rfind("Usage: vorn", 0), 0u) << help.out;
  std::string manual = ReadWholeFile(prefix + "/share/man/man6/vorn.6");
  EXPECT_EQ(manual.rfind(".TH VORN 6", 0), 0u) << "no manual page installed";
}

}  // namespace
