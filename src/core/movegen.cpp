/*
 * Generates pseudo-legal moves in stages, tests single moves for legality and classifies them.
 * Generators write at `list` and return the next free slot, so their calls chain. GenerateAllMoves
 * joins captures, promotions, seventh-rank pushes and quiet moves, and the stages split the pawn
 * moves by destination so that none appears twice. Generated moves may still leave the king
 * attacked until IsLegal has passed them. The tests read the mover from its origin square, so they
 * must run before the move is made.
 */
#include "core/movegen.h"

#include "core/attacks.h"

namespace {

// Leaves out ranks 2 and 7 as well as 1 and 8, because pushes to the last two ranks of either side
// come from the seventh-rank and promotion generators.
constexpr Bitboard PUSH_RANKS = RANK_3 | (RANK_3 << 8) | (RANK_3 << 16) | RANK_6;  // ranks 3..6

inline MoveEntry* Add(MoveEntry* list, const Position* p, int from, int to, uint16_t flags = 0) {
  list->move = EncodeMove(from, to, flags);
  list->piece = p->squares[from];
  // An en passant capture gets target 0, since its destination is empty.
  list->target = p->squares[to];
  return list + 1;
}

inline MoveEntry* AddAll(MoveEntry* list, const Position* p, int from, Bitboard destinations) {
  for (; destinations; destinations = ClearLowest(destinations)) list = Add(list, p, from, LowestSquare(destinations));
  return list;
}

inline MoveEntry* AddPromotions(MoveEntry* list, const Position* p, int from, int to, int allKinds) {
  // The queen promotion is emitted first whether or not the other kinds are wanted.
  list = Add(list, p, from, to, FLAG_QUEEN);
  if (allKinds) {
    list = Add(list, p, from, to, FLAG_KNIGHT);
    list = Add(list, p, from, to, FLAG_BISHOP);
    list = Add(list, p, from, to, FLAG_ROOK);
  }
  return list;
}

// Pawn moves whose destinations are `targets` and whose origin is destination - delta.
inline MoveEntry* AddPawnMoves(MoveEntry* list, const Position* p, Bitboard targets, int delta) {
  for (; targets; targets = ClearLowest(targets)) {
    int to = LowestSquare(targets);
    // With delta 16 a double push to e4 (28) is traced back to e2 (12); Black uses negative
    // deltas.
    list = Add(list, p, to - delta, to);
  }
  return list;
}

inline Bitboard ShiftUp(Bitboard b, int side, int n) { return side == WHITE ? b << n : b >> n; }

template <int Type>
inline Bitboard PieceAttacks(int s, Bitboard occ) {
  if constexpr (Type == KNIGHT) return KnightAttacks[s];
  else if constexpr (Type == BISHOP) return BishopAttacks(s, occ);
  else if constexpr (Type == ROOK) return RookAttacks(s, occ);
  else if constexpr (Type == QUEEN) return BishopAttacks(s, occ) | RookAttacks(s, occ);
  else return KingAttacks[s];
}

template <int Type>
inline MoveEntry* AddPieceMoves(MoveEntry* list, const Position* p, int side, Bitboard targets, Bitboard occ) {
  for (Bitboard b = p->pieces[side][Type]; b; b = ClearLowest(b)) {
    int from = LowestSquare(b);
    list = AddAll(list, p, from, PieceAttacks<Type>(from, occ) & targets);
  }
  return list;
}

MoveEntry* AddCastlings(MoveEntry* list, const Position* p, int side, Bitboard occ) {
  int king = p->kingSquare[side];
  int rankBase = side == WHITE ? 0 : 56;
  int kingRight = 2 * side, queenRight = 2 * side + 1;
  // Only the right and an empty path are checked here. Attacked squares are left to IsLegal.
  if ((p->castlingRights & (1 << kingRight)) && !(p->castlePath[kingRight] & occ))
    list = Add(list, p, king, rankBase + 6, FLAG_CASTLE_KING);
  if ((p->castlingRights & (1 << queenRight)) && !(p->castlePath[queenRight] & occ))
    list = Add(list, p, king, rankBase + 2, FLAG_CASTLE_QUEEN);
  return list;
}

}  // namespace

