// Strength limitation: a target speed from the Elo curve, held by the main search thread.
#pragma once

#include <cstdint>

extern float targetNps;       // nodes per second the limited search aims at
extern uint8_t throttleActive;

// Target speed and throttle for the coming search, whose move is planned to take
// `plannedSeconds` (0 or beyond an hour: no clock, the curve's speed unscaled).
void PrepareStrengthLimit(float plannedSeconds);
// The factor the curve's speed is scaled by for a move planned to take `plannedSeconds`.
float MoveTimeScale(float plannedSeconds);
// Speed in nodes per second whose Elo figure is within half a point of `elo`.
float SpeedForElo(float elo);
// Threads a search of `threads` may use: one while the strength is limited.
int LimitedThreadCount(int threads);
// Sleeps while the main thread searches faster than the target.
void StrengthWait();
