// Starts a search on the configured threads and watches it from the main thread.
#pragma once

#include <cstdint>

// Runs one search with the current limits; returns when it is over. `mode` is the
// search-control word to run it under (searching, pondering or inline).
void LaunchSearch(uint16_t mode, bool threaded);
