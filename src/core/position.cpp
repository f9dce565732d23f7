/*
 * Turns FEN text into a Position and writes one back as a FEN or a text board. ReadFen drives the
 * reading: it clears the board, then small readers pass the text pointer along, so a short FEN
 * leaves the fields it lacks as they were after clearing. The order matters: castling needs the
 * kings and rooks placed, the en-passant test needs the side to move, and the keys are computed
 * from the finished state. For output, FormatBoard extends the text of WriteFen, which extends
 * that of WritePlacement, in the caller's buffer.
 */
#include "core/position.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/zobrist.h"
#include "base/output.h"

// Each type from pawn to queen counts in its own hex digit, so the start position gives 0x12228
// per side: one queen, two rooks, two bishops, two knights, eight pawns. A count above 15 would
// carry into the next digit. Kings add nothing.
const int32_t MaterialIncrement[8] = {0, 1, 16, 256, 4096, 65536, 0, 0};

const char StartFen[] = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -";
const char CalibrationFen[] = "rnb1k2r/1pq1bppp/p2p1n2/4p3/4P3/2N1BN2/PPP1BPPP/R2QK2R w KQkq -";

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The terminating zero is not a blank, so this and SkipToken stop at the end of the text and can
// be called there again.
const char* SkipBlanks(const char* s) {
  while (IsBlank(*s)) ++s;
  return s;
}

const char* SkipToken(const char* s) {
  while (*s && !IsBlank(*s)) ++s;
  return s;
}

int TypeOfLetter(char c) {
  switch (c) {
    case 'P': case 'p': return PAWN;
    case 'N': case 'n': return KNIGHT;
    case 'B': case 'b': return BISHOP;
    case 'R': case 'r': return ROOK;
    case 'Q': case 'q': return QUEEN;
    case 'K': case 'k': return KING;
    default: return NO_TYPE;
  }
}

// Expects an empty square, as nothing is removed first. ReadPlacement meets that by never visiting
// a square twice. With several kings of a colour, kingSquare holds the last one placed.
void PlacePiece(Position* p, int colour, int type, int square) {
  p->squares[square] = static_cast<uint8_t>(PieceCode(colour, type));
  p->pieces[colour][type] |= Bit(square);
  p->pieces[colour][0] |= Bit(square);
  p->material[colour] += MaterialIncrement[type];
  if (type == KING) p->kingSquare[colour] = static_cast<uint8_t>(square);
}

// Walks from a8 to h1, the order of a FEN. In the fifth group "4P3" the digit moves file to 4, so
// the pawn lands on 8 * 3 + 4 = 28, which is e4.
const char* ReadPlacement(Position* p, const char* s) {
  int rank = 7, file = 0;
  for (; *s && !IsBlank(*s); ++s) {
    char c = *s;
    if (c == '/') {
      --rank;
      file = 0;
    } else if (c >= '1' && c <= '8') {
      file += c - '0';
    } else if (int type = TypeOfLetter(c)) {
      // Characters that would address a square off the board are skipped.
      if (rank >= 0 && file < 8) PlacePiece(p, c >= 'a' ? BLACK : WHITE, type, 8 * rank + file);
      ++file;
    }
  }
  return s;
}

// The en-passant square is kept only where a capture onto it makes sense: behind
// an enemy pawn that could just have made a double step, on an empty square.
bool PlausibleEpSquare(const Position* p, int square) {
  if (square < 0 || square >= 64 || p->squares[square]) return false;
  if (p->sideToMove == WHITE)
    return RankOf(square) == 5 && p->squares[square - 8] == PieceCode(BLACK, PAWN);
  return RankOf(square) == 2 && p->squares[square + 8] == PieceCode(WHITE, PAWN);
}

const char* ReadEpSquare(Position* p, const char* s) {
  int square = NO_SQUARE;
  bool sawFile = false;
  for (; *s && !IsBlank(*s); ++s) {
    if (*s >= 'a' && *s <= 'h') {
      square = *s - 'a';
      sawFile = true;
    } else if (*s >= '1' && *s <= '8' && sawFile) {
      square += 8 * (*s - '1');
    }
  }
  if (sawFile && PlausibleEpSquare(p, square)) p->epSquare = static_cast<uint8_t>(square);
  return s;
}

const char* ReadHalfMoveClock(Position* p, const char* s) {
  if (*s < '0' || *s > '9') return s;
  int value = 0;
  // Digits stop counting once the value reaches 1000, so a long run cannot overflow the int;
  // "99999" stops at 9999 and is then stored as 255, the most rule50 can hold.
  for (; *s >= '0' && *s <= '9'; ++s) value = value < 1000 ? 10 * value + (*s - '0') : value;
  p->rule50 = static_cast<uint8_t>(value > 255 ? 255 : value);
  return s;
}

