#include "search/thread.h"

#include <cstdlib>
#include <cstring>
#include <new>

SearchThread* gameThread = nullptr;
pthread_spinlock_t threadDataLock;
std::atomic<SearchThread*> threadData[MAX_THREADS];

SearchThread* CreateSearchThread(int index) {
  void* memory = std::calloc(1, sizeof(SearchThread));
  if (!memory) return nullptr;
  SearchThread* t = new (memory) SearchThread();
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

void FreeSearchThread(SearchThread* t) {
  if (!t) return;
  t->~SearchThread();
  std::free(t);
}

void FreeAllSearchThreads() {
  for (std::atomic<SearchThread*>& t : threadData) FreeSearchThread(t.exchange(nullptr));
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

int InitThreadData(int index) {
  SearchThread* t = threadData[index];
  if (!t) {
    t = CreateSearchThread(index);
    if (!t) return -1;
    pthread_spin_lock(&threadDataLock);
    t->randomState = static_cast<uint32_t>(std::rand());
    pthread_spin_unlock(&threadDataLock);
    threadData[index] = t;
  }
  const SearchThread* game = gameThread;
  std::memcpy(reinterpret_cast<char*>(&t->position) + sizeof(SearchThread*),
              reinterpret_cast<const char*>(&game->position) + sizeof(SearchThread*),
              sizeof(Position) - sizeof(SearchThread*));
  std::memcpy(t->gameHistory, game->gameHistory, sizeof(UndoRecord) * game->historyCount);
  t->historyCount = game->historyCount;
  t->lastMove = game->lastMove;
  t->ply = 1;
  t->stack[0].moveList = t->stack[1].moveList = t->moveBuffer;
  t->beforeRoot = MoveEntry{game->lastMove ? game->lastMove : MOVE_LIST_END, 0, 0, 0};
  t->stack[0].currentMove = &t->beforeRoot;
  t->bestLine[1] = MOVE_NONE;
  t->iterationDepth = t->completedDepth = t->selectiveDepth = 0;
  t->rootState = 0;
  t->bestScore = 0;
  t->bestMove = MOVE_NONE;
  t->nodes = t->tbHits = t->ttProbes = t->ttHits = t->evalProbes = t->evalHits = t->pawnProbes = t->pawnHits = 0;
  return 0;
}
