// Every include under src/ looks down the layers: base, core, eval and tablebases,
// search, book and tools, frontend, main.cpp.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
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

// Folder under src/ of a file or of an include path ("" for a file directly in src/).
std::string FolderOf(const fs::path& relative) {
  return relative.has_parent_path() ? relative.begin()->string() : "";
}

TEST(Layering, IncludesOnlyLookDown) {
  fs::path src = fs::path(VORN_SOURCE_DIR) / "src";
  ASSERT_TRUE(fs::is_directory(src)) << src;
  const std::regex include(R"(^\s*#\s*include\s*"([^"]+)\")");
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
      std::smatch m;
      if (!std::regex_search(line, m, include)) continue;
      fs::path target(m[1].str());
      if (!target.has_parent_path()) continue;  // a header beside the file
      std::string to = FolderOf(target);
      if (!LayerRank.count(to)) continue;       // generated or outside src/
      EXPECT_TRUE(MayInclude(from, to)) << "src/" << relative.string() << ":" << number << " includes "
                                        << m[1].str() << " from a higher layer";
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
}

}  // namespace
