// The benchmark's node count: a signature of the search and the evaluation.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "frontend/engine_process.h"

namespace {

// A change that alters the search or the evaluation on purpose updates this value
// in the same commit.
constexpr long long BENCH_NODES = 559106;

struct BenchOutput {
  std::vector<int> positions;  // indexes of the "pos" lines, in order
  long long nodes = -1;
  bool header = false;
};

BenchOutput RunBench(const char* which) {
  ScratchDir dir;
  EngineRun run = RunEngine({which, "-d", "9"}, "", dir.path);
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
  return out;
}

TEST(BenchSignature, LauncherBenchmarkNodeCount) {
  BenchOutput bench = RunBench("-bench");
  std::vector<int> expected;
  for (int i = 0; i < 20; ++i) expected.push_back(i);
  EXPECT_EQ(bench.positions, expected);
  EXPECT_EQ(bench.nodes, BENCH_NODES);
}

// The main-thread benchmark searches the same trees.
TEST(BenchSignature, MainThreadBenchmarkNodeCount) {
  BenchOutput bench = RunBench("-pbench");
  EXPECT_EQ(bench.positions.size(), 20u);
  EXPECT_EQ(bench.nodes, BENCH_NODES);
}

}  // namespace
