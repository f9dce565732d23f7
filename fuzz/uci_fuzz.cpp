// A sequence of protocol commands on a fresh engine; every "go" runs a short
// search on the spot, bounded by nodes so that a run repeats exactly.
#include <cstring>

#include "base/settings.h"
#include "frontend/uci.h"
#include "fuzz_support.h"
#include "search/control.h"
#include "search/limits.h"
#include "search/root.h"

namespace {

constexpr uint64_t NODE_CAP = 2000;
constexpr int DEPTH_CAP = 6;
constexpr size_t LINE_CAP = 6000;

// Options whose effects reach outside the process or its memory budget.
bool Skipped(const std::string& line) {
  if (line.find("setoption") == std::string::npos) return false;
  for (const char* name : {"Hash", "Log", "Threads"})
    if (line.find(name) != std::string::npos) return true;
  return false;
}

void RunRequestedSearch() {
  if (Settings.nodeLimit > NODE_CAP) Settings.nodeLimit = NODE_CAP;
  if (Settings.depthLimit > DEPTH_CAP) Settings.depthLimit = DEPTH_CAP;
  // The strength limit sleeps to hold its speed: a run would depend on the clock.
  Settings.UCI_LimitStrength = 0;
  Settings.movesToGo = 1;
  Settings.moveTime = 1e7f;
  Settings.increment = 0;
  Limits.clock[0] = Limits.clock[1] = 1e7f;
  SearchInline();
  ClearSearchMode();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  StartFuzzedEngine();
  ResetEngineState();
  for (std::string& line : InputLines(data, size)) {
    if (line.size() > LINE_CAP || Skipped(line)) continue;
    HandleUciCommand(line.c_str());
    if (Settings.quitRequested) break;
    if (SearchMode() & (MODE_GO | MODE_GO_PONDER)) RunRequestedSearch();
  }
  return 0;
}
