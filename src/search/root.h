// Iterative deepening at the root, MultiPV, and search output.
#pragma once

struct SearchThread;

// One search on thread `index`'s record; the main thread (index 0) publishes
// its results and raises the stop flag when its iterations end.
void IterativeDeepening(int index);

void ReportBest(SearchThread* t);
void PrintLine(int threadIndex, int pvIndex, int depth, int score, const unsigned short* line);
void SumCounters();

// Text of a score as the protocol writes it: "cp 12", "mate 3", "mate -2".
void ScoreText(int score, char* buffer, int size);

// A search of thread 0 alone in the calling thread, without input polling.
void SearchInline();
