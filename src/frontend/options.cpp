/*
 * Turns option names and values, given as text, into changes of the shared Settings. SetOption
 * looks a name up in three tables, for numbers, flags and strings, and then tries a few names that
 * need their own handling. A string option can start work at once: ConfigFilePath runs
 * LoadConfigFile, which feeds the lines of the file back into SetOption. The list of open files
 * keeps that recursion from going round in a circle. A file read to its end also copies Settings
 * to savedSettings.
 */
#include "frontend/options.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "eval/network.h"
#include "base/output.h"
#include "base/settings.h"
#include "search/limits.h"
#include "search/tt.h"
#include "tablebases/tablebases.h"

namespace {

int Clamp(int v, int low, int high) { return v < low ? low : v > high ? high : v; }
// The match is case-sensitive and looks anywhere in the text: "true " counts as on, while "1",
// "on" and "True" count as off.
bool IsTrue(const char* value) { return std::strstr(value, "true") != nullptr; }

// SetOption clamps to low..high before it calls store, so the narrowing cast in store relies on
// limits that fit the field.
struct SpinOption {
  const char* name;
  int low, high;
  void (*store)(int value);
};

const SpinOption SpinOptions[] = {
    {"Threads", 1, 160, [](int v) { Settings.Threads = static_cast<int16_t>(v); }},
    {"MoveOverhead", 0, 1000, [](int v) { Settings.MoveOverhead = static_cast<int16_t>(v); }},
    {"Contempt", -CONTEMPT_LIMIT, CONTEMPT_LIMIT, [](int v) { Settings.Contempt = static_cast<int16_t>(v); }},
    {"Selectivity", 0, 200, [](int v) { Settings.Selectivity = static_cast<int16_t>(v); }},
    {"MultiPV", 1, 255, [](int v) { Settings.MultiPV = static_cast<uint8_t>(v); }},
    {"OwnBook_Variety", 0, 100, [](int v) { Settings.OwnBook_Variety = static_cast<uint8_t>(v); }},
    {"OwnBook_Depth", 0, 60, [](int v) { Settings.OwnBook_Depth = static_cast<uint8_t>(v); }},
    {"OwnBook2_Depth", 0, 60, [](int v) { Settings.OwnBook2_Depth = static_cast<uint8_t>(v); }},
    {"UCI_Elo", 1500, 3300, [](int v) { Settings.UCI_Elo = static_cast<int16_t>(v); }},
    {"SyzygyProbeDepth6", -5, 100,
     [](int v) {
       Settings.SyzygyProbeDepth6 = static_cast<int8_t>(v);
       // The seven-piece depth follows the six-piece one but stays at 7 or more: 3 gives 7, and 12
       // gives 12.
       Settings.syzygyProbeDepth7 = static_cast<int8_t>(v > 7 ? v : 7);
     }},
};

struct CheckOption {
  const char* name;
  uint8_t* field;
};

const CheckOption CheckOptions[] = {
    {"Ponder", nullptr},  // a 16-bit field: handled below
    {"Use_NN_eval", &Settings.Use_NN_eval},
    {"OwnBook", &Settings.OwnBook},
    {"UCI_LimitStrength", &Settings.UCI_LimitStrength},
    {"UCI_Chess960", &Settings.UCI_Chess960},
};

// The field points straight into Settings, and capacity must be the size of that same array, since
// it bounds the copy.
struct StringOption {
  const char* name;
  char* field;
  int capacity;
};

const StringOption StringOptions[] = {
    {"ConfigFilePath", Settings.ConfigFilePath, PATH_SIZE},
    {"NN_File", Settings.NN_File, FILE_NAME_SIZE},
    {"OwnBook_File", Settings.OwnBook_File, PATH_SIZE},
    {"OwnBook2_File", Settings.OwnBook2_File, PATH_SIZE},
    {"SyzygyPath", Settings.SyzygyPath, PATH_SIZE},
};

void Confirm(const char* name, int value) { EmitLineF("info string %s set to %d", name, value); }

// A configuration file holds a few dozen short lines; anything near this is not one.
constexpr long CONFIG_FILE_LIMIT = 1 << 20;

// Files being read, so that a file naming itself is not read again inside itself.
std::vector<std::string> openConfigFiles;

// The value is stored before anything is loaded, because the loaders work from Settings. The book
// files need no action here: FindBookMove passes their names along at each probe.
void ApplyStringOption(const StringOption& option, const char* value) {
  CopyText(option.field, option.capacity, value, option.capacity - 1);
  char line[255];
  // A long path is cut in this message only; the stored option is not touched by it.
  std::snprintf(line, sizeof line, "info string %s set to '%s'", option.name, option.field);
  EmitLine(line);
  if (!std::strcmp(option.name, "ConfigFilePath")) LoadConfigFile();
  else if (!std::strcmp(option.name, "NN_File")) LoadNetwork();
  else if (!std::strcmp(option.name, "SyzygyPath")) InitTablebases(Settings.SyzygyPath);
}

std::string Trimmed(const std::string& text, bool front, bool back) {
  size_t begin = 0, end = text.size();
  if (front) while (begin < end && text[begin] == ' ') ++begin;
  if (back) while (end > begin && text[end - 1] == ' ') --end;
  return text.substr(begin, end - begin);
}

}  // namespace