void ComputeKeys(Position* p) {
  p->key = 0;
  p->pawnKey = 0;
  for (int sq = 0; sq < 64; ++sq) {
    int code = p->squares[sq];
    if (!code) continue;
    p->key ^= PieceSquareKey(code, sq);
    if (TypeOf(code) == PAWN) p->pawnKey ^= PieceSquareKey(code, sq);
  }
  // Both keys come from row 0 of the table without clashing: castling values use columns 0 to 15,
  // while the squares PlausibleEpSquare accepts are 16 to 23 and 40 to 47. The castling key goes
  // in even when no right is left, so incremental updates must treat value 0 like any other.
  if (p->epSquare != NO_SQUARE) p->key ^= EnPassantKey(p->epSquare);
  p->key ^= CastlingKey(p->castlingRights);
}

// Grants one castling right when exactly one rook of the side stands on the
// back rank on the requested side of the king.
void GrantCastling(Position* p, int colour, bool kingSide) {
  int king = p->kingSquare[colour];
  int rankBase = colour == WHITE ? 0 : 56;
  Bitboard rooks = p->pieces[colour][ROOK] & (RANK_1 << rankBase);
  Bitboard side = 0;
  for (int f = FileOf(king) + (kingSide ? 1 : -1); f >= 0 && f < 8; f += kingSide ? 1 : -1)
    side |= Bit(rankBase + f);
  rooks &= side;
  // With two rooks on that side the choice would be ambiguous, so no right is granted, even if the
  // FEN named the rook by its file.
  if (PopCount(rooks) != 1) return;
  int rook = LowestSquare(rooks);
  int kingTarget = rankBase + (kingSide ? 6 : 2);
  int rookTarget = rankBase + (kingSide ? 5 : 3);
  int index = 2 * colour + (kingSide ? 0 : 1);

  // The path covers everything the king and the rook cross, targets included, minus their own
  // squares, which they vacate. King e1 with rook h1 gives f1 and g1; with rook a1 it gives b1, c1
  // and d1. Using ranges instead of fixed squares also serves kings and rooks that start on other
  // files.
  Bitboard path = Bit(kingTarget) | Bit(rookTarget);
  for (int s = std::min(king, kingTarget); s <= std::max(king, kingTarget); ++s) path |= Bit(s);
  for (int s = std::min(rook, rookTarget); s <= std::max(rook, rookTarget); ++s) path |= Bit(s);
  path &= ~(Bit(king) | Bit(rook));

  p->castleRook[index] = static_cast<uint8_t>(rook);
  p->castleMask[index] = Bit(king) | Bit(rook);
  p->castlePath[index] = path;
  p->castlingRights |= static_cast<uint8_t>(1 << index);
}

}  // namespace

// Accepts KQkq and file letters, where a file above the king's means king side: H with the king on
// e1 is 7 > 4. Rights are only added to castlingRights, so the caller must have cleared them, and
// the pieces must already be on the board.
void ReadCastling(Position* p, const char* text) {
  for (int i = 0; i < 4; ++i) {
    p->castleRook[i] = NO_SQUARE;
    p->castleMask[i] = 0;
    p->castlePath[i] = 0;
  }
  int requested = 0;
  int whiteKingFile = p->kingSquare[WHITE] == NO_SQUARE ? 8 : FileOf(p->kingSquare[WHITE]);
  int blackKingFile = p->kingSquare[BLACK] == NO_SQUARE ? 8 : FileOf(p->kingSquare[BLACK]);
  for (const char* s = text; *s; ++s) {
    char c = *s;
    if (c == 'K') requested |= RIGHT_WHITE_KING;
    else if (c == 'Q') requested |= RIGHT_WHITE_QUEEN;
    else if (c == 'k') requested |= RIGHT_BLACK_KING;
    else if (c == 'q') requested |= RIGHT_BLACK_QUEEN;
    else if (c >= 'A' && c <= 'H') requested |= (c - 'A') > whiteKingFile ? RIGHT_WHITE_KING : RIGHT_WHITE_QUEEN;
    else if (c >= 'a' && c <= 'h') requested |= (c - 'a') > blackKingFile ? RIGHT_BLACK_KING : RIGHT_BLACK_QUEEN;
  }
  // A king off its back rank gets no rights. The bound also shuts out NO_SQUARE, so GrantCastling
  // is never entered without a king.
  if (p->kingSquare[WHITE] < 8) {
    if (requested & RIGHT_WHITE_KING) GrantCastling(p, WHITE, true);
    if (requested & RIGHT_WHITE_QUEEN) GrantCastling(p, WHITE, false);
  }
  if (p->kingSquare[BLACK] >= 56 && p->kingSquare[BLACK] < 64) {
    if (requested & RIGHT_BLACK_KING) GrantCastling(p, BLACK, true);
    if (requested & RIGHT_BLACK_QUEEN) GrantCastling(p, BLACK, false);
  }
}

