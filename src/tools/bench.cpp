/*
 * Times the engine on fixed positions and turns the speed of one short search into an Elo figure.
 * Both routines put a position on the game thread's board, search it, call ClearSearchMode and
 * then read the shared counters. The benchmark adds up time and nodes over its list and ends by
 * requesting quit, leaving its settings changed. The calibration puts back the settings it
 * overrides and keeps just the two calibration values.
 */
#include "tools/bench.h"

#include "core/position.h"
#include "base/output.h"
#include "base/settings.h"
#include "search/launcher.h"
#include "search/limits.h"
#include "search/result.h"
#include "search/root.h"
#include "search/thread.h"
#include "search/tt.h"

namespace {

// The table start-up gives a search of at most 100,000 nodes.
constexpr int CALIBRATION_HASH_MB = 2;

// The array size and the loop bound in RunBenchmark are both 20 and must change together. Node
// totals compare only between runs over the same list.
const char* const BenchPositions[20] = {
    "r1bqkb1r/pp1ppppp/2n2n2/8/3NP3/2N5/PPP2PPP/R1BQKB1R b KQkq -",
    "1n5k/3q3p/pp1p2pB/5r2/1PP1Qp2/P6P/6P1/2R3K1 w - -",
    "1r1qbr1k/4bp1p/p3p2Q/3pP3/2pP4/P1N1PN2/1PR2RP1/6K1 b - -",
    "2r1q2k/7p/p1np1P1P/8/1pP2R2/8/PP1Q4/R1KN2r1 b - -",
    "r2r2k1/5pp1/2bPp3/p1N4p/1qQ5/2P2P2/BP4PP/1K1R4 b - -",
    "5r1k/5rp1/p1n1p1qp/2P1p3/P7/4QN1P/5PP1/2R1R2K w - -",
    "2r3k1/1pq1b1p1/p1b1pr1p/8/PP2pP2/2P1B3/4B1PP/RQR4K w - -",
    "1r3b2/3R2pk/6q1/3Q1p2/p6P/4B2P/1P3P1K/8 w - -",
    "r2r2k1/6bp/1P2q1p1/4pp2/p1N5/2Q5/PPR3PP/4R2K b - -",
    "2r1q2k/7p/p1np1P1P/8/1pP2R2/8/PP1Q4/R1KN2r1 b - -",
    "r1bq1r1k/p1pnbpp1/1p2p3/6p1/3PB3/5N2/PPPQ1PPP/2KR3R w - - ",
    "r1b2rk1/1p1nbppp/pq1p4/3B4/P2NP3/2N1p3/1PP3PP/R2Q1R1K w - -",
    "r3r1kb/1npb1p1p/2q2np1/4p1B1/ppP1P2Q/1P2RNNP/P1B2PP1/3R2K1 w - -",
    "r2qk2r/1pp2ppp/p1pbbn2/8/3PP3/5N2/PP3PPP/RNBQR1K1 b kq -",
    "3q1r1k/1b3ppp/p1n5/1p1pPB2/2rP4/P6N/1P2Q1PP/R4RK1 w - -",
    "r1b1k2r/1p1pppb1/p5pp/3P4/q2p1B2/3P1Q2/PPP2PPP/R3R1K1 w kq -",
    "R4bk1/2Bbp2p/2p2pp1/1rPp4/3P4/4P2P/4BPPK/1q1Q4 w - -",
    "r2q1rk1/5ppp/3b4/1nnP2P1/1Q3BbP/Pp4N1/1P4B1/1KN2R1R b - -",
    "r7/5pk1/5p2/2p5/pp6/1P1B1KPN/P6P/8 b - -",
    "r2q3r/1p1bbQ2/4p1Bk/3pP3/1n1P1P1p/pP6/Pn4PP/R1B1R1K1 w - -",
};

}  // namespace

void SearchInMainThread() { SearchInline(); }

void RunBenchmark(bool inMainThread) {
  Settings.moveTime = 99.0f;
  Settings.outputDelay = 99999.0f;
  // A limit above 50 is replaced: 50 stays 50, while 51 becomes 17.
  if (Settings.depthLimit > 50) Settings.depthLimit = 17;
  EmitLineF("%s running benchmark using %d threads", EngineName, Settings.Threads);
  // Starts above zero so that the nodes-per-second division below never divides by zero.
  float totalTime = 0.01f;
  // A double, because a float stops counting single nodes beyond 2^24 (16,777,216).
  double totalNodes = 0;
  for (int i = 0; i < 20; ++i) {
    ReadFen(&gameThread->position, BenchPositions[i]);
    // Each position starts from cleared search state, so its node count doesn't lean on the
    // positions before it.
    Clear();
    if (inMainThread) SearchInMainThread();
    else LaunchSearch(MODE_INLINE, true);
    ClearSearchMode();
    // Must come before Result.nodes is read for the total.
    SumCounters();
    totalTime += Limits.elapsed;
    totalNodes += static_cast<double>(Result.nodes);
    EmitLineF("pos %2d: %6.2f seconds", i, Limits.elapsed.load());
  }
  float nps = static_cast<float>(totalNodes) / totalTime;
  EmitLineF("total time= %0.2f seconds, nodes= %.0f, nps= %.0f", totalTime, totalNodes, nps);
  // The last line, in the form distributed-testing workers read.
  EmitLineF("%.0f nodes %.0f nps", totalNodes, nps);
  Settings.quitRequested = 1;
}

void Calibrate() {
  ReadFen(&gameThread->position, CalibrationFen);
  uint64_t nodeLimit = Settings.nodeLimit;
  float outputDelay = Settings.outputDelay;
  int16_t threads = Settings.Threads;
  uint8_t limitStrength = Settings.UCI_LimitStrength;
  Settings.nodeLimit = 35000;
  Settings.outputDelay = 99999.0f;
  Settings.Threads = 1;
  Settings.UCI_LimitStrength = 0;
  // A table of its own, so that the engine's table stays untouched for a Hash
  // setting that usually follows.
  TranspositionTable kept;
  // The swap can fail; the kept table is put back only when it succeeded.
  bool scratch = UseScratchTable(CALIBRATION_HASH_MB, &kept);
  SearchInMainThread();
  ClearSearchMode();
  if (scratch) RestoreTable(&kept);
  Settings.nodeLimit = nodeLimit;
  Settings.outputDelay = outputDelay;
  Settings.Threads = threads;
  Settings.UCI_LimitStrength = limitStrength;
  // The added 0.002 keeps the divisor above zero. For example, 35,000 nodes in 0.048 seconds give
  // 700,000, and the factor 1.18 below makes that 826,000.
  float x = static_cast<float>(threadData[0].load()->nodes / (Limits.elapsed + 0.002));
  Settings.calibrationNps = x * 1.18f;
  Settings.calibrationElo = static_cast<float>(StrengthElo(Settings.calibrationNps));
  EmitLineF("info string et= %.3f, calibration nps= %0.0f, elo= %0.0f", Limits.elapsed.load(), Settings.calibrationNps,
            Settings.calibrationElo);
}
