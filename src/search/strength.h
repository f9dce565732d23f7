// State of the strength limitation that start-up and the switches set.
#pragma once

#include <cstdint>

extern float targetNps;       // nodes per second the limited search aims at; 0 = unlimited
extern uint8_t throttleActive;
