// The global search result, written only by the main search thread.
#pragma once

#include <atomic>

#include "core/types.h"

constexpr int MAX_PLY = 80;
constexpr int LINE_SIZE_MOVES = MAX_PLY + 2;
constexpr int MAX_MULTIPV = 256;

// The fields that are atomic are read by the clock watcher and the workers while
// the main search thread writes them.
struct SearchResult {
  Move line[LINE_SIZE_MOVES];  // best line from index 1, 0-terminated
  std::atomic<Move> bestMove;  // line[1], for the other threads
  std::atomic<int> score;
  std::atomic<int> depth;          // depth of the best line
  std::atomic<int> changeDepth;    // depth at which the best move last changed
  std::atomic<int> iterationDepth;
  int selectiveDepth;
  std::atomic<int> depthScore[LINE_SIZE_MOVES];
  Move depthMove[LINE_SIZE_MOVES];
  uint64_t depthNodes[LINE_SIZE_MOVES];
  std::atomic<int> rootTbResult;   // -1 none, else 0..4
  Move rootTbMove;
  std::atomic<bool> singleReply;
  float lastIterationTime;
  int lastIterationDepth;
  int rootEval;
  int rootQuiesceScore;
  uint64_t nodes, tbHits;  // totals for output
  // First move and score of each line of a MultiPV search.
  Move lineMove[MAX_MULTIPV];
  int lineScore[MAX_MULTIPV];
};

extern SearchResult Result;

void ResetSearchResult();
