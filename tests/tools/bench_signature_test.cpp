// The benchmark's node count: a signature of the search and the evaluation.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "frontend/engine_process.h"
#include "tools/bench_signatures.h"
#include "tools/worker_output.h"

namespace {

// What the plain benchmark counts in this build: the engine evaluates with the
// embedded network, or with the hand-crafted evaluation when none is embedded.
// Returns -1 for a build embedding some other network.
long long ExpectedDefaultNodes() {
  switch (VORN_EMBEDDED_NETWORK_KIND) {
    case 0: return HCE_BENCH_NODES;
    case 1: return NETWORK_BENCH_NODES;
    default: return -1;
  }
}

struct BenchOutput {
  std::vector<int> positions;  // indexes of the "pos" lines, in order
  long long nodes = -1;
  bool header = false;
  std::string lastLine;
  std::string text;
};

// Runs a benchmark with these arguments; with hce set, through a settings file
// that turns the network off.
BenchOutput RunBenchWith(std::vector<std::string> args, bool hce = false) {
  ScratchDir dir;
  const std::string which = args[0];
  if (hce) {
    WriteWholeFile(dir.File("hce.cfg"), "Use_NN_eval=false\n");
    args.insert(args.begin(), {"-cfg", "hce.cfg"});
  }
  EngineRun run = RunEngine(args, "", dir.path);
  EXPECT_FALSE(run.hung) << which;
  EXPECT_EQ(run.status, 0) << which << "\n" << run.err;
  BenchOutput out;
  for (const std::string& line : SplitLines(run.out)) {
    int index, used = 0;
    double seconds, nps;
    long long nodes;
    if (line == "Vorn 7.04 running benchmark using 1 threads") {
      out.header = true;
    } else if (std::sscanf(line.c_str(), "pos %d: %lf seconds%n", &index, &seconds, &used) == 2 &&
               used == static_cast<int>(line.size())) {
      out.positions.push_back(index);
    } else if (std::sscanf(line.c_str(), "total time= %lf seconds, nodes= %lld, nps= %lf%n", &seconds, &nodes, &nps,
                           &used) == 3 &&
               used == static_cast<int>(line.size())) {
      out.nodes = nodes;
    }
  }
  EXPECT_TRUE(out.header) << run.out;
  std::vector<std::string> lines = SplitLines(run.out);
  if (!lines.empty()) out.lastLine = lines.back();
  out.text = run.out;
  return out;
}

// The benchmark at depth 9.
BenchOutput RunBench(const char* which, bool hce = false) {
  return RunBenchWith(std::vector<std::string>{which, "-d", "9"}, hce);
}

// The last line, "N nodes M nps", repeats the total: the count a worker reads.
void ExpectWorkerLine(const BenchOutput& bench) {
  long long nodes, nps;
  int used = 0;
  ASSERT_EQ(std::sscanf(bench.lastLine.c_str(), "%lld nodes %lld nps%n", &nodes, &nps, &used), 2) << bench.lastLine;
  EXPECT_EQ(used, static_cast<int>(bench.lastLine.size())) << bench.lastLine;
  EXPECT_EQ(nodes, bench.nodes);
  EXPECT_EQ(WorkerNumber(bench.text, "nodes"), bench.nodes);
  EXPECT_EQ(WorkerNumber(bench.text, "nps"), nps);
  EXPECT_GT(nps, 0);
}

TEST(BenchSignature, LauncherBenchmarkNodeCount) {
  if (ExpectedDefaultNodes() < 0) GTEST_SKIP() << "this build embeds a network other than train/nets/default.bin";
  BenchOutput bench = RunBench("-bench");
  std::vector<int> expected;
  for (int i = 0; i < 20; ++i) expected.push_back(i);
  EXPECT_EQ(bench.positions, expected);
  EXPECT_EQ(bench.nodes, ExpectedDefaultNodes());
}

// The main-thread benchmark searches the same trees.
TEST(BenchSignature, MainThreadBenchmarkNodeCount) {
  if (ExpectedDefaultNodes() < 0) GTEST_SKIP() << "this build embeds a network other than train/nets/default.bin";
  BenchOutput bench = RunBench("-pbench");
  EXPECT_EQ(bench.positions.size(), 20u);
  EXPECT_EQ(bench.nodes, ExpectedDefaultNodes());
}

// The search's own signature, whatever network the build embeds.
TEST(BenchSignature, HandCraftedEvaluationNodeCount) {
  BenchOutput bench = RunBench("-bench", true);
  EXPECT_EQ(bench.positions.size(), 20u);
  EXPECT_EQ(bench.nodes, HCE_BENCH_NODES);
}

}  // namespace

namespace {

// The bare word with a depth is the -bench job at that depth, table size included.
TEST(BenchSignature, BenchWordWithDepthIsTheBenchmark) {
  if (ExpectedDefaultNodes() < 0) GTEST_SKIP() << "this build embeds a network other than train/nets/default.bin";
  BenchOutput bench = RunBenchWith({"bench", "9"});
  EXPECT_EQ(bench.positions.size(), 20u);
  EXPECT_EQ(bench.nodes, ExpectedDefaultNodes());
  ExpectWorkerLine(bench);
}

// "vorn bench" alone, as a distributed-testing worker runs it: its count is the
// signature registered for the build.
TEST(BenchSignature, BenchWordSignature) {
#ifdef VORN_SANITIZED
  GTEST_SKIP() << "a Release check: the depth-9 bench word runs in every build";
#endif
  if (ExpectedDefaultNodes() < 0) GTEST_SKIP() << "this build embeds a network other than train/nets/default.bin";
  BenchOutput bench = RunBenchWith({"bench"});
  EXPECT_EQ(bench.positions.size(), 20u);
  EXPECT_EQ(bench.nodes, BENCH_WORD_NODES);
  ExpectWorkerLine(bench);
}

}  // namespace
