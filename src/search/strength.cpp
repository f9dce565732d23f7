#include "search/strength.h"

#include <algorithm>
#include <cmath>

#include "base/settings.h"
#include "base/timer.h"
#include "search/limits.h"
#include "search/thread.h"

float targetNps = 0.0f;
uint8_t throttleActive = 0;

float SpeedForElo(float elo) {
  float lo = static_cast<float>(STRENGTH_MIN_NPS), hi = static_cast<float>(STRENGTH_MAX_NPS);
  // Elo figures outside the curve's range take the nearest end of the range.
  if (elo <= static_cast<float>(StrengthElo(lo))) return lo;
  if (elo >= static_cast<float>(StrengthElo(hi))) return hi;
  float n = (lo + hi) * 0.5f;
  for (int i = 0; i < 200; ++i) {
    float e = static_cast<float>(StrengthElo(n));
    if (std::fabs(e - elo) < 0.5f) break;
    if (elo > e) lo = n;
    else hi = n;
    n = (lo + hi) * 0.5f;
  }
  return n;
}

float MoveTimeScale(float plannedSeconds) {
  constexpr float NO_CLOCK = 3600.0f, MOST = 256.0f;
  if (!(plannedSeconds > 0.0f) || plannedSeconds >= NO_CLOCK) return 1.0f;
  float scale = static_cast<float>(STRENGTH_REFERENCE_MOVE_SECONDS) / plannedSeconds;
  return std::clamp(scale, 1.0f / MOST, MOST);
}

void PrepareStrengthLimit(float plannedSeconds) {
  throttleActive = 0;
  targetNps = Settings.calibrationNps;
  if (Settings.UCI_LimitStrength && Settings.UCI_Elo > 0) {
    targetNps = SpeedForElo(Settings.UCI_Elo) * MoveTimeScale(plannedSeconds);
    throttleActive = 0.9f * Settings.calibrationNps > targetNps;
  }
}

int LimitedThreadCount(int threads) {
  // The curve was measured on one thread; helpers would add strength the target does not allow.
  return Settings.UCI_LimitStrength && Settings.UCI_Elo > 0 ? 1 : threads;
}

// The first iteration is held too: run at full speed it alone plays far above the
// lowest ratings. A search stopped inside it answers its best-ordered root move.
void StrengthWait() {
  const SearchThread* main = threadData[0];
  while (throttleActive && main) {
    if (stopSearch) return;
    double rate = main->nodes / (Limits.elapsed + 0.0001);
    if (rate <= targetNps) return;
    SleepMilliseconds(1);
    CheckTime();
  }
}
