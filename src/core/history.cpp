/*
 * Resets, copies and trims a game's stack of undo records, where only the first count entries
 * carry meaning.
 */
#include "core/history.h"

#include <cstring>

void ResetGameHistory(GameHistory* h) {
  if (!h) return;
  h->count = 0;
  h->ply = 1;
  h->lastMove = MOVE_NONE;
  h->dropped = 0;
  std::memset(h->entries, 0, 2 * sizeof(UndoRecord));
}

void CopyGameHistory(GameHistory* to, const GameHistory* from) {
  std::memcpy(to->entries, from->entries, sizeof(UndoRecord) * from->count);
  to->count = from->count;
  to->lastMove = from->lastMove;
  to->dropped = from->dropped;
  to->ply = 1;
}

void TrimGameHistory(GameHistory* h, int keep) {
  if (keep < 0) keep = 0;
  if (keep >= h->count) return;
  int drop = h->count - keep;
  // Source and destination can overlap, hence memmove: with 10 entries and keep 8, entries 2 to 9
  // move to 0 to 7.
  std::memmove(h->entries, h->entries + drop, sizeof(UndoRecord) * keep);
  h->count = static_cast<int16_t>(keep);
  h->dropped += drop;
}
