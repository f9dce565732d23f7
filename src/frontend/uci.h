// The UCI protocol interpreter.
#pragma once

// Interprets one command line; never starts a search itself (a "go" only asks for one).
void HandleUciCommand(const char* line);

// The last "go" asked for a search that answers only after "stop" ("infinite").
extern bool searchUntilStop;

// Sets up the game position from the arguments of "position"; false when a move
// is refused (the moves before it stay made).
bool SetUpPosition(const char* arguments);

// The search's margin and reduction tables, printed to standard output ("_show").
void ShowSearchTables();
