// The console command interpreter (the -c mode).
#pragma once

#include <cstdint>

// Read by the game driver after a console search: play the move found ("mv"),
// and keep searching for the other side after it ("self").
extern uint8_t consolePlayMove;
extern uint8_t consoleSelfPlay;

void HandleConsoleCommand(const char* line);