MoveEntry* GenerateCaptures(const Position* p, int side, MoveEntry* list, int target) {
  Bitboard occ = Occupancy(p);
  Bitboard enemy = p->pieces[side ^ 1][0];
  // A given target restricts pawns and pieces to that square, for example to capture a checking
  // piece. The king is exempt and may take any enemy piece.
  Bitboard targets = target == NO_SQUARE ? enemy : Bit(target);
  Bitboard pawnTargets = targets;
  // Added even when a single target is given, because the pawn taken en passant does not stand on
  // the square moved to.
  if (p->epSquare != NO_SQUARE) pawnTargets |= Bit(p->epSquare);
  // Captures onto the last rank belong to GeneratePromotions.
  pawnTargets &= ~(RANK_1 | RANK_8);

  Bitboard pawns = p->pieces[side][PAWN];
  if (side == WHITE) {
    // The file mask removes wrapped captures: a pawn on a2 (8) shifted by 7 would land on h2 (15).
    list = AddPawnMoves(list, p, (pawns << 7) & pawnTargets & ~FILE_H, 7);
    list = AddPawnMoves(list, p, (pawns << 9) & pawnTargets & ~FILE_A, 9);
  } else {
    list = AddPawnMoves(list, p, (pawns >> 9) & pawnTargets & ~FILE_H, -9);
    list = AddPawnMoves(list, p, (pawns >> 7) & pawnTargets & ~FILE_A, -7);
  }
  list = AddPieceMoves<KNIGHT>(list, p, side, targets, occ);
  list = AddPieceMoves<BISHOP>(list, p, side, targets, occ);
  list = AddPieceMoves<ROOK>(list, p, side, targets, occ);
  list = AddPieceMoves<QUEEN>(list, p, side, targets, occ);
  return AddPieceMoves<KING>(list, p, side, enemy, occ);
}

MoveEntry* GeneratePromotions(const Position* p, int side, int allKinds, MoveEntry* list) {
  Bitboard enemy = p->pieces[side ^ 1][0];
  Bitboard pawns = p->pieces[side][PAWN] & (side == WHITE ? RANK_7 : RANK_2);
  int up = side == WHITE ? 8 : -8;
  for (; pawns; pawns = ClearLowest(pawns)) {
    int from = LowestSquare(pawns);
    int ahead = from + up;
    if (!p->squares[ahead]) list = AddPromotions(list, p, from, ahead, allKinds);
    // The file tests stop an edge pawn from capturing around the board, since ahead - 1 from the
    // a-file is an h-file square.
    if (FileOf(from) != 0 && (enemy & Bit(ahead - 1))) list = AddPromotions(list, p, from, ahead - 1, allKinds);
    if (FileOf(from) != 7 && (enemy & Bit(ahead + 1))) list = AddPromotions(list, p, from, ahead + 1, allKinds);
  }
  return list;
}

MoveEntry* GenerateSeventhRankPushes(const Position* p, int side, MoveEntry* list) {
  Bitboard pawns = p->pieces[side][PAWN] & (side == WHITE ? RANK_6 : RANK_3);
  Bitboard pushes = ShiftUp(pawns, side, 8) & ~Occupancy(p);
  return AddPawnMoves(list, p, pushes, side == WHITE ? 8 : -8);
}

