// The board of one search thread, FEN input and output, and the board dump.
#pragma once

#include "core/history.h"
#include "core/types.h"

struct Position {
  GameHistory* history;      // the game this board plays on; its ply counter
  uint8_t squares[65];       // piece code per square; entry 64 stays 0
  Bitboard pieces[2][8];     // per colour: [0] all pieces, [1..6] pawns .. king
  Bitboard touched;          // origins and destinations of every move since set-up
  Bitboard castleMask[4];    // per right K, Q, k, q: king bit | rook bit
  Bitboard castlePath[4];    // per right: squares that must be empty to castle
  uint64_t key;
  uint64_t pawnKey;
  int32_t material[2];       // piece counts in 4-bit fields (see MaterialIncrement)
  uint8_t castleRook[4];     // rook square per right; 64 = none
  uint8_t kingSquare[2];
  uint8_t sideToMove;
  uint8_t epSquare;
  uint8_t castlingRights;    // bit 1 K, 2 Q, 4 k, 8 q
  uint8_t rule50;
};

// Material-signature increment per piece type (none, pawn .. king).
extern const int32_t MaterialIncrement[8];

extern const char StartFen[];
extern const char CalibrationFen[];

constexpr int FEN_BUFFER_SIZE = 128;
constexpr int BOARD_TEXT_SIZE = 400;

// Empties the board and clears the rights, counters and keys; the side to move
// and the game history stay.
void ClearBoard(Position* p);
int ReadFen(Position* p, const char* text);
// The piece placement field of a FEN for 64 square codes (a1 first) into buffer
// (PLACEMENT_BUFFER_SIZE bytes); returns the end of the text written.
constexpr int PLACEMENT_BUFFER_SIZE = 72;
char* WritePlacement(const uint8_t* squares, char* buffer);
void ReadCastling(Position* p, const char* text);
void WriteFen(const Position* p, char* buffer, int withCounters);
void FormatBoard(const Position* p, char* buffer);
void PrintBoard(const Position* p);

inline Bitboard Occupancy(const Position* p) { return p->pieces[WHITE][0] | p->pieces[BLACK][0]; }
