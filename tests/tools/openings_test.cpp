// train/make_openings.py: its move counts and that every line it writes is a
// distinct position the engine can play from.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "frontend/engine_process.h"
#include "tools/epd.h"
#include "test_support.h"

namespace {

// Three plies keep the run short; the counts are the known perft figures and the
// number of distinct positions after three plies.
TEST(MakeOpenings, ThreePliesFromTheStart) {
  ScratchDir dir;
  std::string out = dir.File("openings.epd");
  std::string command = "/usr/bin/python3 " + std::string(VORN_SOURCE_DIR) + "/train/make_openings.py --plies 3 --check -o " +
                        out + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string report;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe)) report += buffer;
  ASSERT_EQ(pclose(pipe), 0) << report;
  EXPECT_NE(report.find("ply 1: 20 move sequences"), std::string::npos) << report;
  EXPECT_NE(report.find("ply 2: 400 move sequences"), std::string::npos) << report;
  EXPECT_NE(report.find("ply 3: 8902 move sequences"), std::string::npos) << report;

  std::vector<std::string> lines = SplitLines(ReadWholeFile(out));
  EXPECT_EQ(lines.size(), 5362u);
  std::set<std::string> distinct(lines.begin(), lines.end());
  EXPECT_EQ(distinct.size(), lines.size());
  Position* p = NewBoard("7k/8/8/8/8/8/8/K7 w - -");
  for (const std::string& line : lines) {
    EpdFields f;
    ParseEpd(line.c_str(), &f);
    EXPECT_EQ(line, f.position) << "a line is the four position fields only";
    ASSERT_TRUE(SetUpEpdPosition(p, f.position)) << line;
    EXPECT_EQ(BoardFen(p), line) << "the engine reads the line back the same";
    EXPECT_EQ(p->sideToMove, BLACK) << line;
  }
}

}  // namespace
