// The console command interpreter (the -c mode).
#pragma once

#include <cstdint>

// Read by the game driver after a console search: play the move found ("mv"),
// and keep searching for the other side after it ("self").
extern uint8_t consolePlayMove;
extern uint8_t consoleSelfPlay;

void HandleConsoleCommand(const char* line);

// Called by the game driver when a console search has ended, reported or not:
// an analysis gives back the time control and book setting it searched without.
void EndConsoleSearch();
