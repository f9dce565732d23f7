// The game history a board plays on: undo records, the ply counter, the last move.
#pragma once

#include "core/types.h"

constexpr int HISTORY_SIZE = 900;

// One game-history entry: the state a move destroys, restored on unmake.
struct UndoRecord {
  uint64_t key;
  uint64_t pawnKey;
  Move move;              // castling with its destination normalised; 0 for a null move
  uint8_t capturedType;   // 0 for none, castling and en passant
  uint8_t epSquare;
  Bitboard touched;
  uint8_t rule50;
  uint8_t castlingRights;
};

struct GameHistory {
  UndoRecord entries[HISTORY_SIZE];
  int16_t count;   // entries in use; index of the next one
  int16_t ply;     // search ply, 1 at the root; moves with count
  Move lastMove;   // 0 after a null move or with an empty history
  int32_t dropped; // entries of a long game dropped from the front (see TrimGameHistory)
};

// Plies played since the position was set up, dropped entries included.
inline int PliesPlayed(const GameHistory* h) { return h->count + h->dropped; }

void ResetGameHistory(GameHistory* h);
// Copies the entries in use, the count and the last move; the ply restarts at 1.
void CopyGameHistory(GameHistory* to, const GameHistory* from);
// Keeps only the last `keep` entries, moved to the front. Repetition never looks
// behind the last capture or pawn move, so a long game keeps what it needs.
void TrimGameHistory(GameHistory* h, int keep);
