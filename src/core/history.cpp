#include "core/history.h"

#include <cstring>

void ResetGameHistory(GameHistory* h) {
  if (!h) return;
  h->count = 0;
  h->ply = 1;
  h->lastMove = MOVE_NONE;
  std::memset(h->entries, 0, 2 * sizeof(UndoRecord));
}

void CopyGameHistory(GameHistory* to, const GameHistory* from) {
  std::memcpy(to->entries, from->entries, sizeof(UndoRecord) * from->count);
  to->count = from->count;
  to->lastMove = from->lastMove;
  to->ply = 1;
}
