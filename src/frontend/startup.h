// Program entry: command-line switches, start-up sequence, job dispatch, shutdown.
#pragma once

#include <cstdint>

#include "base/settings.h"
#include "tools/genfens.h"

struct CommandLineJob {
  int toolMode;
  char switchName[32];        // the switch that chose the job, for messages
  char secondFile[PATH_SIZE]; // second file name of the training-data tools
  int trainFlag;              // optional third argument of -train / -train2
  bool benchInMainThread;     // -pbench
  uint32_t seed;              // -seed: first random state of -gentraindata
  bool seedGiven;
  int16_t generationMinDepth; // -md: minimum depth of -gentraindata (0: its default)
  char trainFile[PATH_SIZE];  // -trainfile: training data of -prune_nn
  OpeningRequest openings;    // the "genfens ..." request
  bool tablebasePathGiven;    // -tbpath or -tbx: -mktraindata keeps that folder
};

extern CommandLineJob job;

// Applies the switches to Settings and `job`; returns -1 to go on, or the exit status.
int ParseSwitches(int argc, char** argv);

// Short searches need only a small table.
void ShrinkHashForShortSearches();

int VornMain(int argc, char** argv);
