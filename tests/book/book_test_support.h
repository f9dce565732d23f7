// Helpers of the book tests: reading and writing PolyGlot records without the
// engine's own decoder, and playing move texts on a board.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/position.h"

struct RawRecord {
  uint64_t key;
  uint16_t move, weight;
  uint32_t learn;
};

std::vector<RawRecord> ReadBookFile(const std::string& path);
void WriteBookFile(const std::string& path, const std::vector<RawRecord>& records);
// Records of one key, in file order, by a linear scan.
std::vector<RawRecord> RecordsOf(const std::vector<RawRecord>& book, uint64_t key);

// Board after the blank-separated moves (coordinate or SAN) from the start position;
// fails the current test when a move does not parse.
Position* BoardAfter(const std::string& moves);

// PolyGlot move field from a coordinate text such as "e1h1" or "e7e8q".
uint16_t Field(const char* text);
