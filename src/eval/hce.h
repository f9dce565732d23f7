// The hand-crafted evaluation.
#pragma once

struct SearchThread;

// Centipawns for the side to move of the thread's position.
int EvalHce(SearchThread* t);
