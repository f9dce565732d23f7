/*
 * Checks whether boards and moves are legal, building on the move generator, IsLegal and
 * CheckSquare, and lets a FEN replace a board only once it has passed.
 */
#include "core/legality.h"

#include "core/movegen.h"

bool IsPlayablePosition(const Position* p) {
  for (int c = WHITE; c <= BLACK; ++c) {
    if (PopCount(p->pieces[c][KING]) != 1 || PopCount(p->pieces[c][PAWN]) > 8 || PopCount(p->pieces[c][0]) > 16)
      return false;
  }
  if ((p->pieces[WHITE][PAWN] | p->pieces[BLACK][PAWN]) & (RANK_1 | RANK_8)) return false;
  return CheckSquare(p, p->sideToMove ^ 1) == NO_SQUARE;
}

bool ReadPlayableFen(Position* p, const char* fen, int sideWhenMissing) {
  Position trial{};
  // The FEN is read into a scratch board without a history, so a rejected one leaves the caller's
  // board and history alone. The caller's pointer goes back in before the copy, which would
  // otherwise overwrite it with null.
  trial.history = nullptr;
  trial.sideToMove = static_cast<uint8_t>(sideWhenMissing);
  ReadFen(&trial, fen);
  if (!IsPlayablePosition(&trial)) return false;
  trial.history = p->history;
  *p = trial;
  ResetGameHistory(p->history);
  return true;
}

bool IsLegalMoveHere(const Position* p, Move m) {
  if (m == MOVE_NONE) return false;
  MoveEntry list[MAX_MOVES];
  GenerateAllMoves(p, list);
  for (const MoveEntry* e = list; e->move != MOVE_LIST_END; ++e)
    if (e->move == m) return IsLegal(p, p->sideToMove, m) != 0;
  return false;
}

bool HasLegalMove(const Position* p) {
  MoveEntry list[MAX_MOVES];
  GenerateAllMoves(p, list);
  for (const MoveEntry* e = list; e->move != MOVE_LIST_END; ++e)
    if (IsLegal(p, p->sideToMove, e->move)) return true;
  return false;
}

bool IsInCheck(const Position* p) { return CheckSquare(p, p->sideToMove) != NO_SQUARE; }

bool IsCapture(const Position* p, Move m) {
  int to = MoveTo(m);
  // En passant lands on an empty square, hence the second test.
  return p->squares[to] || (to == p->epSquare && TypeOf(p->squares[MoveFrom(m)]) == PAWN);
}
