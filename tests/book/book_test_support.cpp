/*
 * Converts between book files and RawRecord values, and turns move texts into boards and move
 * fields. A record is 16 bytes with the most significant byte first: 8 of key, 2 of move, 2 of
 * weight, 4 of learn. Reader and writer build these with shifts, so the host's byte order does not
 * matter, and their layouts have to change together.
 */
#include "book/book_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>

#include "core/makemove.h"
#include "core/notation.h"
#include "test_support.h"

// A file that cannot be opened gives the same empty result as an empty one, and a partial record
// at the end is dropped.
std::vector<RawRecord> ReadBookFile(const std::string& path) {
  std::vector<RawRecord> out;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return out;
  unsigned char b[16];
  while (std::fread(b, 1, 16, f) == 16) {
    RawRecord r{0, 0, 0, 0};
    for (int i = 0; i < 8; ++i) r.key = (r.key << 8) | b[i];
    r.move = static_cast<uint16_t>(b[8] << 8 | b[9]);
    r.weight = static_cast<uint16_t>(b[10] << 8 | b[11]);
    // The cast keeps a top byte of 128 or more from overflowing int in the shift.
    r.learn = static_cast<uint32_t>(b[12]) << 24 | b[13] << 16 | b[14] << 8 | b[15];
    out.push_back(r);
  }
  std::fclose(f);
  return out;
}

void WriteBookFile(const std::string& path, const std::vector<RawRecord>& records) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  for (const RawRecord& r : records) {
    unsigned char b[16];
    for (int i = 0; i < 8; ++i) b[i] = static_cast<unsigned char>(r.key >> (56 - 8 * i));
    b[8] = static_cast<unsigned char>(r.move >> 8), b[9] = static_cast<unsigned char>(r.move);
    b[10] = static_cast<unsigned char>(r.weight >> 8), b[11] = static_cast<unsigned char>(r.weight);
    for (int i = 0; i < 4; ++i) b[12 + i] = static_cast<unsigned char>(r.learn >> (24 - 8 * i));
    std::fwrite(b, 1, 16, f);
  }
  std::fclose(f);
}

std::vector<RawRecord> RecordsOf(const std::vector<RawRecord>& book, uint64_t key) {
  std::vector<RawRecord> out;
  for (const RawRecord& r : book)
    if (r.key == key) out.push_back(r);
  return out;
}

Position* BoardAfter(const std::string& moves) {
  Position* p = NewBoard(StartFen);
  std::istringstream in(moves);
  std::string word;
  while (in >> word) {
    Move m;
    if (!ParseMoveOn(p, word.c_str(), &m)) {
      // ASSERT cannot be used in a function that returns a value; the caller gets the board before
      // the bad move.
      ADD_FAILURE() << "move " << word << " does not parse in " << BoardFen(p);
      break;
    }
    MakeMove(p, m);
  }
  return p;
}

uint16_t Field(const char* text) {
  int from = Sq(text), to = Sq(text + 2);
  int promotion = 0;
  // The offset in the string is the code: n 1, b 2, r 3, q 4.
  if (std::strlen(text) >= 5) promotion = std::strchr(" nbrq", text[4]) - " nbrq";
  return static_cast<uint16_t>(to | from << 6 | promotion << 12);
}
