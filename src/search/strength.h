// Strength limitation: a target speed from the Elo curve, held by the main search thread.
#pragma once

#include <cstdint>

extern float targetNps;       // nodes per second the limited search aims at
extern uint8_t throttleActive;

// Target speed and throttle for the coming search.
void PrepareStrengthLimit();
// Speed in nodes per second whose Elo figure is within half a point of `elo`.
float SpeedForElo(float elo);
// Threads a search of `threads` may use: one while the strength is limited.
int LimitedThreadCount(int threads);
// Sleeps while the main thread searches faster than the target.
void StrengthWait();
