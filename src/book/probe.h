// Looking a position up in a PolyGlot book file and choosing one of its moves.
#pragma once

#include <cstdint>

#include "book/book_entry.h"
#include "core/position.h"

constexpr int BOOK_MAX_CANDIDATES = 127;

// The chosen book move for the side to move, or MOVE_NONE when the file is
// missing, too short, lacks the position, has only zero weights or the chosen
// move is not legal. Prints the candidates and the choice.
Move ProbeBook(const Position* p, const char* fileName);

// The records of `key` in a book file, by bisection on disk, in file order (at
// most BOOK_MAX_CANDIDATES); 0 when the file cannot be read or lacks the key.
int FindBookRecords(const char* fileName, uint64_t key, BookEntry* out);

// Weights after the variety adjustment (OwnBook_Variety 25 keeps the stored
// proportions); records of stored weight 0 get 0. Returns their sum.
int64_t AdjustBookWeights(const uint16_t* weights, int count, int variety, int64_t* adjusted);

// Index of the record chosen for a draw r in 0..sum: the last record of non-zero
// weight whose running total before it is below r, the first such record for r = 0;
// -1 when every weight is 0.
int ChooseBookRecord(const uint16_t* weights, const int64_t* adjusted, int count, int64_t r);

// Sets the random state of the move choice (marks it seeded), so that tests repeat.
void SetBookRandomState(uint32_t state);
uint32_t BookRandomState();
