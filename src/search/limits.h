// Search limits, the search-control word, search set-up and time management.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/types.h"
#include "search/control.h"

// The search-state part of the limits; the persistent limits live in Settings.
struct SearchLimits {
  float clock[2];  // seconds left per side
  std::atomic<int16_t> movesLeft;
  std::atomic<float> targetTime;
  double start;    // monotonic seconds at the start of the search
  std::atomic<float> elapsed;
};

extern SearchLimits Limits;

// The root moves a search is restricted to ("go searchmoves"); none: every legal move.
constexpr int MAX_SEARCH_MOVES = 256;
extern Move searchMoves[MAX_SEARCH_MOVES];
extern int searchMoveCount;
extern std::atomic<uint8_t> stopSearch;
// Set while the launcher watches the clock; otherwise the main search thread does.
extern std::atomic<bool> launcherWatchesClock;

// Tuning tables built from Selectivity before every search. The margins cover
// depths 0 to MARGIN_DEPTHS - 1, so razorDepth and staticDepth stay below it.
constexpr int MARGIN_DEPTHS = 8;
extern int razorMargin[MARGIN_DEPTHS];
extern int staticMargin[MARGIN_DEPTHS];
extern int8_t reductionPV[32][32];
extern int8_t reductionNonPV[32][32];
extern int razorDepth, staticDepth, nullMoveDepth, lmpDepth, lmrDepth;

void PrepareSearch();
// Zeroes the result and every thread's node and hit counters.
void ClearSearchCounters();
// Stops the search when a clock limit is reached. Returns the seconds left to the
// nearest limit as things stand; the target itself moves closer as time passes,
// so that gap closes up to twice as fast as the clock runs. NO_CLOCK_LIMIT when
// no limit applies.
constexpr double NO_CLOCK_LIMIT = 3600.0;
double CheckTime();
void BuildSearchTables();
