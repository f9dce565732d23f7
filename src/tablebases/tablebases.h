// The engine's side of the Syzygy tablebase prober.
#pragma once

#include "core/position.h"

// Largest piece count with tables; 0 when none are loaded.
extern int tbLargest;

// Loads the tables of the ";"-separated directories and reports what was found;
// a damaged table file is left out with a message. An empty path or "<empty>"
// unloads the tables in use.
void InitTablebases(const char* path);

// Win/draw/loss for the side to move: 0 loss, 1 blessed loss, 2 draw, 3 cursed
// win, 4 win; -1 when not probed, or when the probe failed or gave no such result.
// Depth 256 skips the depth limits.
int ProbeWdl(const Position* p, int depth);

// The prober's choice of a root move that keeps the result (rule-50 counter
// counted), with its result in *wdl; MOVE_NONE when there is none. Main thread only.
Move ProbeRootMove(const Position* p, int* wdl);

constexpr int TB_NO_DEPTH_LIMIT = 256;
