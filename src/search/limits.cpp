/*
 * Sets up a search and decides how long it may run. PrepareSearch records the start time, rebuilds
 * the margin and reduction tables from Settings, clears the result and counters, and calls
 * CheckTime once for a planned move time. Each CheckTime call measures the elapsed time against a
 * hard clock limit and, from iteration 2 on, a softer target that Result and the thread records
 * stretch or shrink; it raises stopSearch when a limit is reached. The order in PrepareSearch
 * matters, because CheckTime reads the start time, the side to move and the iteration depth set
 * before it.
 */
#include "search/limits.h"

#include <cmath>
#include <cstring>

#include "core/position.h"
#include "eval/evaluate.h"
#include "base/output.h"
#include "base/settings.h"
#include "base/timer.h"
#include "search/result.h"
#include "search/strength.h"
#include "search/thread.h"
#include "search/tt.h"

SearchLimits Limits = {{5.0f, 5.0f}, 0, 1.0f, 0.0, 0.0f};
std::atomic<uint8_t> stopSearch{0};
std::atomic<bool> launcherWatchesClock{false};
Move searchMoves[MAX_SEARCH_MOVES];
int searchMoveCount = 0;

int razorMargin[MARGIN_DEPTHS];
int staticMargin[MARGIN_DEPTHS];
int8_t reductionPV[32][32];
int8_t reductionNonPV[32][32];
int razorDepth = 4, staticDepth = 3, nullMoveDepth = 3, lmpDepth = 6, lmrDepth = 3;

namespace {

// Grows with the square root of depth times move number, scaled by selectivity and clamped to
// 0..cap. At selectivity 100 with d = m = 16 the root term is 3.68: offset -0.5 gives 3.18, capped
// to 3, and offset 0.6 gives 4.28, rounded to 4.
int8_t ReductionEntry(double selectivity, int d, int m, double offset, int cap) {
  if (d <= 2 || m == 0) return 0;
  float f = static_cast<float>(0.23 * std::sqrt(static_cast<double>(d * m)) + offset);
  double x = selectivity / 100.0 * f;
  if (x < 0) return 0;
  if (x > cap) return static_cast<int8_t>(cap);
  return static_cast<int8_t>(std::lround(x));
}

// A best score at or below both earlier iterations' scores by the margin.
bool ScoreDropped(int depth) {
  int score = Result.score;
  // A score of 800 needs a drop of 50, one of 100 a drop of 20. The depth must be at least 2 for
  // the indices below; CheckTime asks from 4 on.
  int margin = std::abs(score) < 336 ? 20 : std::abs(score) / 16;
  return score <= Result.depthScore[depth - 1] - margin && score <= Result.depthScore[depth - 2] - margin;
}

bool WorkerDisagrees() {
  int margin = std::abs(Result.score) < 336 ? 20 : std::abs(Result.score) / 16;
  for (int i = 1; i < Settings.Threads && i < MAX_THREADS; ++i) {
    const SearchThread* w = threadData[i];
    if (w && w->completedDepth >= Result.depth && w->bestMove != Result.bestMove && w->bestScore >= Result.score + margin)
      return true;
  }
  return false;
}

}  // namespace

void BuildSearchTables() {
  nullMoveDepth = Settings.nullMoveDepth;
  lmpDepth = Settings.lmpDepth;
  staticDepth = Settings.staticDepth;
  lmrDepth = Settings.lmrDepth;
  razorDepth = Settings.razorDepth;
  int S = Settings.Selectivity < 20 ? 20 : Settings.Selectivity > 200 ? 200 : Settings.Selectivity;
  // Higher selectivity narrows the margins: k is about 1 at 100 and 0.6 at 200. The depths must be
  // copied first, since the loop compares against them.
  float k = 1.5f / (0.01f * S + 0.5f);
  for (int i = 0; i < MARGIN_DEPTHS; ++i) {
    razorMargin[i] = i <= razorDepth ? static_cast<int>(k * 100 * i) : 9000;
    staticMargin[i] = i <= staticDepth ? static_cast<int>(k * 50 * i) : 9000;
  }
  for (int d = 0; d < 32; ++d)
    for (int m = 0; m < 32; ++m) {
      reductionPV[d][m] = ReductionEntry(S, d, m, -0.5, 3);
      reductionNonPV[d][m] = ReductionEntry(S, d, m, 0.6, 5);
    }
}

void ClearSearchCounters() {
  ResetSearchResult();
  // Records of threads that do not start this time must not look busy to the others.
  for (SearchThread* t : threadData) {
    if (!t) continue;
    t->nodes = t->tbHits = t->ttProbes = t->ttHits = t->eval.evalProbes = t->eval.evalHits = t->eval.pawnProbes = t->eval.pawnHits = 0;
    t->iterationDepth = t->completedDepth = 0;
  }
}

