// One record of a PolyGlot book file: 16 bytes, big-endian, sorted by key.
#pragma once

#include <cstdint>

constexpr int BOOK_ENTRY_SIZE = 16;

struct BookEntry {
  uint64_t key;
  uint16_t move;    // PolyGlot move field
  uint16_t weight;
  uint32_t learn;
};

void DecodeBookEntry(const unsigned char* bytes, BookEntry* e);
void EncodeBookEntry(const BookEntry* e, unsigned char* bytes);
