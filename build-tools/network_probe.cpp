// Prints the engine's static score of each FEN read from standard input, one
// line each: the network score of a network file, or with -hce the hand-crafted
// score; "none" for a position without both kings.
//   network_probe [-scalar] NETWORK-FILE < fens
//   network_probe -hce < fens
//   network_probe -records DATA.bin NETWORK-FILE: each training record decoded by
//   the engine, as "score target" (or "none" for a record it refuses)
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/attacks.h"
#include "core/position.h"
#include "core/zobrist.h"
#include "eval/evaluate.h"
#include "eval/hce.h"
#include "eval/network.h"
#include "eval/nn.h"
#include "eval/params.h"
#include "base/output.h"
#include "base/settings.h"
#include "search/thread.h"
#include "tools/training.h"
#include "tool_setup.h"

int main(int argc, char** argv) {
  bool hce = false, scalar = false;
  const char* file = nullptr;
  const char* records = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "-hce")) hce = true;
    else if (!std::strcmp(argv[i], "-records") && i + 1 < argc) records = argv[++i];
    else if (!std::strcmp(argv[i], "-scalar")) scalar = true;
    else file = argv[i];
  }
  if (!hce && !file) {
    std::fprintf(stderr, "usage: network_probe [-scalar] NETWORK-FILE < fens, or network_probe -hce < fens\n");
    return 2;
  }
  if (!SetUpForTool()) return 1;
  if (!hce) {
    std::snprintf(Settings.NN_File, sizeof Settings.NN_File, "%s", file);
    // The loader's message goes to standard output; keep it off the score lines.
    std::fflush(stdout);
    int out = dup(1);
    int null = open("/dev/null", O_WRONLY);
    if (out < 0 || null < 0) return 1;
    dup2(null, 1);
    LoadNetwork();
    std::fflush(stdout);
    dup2(out, 1);
    close(null);
    close(out);
    if (!NetworkLoaded()) {
      std::fprintf(stderr, "network_probe: can't load %s\n", file);
      return 1;
    }
    SelectNetworkKernels(!scalar);
  }
  SearchThread* t = gameThread;
  if (records) {
    std::vector<TrainingRecord> data;
    if (FILE* f = std::fopen(records, "rb")) {
      TrainingRecord r;
      while (std::fread(&r, sizeof r, 1, f) == 1) data.push_back(r);
      std::fclose(f);
    }
    for (size_t i = 0; i < data.size(); ++i) {
      float target = 0;
      if (!DecodeTrainingRecord(data.data(), static_cast<int64_t>(i), &t->position, &target)) {
        std::printf("none\n");
        continue;
      }
      t->eval.evalPly = 1;
      int score = hce ? EvalHce(&t->eval, &t->position) : EvaluateNetwork(&t->eval, &t->position);
      std::printf("%d %.7f\n", score, target);
    }
    data.clear();
  }
  char line[512];
  while (!records && std::fgets(line, sizeof line, stdin)) {
    if (line[0] == '\n' || line[0] == '#') continue;
    ReadFen(&t->position, line);
    const Position* p = &t->position;
    if (p->kingSquare[WHITE] == NO_SQUARE || p->kingSquare[BLACK] == NO_SQUARE) {
      std::printf("none\n");
      continue;
    }
    t->eval.evalPly = 1;
    int score = hce ? EvalHce(&t->eval, p) : EvaluateNetwork(&t->eval, p);
    std::printf("%d\n", score);
  }
  ReleaseNnState(&t->eval);
  FreeNetwork();
  FreeAllSearchThreads();
  return 0;
}
