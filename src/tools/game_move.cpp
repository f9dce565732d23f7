/*
 * Reads a move by filtering the generated moves against the piece, squares and promotion named in
 * the text. A result counts only if exactly one legal move remains; otherwise the text goes to the
 * general parser.
 */
#include "tools/game_move.h"

#include <cstring>

#include "core/movegen.h"
#include "core/notation.h"

namespace {

// The legal move plain algebraic text names when exactly one does; MOVE_NONE
// otherwise (also for text of another form).
Move MatchAlgebraic(const Position* p, const char* text) {
  int type = PAWN, fromFile = -1, fromRank = -1, promotion = NO_TYPE;
  const char* c = text;
  // strchr also finds the terminating NUL, hence the extra test of *c.
  if (const char* piece = std::strchr("NBRQK", *c); piece && *c) type = KNIGHT + static_cast<int>(piece - "NBRQK"), ++c;
  // Each entry holds a file and a rank, 0 where one is missing. "Nbd7" gives {b,0} and {d,7}: a
  // source hint, then the destination.
  char squares[4][2];
  int n = 0;
  for (; *c && n < 4; ++c) {
    if (*c == 'x') continue;
    if (*c >= 'a' && *c <= 'h') squares[n][0] = *c, squares[n][1] = 0, ++n;
    else if (*c >= '1' && *c <= '8' && n && !squares[n - 1][1]) squares[n - 1][1] = *c;
    else if (*c >= '1' && *c <= '8') squares[n][0] = 0, squares[n][1] = *c, ++n;
    else break;
  }
  if (*c && type == PAWN) {
    const char* piece = std::strchr("NBRQ", *c);
    if (!piece) return MOVE_NONE;
    promotion = KNIGHT + static_cast<int>(piece - "NBRQ");
    ++c;
  }
  if (*c || n == 0 || n > 2) return MOVE_NONE;
  if (!squares[n - 1][0] || !squares[n - 1][1]) return MOVE_NONE;  // the destination
  int to = (squares[n - 1][0] - 'a') + 8 * (squares[n - 1][1] - '1');
  if (n == 2) {
    if (squares[0][0]) fromFile = squares[0][0] - 'a';
    if (squares[0][1]) fromRank = squares[0][1] - '1';
  }
  // A pawn's source hint must be a file alone, so "e2e4" is left to the general parser.
  if (type == PAWN && n == 2 && (fromFile < 0 || fromRank >= 0)) return MOVE_NONE;

  MoveEntry list[MAX_MOVES];
  GenerateAllMoves(p, list);
  Move found = MOVE_NONE;
  for (const MoveEntry* e = list; e->move != MOVE_LIST_END; ++e) {
    Move m = e->move;
    int from = MoveFrom(m);
    if (MoveTo(m) != to || TypeOf(p->squares[from]) != type) continue;
    if (type == KING && (m & CASTLE_FLAGS)) continue;
    if (fromFile >= 0 && FileOf(from) != fromFile) continue;
    if (fromRank >= 0 && RankOf(from) != fromRank) continue;
    // One square means a straight push and two mean a capture, so "d5" never matches exd5.
    if (type == PAWN && (n == 1) != (FileOf(from) == FileOf(to))) continue;
    bool promotes = type == PAWN && (m & MOVE_FLAGS);
    if (promotes != (promotion != NO_TYPE) || (promotes && PromotionType(m) != promotion)) continue;
    // Testing legality before uniqueness drops a pinned piece from the candidates instead of
    // making the text ambiguous.
    if (!IsLegal(p, p->sideToMove, m)) continue;
    if (found) return MOVE_NONE;  // more than one fits
    found = m;
  }
  return found;
}

}  // namespace

int ParseGameMove(Position* p, const char* text, Move* out) {
  if (Move m = MatchAlgebraic(p, text)) {
    *out = m;
    return 1;
  }
  return ParseMoveOn(p, text, out);
}
