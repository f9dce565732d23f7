// Every include under src/ looks down the layers: base, core, eval and tablebases,
// search, book and tools, frontend, main.cpp.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace {

namespace fs = std::filesystem;

// Layer rank by folder; book and tools form one layer and may use each other.
const std::map<std::string, int> LayerRank = {
    {"base", 0}, {"core", 1}, {"eval", 2}, {"tablebases", 2}, {"search", 3},
    {"book", 4}, {"tools", 4}, {"frontend", 5}, {"", 6},  // "" is src/main.cpp
};

bool MayInclude(const std::string& from, const std::string& to) {
  if (from == to) return true;
  if ((from == "book" && to == "tools") || (from == "tools" && to == "book")) return true;
  return LayerRank.at(to) < LayerRank.at(from);
}

// The quoted path of an #include line, or "" for any other line.
std::string QuotedInclude(const std::string& line) {
  size_t at = line.find_first_not_of(" \t");
  if (at == std::string::npos || line[at] != '#') return "";
  at = line.find_first_not_of(" \t", at + 1);
  if (at == std::string::npos || line.compare(at, 7, "include") != 0) return "";
  size_t open = line.find('"', at + 7);
  if (open == std::string::npos || line.find_first_not_of(" \t", at + 7) != open) return "";
  size_t close = line.find('"', open + 1);
  return close == std::string::npos ? "" : line.substr(open + 1, close - open - 1);
}

// Folder under src/ of a file or of an include path ("" for a file directly in src/).
std::string FolderOf(const fs::path& relative) {
  return relative.has_parent_path() ? relative.begin()->string() : "";
}

TEST(Layering, IncludesOnlyLookDown) {
  fs::path src = fs::path(VORN_SOURCE_DIR) / "src";
  ASSERT_TRUE(fs::is_directory(src)) << src;
  int files = 0;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(src)) {
    if (!entry.is_regular_file()) continue;
    fs::path relative = fs::relative(entry.path(), src);
    std::string from = FolderOf(relative);
    ASSERT_TRUE(LayerRank.count(from)) << "src/" << relative.string() << " is in no layer";
    ++files;
    std::ifstream in(entry.path());
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      std::string included = QuotedInclude(line);
      if (included.empty()) continue;
      fs::path target(included);
      if (!target.has_parent_path()) continue;  // a header beside the file
      std::string to = FolderOf(target);
      if (!LayerRank.count(to)) continue;       // generated or outside src/
      EXPECT_TRUE(MayInclude(from, to)) << "src/" << relative.string() << ":" << number << " includes "
                                        << included << " from a higher layer";
    }
  }
  EXPECT_GT(files, 0);
}

// The checker itself: an upward include is caught, a downward one is not.
TEST(Layering, RulesBetweenFolders) {
  struct Case {
    const char* from;
    const char* to;
    bool allowed;
  } cases[] = {
      {"core", "base", true},      {"core", "search", false},  {"eval", "search", false},
      {"eval", "tablebases", false}, {"search", "eval", true}, {"search", "frontend", false},
      {"tools", "book", true},     {"book", "frontend", false}, {"frontend", "tools", true},
      {"base", "core", false},     {"", "frontend", true},
  };
  for (const Case& c : cases) EXPECT_EQ(MayInclude(c.from, c.to), c.allowed) << c.from << " -> " << c.to;
  EXPECT_EQ(QuotedInclude("#include \"search/thread.h\""), "search/thread.h");
  EXPECT_EQ(QuotedInclude("  #  include \"core/types.h\"  // why"), "core/types.h");
  EXPECT_EQ(QuotedInclude("#include <vector>"), "");
  EXPECT_EQ(QuotedInclude("// #include \"frontend/uci.h\""), "");
}

}  // namespace
