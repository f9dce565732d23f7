// Network inference with a per-thread stack of accumulators, one per search ply,
// each updated incrementally from the cheapest computed one.
#pragma once

#include <cstdint>

#include "core/types.h"

#include "core/position.h"
#include "eval/eval_types.h"

// The halves before activation for one placement of the pieces.
struct NnAccumulator {
  int16_t* white;
  int16_t* black;
  Bitboard pieces[14];         // white all, pawns .. king; then black
  int16_t whiteFlip, blackFlip;  // -1 while nothing is computed
  int32_t whiteBucket, blackBucket;
};

constexpr int NN_STACK_SIZE = 128;  // by evaluation ply; deeper plies share the last

struct NnState {
  int hiddenSize;
  uint32_t generation;         // NetworkGeneration it was built for
  int16_t* accumulator;        // hiddenSize activated values, white-perspective half then black
  NnAccumulator stack[NN_STACK_SIZE];
  int16_t* halves;             // the stack's buffers
  // The last evaluation: its stack entry's halves and perspectives.
  int16_t* savedWhite;
  int16_t* savedBlack;
  int16_t savedWhiteFlip, savedBlackFlip;  // -1 while nothing is saved
  int32_t savedWhiteBucket, savedBlackBucket;
  int32_t lastIndex;           // stack entry of the last evaluation
  // Views of the last evaluation. The activated halves are null until
  // ActivateNetworkHalves fills them.
  const int16_t* whiteHalf;
  const int16_t* blackHalf;
  const int16_t* whiteOutput;  // output weights applied to the white half
  const int16_t* blackOutput;
  int16_t outputBucket;
  int16_t materialWhite, materialBlack;
  int32_t outputSum;           // the output layer's sum before scaling
};

// Centipawns for the side to move, clamped to -2500..2500; -10001 when the
// per-thread buffers cannot be had.
int EvaluateNetwork(EvalState* e, const Position* p);

void ReleaseNnState(EvalState* e);

// Activates the halves of the last evaluation into s->accumulator and points
// whiteHalf and blackHalf at them.
void ActivateNetworkHalves(NnState* s);

// Test aid: while set, every incremental update is checked against a rebuild of
// the same position; checks and differences are counted (one thread only).
extern bool networkVerifyUpdates;
extern uint64_t networkUpdatesVerified, networkUpdateMismatches;

// Chooses the vector kernels: the AVX2 ones when `useAvx2` and the CPU has them.
void SelectNetworkKernels(bool useAvx2);
bool NetworkKernelsUseAvx2();
