// Opening positions for distributed data generation ("genfens"): a few random
// legal plies from the start position or from a random line of an EPD book, kept
// when a shallow search finds the position balanced.
#pragma once

#include <cstdint>

#include "base/settings.h"

constexpr int64_t MAX_GENFENS_COUNT = 1000000;
constexpr int DEFAULT_GENFENS_DEPTH = 6;
constexpr int DEFAULT_GENFENS_WINDOW = 100;
constexpr int DEFAULT_GENFENS_START_PLIES = 8;
constexpr int DEFAULT_GENFENS_BOOK_PLIES = 2;
// The table size of a genfens run: the balance searches clear it before each search.
constexpr int GENFENS_HASH_MB = 8;

struct OpeningRequest {
  int64_t count;
  uint64_t seed;
  char book[PATH_SIZE];  // empty: every opening starts from the initial position
  int plies;             // random plies before the check: this many or one more
  int depth;             // depth of the balance search
  int window;            // largest score (centipawns, either side) that counts as balanced
};

// Reads "genfens N seed S book <None|FILE> [depth D] [window W] [plies P]".
// False with a message in `error` when the text does not have that form.
bool ParseOpeningRequest(const char* text, OpeningRequest* request, char* error, int errorSize);

// Emits request.count distinct openings as "info string genfens FEN", the same
// ones for the same request. Returns the exit status: 1, with a message, when
// the book holds no usable position or the openings cannot be found.
int GenerateOpenings(const OpeningRequest& request);
