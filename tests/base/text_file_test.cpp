// The line reader every tool reads text files with, and the opener that refuses
// what is no regular file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/text_file.h"
#include "frontend/engine_process.h"

namespace {

struct Line {
  std::string text;
  bool cut;
};

// Every line of `contents` as ReadTextLine gives it with a buffer of `size` bytes.
std::vector<Line> ReadAll(const std::string& contents, int size) {
  ScratchDir dir;
  WriteWholeFile(dir.File("in.txt"), contents);
  FILE* f = std::fopen(dir.File("in.txt").c_str(), "rb");
  std::vector<Line> lines;
  if (!f) return lines;
  std::vector<char> buffer(size);
  bool cut;
  int length;
  while ((length = ReadTextLine(f, buffer.data(), size, &cut)) >= 0) {
    EXPECT_EQ(std::string(buffer.data()).size(), static_cast<size_t>(length));
    lines.push_back({std::string(buffer.data(), length), cut});
  }
  std::fclose(f);
  return lines;
}

TEST(TextFile, LinesAreReadWithoutTheirEnds) {
  struct Case {
    std::string contents;
    int size;
    std::vector<Line> lines;
  };
  const Case cases[] = {
      {"ab\ncd\n", 8, {{"ab", false}, {"cd", false}}},
      {"ab\r\n\r\n\ncd", 8, {{"ab", false}, {"", false}, {"", false}, {"cd", false}}},  // CRs, no final line end
      {"", 8, {}},
      {"abcdefgh\nxy\n", 5, {{"abcd", true}, {"xy", false}}},  // the rest of a long line is dropped
      {"abc\r\n", 4, {{"abc", false}}},                        // exactly what fits, CR dropped
      {"abcd\r\n", 4, {{"abc", true}}},
      {std::string("a\0b\n", 4), 8, {{"a b", false}}},         // NUL reads as a blank
      {"mid\rdle\n", 16, {{"mid\rdle", false}}},
  };
  for (const Case& c : cases) {
    std::vector<Line> got = ReadAll(c.contents, c.size);
    ASSERT_EQ(got.size(), c.lines.size()) << c.contents;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].text, c.lines[i].text) << c.contents << " line " << i;
      EXPECT_EQ(got[i].cut, c.lines[i].cut) << c.contents << " line " << i;
    }
  }
}

TEST(TextFile, OnlyRegularFilesAreOpened) {
  ScratchDir dir;
  WriteWholeFile(dir.File("plain.txt"), "text\n");
  ASSERT_EQ(mkdir(dir.File("folder").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo(dir.File("pipe").c_str(), 0600), 0);
  ASSERT_EQ(symlink("/dev/zero", dir.File("zero").c_str()), 0);
  ASSERT_EQ(symlink(dir.File("plain.txt").c_str(), dir.File("link.txt").c_str()), 0);
  for (const char* name : {"plain.txt", "link.txt"}) {
    FILE* f = OpenRegularFile(dir.File(name).c_str(), "r");
    ASSERT_NE(f, nullptr) << name;
    EXPECT_TRUE(IsRegularFile(f));
    char line[16];
    bool cut;
    EXPECT_EQ(ReadTextLine(f, line, sizeof line, &cut), 4) << name;
    std::fclose(f);
  }
  // A pipe with no writer is refused at once, not waited for.
  for (const char* name : {"folder", "pipe", "zero", "missing"})
    EXPECT_EQ(OpenRegularFile(dir.File(name).c_str(), "r"), nullptr) << name;
}

}  // namespace