MoveEntry* GeneratePawnPushes(const Position* p, int side, Bitboard targets, Bitboard occ, MoveEntry* list) {
  Bitboard pawns = p->pieces[side][PAWN];
  Bitboard empty = ~occ;
  Bitboard single = ShiftUp(pawns, side, 8) & empty;
  // A double push continues a single push that reached an empty third rank (sixth for Black).
  // `single` is not yet cut down to `targets`, so a double push can block a check even when the
  // single one does not.
  Bitboard doubles = ShiftUp(single & (side == WHITE ? RANK_3 : RANK_6), side, 8) & empty;
  int up = side == WHITE ? 8 : -8;
  list = AddPawnMoves(list, p, single & targets, up);
  return AddPawnMoves(list, p, doubles & targets, 2 * up);
}

MoveEntry* GenerateQueenMoves(const Position* p, int side, Bitboard targets, Bitboard occ, MoveEntry* list) {
  return AddPieceMoves<QUEEN>(list, p, side, targets, occ);
}

MoveEntry* GenerateQuiets(const Position* p, int side, MoveEntry* list, int checkSquare) {
  Bitboard occ = Occupancy(p);
  Bitboard empty = ~occ;
  // In check, only squares between the checker and the king help. For a knight or an adjacent
  // checker that set is empty, leaving king moves and castlings, and IsLegal rejects castling out
  // of check.
  Bitboard targets = checkSquare == NO_SQUARE ? empty : Between[checkSquare][p->kingSquare[side]];
  list = GeneratePawnPushes(p, side, targets & PUSH_RANKS, occ, list);
  list = AddPieceMoves<KNIGHT>(list, p, side, targets, occ);
  list = AddPieceMoves<BISHOP>(list, p, side, targets, occ);
  list = AddPieceMoves<ROOK>(list, p, side, targets, occ);
  list = GenerateQueenMoves(p, side, targets, occ, list);
  list = AddPieceMoves<KING>(list, p, side, empty, occ);
  return AddCastlings(list, p, side, occ);
}

MoveEntry* GenerateQuietChecks(const Position* p, int side, MoveEntry* list) {
  int enemyKing = p->kingSquare[side ^ 1];
  if (enemyKing == NO_SQUARE) return list;
  Bitboard occ = Occupancy(p);
  Bitboard empty = ~occ;
  // Pushes to the seventh rank are tactical moves and come out of that stage already.
  list = GeneratePawnPushes(p, side, PawnAttacks[side ^ 1][enemyKing] & PUSH_RANKS, occ, list);
  // Attack sets taken from the enemy king's square give the squares from which a piece of that
  // kind would check it. Only direct checks are found this way; checks uncovered by the moving
  // piece are not collected.
  list = AddPieceMoves<KNIGHT>(list, p, side, empty & KnightAttacks[enemyKing], occ);
  Bitboard diagonal = BishopAttacks(enemyKing, occ), straight = RookAttacks(enemyKing, occ);
  list = AddPieceMoves<BISHOP>(list, p, side, empty & diagonal, occ);
  list = AddPieceMoves<ROOK>(list, p, side, empty & straight, occ);
  return GenerateQueenMoves(p, side, empty & (diagonal | straight), occ, list);
}

MoveEntry* GenerateAllMoves(const Position* p, MoveEntry* list) {
  int side = p->sideToMove;
  MoveEntry* end = GenerateCaptures(p, side, list, NO_SQUARE);
  end = GeneratePromotions(p, side, 1, end);
  end = GenerateSeventhRankPushes(p, side, end);
  end = GenerateQuiets(p, side, end, NO_SQUARE);
  // The terminator needs a slot of its own beyond the last move.
  end->move = MOVE_LIST_END;
  return end;
}

