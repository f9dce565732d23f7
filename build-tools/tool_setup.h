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
