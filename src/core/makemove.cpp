/*
 * Plays and takes back moves directly on the position and detects rule draws. Making a move first
 * pushes an undo record, then updates board, bitboards, material and keys piece by piece. Unmaking
 * pops that record, copies the saved keys and counters back and reverses the piece changes by
 * hand. Moves must be taken back in last-in, first-out order, with the unmake function that
 * matches the make. IsRuleDraw scans the keys in the same records.
 */
#include "core/makemove.h"

#include "core/movegen.h"
#include "core/zobrist.h"

namespace {

// The square must be occupied, since XOR clears a bit only if it is set. Hash keys are left to the
// callers here and in the two helpers below.
inline void RemovePiece(Position* p, int square) {
  int code = p->squares[square], colour = ColourOf(code), type = TypeOf(code);
  p->squares[square] = 0;
  p->pieces[colour][type] ^= Bit(square);
  p->pieces[colour][0] ^= Bit(square);
  p->material[colour] -= MaterialIncrement[type];
}

inline void PutPiece(Position* p, int code, int square) {
  int colour = ColourOf(code), type = TypeOf(code);
  p->squares[square] = static_cast<uint8_t>(code);
  p->pieces[colour][type] |= Bit(square);
  p->pieces[colour][0] |= Bit(square);
  p->material[colour] += MaterialIncrement[type];
}

// The destination must already be empty and differ from the origin. With from == to the mask would
// be a single bit, and the XOR would erase the piece from the bitboards.
inline void ShiftPiece(Position* p, int from, int to) {
  int code = p->squares[from];
  Bitboard change = Bit(from) | Bit(to);
  p->squares[from] = 0;
  p->squares[to] = static_cast<uint8_t>(code);
  p->pieces[ColourOf(code)][TypeOf(code)] ^= change;
  p->pieces[ColourOf(code)][0] ^= change;
}

inline int RookCastleTarget(int kingTo, Move m) { return (m & FLAG_CASTLE_KING) ? kingTo - 1 : kingTo + 1; }

inline UndoRecord* PushRecord(Position* p) {
  GameHistory* h = p->history;
  ++h->ply;
  return &h->entries[h->count++];
}

// The popped record stays readable because only the count goes down; the next push overwrites it.
inline const UndoRecord* PopRecord(Position* p) {
  GameHistory* h = p->history;
  --h->ply;
  const UndoRecord* record = &h->entries[--h->count];
  h->lastMove = h->count ? h->entries[h->count - 1].move : MOVE_NONE;
  return record;
}

void MakeCastling(Position* p, int side, int from, int to, Move m) {
  int rookFrom = p->castleRook[CastleIndex(side, m)];
  int rookTo = RookCastleTarget(to, m);
  int rookCode = PieceCode(side, ROOK), kingCode = PieceCode(side, KING);
  // Rook off first and on last, so every Chess960 arrangement works.
  RemovePiece(p, rookFrom);
  if (from != to) ShiftPiece(p, from, to);
  PutPiece(p, rookCode, rookTo);
  p->rule50 = 0;
  // When king or rook ends where it started, its two equal keys cancel, so those cases need no
  // special handling.
  p->key ^= PieceSquareKey(kingCode, from) ^ PieceSquareKey(kingCode, to) ^ PieceSquareKey(rookCode, rookFrom) ^
            PieceSquareKey(rookCode, rookTo);
}

void UnmakeCastling(Position* p, int side, int from, int to, Move m) {
  int rookFrom = p->castleRook[CastleIndex(side, m)];
  // The rook leaves first because its castled square may be the one the king returns to, as with a
  // king that started on f1 and castled to g1.
  RemovePiece(p, RookCastleTarget(to, m));
  if (from != to) ShiftPiece(p, to, from);
  PutPiece(p, PieceCode(side, ROOK), rookFrom);
}

}  // namespace

