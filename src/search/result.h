// The global search result, written only by the main search thread.
#pragma once

#include "core/types.h"

constexpr int MAX_PLY = 80;
constexpr int LINE_SIZE_MOVES = MAX_PLY + 2;
constexpr int MAX_MULTIPV = 256;

struct SearchResult {
  Move line[LINE_SIZE_MOVES];  // best line from index 1, 0-terminated
  int score;
  int depth;          // depth of the best line
  int changeDepth;    // depth at which the best move last changed
  int iterationDepth;
  int selectiveDepth;
  int depthScore[LINE_SIZE_MOVES];
  Move depthMove[LINE_SIZE_MOVES];
  uint64_t depthNodes[LINE_SIZE_MOVES];
  int rootTbResult;   // -1 none, else 0..4
  Move rootTbMove;
  bool singleReply;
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
