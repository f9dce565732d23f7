// EPD lines: the parser every tool uses, text-to-number helpers, and the
// test-suite and book-analysis runner.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "core/position.h"

// The fields of one EPD line; each is empty when its operation is absent.
struct EpdFields {
  char position[128];  // the four FEN fields, without counters
  char bm[64];
  char am[64];
  char ce[64];
  char sc[64];
  char gr[16];
  char id[256];
  char c0[256];
};

// Splits a line into the position and the operations. Stops at a NUL byte, a
// line feed or `length`; an empty or unterminated operation ends the reading.
// Always succeeds.
int ParseEpd(const char* line, size_t length, EpdFields* out);
int ParseEpd(const char* line, EpdFields* out);

// Whole-number text (leading blanks, a sign, digits) clamped to [low, high];
// false with *out untouched when the text holds no number.
bool ReadClampedInt(const char* text, long long low, long long high, long long* out);
// Real-number text; false for no number, NaN or infinity.
bool ReadFiniteReal(const char* text, double* out);

// Sets `p` from the position text of an EPD line; false (board untouched) when
// the board cannot be held.
bool SetUpEpdPosition(Position* p, const char* fen);

// A file of EPD lines read one position at a time (zero lineNumber to start).
struct EpdReader {
  FILE* file;
  char* line;       // the line read, size bytes
  int size;
  int minLength;    // shorter lines are passed over
  long long lineNumber;
};

// Reads lines until one holds a position the board can be set to: parsed into
// *fields and set up on p. Lines starting with a blank, "#" or ";", or shorter
// than minLength, are passed over; a line longer than the buffer and one whose
// board cannot be played on are reported ("info string line N is longer than M
// characters; skipped", "info string invalid position in line N") and passed
// over. Returns the line's length, -1 at the end of the file.
int ReadEpdPosition(EpdReader* r, EpdFields* fields, Position* p);
