/*
 * Turns moves into text and text back into moves. MoveForms builds up to four spellings of a move,
 * starting from the coordinate form of MoveToCoord. ParseMoveOn has no grammar: it generates every
 * move, renders each one and compares the spellings with the tidied input, so changing a form also
 * changes what input is accepted. Piece types and captures are read from the board, so the
 * position must be the one before the move.
 */
#include "core/notation.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/attacks.h"
#include "core/movegen.h"
#include "base/settings.h"

namespace {

const char PieceLetters[] = " PNBRQK";

const char* PromotionSuffix(Move m) {
  switch (PromotionType(m)) {
    case KNIGHT: return "=N";
    case BISHOP: return "=B";
    case ROOK: return "=R";
    default: return "=Q";
  }
}

bool OnBackRank(int square) { return RankOf(square) == 0 || RankOf(square) == 7; }

// The limit leaves room for the terminator, so text that does not fit is cut. The buffer must hold
// MOVE_TEXT_SIZE characters.
void Append(char* buffer, const char* text) { std::strncat(buffer, text, MOVE_TEXT_SIZE - 1 - std::strlen(buffer)); }

void AppendChar(char* buffer, char c) {
  char text[2] = {c, 0};
  Append(buffer, text);
}

// Other pieces of the mover's type that could also reach the destination (pins ignored).
Bitboard RivalPieces(const Position* p, int side, int type, int from, int to) {
  Bitboard occ = Occupancy(p) | Bit(to);
  Bitboard reach = 0;
  if (type == KNIGHT) reach = KnightAttacks[to];
  if (type == BISHOP || type == QUEEN) reach |= BishopAttacks(to, occ);
  if (type == ROOK || type == QUEEN) reach |= RookAttacks(to, occ);
  // Looking back from the destination finds the pieces that reach it; the mover itself is taken
  // out.
  return reach & p->pieces[side][type] & ~Bit(from);
}

void PawnForms(const Position* p, Move m, char* coord, char* san, char* fileForm) {
  int from = MoveFrom(m), to = MoveTo(m);
  bool promotion = (m & MOVE_FLAGS) != 0;
  // Cuts off the suffix MoveToCoord wrote, so that the copy below starts from four plain
  // characters and all forms receive the same "=Q" style.
  if (promotion) coord[4] = 0;
  if (!p->squares[to] && to != p->epSquare) {
    std::strcpy(san, SquareNames[to]);
  } else {
    std::strcpy(san, coord);
    // Overwriting the origin's rank digit turns e4d5 into exd5, and the file form becomes ed.
    san[1] = 'x';
    fileForm[0] = static_cast<char>('a' + FileOf(from));
    fileForm[1] = static_cast<char>('a' + FileOf(to));
    fileForm[2] = 0;
  }
  if (promotion) {
    Append(coord, PromotionSuffix(m));
    Append(san, PromotionSuffix(m));
    Append(fileForm, PromotionSuffix(m));
  }
}

void PieceForms(const Position* p, Move m, char* san, char* fileForm, char* rankForm) {
  int from = MoveFrom(m), to = MoveTo(m);
  int side = p->sideToMove;
  int type = TypeOf(p->squares[from]);
  char letter = PieceLetters[type];
  char fileLetter = static_cast<char>('a' + FileOf(from)), rankDigit = static_cast<char>('1' + RankOf(from));
  char fileText[3] = {letter, fileLetter, 0}, rankText[3] = {letter, rankDigit, 0};
  std::strcpy(fileForm, fileText);
  std::strcpy(rankForm, rankText);
  san[0] = letter;
  san[1] = 0;
  if (type != KING) {
    Bitboard rivals = RivalPieces(p, side, type, from, to);
    // A rival on the mover's own file makes the file letter useless. Rooks on a1 and a5 that both
    // reach a3 give R1a3, while knights on b1 and f3 give Nbd2.
    if (rivals) std::strcpy(san, (rivals & (FILE_A << FileOf(from))) ? rankForm : fileForm);
  }
  if (p->squares[to]) {
    Append(san, "x");
    Append(fileForm, "x");
    Append(rankForm, "x");
  }
  Append(san, SquareNames[to]);
  Append(fileForm, SquareNames[to]);
  Append(rankForm, SquareNames[to]);
}

void CastlingForms(const Position* p, Move m, char* coord, char* san, char* fileForm, char* rankForm) {
  int side = p->sideToMove;
  int from = MoveFrom(m);
  bool kingSide = (m & FLAG_CASTLE_KING) != 0;
  std::strcpy(san, kingSide ? "o-o" : "o-o-o");
  std::strcpy(fileForm, kingSide ? "O-O" : "O-O-O");
  char kingForm[5], rookForm[5];
  std::snprintf(kingForm, sizeof kingForm, "%s%s", SquareNames[from], SquareNames[MoveTo(m)]);
  std::snprintf(rookForm, sizeof rookForm, "%s%s", SquareNames[from], SquareNames[p->castleRook[CastleIndex(side, m)]]);
  // Takes whichever coordinate spelling coord does not hold: if coord is e1g1 and the rook stands
  // on h1, this becomes e1h1, so both are understood.
  std::strcpy(rankForm, std::strcmp(coord, kingForm) == 0 ? rookForm : kingForm);
}

void CutAt(char* text, char c) {
  if (char* hit = std::strchr(text, c)) *hit = 0;
}

// Puts a trailing promotion letter into the "=Q" form: e7e8q -> e7e8=Q, e8Q -> e8=Q.
void NormalisePromotion(char* text, size_t capacity) {
  size_t length = std::strlen(text);
  if (!length) return;
  char last = static_cast<char>(std::toupper(static_cast<unsigned char>(text[length - 1])));
  if (last != 'B' && last != 'N' && last != 'Q' && last != 'R') return;
  text[length - 1] = last;
  // Input such as e8=q only needed its letter raised.
  if (length >= 2 && text[length - 2] == '=') return;
  // One more character and the terminator must fit: e7e8q has length 5 and becomes e7e8=Q, which
  // takes 7 bytes.
  if (length + 2 > capacity) return;
  text[length - 1] = '=';
  text[length] = last;
  text[length + 1] = 0;
}

}  // namespace

