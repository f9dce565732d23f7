/*
 * Keeps a game as an engine Position plus a list of shapes, one for each position reached.
 * BoardSetup starts both and BoardPlay advances both, so neither may be changed alone.
 * BoardOutcome judges mate, material and the move counter from the position, and repetition from
 * the list. InitMatchCore has to run first, and BoardSan must name a move before BoardPlay makes
 * it.
 */
#include "match/board.h"

#include <cstring>

#include "core/attacks.h"
#include "core/makemove.h"
#include "core/movegen.h"
#include "core/notation.h"
#include "core/zobrist.h"
#include "base/settings.h"
#include "search/thread.h"

namespace {

// Pseudo-legal moves into the caller's list; the referee checks legality itself.
MoveEntry* LegalCandidates(const Position* p, MoveEntry* list) {
  GenerateAllMoves(p, list);
  return list;
}

// A pawn standing beside the square is not enough: a capture that would expose the king fails
// IsLegal and gives false.
bool EpCaptureLegal(Position* p) {
  if (p->epSquare == NO_SQUARE) return false;
  int side = p->sideToMove;
  MoveEntry list[MAX_MOVES];
  for (const MoveEntry* e = LegalCandidates(p, list); e->move != MOVE_LIST_END; ++e)
    if (MoveTo(e->move) == p->epSquare && TypeOf(p->squares[MoveFrom(e->move)]) == PAWN &&
        FileOf(MoveFrom(e->move)) != FileOf(MoveTo(e->move)) && IsLegal(p, side, e->move))
      return true;
  return false;
}

PositionShape ShapeOf(Position* p) {
  PositionShape s;
  std::memcpy(s.squares, p->squares, 64);
  s.side = p->sideToMove;
  s.castling = p->castlingRights;
  // Without this test, a position just after a double pawn push would differ from the same
  // position reached later, and a repetition would be missed.
  s.epSquare = EpCaptureLegal(p) ? p->epSquare : NO_SQUARE;
  return s;
}

// The current position counts as the first occurrence. Steps of two visit only positions with the
// same side to move, and rule50 bounds the walk: with last = 10 and rule50 = 4, entries 8 and 6
// are compared. The bound is cut to 0 because a starting FEN may carry a counter larger than the
// list.
bool Repeated3(const GameBoard* b, int rule50) {
  const std::vector<PositionShape>& all = b->shapes;
  int last = static_cast<int>(all.size()) - 1;
  int first = last - rule50;
  if (first < 0) first = 0;
  int count = 1;
  for (int i = last - 2; i >= first; i -= 2)
    if (all[i] == all[last] && ++count >= 3) return true;
  return false;
}

bool IsUciMoveText(const std::string& t) {
  if (t.size() != 4 && t.size() != 5) return false;
  for (int i = 0; i < 4; i += 2)
    if (t[i] < 'a' || t[i] > 'h' || t[i + 1] < '1' || t[i + 1] > '8') return false;
  return t.size() == 4 || std::strchr("qrbn", t[4]) != nullptr;
}

// Indexed by piece type, so the order has to follow the type constants.
const char PieceLetter[] = " PNBRQK";

}  // namespace

void InitMatchCore() {
  InitAttackTables();
  GenerateZobristKeys();
  SetDefaultSettings(&Settings);
  Settings.uciMode = 1;
  Settings.UCI_Chess960 = 0;
}

// The thread record is created on first use and kept for later games until BoardFree. After
// success the list holds at least the starting position, which Repeated3 needs for its last entry.
bool BoardSetup(GameBoard* b, const char* fen) {
  if (!b->record) b->record = CreateSearchThread(1);
  if (!b->record) return false;
  ReadFen(&b->record->position, fen);
  b->shapes.clear();
  b->shapes.push_back(ShapeOf(&b->record->position));
  return true;
}

void BoardFree(GameBoard* b) {
  if (b->record) FreeSearchThread(b->record);
  b->record = nullptr;
  b->shapes.clear();
}

Position* BoardPosition(GameBoard* b) { return &b->record->position; }

bool InCheck(const Position* p) { return CheckSquare(p, p->sideToMove) != NO_SQUARE; }

bool HasLegalMove(Position* p) {
  MoveEntry list[MAX_MOVES];
  for (const MoveEntry* e = LegalCandidates(p, list); e->move != MOVE_LIST_END; ++e)
    if (IsLegal(p, p->sideToMove, e->move)) return true;
  return false;
}

bool BareKing(const Position* p, int side) { return p->pieces[side][0] == p->pieces[side][KING]; }

