// A book file probed for the initial position and the one after 1. e4.
#include "book/probe.h"
#include "core/history.h"
#include "core/position.h"
#include "fuzz_support.h"
#include "search/thread.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  StartFuzzedEngine();
  ResetEngineState();
  std::string path = WriteScratchFile("book", data, size);
  SetBookRandomState(12345);
  Position* p = &gameThread->position;
  for (const char* fen : {StartFen, "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1"}) {
    ReadFen(p, fen);
    ProbeBook(p, path.c_str());
  }
  return 0;
}
