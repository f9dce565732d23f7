// Probing damaged and random book files: no fault, and either no move or a legal one.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "book/book_test_support.h"
#include "book/polyglot_key.h"
#include "book/probe.h"
#include "core/movegen.h"
#include "frontend/engine_process.h"
#include "test_support.h"

namespace {

// A damaged book may well yield nothing, so MOVE_NONE passes; a move that is returned must be
// playable by the side to move.
void ExpectNoneOrLegal(Position* p, const std::string& path) {
  Move m = ProbeBook(p, path.c_str());
  if (m != MOVE_NONE) {
    EXPECT_TRUE(IsLegal(p, p->sideToMove, m)) << path;
  }
}

TEST(BookFuzz, RandomBytesAndRandomRecordsOfThePosition) {
  ScratchDir dir;
  // The fixed seed gives the same 300 files on every run, so a failing round can be repeated.
  std::mt19937_64 random(99);
  Position* p = NewBoard(StartFen);
  uint64_t key = PolyglotKey(p);
  std::string path = dir.File("random.bin");
  for (int round = 0; round < 300; ++round) {
    std::string bytes;
    // From 0 to 999 bytes: empty files, and up to 62 whole records, mostly with a partial one
    // behind them.
    size_t size = random() % 1000;
    for (size_t i = 0; i < size; ++i) bytes += static_cast<char>(random());
    // Plant records of the position with random move fields and weights.
    for (size_t at = 0; at + 16 <= bytes.size(); at += 16 * (1 + random() % 4))
      for (int i = 0; i < 8; ++i) bytes[at + i] = static_cast<char>(key >> (56 - 8 * i));
    WriteWholeFile(path, bytes);
    ExpectNoneOrLegal(p, path);
  }
}

TEST(BookFuzz, TruncatedRealBook) {
  REQUIRE_SHARED_DATA(shared);
  std::string whole = ReadWholeFile(shared + "/testdata/books/performance.bin");
  ASSERT_FALSE(whole.empty());
  ScratchDir dir;
  std::string path = dir.File("cut.bin");
  Position* p = BoardAfter("e2e4");
  // Sizes around the 16-byte record: none, part of one, exactly one, one and a stray byte. 1000
  // bytes are 62 records and 8 bytes over.
  for (size_t size : {size_t{0}, size_t{1}, size_t{15}, size_t{16}, size_t{17}, size_t{1000}, whole.size() / 2,
                      whole.size() - 1}) {
    WriteWholeFile(path, whole.substr(0, size));
    ExpectNoneOrLegal(p, path);
  }
}

}  // namespace
