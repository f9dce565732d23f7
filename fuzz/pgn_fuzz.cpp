// The text of one PGN game read into a game record, then replayed as EPD lines.
#include <cstdio>

#include "fuzz_support.h"
#include "tools/pgn.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  StartFuzzedEngine();
  ResetEngineState();
  static PgnGame game;
  game = PgnGame{};
  if (!ParsePgnGameText(&game, reinterpret_cast<const char*>(data), size)) return 0;
  static FILE* sink = std::fopen("/dev/null", "w");
  WriteGameAsEpd(&game, sink);
  return 0;
}
