#include "search/thread.h"

#include <cstdlib>
#include <cstring>

SearchThread* gameThread = nullptr;
pthread_spinlock_t threadDataLock;
SearchThread* threadData[MAX_THREADS];

SearchThread* CreateSearchThread(int index) {
  SearchThread* t = static_cast<SearchThread*>(std::calloc(1, sizeof(SearchThread)));
  if (!t) return nullptr;
  std::memset(t->moveBuffer, 0xFF, sizeof t->moveBuffer);
  t->threadIndex = index;
  t->position.owner = t;
  t->position.kingSquare[WHITE] = t->position.kingSquare[BLACK] = NO_SQUARE;
  t->position.epSquare = NO_SQUARE;
  for (int i = 0; i < 4; ++i) t->position.castleRook[i] = NO_SQUARE;
  t->stack[0].moveList = t->stack[1].moveList = t->moveBuffer;
  t->ply = 1;
  return t;
}

void FreeSearchThread(SearchThread* t) { std::free(t); }

void FreeAllSearchThreads() {
  for (SearchThread*& t : threadData) {
    FreeSearchThread(t);
    t = nullptr;
  }
  FreeSearchThread(gameThread);
  gameThread = nullptr;
}

void ResetGameHistory(SearchThread* t) {
  if (!t) return;
  t->historyCount = 0;
  t->ply = 1;
  t->lastMove = MOVE_NONE;
  std::memset(t->gameHistory, 0, 2 * sizeof(UndoRecord));
}
