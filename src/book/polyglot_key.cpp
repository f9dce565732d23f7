/*
 * Computes PolyGlot position keys and translates moves to and from PolyGlot's 16-bit fields. The
 * key is an XOR of table entries for pieces, castling rights, en-passant file and side to move.
 * Moves read from a field are checked for legality on the given board before they are returned.
 */
#include "book/polyglot_key.h"

#include "core/legality.h"
#include "core/movegen.h"

namespace {

// Row of the random table for a piece code: black pawn 0, white pawn 1, ... white king 11.
int PieceKind(int code) { return 2 * (TypeOf(code) - 1) + (ColourOf(code) == WHITE ? 1 : 0); }

// True when a pawn of the side to move could capture onto the en-passant square.
bool EpCaptureExists(const Position* p) {
  int ep = p->epSquare;
  if (ep >= NO_SQUARE) return false;
  int side = p->sideToMove;
  int pawnRank = side == WHITE ? 4 : 3;  // where the capturing pawn stands
  // After e2e4 the square is e3 (rank index 2) with Black to move, and black pawns are sought on
  // d4 and f4. Pins are not considered; a neighbouring pawn is enough.
  if (RankOf(ep) != (side == WHITE ? 5 : 2)) return false;
  int pawnCode = PieceCode(side, PAWN);
  int file = FileOf(ep);
  for (int df = -1; df <= 1; df += 2) {
    int f = file + df;
    if (f < 0 || f > 7) continue;
    if (p->squares[8 * pawnRank + f] == pawnCode) return true;
  }
  return false;
}

constexpr int PromotionField(Move m) {
  return (m & FLAG_KNIGHT) ? 1 : (m & FLAG_BISHOP) ? 2 : (m & FLAG_ROOK) ? 3 : 4;
}

}  // namespace

uint64_t PolyglotKey(const Position* p) {
  uint64_t key = 0;
  for (int sq = 0; sq < 64; ++sq) {
    int code = p->squares[sq];
    // A white king on e1 uses entry 64 * 11 + 4 = 708; the piece entries end at 767.
    if (TypeOf(code) >= PAWN && TypeOf(code) <= KING) key ^= PolyglotRandom[64 * PieceKind(code) + sq];
  }
  for (int right = 0; right < 4; ++right)
    if (p->castlingRights & (1 << right)) key ^= PolyglotRandom[POLYGLOT_CASTLE_BASE + right];
  if (EpCaptureExists(p)) key ^= PolyglotRandom[POLYGLOT_EP_BASE + FileOf(p->epSquare)];
  if (p->sideToMove == WHITE) key ^= PolyglotRandom[POLYGLOT_WHITE_TO_MOVE];
  return key;
}

uint16_t ToPolyglotMove(const Position* p, Move m) {
  int from = MoveFrom(m), to = MoveTo(m);
  int type = TypeOf(p->squares[from]);
  int promotion = 0;
  if (type == KING && (m & CASTLE_FLAGS)) {
    // Castling e1g1 becomes e1h1: 7 | (4 << 6) = 263.
    to = 8 * RankOf(from) + ((m & FLAG_CASTLE_KING) ? 7 : 0);
  } else if (type == PAWN && (m & MOVE_FLAGS)) {
    promotion = PromotionField(m);
  }
  return static_cast<uint16_t>(to | (from << 6) | (promotion << 12));
}

Move FromPolyglotMove(const Position* p, uint16_t field) {
  int to = field & 63, from = (field >> 6) & 63, promotion = (field >> 12) & 7;
  uint16_t flags = 0;
  int side = p->sideToMove;
  if (p->squares[from] == PieceCode(side, KING) && RankOf(from) == RankOf(to) && FileOf(from) == 4 &&
      (RankOf(from) == 0 || RankOf(from) == 7)) {
    // A king on the e-file can't reach the a- or h-file in one ordinary step, so these targets can
    // only mean castling.
    if (FileOf(to) == 7) to = from + 2, flags = FLAG_CASTLE_KING;
    else if (FileOf(to) == 0) to = from - 2, flags = FLAG_CASTLE_QUEEN;
  }
  switch (promotion) {
    case 0: break;
    case 1: flags = FLAG_KNIGHT; break;
    case 2: flags = FLAG_BISHOP; break;
    case 3: flags = FLAG_ROOK; break;
    case 4: flags = FLAG_QUEEN; break;
    default: return MOVE_NONE;
  }
  Move wanted = EncodeMove(from, to, flags);
  return IsLegalMoveHere(p, wanted) ? wanted : MOVE_NONE;
}