bool InsufficientMaterial(const Position* p) {
  Bitboard heavy = 0, knights = 0, bishops = 0;
  for (int side = 0; side < 2; ++side) {
    heavy |= p->pieces[side][PAWN] | p->pieces[side][ROOK] | p->pieces[side][QUEEN];
    knights |= p->pieces[side][KNIGHT];
    bishops |= p->pieces[side][BISHOP];
  }
  if (heavy) return false;
  if (PopCount(knights | bishops) <= 1) return true;
  constexpr Bitboard DARK = 0xAA55AA55AA55AA55ULL;
  // Several bishops, whichever side owns them, still count as insufficient when all stand on one
  // colour; a knight beside them rules that out.
  return !knights && ((bishops & DARK) == 0 || (bishops & ~DARK) == 0);
}

bool BoardParseUci(GameBoard* b, const std::string& text, Move* move) {
  if (!IsUciMoveText(text)) return false;
  return ParseMoveOn(BoardPosition(b), text.c_str(), move) == 1;
}

std::string BoardCoord(GameBoard* b, Move move) {
  char text[MOVE_TEXT_SIZE];
  Position* p = BoardPosition(b);
  MoveToCoord(p, p->sideToMove, move, text);
  return text;
}

std::string BoardSan(GameBoard* b, Move move) {
  Position* p = BoardPosition(b);
  int side = p->sideToMove;
  int from = MoveFrom(move), to = MoveTo(move);
  int type = TypeOf(p->squares[from]);
  std::string san;
  if (IsCastling(p, move)) {
    san = (move & FLAG_CASTLE_KING) ? "O-O" : "O-O-O";
  } else if (type == PAWN) {
    // A change of file marks the capture, which also covers en passant, where the target square is
    // empty.
    if (FileOf(from) != FileOf(to)) {
      san += static_cast<char>('a' + FileOf(from));
      san += 'x';
    }
    san += SquareNames[to];
    if (move & MOVE_FLAGS) {
      san += '=';
      san += PieceLetter[PromotionType(move)];
    }
  } else {
    san += PieceLetter[type];
    if (type != KING) {
      bool rival = false, sameFile = false, sameRank = false;
      MoveEntry list[MAX_MOVES];
      for (const MoveEntry* e = LegalCandidates(p, list); e->move != MOVE_LIST_END; ++e) {
        int other = MoveFrom(e->move);
        if (other == from || MoveTo(e->move) != to || TypeOf(p->squares[other]) != type) continue;
        if (IsCastling(p, e->move) || !IsLegal(p, side, e->move)) continue;
        rival = true;
        sameFile |= FileOf(other) == FileOf(from);
        sameRank |= RankOf(other) == RankOf(from);
      }
      // The file is enough unless a rival shares it. Knights on b1 and f3 give "Nbd2", knights on
      // b1 and b3 give "N1d2", and rivals on both the file and the rank bring out both characters.
      if (rival && (!sameFile || sameRank)) san += static_cast<char>('a' + FileOf(from));
      if (rival && sameFile) san += static_cast<char>('1' + RankOf(from));
    }
    if (p->squares[to]) san += 'x';
    san += SquareNames[to];
  }
  MakeMove(p, move);
  // After MakeMove the opponent is to move, so both tests are about the opponent's king and
  // replies.
  if (InCheck(p)) san += HasLegalMove(p) ? '+' : '#';
  UnmakeMove(p);
  p->history->ply = 1;
  return san;
}

void BoardPlay(GameBoard* b, Move move) {
  Position* p = BoardPosition(b);
  MakeMove(p, move);
  p->history->ply = 1;
  // After a pawn move or capture no earlier position can come back: start a
  // fresh history so that long games stay within the board's history table.
  if (p->rule50 == 0) {
    char fen[FEN_BUFFER_SIZE];
    WriteFen(p, fen, 1);
    ReadFen(p, fen);
  }
  // Shapes from before a capture or pawn move stay in the list, but rule50 is then 0 and Repeated3
  // does not reach them.
  b->shapes.push_back(ShapeOf(p));
}

Outcome BoardOutcome(GameBoard* b) {
  Position* p = BoardPosition(b);
  // Mate is tested before the counters, so a mating move that brings rule50 to 100 still wins.
  if (!HasLegalMove(p)) return InCheck(p) ? OUTCOME_CHECKMATE : OUTCOME_STALEMATE;
  if (InsufficientMaterial(p)) return OUTCOME_MATERIAL;
  if (p->rule50 >= 100) return OUTCOME_FIFTY_MOVES;
  if (Repeated3(b, p->rule50)) return OUTCOME_REPETITION;
  return OUTCOME_NONE;
}
