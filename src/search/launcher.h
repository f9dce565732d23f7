// Starts a search on the configured threads and watches it from the main thread.
#pragma once

#include <cstdint>

// Runs one search with the current limits; returns when it is over. `mode` is the
// search-control word to run it under (searching, pondering or inline).
void LaunchSearch(uint16_t mode, bool threaded);

// Reads and acts on one pending input command and returns true when another
// complete line is already waiting; the front end installs it at start-up,
// with the descriptor the commands arrive on. While a search that is not a tool
// search runs, the launcher waits on that descriptor and calls inputPoll as soon
// as it is readable, so "stop", "ponderhit" and "isready" are served at once.
extern bool (*inputPoll)();
extern int inputDescriptor;  // -1: none to wait on

// Ends the launcher's wait early: the search has reached a point where the clock
// must be looked at again (a new iteration, a changed root state or best line).
void WakeLauncher();
