// Leaf counts of the legal move tree, over the search's move picker.
#pragma once

#include "search/thread.h"

// Counts the leaves `depth` plies below the thread's position into its node counter.
void Perft(SearchThread* t, int side, int ply, int depth);

// Number of legal moves of the side to move.
int CountLegalMoves(const Position* p);

// Runs Perft on the game position and reports the count, time and speed.
void PerftCommand(const char* argument);
