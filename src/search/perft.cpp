/*
 * Counts the leaves of the legal move tree below a position. Inner nodes are walked with the
 * search's own staged picker, each move tested for legality before it is made, while the last ply
 * is counted without making any move. That count takes free pieces in bulk from their attack sets
 * and pinned pieces along their pin line; check evasions, en passant and castling go one by one
 * through the legality test. The command clears the game thread's node counter, runs the recursion
 * and prints the total with its time.
 */
#include "search/perft.h"

#include <cstdlib>
#include <initializer_list>

#include "core/attacks.h"
#include "core/makemove.h"
#include "core/movegen.h"
#include "base/output.h"
#include "base/timer.h"
#include "search/picker.h"

namespace {

constexpr uint16_t PERFT_PICK_OPTIONS = PICK_ALWAYS | PICK_FULL_WIDTH;

inline Bitboard ShiftUp(Bitboard b, int side, int n) { return side == WHITE ? b << n : b >> n; }

// Pawn moves of `pawns` within `allowed`, promotions counted as four.
int CountPawnMoves(const Position* p, int side, Bitboard pawns, Bitboard allowed) {
  Bitboard empty = ~Occupancy(p);
  Bitboard enemy = p->pieces[side ^ 1][0];
  Bitboard lastRank = side == WHITE ? RANK_8 : RANK_1;
  Bitboard single = ShiftUp(pawns, side, 8) & empty;
  // The rank mask keeps only first steps that began on the pawn's start rank, so a double push
  // needs both squares empty.
  Bitboard doubles = ShiftUp(single & (side == WHITE ? RANK_3 : RANK_6), side, 8) & empty;
  Bitboard west = ShiftUp(pawns & ~FILE_A, side, side == WHITE ? 7 : 9) & enemy;
  Bitboard east = ShiftUp(pawns & ~FILE_H, side, side == WHITE ? 9 : 7) & enemy;
  int count = PopCount(doubles & allowed);
  for (Bitboard b : {single & allowed, west & allowed, east & allowed})
    count += PopCount(b & ~lastRank) + 4 * PopCount(b & lastRank);
  return count;
}

Bitboard SliderAttacks(int type, int s, Bitboard occ) {
  if (type == BISHOP) return BishopAttacks(s, occ);
  if (type == ROOK) return RookAttacks(s, occ);
  return BishopAttacks(s, occ) | RookAttacks(s, occ);
}

int CountPieceMoves(const Position* p, int side, Bitboard movable, Bitboard targets) {
  Bitboard occ = Occupancy(p);
  int count = 0;
  for (Bitboard b = p->pieces[side][KNIGHT] & movable; b; b = ClearLowest(b)) count += PopCount(KnightAttacks[LowestSquare(b)] & targets);
  for (int type = BISHOP; type <= QUEEN; ++type)
    for (Bitboard b = p->pieces[side][type] & movable; b; b = ClearLowest(b))
      count += PopCount(SliderAttacks(type, LowestSquare(b), occ) & targets);
  return count;
}

// Moves of one piece pinned to its king by `pinner`: only along the pin line.
int CountPinnedMoves(const Position* p, int side, int from, int pinner, int king) {
  // The pinner's own square belongs to the line, because capturing it also ends the pin.
  Bitboard line = Between[king][pinner] | Bit(pinner);
  int type = TypeOf(p->squares[from]);
  if (type == PAWN) return CountPawnMoves(p, side, Bit(from), line);
  if (type == KNIGHT) return 0;
  return PopCount(SliderAttacks(type, from, Occupancy(p)) & line & ~Bit(from));
}

// In check, blocks, captures and pins interact, so every generated move is tested instead of
// counted in bulk.
int CountEvasions(const Position* p, int side, int checker) {
  MoveEntry list[256];
  MoveEntry* end = GenerateCaptures(p, side, list, checker);
  end = GeneratePromotions(p, side, 1, end);
  end = GenerateSeventhRankPushes(p, side, end);
  end = GenerateQuiets(p, side, end, checker);
  int count = 0;
  for (MoveEntry* e = list; e != end; ++e) count += IsLegal(p, side, e->move);
  return count;
}

}  // namespace

