/*
 * Builds the engine once per process and brings it back to the same state before an input.
 * StartFuzzedEngine ends by copying the finished Settings into startSettings, and ResetEngineState
 * copies them back. The reset therefore has to come second, also because it uses the gameThread
 * created during start-up. The other two functions turn raw input into a scratch file or into
 * lines.
 */
#include "fuzz_support.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "core/attacks.h"
#include "core/history.h"
#include "core/position.h"
#include "core/zobrist.h"
#include "eval/evaluate.h"
#include "eval/network.h"
#include "eval/params.h"
#include "base/output.h"
#include "base/settings.h"
#include "search/control.h"
#include "search/limits.h"
#include "search/thread.h"
#include "search/tt.h"

namespace {

SettingsRecord startSettings;

}  // namespace

void StartFuzzedEngine() {
  static bool started = false;
  if (started) return;
  started = true;
  if (!std::freopen("/dev/null", "w", stdout)) std::perror("stdout");
  for (auto& t : threadData) t = nullptr;
  gameThread = CreateSearchThread(0);
  InitOutputLock();
  pthread_spin_init(&threadDataLock, PTHREAD_PROCESS_PRIVATE);
  InitAttackTables();
  InitKpkTable();
  GenerateZobristKeys();
  SetDefaultSettings(&Settings);
  Settings.uciMode = 1;
  Settings.Hash = 1;
  // Fixed figures in place of the start-up calibration, so that runs repeat.
  Settings.calibrationNps = 1000000.0f;
  Settings.calibrationElo = 2800.0f;
  // Search output that waits for the clock would make coverage depend on timing.
  Settings.outputDelay = 99999.0f;
  Allocate(Settings.Hash);
  RegisterParams();
  LoadParamText();
  LoadNetwork();
  startSettings = Settings;
  savedSettings = Settings;
}

void ResetEngineState() {
  Settings = startSettings;
  savedSettings = startSettings;
  ClearSearchMode();
  stopSearch = 0;
  ResetGameHistory(&gameThread->game);
  ReadFen(&gameThread->position, StartFen);
  Clear();
}

// The process id in the name keeps parallel processes apart, while a later call with the same tag
// overwrites the file. The path is returned even when the file could not be opened.
std::string WriteScratchFile(const char* tag, const uint8_t* data, size_t size) {
  std::string path = "/tmp/vorn-fuzz-" + std::to_string(getpid()) + "-" + tag;
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  return path;
}

std::vector<std::string> InputLines(const uint8_t* data, size_t size) {
  // Starting with one empty line means empty input yields one line, and "a\r\nb" yields "a", ""
  // and "b".
  std::vector<std::string> lines(1);
  for (size_t i = 0; i < size; ++i) {
    char c = static_cast<char>(data[i]);
    if (c == '\n' || c == '\r' || c == 0) lines.emplace_back();
    else lines.back() += c;
  }
  return lines;
}
