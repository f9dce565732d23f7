// FEN text read into a board; a board the protocol would accept is searched briefly.
#include <string>

#include "core/movegen.h"
#include "core/position.h"
#include "base/settings.h"
#include "core/legality.h"
#include "fuzz_support.h"
#include "search/control.h"
#include "search/limits.h"
#include "search/root.h"
#include "search/thread.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  StartFuzzedEngine();
  ResetEngineState();
  // The copy adds the terminating NUL that the raw input lacks; a NUL inside the input ends the
  // FEN early.
  std::string text(reinterpret_cast<const char*>(data), size);
  // A scratch board takes the text first, so a refused position never reaches the game thread.
  Position trial{};
  ReadFen(&trial, text.c_str());
  char written[256];
  WriteFen(&trial, written, 1);
  if (!IsPlayablePosition(&trial)) return 0;
  ReadFen(&gameThread->position, text.c_str());
  // Nodes and depth bound the search.
  Settings.nodeLimit = 500;
  Settings.depthLimit = 4;
  Settings.movesToGo = 1;
  Settings.moveTime = 1e7f;
  SearchInline();
  ClearSearchMode();
  return 0;
}
