// Shared chess types: squares, pieces, moves, bitboards and bit helpers.
#pragma once

#include <bit>
#include <cstdint>

typedef uint64_t Bitboard;
typedef uint16_t Move;

enum Colour { WHITE = 0, BLACK = 1 };
enum PieceType { NO_TYPE = 0, PAWN = 1, KNIGHT = 2, BISHOP = 3, ROOK = 4, QUEEN = 5, KING = 6 };

constexpr int NO_SQUARE = 64;
constexpr int BLACK_PIECE = 8;  // black piece code = type + 8

constexpr Move MOVE_NONE = 0;
constexpr Move MOVE_LIST_END = 0xFFFF;

// Move flags. On a king move 0x0040 / 0x0080 mean king-side / queen-side castling.
constexpr uint16_t FLAG_QUEEN = 0x0040;
constexpr uint16_t FLAG_KNIGHT = 0x0080;
constexpr uint16_t FLAG_BISHOP = 0x4000;
constexpr uint16_t FLAG_ROOK = 0x8000;
constexpr uint16_t FLAG_CASTLE_KING = FLAG_QUEEN;
constexpr uint16_t FLAG_CASTLE_QUEEN = FLAG_KNIGHT;
constexpr uint16_t CASTLE_FLAGS = FLAG_QUEEN | FLAG_KNIGHT;
constexpr uint16_t MOVE_FLAGS = FLAG_QUEEN | FLAG_KNIGHT | FLAG_BISHOP | FLAG_ROOK;

// Castling right bits and their indices into the per-right arrays (K, Q, k, q).
constexpr uint8_t RIGHT_WHITE_KING = 1, RIGHT_WHITE_QUEEN = 2, RIGHT_BLACK_KING = 4, RIGHT_BLACK_QUEEN = 8;

constexpr Bitboard FILE_A = 0x0101010101010101ULL;
constexpr Bitboard FILE_H = FILE_A << 7;
constexpr Bitboard RANK_1 = 0xFFULL;
constexpr Bitboard RANK_2 = RANK_1 << 8;
constexpr Bitboard RANK_3 = RANK_1 << 16;
constexpr Bitboard RANK_6 = RANK_1 << 40;
constexpr Bitboard RANK_7 = RANK_1 << 48;
constexpr Bitboard RANK_8 = RANK_1 << 56;

// One entry of a move list: written by the generators, scored by the picker.
struct MoveEntry {
  Move move;
  int16_t score;
  uint8_t piece;   // code of the moving piece
  uint8_t target;  // code on the destination square
};
static_assert(sizeof(MoveEntry) == 6, "move-list entries are 6 bytes");

inline constexpr Bitboard Bit(int square) { return 1ULL << square; }
inline int PopCount(Bitboard b) { return std::popcount(b); }
inline int LowestSquare(Bitboard b) { return std::countr_zero(b); }
inline int HighestSquare(Bitboard b) { return 63 - std::countl_zero(b); }
inline Bitboard ClearLowest(Bitboard b) { return b & (b - 1); }

inline constexpr int FileOf(int square) { return square & 7; }
inline constexpr int RankOf(int square) { return square >> 3; }
inline constexpr int TypeOf(int pieceCode) { return pieceCode & 7; }
inline constexpr int ColourOf(int pieceCode) { return pieceCode >> 3; }
inline constexpr int PieceCode(int colour, int type) { return type + 8 * colour; }

inline constexpr int MoveFrom(Move m) { return (m >> 8) & 63; }
inline constexpr int MoveTo(Move m) { return m & 63; }
inline constexpr Move EncodeMove(int from, int to, uint16_t flags = 0) {
  return static_cast<Move>((from << 8) | to | flags);
}

// Piece type a promotion flag stands for (queen when no other flag is set).
inline constexpr int PromotionType(Move m) {
  return (m & FLAG_KNIGHT) ? KNIGHT : (m & FLAG_BISHOP) ? BISHOP : (m & FLAG_ROOK) ? ROOK : QUEEN;
}

extern const char SquareNames[65][3];
