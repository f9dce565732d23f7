// The staged move picker and the ordering tables it reads.
#pragma once

#include "search/thread.h"

// Picker options in the high bits of a ply's pickStage.
enum PickOptions : uint16_t {
  PICK_HASH_FIRST = 0x10,
  PICK_ALWAYS = 0x20,
  PICK_FULL_WIDTH = 0x40,
  PICK_QUIET_CHECKS = 0x80,
};
constexpr uint16_t PICK_STAGE_MASK = 0x0F;

constexpr int HISTORY_MAX = 262144;
constexpr int HISTORY_START = 16384;

// Next pseudo-legal entry for the thread's current ply, or nullptr when the node's
// moves are used up. The hash move may come out twice; callers skip the repeat.
MoveEntry* NextMove(SearchThread* t);

// Sets a ply up for picking: options (stage 0), check square and hash move.
void StartPicking(StackEntry* st, uint16_t options, int checker, Move hashMove);

// Ordering tables back to their start values (at the start of every search).
void ResetOrderingTables(SearchThread* t);

// A quiet move searched at `depth` that did not raise alpha.
void PenaliseQuietMove(SearchThread* t, const MoveEntry* entry, int depth);
// A quiet move searched at `depth` that raised alpha at ply `ply`.
void RewardQuietMove(SearchThread* t, int ply, const MoveEntry* entry, int depth, bool inCheck);

inline int OrderIndex(const MoveEntry* e) { return e->piece * 64 + MoveTo(e->move); }
