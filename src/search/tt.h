// The transposition table shared by all search threads without locks.
#pragma once

#include "core/position.h"
#include "search/thread.h"

struct TTEntry {
  uint32_t keyLow;
  uint32_t check;  // (score + 12000 + (move << 16)) ^ (key >> 32), ties the data to the key
  Move move;
  int16_t eval;
  int16_t score;
  int8_t depth;
  uint8_t boundAge;  // bits 5..7 bound, bits 0..4 generation
};
static_assert(sizeof(TTEntry) == 16, "table entries are 16 bytes");

enum Bound { BOUND_UPPER = 1, BOUND_LOWER = 2, BOUND_EXACT = 3 };

struct TranspositionTable {
  uint64_t entries;   // nominal entry count: Hash x 65536
  TTEntry* memory;
  TTEntry* half[2];   // white-to-move and black-to-move halves
  uint64_t mask;      // index mask within a half
  int sizeMb;         // the Hash value the table was built for
  uint8_t enabled;
  int generation;
  int generationStep;
  double fill;
  uint8_t untouched;  // nothing has written the block since it was built
};

extern TranspositionTable TT;

constexpr int MATE_BOUND = 9799;  // scores at or beyond this are mate scores

// (Re)builds the table for `mb` megabytes. False, with the previous table kept, when
// the memory cannot be had. The first call also generates the position keys. The
// new table is clear; its memory is taken up only as entries are written.
bool Allocate(int mb);
// Puts a clear table of `mb` megabytes in place of the one in use, which waits
// untouched in `kept` until RestoreTable. False, with nothing changed, when the
// memory cannot be had.
bool UseScratchTable(int mb, TranspositionTable* kept);
void RestoreTable(const TranspositionTable* kept);
void FreeTable();
// A new size asked for while running: on failure the previous table stays in force.
void ResizeTable(int mb);
void Clear();
// Clears a table that nothing has written yet, which takes up all its memory now:
// the first search then does not stop to have its pages filled in.
void ReadyTable();
void NewSearch();
int Hashfull();

struct ProbeResult {
  int score;
  int eval;
  int depth;
  Move move;
  int bound;
};

// Hit or miss; a hit's score still counts mate distance from the node (see ScoreFromTable).
bool Probe(SearchThread* t, ProbeResult* out);
void Store(const Position* p, int ply, int depth, Move move, int eval, int score, int bound);

inline int ScoreFromTable(int score, int ply) {
  if (score < -MATE_BOUND) return score + ply;
  if (score > MATE_BOUND - 1) return score - ply;
  return score;
}

inline const TTEntry* TableWindow(const Position* p) { return TT.half[p->sideToMove] + (p->key & TT.mask); }
inline void PrefetchWindow(const Position* p) {
  if (TT.memory) __builtin_prefetch(TableWindow(p));
}

// Diagnostic code for a stored move that cannot be played in the position, 0 when it can.
int HashMoveFault(const Position* p, Move move);