// Names must match exactly, including case. An unknown name falls through all the tests and
// changes nothing, without a message.
void SetOption(const char* name, const char* value) {
  for (const SpinOption& option : SpinOptions) {
    if (std::strcmp(name, option.name)) continue;
    // Text that is not a number reads as 0 and is then clamped, so "abc" for UCI_Elo gives 1500.
    // The confirmation shows the clamped value.
    int v = Clamp(std::atoi(value), option.low, option.high);
    option.store(v);
    return Confirm(name, v);
  }
  for (const CheckOption& option : CheckOptions) {
    if (std::strcmp(name, option.name)) continue;
    int v = IsTrue(value);
    if (option.field) *option.field = static_cast<uint8_t>(v);
    else Settings.Ponder = static_cast<int16_t>(v);
    return Confirm(name, v);
  }
  for (const StringOption& option : StringOptions)
    if (!std::strcmp(name, option.name)) return ApplyStringOption(option, value);

  if (!std::strcmp(name, "Hash")) {
    int mb = Clamp(std::atoi(value), 0, 32768);
    Settings.Hash = mb;
    Confirm(name, mb);
    ResizeTable(mb);
  } else if (!std::strcmp(name, "Log")) {
    int v = IsTrue(value);
    Settings.Log = static_cast<uint8_t>(v);
    Confirm(name, v);
    if (v && !LogIsOpen()) OpenLog();
  } else if (!std::strcmp(name, "Clear Hash")) {
    TT.fill = 0;
    Clear();
    EmitLine("info string Hash table cleared");
  } else if (!std::strcmp(name, "UCI_Opponent")) {
    // The rating is the second word: "GM 2800 human" gives 2800. A value with no space, or with a
    // word such as "none" there, gives 0.
    const char* rating = std::strchr(value, ' ');
    int elo = Clamp(rating ? std::atoi(rating) : 0, 0, 4000);
    Settings.opponentElo = static_cast<int16_t>(elo);
    Confirm("opponent_elo", elo);
  }
}

void LoadConfigFile() {
  // A copy is needed, as a ConfigFilePath line in this very file overwrites the setting during the
  // loop.
  std::string path = Settings.ConfigFilePath;
  for (const std::string& open : openConfigFiles)
    if (open == path) return;
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return;
  struct stat info;
  // The check uses the open handle, so it concerns the very file that will be read.
  if (fstat(fileno(f), &info) != 0 || !S_ISREG(info.st_mode)) {
    EmitLineF("info string %s is not a regular file", path.c_str());
    std::fclose(f);
    return;
  }
  if (info.st_size > CONFIG_FILE_LIMIT) {
    EmitLineF("info string %s is too large for a configuration file", path.c_str());
    std::fclose(f);
    return;
  }
  // Pushed after the last early return, so those exits have nothing to pop.
  openConfigFiles.push_back(path);
  EmitLineF("info string loading parameters from %s", path.c_str());
  char buffer[256];
  long bytesRead = 0;
  // The bytes are counted again here, since a file can grow after its size was taken.
  while (bytesRead <= CONFIG_FILE_LIMIT && std::fgets(buffer, sizeof buffer, f)) {
    size_t length = std::strlen(buffer);
    bytesRead += static_cast<long>(length);
    if (length == sizeof buffer - 1 && buffer[length - 1] != '\n' && !std::feof(f)) {
      // Longer than a line may be: drop the whole of it, not just its first part.
      int c;
      while ((c = std::fgetc(f)) != EOF && c != '\n') ++bytesRead;
      EmitLine("info string configuration line too long, skipped");
      continue;
    }
    // The length includes the newline, so the shortest line that passes is like "a=1".
    if (length <= 3) continue;
    std::string line(buffer, length);
    line = line.substr(0, line.find('\n'));
    line = line.substr(0, line.find('#'));
    size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    // "Hash = 64 # MB" gives the name "Hash" and the value "64 ": the comment goes first, then
    // blanks around the equals sign. Spaces at the end of a value stay.
    std::string name = Trimmed(line.substr(0, equals), false, true).substr(0, 100);
    std::string value = Trimmed(line.substr(equals + 1), true, false).substr(0, 200);
    // Tested for each line: while a search mode is set, lines are read but not applied.
    if (!SearchMode()) SetOption(name.c_str(), value.c_str());
  }
  std::fclose(f);
  // Nested loads have already removed their own entries, so the last one is this path.
  openConfigFiles.pop_back();
  savedSettings = Settings;
}
