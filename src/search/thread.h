// Per-thread search records: game history, search stack, move buffer and board.
#pragma once

#include <pthread.h>

#include <atomic>

#include "core/position.h"
#include "eval/eval_types.h"

constexpr int MAX_THREADS = 160;
constexpr int MOVE_BUFFER_SIZE = 5000;
constexpr int STACK_SIZE = 82;  // plies 0..81

// Search state of one ply.
struct StackEntry {
  int16_t nodeType;
  int16_t depth;
  int16_t eval;
  int16_t alpha, beta;
  uint16_t inCheck;
  uint16_t moveClass;
  uint16_t movesSearched;
  uint16_t improving;
  int32_t tbResult;
  int16_t hashScore;
  Move hashMove;
  Move killer1, killer2, evasionKiller;
  uint8_t checker;        // square of a piece giving check, 64 = none
  uint16_t pickStage;     // bits 0..3 stage, bits 4..7 picker options
  MoveEntry* moveList;    // start of this ply's move list
  MoveEntry* currentMove; // entry last handed out; at ply p - 1 the move that led to ply p
};

constexpr int ORDER_TABLE_SIZE = 16 * 64;  // piece code x 64 + destination

struct SearchThread {
  GameHistory game;
  StackEntry stack[STACK_SIZE];
  MoveEntry moveBuffer[MOVE_BUFFER_SIZE];
  int32_t history[ORDER_TABLE_SIZE];  // quiet-move success, 0 .. 262144
  Move counterMove[ORDER_TABLE_SIZE];
  Move counterMove2[ORDER_TABLE_SIZE];
  Move followUp[ORDER_TABLE_SIZE];
  EvalState eval;
  Position position;
  Move bestLine[82];     // best root line from index 1, 0-terminated
  int threadIndex;
  // Read by the other threads and the clock watcher while this thread searches.
  std::atomic<int> iterationDepth, completedDepth;
  int selectiveDepth;
  std::atomic<int> rootState;  // 0 searching, 1 the window failed low, 2 failed high
  uint32_t randomState;        // root-order perturbation of worker threads
  std::atomic<int> bestScore;
  std::atomic<Move> bestMove;  // first move of bestLine
  MoveEntry rootMoves[256];
  int rootMoveCount;
  MoveEntry beforeRoot;  // stands for the move that led to the root position
  std::atomic<uint64_t> nodes;
  std::atomic<uint64_t> tbHits;
  uint64_t ttProbes, ttHits;
};

// Guards a thread's first random state, per-depth node totals and the table's
// illegal-move diagnostic; the output lock may be taken inside it, never around it.
extern pthread_spinlock_t threadDataLock;

// The record whose position the protocol and console commands act on.
extern SearchThread* gameThread;
// Search threads' records, created on first use.
extern std::atomic<SearchThread*> threadData[MAX_THREADS];

// Counters other threads read: one writer, so a plain add suffices.
inline void AddCount(std::atomic<uint64_t>& counter, uint64_t n) {
  counter.store(counter.load(std::memory_order_relaxed) + n, std::memory_order_relaxed);
}

// A zero-filled record with its move buffer filled with 0xFF; nullptr when out of memory.
SearchThread* CreateSearchThread(int index);
void FreeSearchThread(SearchThread* t);
void FreeAllSearchThreads();
// A move in any notation on the game position; 1 when exactly one legal move matches.
int ParseMove(char* text, Move* out);
// Frees every thread's network accumulator and cache (after the network changed).
void ReleaseNetworkStates();

// Creates thread `index`'s record on first use and copies the game position and
// history into it for a new search; -1 when the record cannot be had.
int InitThreadData(int index);
