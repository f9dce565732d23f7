// Start-up shared by the build tools: tables, settings, parameters and the one
// search thread they evaluate on.
#pragma once

#include "core/attacks.h"
#include "core/zobrist.h"
#include "eval/evaluate.h"
#include "eval/params.h"
#include "base/output.h"
#include "base/settings.h"
#include "search/thread.h"
#include "search/tt.h"

// False when the search thread cannot be had.
inline bool SetUpForTool() {
  InitOutputLock();
  InitAttackTables();
  InitKpkTable();
  GenerateZobristKeys();
  SetDefaultSettings(&Settings);
  RegisterParams();
  LoadParamText();
  gameThread = CreateSearchThread(0);
  return gameThread != nullptr;
}

// Fixed-depth searches on the tool's thread, printing nothing; false when the
// hash table cannot be had.
inline bool SetUpSearchForTool(int depth) {
  if (pthread_spin_init(&threadDataLock, PTHREAD_PROCESS_PRIVATE) || !Allocate(16)) return false;
  Settings.Threads = 1;
  Settings.MultiPV = 1;
  Settings.depthLimit = static_cast<int16_t>(depth);
  Settings.outputDelay = 99999.0f;
  Settings.uciMode = 0;
  return true;
}
