// Starts a search on the configured threads and watches it from the main thread.
#pragma once

#include <cstdint>

// Runs one search with the current limits; returns when it is over. `mode` is the
// search-control word to run it under (searching, pondering or inline).
void LaunchSearch(uint16_t mode, bool threaded);

// Reads and acts on one pending input command; the front end installs it at
// start-up. The launcher calls it every millisecond of a search that is not a
// tool search, so "stop", "ponderhit" and "isready" are served while it runs.
extern void (*inputPoll)();