int IsLegal(const Position* p, int side, Move move) {
  if (move == MOVE_NONE) return 0;
  int from = MoveFrom(move), to = MoveTo(move);
  int type = TypeOf(p->squares[from]);
  int enemy = side ^ 1;
  Bitboard occ = Occupancy(p);

  if (type == KING && (move & CASTLE_FLAGS)) {
    int step = to > from ? 1 : -1;
    // Tests the king's start, every square it crosses and its destination. A king that castles
    // without moving is tested once.
    for (int s = from;; s += step) {
      if (IsSquareAttacked(p, s, enemy)) return 0;
      if (s == to) break;
    }
    // In Chess960 the rook may have been shielding the king's destination along the back rank.
    int rook = p->castleRook[CastleIndex(side, move)];
    int rookTo = (move & FLAG_CASTLE_KING) ? to - 1 : to + 1;
    // Clearing and then setting, instead of XOR, stays correct when a castled piece lands on the
    // origin of the other or on its own.
    Bitboard after = (occ & ~(Bit(from) | Bit(rook))) | Bit(to) | Bit(rookTo);
    return LeastValuableAttacker(p, to, enemy, after) == NO_SQUARE;
  }

  int king = type == KING ? to : p->kingSquare[side];
  // The origin is emptied, so a king stepping back along a checking rook's line is still seen as
  // attacked, and a pinned piece uncovers its attacker.
  Bitboard after = (occ ^ Bit(from)) | Bit(to);
  // The pawn taken en passant leaves both the blockers and the candidates, which also exposes a
  // line that both pawns were closing along a rank.
  if (type == PAWN && to == p->epSquare) after ^= Bit(side == WHITE ? to - 8 : to + 8);
  // A captured piece stays in the blockers (the mover stands there) but no longer attacks.
  return LeastValuableAttackerAmong(p, king, enemy, after, after & ~Bit(to)) == NO_SQUARE;
}

namespace {

Bitboard AttacksFrom(int type, int side, int s, Bitboard occ) {
  switch (type) {
    case PAWN: return PawnAttacks[side][s];
    case KNIGHT: return KnightAttacks[s];
    case BISHOP: return BishopAttacks(s, occ);
    case ROOK: return RookAttacks(s, occ);
    case QUEEN: return BishopAttacks(s, occ) | RookAttacks(s, occ);
    default: return KingAttacks[s];
  }
}

}  // namespace

bool GivesCheck(const Position* p, int side, Move move) {
  int enemyKing = p->kingSquare[side ^ 1];
  if (enemyKing == NO_SQUARE) return false;
  int from = MoveFrom(move), to = MoveTo(move);
  int type = TypeOf(p->squares[from]);
  // A promoted piece checks with its new type, not as a pawn.
  if (type == PAWN && (move & MOVE_FLAGS)) type = PromotionType(move);
  Bitboard after = (Occupancy(p) & ~Bit(from)) | Bit(to);
  if (AttacksFrom(type, side, to, after) & Bit(enemyKing)) return true;
  // The bitboards still show the mover on its origin, but `after` lacks that square, so only other
  // pieces can be found here.
  return LeastValuableAttacker(p, enemyKing, side, after) != NO_SQUARE;
}

int MoveTraits(const Position* p, int side, const MoveEntry* entry) {
  Move m = entry->move;
  int from = MoveFrom(m), to = MoveTo(m);
  int type = TypeOf(p->squares[from]);
  int traits = 0;
  // Only an enemy piece counts: a Chess960 castling king may land on its own rook.
  int victim = p->squares[to];
  if ((victim && ColourOf(victim) != side) || (type == PAWN && to == p->epSquare)) traits |= TRAIT_CAPTURE;
  if (GivesCheck(p, side, m)) traits |= TRAIT_CHECK;
  if (type == PAWN) {
    // XOR with 7 turns Black's ranks round: a black pawn reaching rank index 1 gives 6, its
    // seventh rank. An en passant capture has no victim on the square, so it gets the sixth-rank
    // trait along with the capture trait.
    int rank = RankOf(to) ^ (side == WHITE ? 0 : 7);
    if (rank == 7) traits |= TRAIT_PAWN_LAST_RANK;
    else if (rank == 6) traits |= TRAIT_PAWN_SEVENTH;
    else if (rank == 5 && !victim) traits |= TRAIT_PAWN_SIXTH;
  }
  return traits;
}