void MakeMove(Position* p, Move m) {
  int side = p->sideToMove;
  int up = side == WHITE ? 8 : -8;
  int from = MoveFrom(m), to = MoveTo(m);
  int mover = p->squares[from];
  int moverType = TypeOf(mover);
  // Promotions carry flags too, so the mover's type decides which meaning applies.
  bool castling = moverType == KING && (m & MOVE_FLAGS);
  if (castling) {
    // from & 56 is the first square of the king's rank. A king on e8 (60) castling queen side gets
    // 56 + 2 = 58, c8, even if the move named the rook's square.
    to = (from & 56) + ((m & FLAG_CASTLE_KING) ? 6 : 2);
    m = EncodeMove(from, to, m & CASTLE_FLAGS);
  }
  // In Chess960 the king's destination may hold its own rook, which must not be treated as a
  // capture.
  int target = castling ? 0 : p->squares[to];

  UndoRecord* record = PushRecord(p);
  p->history->lastMove = m;
  record->move = m;
  record->capturedType = static_cast<uint8_t>(TypeOf(target));
  record->epSquare = p->epSquare;
  record->touched = p->touched;
  record->rule50 = p->rule50;
  record->castlingRights = p->castlingRights;
  record->key = p->key;
  record->pawnKey = p->pawnKey;

  int oldEp = p->epSquare;
  int oldRights = p->castlingRights;
  // touched only gathers squares while moves are made. A right is lost once a square in its
  // castleMask has been left or entered, so a capture on such a square counts as well.
  p->touched |= Bit(from) | Bit(to);
  if (oldRights) {
    for (int i = 0; i < 4; ++i)
      if (p->castleMask[i] & p->touched) p->castlingRights &= static_cast<uint8_t>(~(1 << i));
    if (p->castlingRights != oldRights) p->key ^= CastlingKey(oldRights) ^ CastlingKey(p->castlingRights);
  }
  p->epSquare = NO_SQUARE;
  if (p->rule50 < 255) ++p->rule50;  // a counter that wrapped would undo the fifty-move draw
  p->sideToMove ^= 1;
  if (oldEp != NO_SQUARE) p->key ^= EnPassantKey(oldEp);

  if (castling) {
    MakeCastling(p, side, from, to, m);
    p->kingSquare[side] = static_cast<uint8_t>(to);
    return;
  }

  if (target) {
    RemovePiece(p, to);
    p->key ^= PieceSquareKey(target, to);
    if (TypeOf(target) == PAWN) p->pawnKey ^= PieceSquareKey(target, to);
    p->rule50 = 0;
  }
  ShiftPiece(p, from, to);
  uint64_t moveKey = PieceSquareKey(mover, from) ^ PieceSquareKey(mover, to);
  p->key ^= moveKey;

  if (moverType == PAWN) {
    p->pawnKey ^= moveKey;
    p->rule50 = 0;
    // A double push from e2 (12) to e4 (28) sets the en passant square to e3 (20), whether or not
    // an enemy pawn can use it.
    if (to == from + 2 * up) {
      p->epSquare = static_cast<uint8_t>(from + up);
      p->key ^= EnPassantKey(from + up);
    } else if (to == oldEp) {
      // The captured pawn stands one rank behind the destination: White landing on e6 (44) removes
      // the pawn on e5 (36). capturedType stays 0 for this case.
      int captured = to - up;
      int pawn = PieceCode(side ^ 1, PAWN);
      RemovePiece(p, captured);
      p->key ^= PieceSquareKey(pawn, captured);
      p->pawnKey ^= PieceSquareKey(pawn, captured);
    } else if (RankOf(to) == 0 || RankOf(to) == 7) {
      int promoted = PieceCode(side, PromotionType(m));
      // The pawn has already been shifted to the last rank and keyed there, so it is swapped for
      // the new piece and its key taken out of both hashes.
      RemovePiece(p, to);
      PutPiece(p, promoted, to);
      p->key ^= PieceSquareKey(mover, to) ^ PieceSquareKey(promoted, to);
      p->pawnKey ^= PieceSquareKey(mover, to);
    }
  } else if (moverType == KING) {
    p->kingSquare[side] = static_cast<uint8_t>(to);
  }
}

void UnmakeMove(Position* p) {
  const UndoRecord* record = PopRecord(p);
  Move m = record->move;
  int from = MoveFrom(m), to = MoveTo(m);
  p->touched = record->touched;
  p->sideToMove ^= 1;
  p->epSquare = record->epSquare;
  p->castlingRights = record->castlingRights;
  p->rule50 = record->rule50;
  p->key = record->key;
  p->pawnKey = record->pawnKey;
  int side = p->sideToMove;

  // Read before anything moves back; after a promotion this is the promoted type, not the pawn.
  int moverType = TypeOf(p->squares[to]);
  if (m & MOVE_FLAGS) {
    // With a flag the piece on the destination is either the castled king or a promoted piece.
    if (moverType == KING) {
      UnmakeCastling(p, side, from, to, m);
      p->kingSquare[side] = static_cast<uint8_t>(from);
      return;
    }
    // Promotion: the promoted piece goes back and becomes a pawn again.
    ShiftPiece(p, to, from);
    RemovePiece(p, from);
    PutPiece(p, PieceCode(side, PAWN), from);
  } else {
    ShiftPiece(p, to, from);
    if (moverType == KING) p->kingSquare[side] = static_cast<uint8_t>(from);
  }
  // The mover has to be off the square by now, because PutPiece overwrites what stands there.
  if (record->capturedType) PutPiece(p, PieceCode(side ^ 1, record->capturedType), to);
  // A pawn that landed on the saved en passant square must have captured that way, so the enemy
  // pawn returns one rank behind it.
  if (moverType == PAWN && to == record->epSquare) PutPiece(p, PieceCode(side ^ 1, PAWN), side == WHITE ? to - 8 : to + 8);
}

void MakeNullMove(Position* p) {
  // touched, castling rights and pawnKey are not recorded because a null move leaves them alone.
  // UnmakeMove on this record would load stale values.
  UndoRecord* record = PushRecord(p);
  record->move = MOVE_NONE;
  record->capturedType = 0;
  record->epSquare = p->epSquare;
  record->rule50 = p->rule50;
  record->key = p->key;
  p->history->lastMove = MOVE_NONE;
  if (p->epSquare != NO_SQUARE) p->key ^= EnPassantKey(p->epSquare);
  p->epSquare = NO_SQUARE;
  p->sideToMove ^= 1;
}

void UnmakeNullMove(Position* p) {
  const UndoRecord* record = PopRecord(p);
  p->rule50 = record->rule50;
  p->epSquare = record->epSquare;
  p->key = record->key;
  p->sideToMove ^= 1;
}

bool IsRuleDraw(const Position* p, int ply) {
  if (p->rule50 >= 100) return true;
  // A position needs at least four reversible plies to come back.
  if (p->rule50 < 4) return false;
  const GameHistory* h = p->history;
  int count = h->count;
  int earlier = 0;
  // entries[i].key is the position before move i, so the current position has index count. Steps
  // of two keep the same side to move.
  for (int i = count - 2; i >= 0; i -= 2) {
    if (h->entries[i].move == MOVE_NONE) break;
    if (h->entries[i].key != p->key) continue;
    // The root has index count - ply + 1. With count 20 and ply 5 that is 16, so a match at 16
    // draws at once, while one at 14 needs a second.
    if (i > count - ply) return true;
    if (++earlier == 2) return true;
  }
  return false;
}