int CountLegalMoves(const Position* p) {
  int side = p->sideToMove, enemy = side ^ 1;
  int king = p->kingSquare[side];
  int checker = CheckSquare(p, side);
  if (checker != NO_SQUARE) return CountEvasions(p, side, checker);

  Bitboard occ = Occupancy(p);
  Bitboard own = p->pieces[side][0];
  const Bitboard* them = p->pieces[enemy];
  Bitboard snipers = (RookEmpty[king] & (them[ROOK] | them[QUEEN])) | (BishopEmpty[king] & (them[BISHOP] | them[QUEEN]));
  Bitboard pinned = 0;
  int count = 0;
  for (; snipers; snipers = ClearLowest(snipers)) {
    int sniper = LowestSquare(snipers);
    Bitboard between = Between[sniper][king] & occ;
    // One own piece between sniper and king is pinned. With two blockers either may leave, and a
    // lone enemy blocker restricts none of our moves.
    if (PopCount(between) == 1 && (between & own)) {
      pinned |= between;
      count += CountPinnedMoves(p, side, LowestSquare(between), sniper, king);
    }
  }
  count += CountPawnMoves(p, side, p->pieces[side][PAWN] & ~pinned, ~0ULL);
  count += CountPieceMoves(p, side, ~pinned, ~own);

  Bitboard withoutKing = occ & ~Bit(king);
  for (Bitboard b = KingAttacks[king] & ~own; b; b = ClearLowest(b))
    count += LeastValuableAttacker(p, LowestSquare(b), enemy, withoutKing) == NO_SQUARE;

  // At most two en passant captures and two castlings land here. The pawn counts above miss en
  // passant because its target square is empty. It also takes two pawns off one rank at once,
  // which the pin test cannot see, so IsLegal decides.
  MoveEntry special[8];
  MoveEntry* end = special;
  if (p->epSquare != NO_SQUARE)
    for (Bitboard b = PawnAttacks[enemy][p->epSquare] & p->pieces[side][PAWN]; b; b = ClearLowest(b))
      (end++)->move = EncodeMove(LowestSquare(b), p->epSquare);
  // Bits 0 and 1 are the rights of side 0, bits 2 and 3 those of side 1; the odd bit is the
  // queenside one.
  for (int right = 2 * side; right < 2 * side + 2; ++right)
    if ((p->castlingRights & (1 << right)) && !(p->castlePath[right] & occ))
      (end++)->move = EncodeMove(king, (king & 56) + (right & 1 ? 2 : 6), right & 1 ? FLAG_CASTLE_QUEEN : FLAG_CASTLE_KING);
  for (MoveEntry* e = special; e != end; ++e) count += IsLegal(p, side, e->move);
  return count;
}

void Perft(SearchThread* t, int side, int ply, int depth) {
  Position* p = &t->position;
  if (depth <= 1) {
    AddCount(t->nodes, CountLegalMoves(p));
    return;
  }
  StackEntry* st = &t->stack[ply];
  // NextMove reads the stack entry at game.ply, so `ply` must agree with it at every level.
  StartPicking(st, PERFT_PICK_OPTIONS, CheckSquare(p, side), MOVE_NONE);
  while (MoveEntry* e = NextMove(t)) {
    if (e->move == MOVE_NONE || !IsLegal(p, side, e->move)) continue;
    MakeMove(p, e->move);
    Perft(t, side ^ 1, ply + 1, depth - 1);
    UnmakeMove(p);
  }
}

void PerftCommand(const char* argument) {
  int depth = std::atoi(argument);
  // Text without a number reads as 0 and becomes 1; 25 becomes 20.
  depth = depth < 1 ? 1 : depth > 20 ? 20 : depth;
  SearchThread* t = gameThread;
  t->game.ply = 1;
  // Deeper plies get their list start from the picker one ply above; ply 1 has none, so it is set
  // here.
  t->stack[1].moveList = t->moveBuffer;
  t->nodes = 0;
  double start = MonotonicSeconds();
  Perft(t, t->position.sideToMove, 1, depth);
  float elapsed = static_cast<float>(MonotonicSeconds() - start + 0.0001);
  double nodes = static_cast<double>(t->nodes);
  EmitLineF("visited %0.0f nodes in %0.3f seconds, nps= %0.0f", nodes, elapsed, nodes / (elapsed + 0.001));
}