void PrepareSearch() {
  ReadyTable();
  Limits.start = MonotonicSeconds();
  BuildSearchTables();
  stopSearch = 0;
  ClearSearchCounters();
  if (SearchThread* main = threadData[0].load()) {
    main->game.ply = 1;
    main->bestLine[1] = MOVE_NONE;
  }
  NewSearch();
  if (Settings.Hash < 1 || !TT.memory) TT.enabled = 0;
  const Position* p = &gameThread->position;
  rootSideToMove = p->sideToMove;
  if (Settings.movesToGo == 1) Limits.clock[p->sideToMove] = Settings.moveTime;
  // The iteration depth was just reset to 0, so this call plans from the clock alone, without
  // score-based adjustments.
  CheckTime();
  // The move's planned time is known now: it sets the speed of a limited strength.
  PrepareStrengthLimit(Limits.targetTime);
  if (Settings.outputDelay < 99999.0f && (!Settings.uciMode || Settings.Log)) {
    char fen[FEN_BUFFER_SIZE];
    WriteFen(p, fen, 1);
    EmitLineF("info string fen %s", fen);
    EmitLineF("info string clock= %0.2f, target_time= %0.3f", Limits.clock[p->sideToMove], Limits.targetTime.load());
  }
}

double CheckTime() {
  Limits.elapsed = static_cast<float>(MonotonicSeconds() - Limits.start + 0.0001);
  int side = rootSideToMove;
  float T = Limits.clock[side];
  float inc = Settings.increment;
  // Approaches the full increment on a long clock and shrinks with a short one: for an increment
  // of 2, 60 seconds left give 1.875 and 2 seconds give 0.67.
  float bonus = inc > 0 ? inc * T / (T + 2 * inc) : 0.0f;
  uint16_t mode = SearchMode();
  bool running = mode & (MODE_SEARCHING | MODE_INLINE);
  int depth = Result.iterationDepth;

  if (Settings.movesToGo == 1) {
    Limits.movesLeft = 1;
    Limits.targetTime = Settings.moveTime;
    // The move time is a hard limit: it ends the search at any depth, the root included.
    if (running && Limits.elapsed >= Settings.moveTime + bonus) stopSearch = 1;
    return running ? Settings.moveTime + bonus - Limits.elapsed : NO_CLOCK_LIMIT;
  }
  // Whatever the targets say, the clock itself is never overrun: the move overhead
  // is kept back, or half the clock when there is less than that left.
  float overhead = Settings.MoveOverhead * 0.001f;
  float hardLimit = T - overhead > T * 0.5f ? T - overhead : T * 0.5f;
  if (running && Limits.elapsed >= hardLimit) stopSearch = 1;
  float f;
  if (Settings.movesToGo == 0) {
    Limits.movesLeft = 28;
    f = 1.0f / 29;
  } else {
    if (!Settings.uciMode) {
      int n = Settings.movesToGo, h = PliesPlayed(&gameThread->game);
      // Moves to the next time control, from the plies played: with n = 40 and h = 30 it is 40 -
      // 15 = 25, and at h = 80 a new period starts with 40.
      Limits.movesLeft = static_cast<int16_t>(n * (h / (2 * n) + 1) - h / 2);
    }
    f = 1.0f / (Limits.movesLeft + 1);
  }
  if (Settings.Ponder) f *= 1.25f;
  float available = T - Limits.elapsed > 0 ? T - Limits.elapsed : 0.0f;
  Limits.targetTime = f * available + bonus;

  const SearchThread* main = threadData[0];
  bool adjust = main && running && depth >= 2;
  if (adjust) {
    // The terms add to the fraction of the clock, not to the time: a fail low lifts 1/29 to about
    // 0.23, nearly seven times the usual share.
    bool failedLow = main->rootState == 1;
    if (main->rootState == 2) f += 0.04f;
    if (failedLow) f += 0.2f;
    if (!failedLow && depth >= 4 && ScoreDropped(depth)) f += 0.04f;
    if (Settings.Threads >= 2 && WorkerDisagrees()) f += 0.02f;
    if (depth >= 5 && Result.changeDepth >= depth - 2) f += 0.01f;
  }
  float target = f * available + bonus - Settings.MoveOverhead * 0.001f;
  if (target < 0.005f) target = 0.005f;
  if (Result.rootTbResult >= 0) target *= 0.5f;
  Limits.targetTime = target;
  // The soft target counts only from iteration 2, while the hard limit above applies at any depth.
  // A single legal reply ends the search at iteration 6.
  if (adjust && (Limits.elapsed >= target || (Result.singleReply && depth >= 6))) stopSearch = 1;
  double left = running ? hardLimit - Limits.elapsed : NO_CLOCK_LIMIT;
  return adjust && target - Limits.elapsed < left ? target - Limits.elapsed : left;
}
