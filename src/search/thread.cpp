/*
 * Owns the per-thread search records and the game record they start from. InitThreadData creates a
 * record on first use, then copies position and history from gameThread and resets the counters,
 * so gameThread must exist before it runs. Tables such as move history are not reset there and
 * carry over between searches.
 */
#include "search/thread.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "core/notation.h"
#include "eval/nn.h"
#include "search/control.h"

SearchThread* gameThread = nullptr;
pthread_spinlock_t threadDataLock;
std::atomic<SearchThread*> threadData[MAX_THREADS];

SearchThread* CreateSearchThread(int index) {
  void* memory = std::calloc(1, sizeof(SearchThread));
  if (!memory) return nullptr;
  SearchThread* t = new (memory) SearchThread();
  std::memset(t->moveBuffer, 0xFF, sizeof t->moveBuffer);
  t->threadIndex = index;
  t->position.history = &t->game;
  t->position.kingSquare[WHITE] = t->position.kingSquare[BLACK] = NO_SQUARE;
  t->position.epSquare = NO_SQUARE;
  for (int i = 0; i < 4; ++i) t->position.castleRook[i] = NO_SQUARE;
  t->stack[0].moveList = t->stack[1].moveList = t->moveBuffer;
  t->game.ply = 1;
  return t;
}

void FreeSearchThread(SearchThread* t) {
  if (!t) return;
  t->~SearchThread();
  std::free(t);
}

void FreeAllSearchThreads() {
  // Exchanging in nullptr takes the pointer out of the array before the record is freed.
  for (std::atomic<SearchThread*>& t : threadData) FreeSearchThread(t.exchange(nullptr));
  FreeSearchThread(gameThread);
  gameThread = nullptr;
}

int ParseMove(char* text, Move* out) { return ParseMoveOn(&gameThread->position, text, out); }

void ReleaseNetworkStates() {
  if (gameThread) ReleaseNnState(&gameThread->eval);
  for (SearchThread* t : threadData)
    if (t) ReleaseNnState(&t->eval);
}

int InitThreadData(int index) {
  SearchThread* t = threadData[index];
  if (!t) {
    t = CreateSearchThread(index);
    if (!t) return -1;
    // rand shares hidden state between threads, so the calls are serialised.
    pthread_spin_lock(&threadDataLock);
    t->randomState = static_cast<uint32_t>(std::rand());
    pthread_spin_unlock(&threadDataLock);
    // Published only once it is built, as other threads read this array.
    threadData[index] = t;
  }
  const SearchThread* game = gameThread;
  t->position = game->position;
  // The copied position still points at the game record's history; without this line the search
  // would write into it.
  t->position.history = &t->game;
  CopyGameHistory(&t->game, &game->game);
  t->stack[0].moveList = t->stack[1].moveList = t->moveBuffer;
  t->beforeRoot = MoveEntry{game->game.lastMove ? game->game.lastMove : MOVE_LIST_END, 0, 0, 0};
  t->stack[0].currentMove = &t->beforeRoot;
  t->bestLine[1] = MOVE_NONE;
  t->iterationDepth = t->completedDepth = t->selectiveDepth = 0;
  t->rootState = 0;
  t->bestScore = 0;
  t->bestMove = MOVE_NONE;
  t->nodes = t->tbHits = t->ttProbes = t->ttHits = 0;
  t->eval.evalProbes = t->eval.evalHits = t->eval.pawnProbes = t->eval.pawnHits = 0;
  t->eval.toolSearch = (SearchMode() & MODE_INLINE) != 0;
  return 0;
}