void MoveToCoord(const Position* p, int side, Move move, char* buffer) {
  int from = MoveFrom(move), to = MoveTo(move);
  // A pawn about to promote is never on a back rank, so a flagged move starting there is castling.
  if ((move & MOVE_FLAGS) && OnBackRank(from)) {
    if (Settings.UCI_Chess960) to = p->castleRook[CastleIndex(side, move)];
    std::snprintf(buffer, MOVE_TEXT_SIZE, "%s%s", SquareNames[from], SquareNames[to]);
    return;
  }
  std::snprintf(buffer, MOVE_TEXT_SIZE, "%s%s", SquareNames[from], SquareNames[to]);
  if (move & MOVE_FLAGS) {
    // Index 1 skips the equals sign, giving e7e8q in UCI mode and e7e8=Q otherwise.
    if (Settings.uciMode) AppendChar(buffer, static_cast<char>(std::tolower(PromotionSuffix(move)[1])));
    else Append(buffer, PromotionSuffix(move));
  }
}

void MoveToText(const Position* p, int side, Move move, char* buffer) {
  if (move == MOVE_NONE) std::strcpy(buffer, "null");
  else MoveToCoord(p, side, move, buffer);
}

void MoveForms(const Position* p, Move m, char* coord, char* san, char* fileForm, char* rankForm) {
  // Forms that do not apply stay empty, such as the rank form of a pawn move, and the parser skips
  // them.
  coord[0] = san[0] = fileForm[0] = rankForm[0] = 0;
  MoveToText(p, p->sideToMove, m, coord);
  if (m == MOVE_NONE) return;
  int from = MoveFrom(m), to = MoveTo(m);
  int type = TypeOf(p->squares[from]);
  if (type == PAWN) PawnForms(p, m, coord, san, fileForm);
  else if (type == KING && (m & CASTLE_FLAGS)) CastlingForms(p, m, coord, san, fileForm, rankForm);
  else PieceForms(p, m, san, fileForm, rankForm);

  if (from != to && GivesCheck(p, p->sideToMove, m)) {
    Append(coord, "+");
    Append(san, "+");
    Append(fileForm, "+");
    Append(rankForm, "+");
  }
}

int ParseMoveOn(Position* p, const char* input, Move* out) {
  *out = MOVE_NONE;
  char text[64];
  std::snprintf(text, sizeof text, "%s", input);
  // The check sign goes first so that a promotion letter before it, as in e8q+, becomes the last
  // character and is recognised.
  CutAt(text, '+');
  NormalisePromotion(text, sizeof text);
  // Letters O and zeros both become the lower-case o used in the castling form, so O-O and 0-0
  // match o-o.
  for (char* c = text; *c; ++c)
    if (*c == 'O' || *c == '0') *c = 'o';

  int matches = 0;
  Move found = MOVE_NONE;
  MoveEntry list[MAX_MOVES];
  GenerateAllMoves(p, list);
  for (const MoveEntry* e = list; e->move != MOVE_LIST_END; ++e) {
    char forms[4][MOVE_TEXT_SIZE];
    MoveForms(p, e->move, forms[0], forms[1], forms[2], forms[3]);
    bool equal = false;
    for (char* form : forms) {
      CutAt(form, '+');
      if (form[0] && std::strcmp(form, text) == 0) equal = true;
    }
    // Legality is tested only for moves whose text matches, and an illegal match does not make the
    // input ambiguous.
    if (equal && IsLegal(p, p->sideToMove, e->move)) {
      ++matches;
      found = e->move;
    }
  }
  // No match and several matches both return 0 and leave *out at MOVE_NONE.
  if (matches == 1) {
    *out = found;
    return 1;
  }
  if (matches > 1) std::printf("ambiguous move\n");
  return 0;
}
