// The referee's board: legality of the engines' moves, move names, and the end
// of the game by the rules (mate, stalemate, repetition, 50 moves, material).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/position.h"

struct SearchThread;

enum Outcome {
  OUTCOME_NONE,
  OUTCOME_CHECKMATE,  // the side to move is mated
  OUTCOME_STALEMATE,
  OUTCOME_REPETITION,
  OUTCOME_FIFTY_MOVES,
  OUTCOME_MATERIAL,   // neither side can mate
};

// What makes two positions the same for repetition: the men, the side to move,
// the castling rights and an en-passant square only when the capture is legal.
struct PositionShape {
  uint8_t squares[64];
  uint8_t side;
  uint8_t castling;
  uint8_t epSquare;
  bool operator==(const PositionShape&) const = default;
};

struct GameBoard {
  SearchThread* record = nullptr;     // owner of the position, its history and move lists
  std::vector<PositionShape> shapes;  // every position of the game, the current one last
};

// Calls the chess-core start-up (attack tables, keys, settings for UCI move text).
void InitMatchCore();

// Sets the board up from a FEN that CheckFen accepted.
bool BoardSetup(GameBoard* b, const char* fen);
void BoardFree(GameBoard* b);
Position* BoardPosition(GameBoard* b);

// A UCI move of the side to move ("e2e4", "e7e8q", castling as king move);
// false unless the text has that form and names a legal move.
bool BoardParseUci(GameBoard* b, const std::string& text, Move* move);
// Standard algebraic name of a legal move, with + or #.
std::string BoardSan(GameBoard* b, Move move);
// The move as sent to the engines.
std::string BoardCoord(GameBoard* b, Move move);
void BoardPlay(GameBoard* b, Move move);
Outcome BoardOutcome(GameBoard* b);

bool HasLegalMove(Position* p);
bool InCheck(const Position* p);
// Neither side has mating material: no pawns, rooks or queens, and at most one
// minor piece or only bishops all on squares of one colour.
bool InsufficientMaterial(const Position* p);
// `side` has nothing but its king.
bool BareKing(const Position* p, int side);
