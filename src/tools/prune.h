// Shrinking a wide network to its most useful hidden neurons.
#pragma once

constexpr int PRUNED_HALF = 1536;  // hidden neurons per perspective that are kept

// Collects the neurons' contributions over the positions of `trainingFile` with
// the loaded network and writes the pruned network to "pruned.bin" (nothing for
// a network of 3072 neurons or fewer). Returns the exit status.
int PruneNetwork(const char* trainingFile);
