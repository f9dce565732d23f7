// The PolyGlot position key and the conversion between moves and PolyGlot move fields.
#pragma once

#include <cstdint>

#include "core/position.h"

constexpr int POLYGLOT_RANDOM_COUNT = 781;
constexpr int POLYGLOT_CASTLE_BASE = 768;
constexpr int POLYGLOT_EP_BASE = 772;
constexpr int POLYGLOT_WHITE_TO_MOVE = 780;

extern const uint64_t PolyglotRandom[POLYGLOT_RANDOM_COUNT];

// Key of the position in the PolyGlot scheme, computed from scratch.
uint64_t PolyglotKey(const Position* p);

// PolyGlot move field of a move of the side to move: castling as king takes own
// rook (e1h1), promotion piece 1..4 for pawn promotions only.
uint16_t ToPolyglotMove(const Position* p, Move m);

// The move a PolyGlot move field stands for in this position, or MOVE_NONE when it
// is not a legal move here. Castling is read from the rook square only when a king
// of the side to move stands on the origin.
Move FromPolyglotMove(const Position* p, uint16_t field);
