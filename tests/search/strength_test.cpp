// The strength limit: the speed for an Elo figure, when the throttle is on, and
// a throttled search held to its speed. The calibration's restoring of settings.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "base/settings.h"
#include "core/legality.h"
#include "search/control.h"
#include "search/launcher.h"
#include "search/limits.h"
#include "search/result.h"
#include "search/root.h"
#include "search/strength.h"
#include "search/thread.h"
#include "search/tt.h"
#include "test_support.h"
#include "tools/bench.h"

namespace {

const char MIDDLE_GAME[] = "r1bq1rk1/ppp2ppp/2np1n2/2b1p3/2B1P3/2NP1N2/PPP2PPP/R1BQ1RK1 w - - 0 7";

class Strength : public testing::Test {
 protected:
  static void SetUpTestSuite() { Allocate(16); }
  void SetUp() override {
    saved_ = Settings;
    savedNps_ = targetNps;
    savedThrottle_ = throttleActive;
    Settings.outputDelay = 99999;
    Settings.Threads = 1;
    Settings.MultiPV = 1;
    Settings.Ponder = 0;
    Settings.movesToGo = 1;
    Settings.moveTime = 60;
    Settings.depthLimit = 80;
    Settings.calibrationNps = 1e6f;
    stopSearch = 0;
    Clear();
    ReadFen(&gameThread->position, StartFen);
  }
  void TearDown() override {
    Settings = saved_;
    targetNps = savedNps_;
    throttleActive = savedThrottle_;
    ClearSearchMode();
    stopSearch = 0;
    ReadFen(&gameThread->position, StartFen);
  }
  SettingsRecord saved_;
  float savedNps_ = 0;
  uint8_t savedThrottle_ = 0;
};

TEST_F(Strength, SpeedForEloFollowsTheCurve) {
  float previous = 0;
  for (float elo : {1500.0f, 1800.0f, 2100.0f, 2400.0f, 2700.0f, 2900.0f}) {
    float nps = SpeedForElo(elo);
    EXPECT_NEAR(StrengthElo(nps), elo, 0.5) << elo;
    EXPECT_GT(nps, previous) << "a higher rating needs more speed: " << elo;
    previous = nps;
  }
  // Beyond the curve's range the nearest end of the range stands.
  EXPECT_FLOAT_EQ(SpeedForElo(0.0f), static_cast<float>(STRENGTH_MIN_NPS));
  EXPECT_FLOAT_EQ(SpeedForElo(1e6f), static_cast<float>(STRENGTH_MAX_NPS));
}

// The fitted curve at sample speeds, and the speed each Elo figure asks for.
TEST_F(Strength, FittedCurveAndItsInverse) {
  const struct {
    double nps, elo;
  } samples[] = {
      {25, 1427.3},     {100, 1498.1},     {1000, 1665.3},    {10000, 1894.7},
      {100000, 2186.2}, {1000000, 2539.8}, {10000000, 2955.6},
  };
  for (const auto& c : samples) {
    EXPECT_NEAR(StrengthElo(c.nps), c.elo, 0.5) << c.nps;
    // The search for a speed stops within half an Elo point: where the curve is
    // flattest (its low end) that is about 1.5% of the speed.
    EXPECT_NEAR(SpeedForElo(static_cast<float>(c.elo)) / c.nps, 1.0, 0.02) << c.elo;
  }
  // The curve rises over its whole range, so that every Elo figure has one speed.
  double previous = StrengthElo(STRENGTH_MIN_NPS);
  for (double n = STRENGTH_MIN_NPS * 1.1; n <= STRENGTH_MAX_NPS; n *= 1.1) {
    EXPECT_GT(StrengthElo(n), previous) << n;
    previous = StrengthElo(n);
  }
  EXPECT_DOUBLE_EQ(StrengthElo(10.0), StrengthElo(STRENGTH_MIN_NPS));
  EXPECT_DOUBLE_EQ(StrengthElo(1e9), StrengthElo(STRENGTH_MAX_NPS));
}

TEST_F(Strength, ThrottleOnlyBelowNinetyPercentOfTheCalibratedSpeed) {
  const float calibrated = Settings.calibrationNps;
  const float nearFull = static_cast<float>(StrengthElo(0.95 * calibrated));
  const float slow = static_cast<float>(StrengthElo(0.2 * calibrated));
  const struct {
    int limit, elo;
    bool throttled;
    float nps;  // the target speed; 0 for the calibrated speed
  } cases[] = {
      {0, 1500, false, 0},
      {1, static_cast<int>(std::lround(slow)), true, SpeedForElo(std::lround(slow))},
      {1, static_cast<int>(std::lround(nearFull)), false, SpeedForElo(std::lround(nearFull))},
      {1, 0, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "limit " << c.limit << " elo " << c.elo);
    Settings.UCI_LimitStrength = static_cast<uint8_t>(c.limit);
    Settings.UCI_Elo = static_cast<int16_t>(c.elo);
    PrepareStrengthLimit(0.0f);
    EXPECT_EQ(throttleActive != 0, c.throttled);
    EXPECT_FLOAT_EQ(targetNps, c.nps ? c.nps : calibrated);
  }
}

// A move planned longer than the reference searches proportionally slower, so
// that it gets the same number of nodes; without a clock the speed is the curve's.
TEST_F(Strength, MoveTimeScalesTheSpeed) {
  const float reference = static_cast<float>(STRENGTH_REFERENCE_MOVE_SECONDS);
  const struct {
    float planned, scale;
  } cases[] = {
      {reference, 1.0f},        {10 * reference, 0.1f},  {0.1f * reference, 10.0f}, {0.0f, 1.0f},
      {-1.0f, 1.0f},            {NAN, 1.0f},             {1e7f, 1.0f},              {3599.0f, 1.0f / 256},
      {1e-7f, 256.0f},
  };
  for (const auto& c : cases) EXPECT_FLOAT_EQ(MoveTimeScale(c.planned), c.scale) << c.planned;

  Settings.UCI_LimitStrength = 1;
  Settings.UCI_Elo = 2000;
  PrepareStrengthLimit(0.0f);
  const float curve = targetNps;
  EXPECT_FLOAT_EQ(curve, SpeedForElo(2000));
  PrepareStrengthLimit(4 * reference);
  EXPECT_FLOAT_EQ(targetNps, curve / 4);
}

// The search set-up plans the move first, then sets the speed from the plan: on
// any clock a move gets the nodes the curve's speed gives a move of the reference
// length; without a clock (a depth or node limit) the speed is the curve's own.
TEST_F(Strength, SetUpGivesEveryClockTheSameNodesPerMove) {
  Settings.UCI_LimitStrength = 1;
  Settings.UCI_Elo = 2000;
  ReadFen(&gameThread->position, MIDDLE_GAME);
  const double nodesPerMove = SpeedForElo(2000) * STRENGTH_REFERENCE_MOVE_SECONDS;
  const struct {
    float clock, increment;
    int movesToGo;
    float moveTime;
  } clocks[] = {{10.0f, 0.1f, 0, 60}, {60.0f, 0.6f, 0, 60}, {180.0f, 2.0f, 0, 60}, {1.0f, 0.0f, 1, 1.0f}};
  for (const auto& c : clocks) {
    SCOPED_TRACE(testing::Message() << c.clock << "+" << c.increment);
    Settings.movesToGo = c.movesToGo;
    Settings.moveTime = c.moveTime;
    Settings.increment = c.increment;
    Limits.clock[WHITE] = Limits.clock[BLACK] = c.clock;
    StartSearchMode(MODE_INLINE);
    PrepareSearch();
    FinishSearchMode();
    ClearSearchMode();
    EXPECT_GT(Limits.targetTime, 0.0f);
    EXPECT_NEAR(targetNps * Limits.targetTime / nodesPerMove, 1.0, 0.01);
  }
  Settings.movesToGo = 1;
  Settings.moveTime = 1e7f;
  StartSearchMode(MODE_INLINE);
  PrepareSearch();
  FinishSearchMode();
  ClearSearchMode();
  EXPECT_FLOAT_EQ(targetNps, SpeedForElo(2000));
}

// The first iteration is held to the speed like every later one, and the stop
// flag still releases it at once.
TEST_F(Strength, FirstIterationWaitsToo) {
  Settings.UCI_LimitStrength = 1;
  Settings.UCI_Elo = 1500;
  ReadFen(&gameThread->position, MIDDLE_GAME);
  ASSERT_EQ(InitThreadData(0), 0);
  PrepareStrengthLimit(0.0f);
  ASSERT_TRUE(throttleActive);
  threadData[0].load()->nodes = 1000000000;
  Limits.elapsed = 0.001f;
  Result.iterationDepth = 1;
  std::atomic<bool> done{false};
  std::thread waiter([&] {
    StrengthWait();
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(done) << "the first iteration ran on at full speed";
  stopSearch = 1;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(done) << "the stop flag did not end the wait";
  waiter.join();
  threadData[0].load()->nodes = 0;
}

// A search limited to a low speed is held near it; only an upper bound holds
// on a busy machine, and it is loose.
TEST_F(Strength, ThrottledSearchKeepsToItsSpeed) {
  Settings.calibrationNps = 5e6f;
  Settings.UCI_LimitStrength = 1;
  const float wanted = 20000.0f;
  Settings.UCI_Elo = static_cast<int16_t>(std::lround(StrengthElo(wanted)));
  Settings.moveTime = 1.0f;
  ReadFen(&gameThread->position, MIDDLE_GAME);
  SearchInline();
  ClearSearchMode();
  ASSERT_TRUE(throttleActive);
  double nps = threadData[0].load()->nodes / (Limits.elapsed + 1e-6);
  EXPECT_LT(nps, 2.0 * targetNps) << "nodes " << threadData[0].load()->nodes << " in " << Limits.elapsed << " s";
  EXPECT_GE(Result.depth, 2);
  EXPECT_NE(Result.line[1], MOVE_NONE);
}

// At the lowest speed the search waits most, from its first node on, and still
// ends on time with a legal move.
TEST_F(Strength, LowestSpeedEndsOnTimeWithALegalMove) {
  Settings.calibrationNps = 5e6f;
  Settings.UCI_LimitStrength = 1;
  Settings.UCI_Elo = 1;  // below the curve: its lowest speed
  ReadFen(&gameThread->position, MIDDLE_GAME);
  for (float seconds : {0.001f, 0.01f, 0.3f}) {
    Settings.moveTime = seconds;
    SearchInline();
    ClearSearchMode();
    ASSERT_TRUE(throttleActive);
    EXPECT_FLOAT_EQ(targetNps, static_cast<float>(STRENGTH_MIN_NPS) * MoveTimeScale(seconds));
    EXPECT_LT(Limits.elapsed, seconds + 0.25f) << seconds;
    EXPECT_TRUE(IsLegalMoveHere(&gameThread->position, Result.line[1])) << seconds;
    // Held from the first node: no more nodes than the speed allows in the time used.
    EXPECT_LE(threadData[0].load()->nodes, targetNps * (Limits.elapsed + 0.01) + 2) << seconds;
  }
}

// With the strength limited, helper threads do not add to the speed: the whole
// engine keeps near the target. Only loose bounds hold on a busy machine.
TEST_F(Strength, FourThreadsKeepToTheTargetSpeed) {
  Settings.calibrationNps = 5e6f;
  Settings.UCI_LimitStrength = 1;
  Settings.UCI_Elo = static_cast<int16_t>(std::lround(StrengthElo(10000.0)));
  Settings.Threads = 4;
  Settings.moveTime = 1.0f;
  Settings.nodeLimit = 1000000000000000ULL;
  ReadFen(&gameThread->position, MIDDLE_GAME);
  testing::internal::CaptureStdout();
  LaunchSearch(MODE_INLINE, true);
  testing::internal::GetCapturedStdout();
  ClearSearchMode();
  ASSERT_TRUE(throttleActive);
  uint64_t nodes = 0;
  for (int i = 0; i < 4; ++i)
    if (const SearchThread* t = threadData[i]) nodes += t->nodes;
  double nps = nodes / (Limits.elapsed + 1e-6);
  EXPECT_LT(nps, 2.0 * targetNps) << nodes << " nodes in " << Limits.elapsed << " s";
  EXPECT_GT(nps, 0.1 * targetNps) << nodes << " nodes in " << Limits.elapsed << " s";
  EXPECT_NE(Result.line[1], MOVE_NONE);
}

// The calibration searches with settings of its own and puts the user's back.
TEST_F(Strength, CalibrationRestoresTheSettings) {
  Settings.Threads = 3;
  Settings.nodeLimit = 123456;
  Settings.outputDelay = 2.5f;
  Settings.UCI_LimitStrength = 1;
  Settings.UCI_Elo = 1500;
  testing::internal::CaptureStdout();
  Calibrate();
  std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(Settings.Threads, 3);
  EXPECT_EQ(Settings.nodeLimit, 123456u);
  EXPECT_FLOAT_EQ(Settings.outputDelay, 2.5f);
  EXPECT_EQ(Settings.UCI_LimitStrength, 1);
  EXPECT_EQ(Settings.UCI_Elo, 1500);
  EXPECT_GT(Settings.calibrationNps, 0.0f);
  EXPECT_NEAR(Settings.calibrationElo, StrengthElo(Settings.calibrationNps), 0.5);
  EXPECT_EQ(printed.rfind("info string et= ", 0), 0u) << printed;
  // The calibration searched unthrottled and nothing of its own limits remains.
  EXPECT_LE(threadData[0].load()->nodes, 35000u + 1024u);
}

// The calibration stores nothing in the engine's table: it has one of its own.
TEST_F(Strength, CalibrationLeavesTheTableClear) {
  ASSERT_NE(TT.memory, nullptr);
  const TTEntry* memory = TT.memory;
  int sizeMb = TT.sizeMb;
  testing::internal::CaptureStdout();
  Calibrate();
  testing::internal::GetCapturedStdout();
  EXPECT_GT(threadData[0].load()->nodes, 1000u);
  EXPECT_EQ(TT.memory, memory);
  EXPECT_EQ(TT.sizeMb, sizeMb);
  const unsigned char* raw = reinterpret_cast<const unsigned char*>(TT.memory);
  size_t written = 0;
  for (size_t i = 0; i < TT.entries * sizeof(TTEntry); ++i) written += raw[i] != 0;
  EXPECT_EQ(written, 0u);
}

}  // namespace
