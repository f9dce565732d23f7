// Shared set-up for the tests: chess tables, a board to play on, test data.
#pragma once

#include <string>

#include "core/position.h"

void InitChessForTests();
void FreeTestBoards();

// A fresh search record's board set up from FEN (records are kept for the test run).
Position* NewBoard(const char* fen);

// The shared test-data folder, or "" when it is not available.
std::string SharedDataDir();

// Skips the current test with a message when the shared test data is absent.
#define REQUIRE_SHARED_DATA(dir)                                               \
  std::string dir = SharedDataDir();                                           \
  if (dir.empty()) GTEST_SKIP() << "shared test data not found (set VORN_SHARED_DIR)"

std::string BoardFen(const Position* p);
