// A network file loaded through the NN_File setting, then used for one evaluation.
#include "core/position.h"
#include "eval/evaluate.h"
#include "eval/network.h"
#include "base/settings.h"
#include "fuzz_support.h"
#include "search/thread.h"

// Points NN_File at a scratch copy of the input and loads it. A fixed position with Black to move
// is evaluated only when NetworkLoaded reports success. The network states and the network are
// then freed before the next input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  StartFuzzedEngine();
  ResetEngineState();
  std::string path = WriteScratchFile("network", data, size);
  CopyText(Settings.NN_File, FILE_NAME_SIZE, path.c_str(), FILE_NAME_SIZE - 1);
  LoadNetwork();
  if (NetworkLoaded()) {
    ReadFen(&gameThread->position, "r1bqkb1r/pp1ppppp/2n2n2/8/3NP3/2N5/PPP2PPP/R1BQKB1R b KQkq - 1 5");
    Position* p = &gameThread->position;
    Evaluate(&gameThread->eval, p, p->sideToMove, 1, 0);
    ReleaseNetworkStates();
    FreeNetwork();
  }
  return 0;
}