void ClearBoard(Position* p) {
  std::memset(p->squares, 0, sizeof p->squares);
  std::memset(p->pieces, 0, sizeof p->pieces);
  p->material[WHITE] = p->material[BLACK] = 0;
  p->touched = 0;
  p->kingSquare[WHITE] = p->kingSquare[BLACK] = NO_SQUARE;
  p->epSquare = NO_SQUARE;
  // Only the rights are cleared here; the rook, mask and path arrays per right keep their old
  // contents until ReadCastling resets them.
  p->castlingRights = 0;
  p->rule50 = 0;
  p->key = p->pawnKey = 0;
}

int ReadFen(Position* p, const char* text) {
  // The side to move is deliberately kept: a FEN without a side letter keeps it.
  ClearBoard(p);

  const char* s = ReadPlacement(p, text);

  s = SkipBlanks(s);
  if (*s == 'w') p->sideToMove = WHITE;
  else if (*s == 'b') p->sideToMove = BLACK;
  s = SkipToken(s);

  s = SkipBlanks(s);
  char castling[9] = {0};
  // At most eight characters are kept, which leaves the ninth byte as the terminator; SkipToken
  // drops the rest of a longer field.
  for (int i = 0; i < 8 && *s && !IsBlank(*s); ++i) castling[i] = *s++;
  s = SkipToken(s);
  ReadCastling(p, castling);

  s = ReadEpSquare(p, SkipBlanks(s));
  ReadHalfMoveClock(p, SkipBlanks(s));

  ComputeKeys(p);
  ResetGameHistory(p->history);
  return 0;
}

// The longest text is 64 letters, 7 slashes and the terminator, exactly the 72 bytes of
// PLACEMENT_BUFFER_SIZE.
char* WritePlacement(const uint8_t* squares, char* buffer) {
  // Indexed by piece code: white is 1 to 6, black 9 to 14, and the blanks fill the codes that
  // stand for no piece.
  static const char letters[] = " PNBRQK  pnbrqk";
  char* out = buffer;
  for (int rank = 7; rank >= 0; --rank) {
    int empty = 0;
    for (int file = 0; file < 8; ++file) {
      int code = squares[8 * rank + file];
      if (!code) {
        ++empty;
        continue;
      }
      if (empty) *out++ = static_cast<char>('0' + empty);
      empty = 0;
      *out++ = letters[code];
    }
    if (empty) *out++ = static_cast<char>('0' + empty);
    if (rank) *out++ = '/';
  }
  *out = 0;
  return out;
}

void WriteFen(const Position* p, char* buffer, int withCounters) {
  char* out = WritePlacement(p->squares, buffer);
  *out++ = ' ';
  *out++ = p->sideToMove == WHITE ? 'w' : 'b';
  *out++ = ' ';
  if (!p->castlingRights) *out++ = '-';
  for (int i = 0; i < 4; ++i)
    if (p->castlingRights & (1 << i)) *out++ = "KQkq"[i];
  *out++ = ' ';
  const char* ep = SquareNames[p->epSquare == NO_SQUARE ? 64 : p->epSquare];
  while (*ep) *out++ = *ep++;
  *out = 0;
  if (withCounters) {
    // The second counter is the number of plies from the game history, or 0 for a board without
    // one.
    int plies = p->history ? PliesPlayed(p->history) : 0;
    std::snprintf(out, FEN_BUFFER_SIZE - (out - buffer), " %d %d", p->rule50, plies);
  }
}

void FormatBoard(const Position* p, char* buffer) {
  static const char letters[] = " PNBRQK  onbrqk";
  WriteFen(p, buffer, 1);
  // The board needs 8 rows of 18 characters after the FEN, then the side line; with a FEN of at
  // most 127 characters this stays under 280 of the BOARD_TEXT_SIZE bytes.
  char* out = buffer + std::strlen(buffer);
  *out++ = '\n';
  for (int rank = 7; rank >= 0; --rank) {
    *out++ = ' ';
    for (int file = 0; file < 8; ++file) {
      // Empty dark squares show as plus and light ones as minus; a1 has the sum 0 and is dark.
      int code = p->squares[8 * rank + file];
      *out++ = ' ';
      *out++ = code ? letters[code] : ((rank + file) % 2 == 0 ? '+' : '-');
    }
    *out++ = '\n';
  }
  std::strcpy(out, p->sideToMove == WHITE ? "white\n" : "black\n");
}

void PrintBoard(const Position* p) {
  char text[BOARD_TEXT_SIZE];
  FormatBoard(p, text);
  EmitLine(text);
}
