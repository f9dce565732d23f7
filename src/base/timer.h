// Clocks, sleeping, and the timer-resolution request (nothing to do on Linux,
// whose sleeps are already fine-grained).
#pragma once

#include <cstdint>

uint64_t MonotonicNanoseconds();
double MonotonicSeconds();
void SleepMilliseconds(int ms);

void SetTimerResolution();
void RestoreTimerResolution();
