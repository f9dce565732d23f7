// The timing benchmark and the start-up speed calibration.
#pragma once

// Depth of the bare "bench" word: a few seconds on one thread, as distributed
// testing runs it before every workload.
constexpr int BENCH_WORD_DEPTH = 12;

// Searches the benchmark positions, on the search threads or (inMainThread) on the main thread alone.
void RunBenchmark(bool inMainThread);

// Measures this machine's search speed and the Elo figure it stands for.
void Calibrate();

// A search of thread 0 in the calling thread, without input polling.
void SearchInMainThread();
