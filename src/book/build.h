// Building a PolyGlot book from the opening moves of the games in a PGN file.
#pragma once

constexpr int BOOK_BUILD_PLIES = 36;
constexpr int BOOK_BUCKET_BITS = 14;
constexpr int BOOK_BUCKET_COUNT = 1 << BOOK_BUCKET_BITS;
constexpr int BOOK_MAX_WEIGHT = 60000;

// Figures of one build, for the summary and for tests.
struct BookBuildReport {
  int games;    // games read (result tags seen)
  int pairs;    // distinct (position, move) pairs collected
  int records;  // records written
};

// Replays the first plies of every decided or drawn game of pgnFile that starts
// from the initial position on the game board and writes the book to bookFile.
// 0 on success; 1 (after an "info string ..." line) when the PGN cannot be read,
// the book cannot be written or memory runs out.
int BuildBook(const char* pgnFile, const char* bookFile, BookBuildReport* report = nullptr);
