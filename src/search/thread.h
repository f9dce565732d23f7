// Per-thread search records: game history, search stack, move buffer and board.
#pragma once

#include "core/position.h"

constexpr int MAX_THREADS = 160;
constexpr int HISTORY_SIZE = 900;
constexpr int MOVE_BUFFER_SIZE = 5000;
constexpr int STACK_SIZE = 82;  // plies 0..81

// One game-history entry: the state a move destroys, restored on unmake.
struct UndoRecord {
  uint64_t key;
  uint64_t pawnKey;
  Move move;              // castling with its destination normalised; 0 for a null move
  uint8_t capturedType;   // 0 for none, castling and en passant
  uint8_t epSquare;
  Bitboard touched;
  uint8_t rule50;
  uint8_t castlingRights;
};

struct StackEntry {
  MoveEntry* moveList;  // start of this ply's move list
};

struct SearchThread {
  UndoRecord history[HISTORY_SIZE];
  StackEntry stack[STACK_SIZE];
  MoveEntry moveBuffer[MOVE_BUFFER_SIZE];
  Position position;
  int16_t historyCount;  // entries in use; index of the next one
  int16_t ply;           // search ply, 1 at the root; moves with historyCount
  Move lastMove;         // 0 after a null move or with an empty history
  int threadIndex;
};

// The record whose position the protocol and console commands act on.
extern SearchThread* gameThread;
// Search threads' records, created on first use.
extern SearchThread* threadData[MAX_THREADS];

// A zero-filled record with its move buffer filled with 0xFF; nullptr when out of memory.
SearchThread* CreateSearchThread(int index);
void FreeSearchThread(SearchThread* t);
void FreeAllSearchThreads();

void ResetGameHistory(SearchThread* t);
