/*
 * Reduces engine output to plain lower-case words and searches them for a number next to a given
 * word; a second, separate function picks out lines by an exact prefix.
 */
#include "tools/worker_output.h"

#include <cctype>
#include <cstdlib>
#include <sstream>

#include "frontend/engine_process.h"

namespace {

bool IsNumber(const std::string& word) {
  if (word.empty()) return false;
  for (char c : word)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// "Nodes: 1,234" becomes "nodes", "1", "234", so a grouped number falls apart and a search for
// "nodes" gives 1.
std::vector<std::string> CleanWords(const std::string& line) {
  std::string cleaned = line;
  for (char& c : cleaned)
    c = std::isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(static_cast<unsigned char>(c)))
                                                    : ' ';
  std::istringstream in(cleaned);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

}  // namespace

long long WorkerNumber(const std::string& output, const std::string& word) {
  std::vector<std::string> lines = SplitLines(output);
  for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
    std::vector<std::string> w = CleanWords(*line);
    // Writing i + 1 < size keeps a line without words from wrapping the unsigned size.
    for (size_t i = 0; i + 1 < w.size(); ++i) {
      // The word is compared unchanged, so callers must pass it in lower case.
      if (IsNumber(w[i]) && w[i + 1] == word) return std::strtoll(w[i].c_str(), nullptr, 10);
      if (w[i] == word && IsNumber(w[i + 1])) return std::strtoll(w[i + 1].c_str(), nullptr, 10);
    }
  }
  return -1;
}

std::vector<std::string> GenfensLines(const std::string& output) {
  const std::string prefix = "info string genfens ";
  std::vector<std::string> fens;
  for (const std::string& line : SplitLines(output))
    if (line.compare(0, prefix.size(), prefix) == 0) fens.push_back(line.substr(prefix.size()));
  return fens;
}
