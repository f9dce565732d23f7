// Shared set-up for the tests: chess tables, a board to play on, test data.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/position.h"
#include "search/thread.h"

// Instrumented builds run several times slower: time bounds are scaled by this.
#ifdef VORN_SANITIZED
constexpr int SLOW = 6;
#else
constexpr int SLOW = 1;
#endif

void InitChessForTests();
void FreeTestBoards();

// A fresh search record's board set up from FEN (records are kept for the test run).
Position* NewBoard(const char* fen);
// The search record that holds a board made by NewBoard.
SearchThread* ThreadOf(Position* p);
// Every pseudo-legal move, in the record's move buffer at the board's current ply
// (so nested lists do not overlap); terminated by MOVE_LIST_END.
MoveEntry* GenerateAtPly(Position* p);

// The shared test-data folder, or "" when it is not available.
std::string SharedDataDir();

// Skips the current test with a message when the shared test data is absent.
#define REQUIRE_SHARED_DATA(dir)                                               \
  std::string dir = SharedDataDir();                                           \
  if (dir.empty()) GTEST_SKIP() << "shared test data not found (set VORN_SHARED_DIR)"

std::string BoardFen(const Position* p);

// Square of a name such as "e4".
inline int Sq(const char* name) { return (name[0] - 'a') + 8 * (name[1] - '1'); }
// "e2e4", "e7e8n" (promotion letter), "e1g1 O-O" / "e1c1 O-O-O" (castling flag).
Move Mv(const char* text);
// Bitboard of blank-separated square names: "f1 g1".
Bitboard Squares(const char* names);

// Placement of a 64-letter board (0 for empty, a1 first) as a FEN with no castling or en passant.
std::string FenFromBoard(const char* board, bool whiteToMove);

// Position and pawn keys computed from the square array alone.
uint64_t KeyFromScratch(const Position* p);
uint64_t PawnKeyFromScratch(const Position* p);

// One line of a perft suite: the FEN and its (depth, count) pairs.
struct PerftSuiteLine {
  std::string fen;
  std::vector<std::pair<int, uint64_t>> counts;
};

// Reads "FEN ;D1 n ;D2 n" and "FEN; D1 n; D2 n" lines.
std::vector<PerftSuiteLine> ReadPerftSuite(const std::string& path);
