/*
 * Converts book records between their 16 file bytes and a BookEntry, building each number byte by
 * byte so that the result does not depend on the byte order of the machine.
 */
#include "book/book_entry.h"

namespace {

// Most significant byte first: the bytes 01 02 give 1 * 256 + 2 = 258.
uint64_t ReadBigEndian(const unsigned char* bytes, int count) {
  uint64_t value = 0;
  for (int i = 0; i < count; ++i) value = (value << 8) | bytes[i];
  return value;
}

void WriteBigEndian(uint64_t value, unsigned char* bytes, int count) {
  for (int i = count - 1; i >= 0; --i, value >>= 8) bytes[i] = static_cast<unsigned char>(value & 0xFF);
}

}  // namespace

void DecodeBookEntry(const unsigned char* bytes, BookEntry* e) {
  e->key = ReadBigEndian(bytes, 8);
  e->move = static_cast<uint16_t>(ReadBigEndian(bytes + 8, 2));
  e->weight = static_cast<uint16_t>(ReadBigEndian(bytes + 10, 2));
  e->learn = static_cast<uint32_t>(ReadBigEndian(bytes + 12, 4));
}

void EncodeBookEntry(const BookEntry* e, unsigned char* bytes) {
  WriteBigEndian(e->key, bytes, 8);
  WriteBigEndian(e->move, bytes + 8, 2);
  WriteBigEndian(e->weight, bytes + 10, 2);
  WriteBigEndian(e->learn, bytes + 12, 4);
}
