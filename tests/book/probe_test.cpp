// Book probing: the bisection on disk, the variety adjustment, the weighted choice,
// bad files, and a real PolyGlot book.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "book/book_test_support.h"
#include "book/polyglot_key.h"
#include "book/probe.h"
#include "core/movegen.h"
#include "frontend/engine_process.h"
#include "base/settings.h"
#include "test_support.h"

namespace {

struct VarietyCase {
  int variety;
  int64_t first, second;
};

TEST(BookProbe, VarietyAdjustsWeights) {
  const uint16_t weights[] = {300, 100};
  const VarietyCase cases[] = {{0, 5625, 625}, {25, 7500, 2500}, {100, 13125, 8125}};
  for (const VarietyCase& c : cases) {
    int64_t adjusted[2];
    int64_t sum = AdjustBookWeights(weights, 2, c.variety, adjusted);
    EXPECT_EQ(adjusted[0], c.first) << c.variety;
    EXPECT_EQ(adjusted[1], c.second) << c.variety;
    EXPECT_EQ(sum, c.first + c.second);
  }
  // A small weight that the sharpening pushes below zero counts as 0.
  const uint16_t uneven[] = {1000, 10};
  int64_t adjusted[2];
  AdjustBookWeights(uneven, 2, 0, adjusted);
  EXPECT_EQ(adjusted[1], 0);
}

TEST(BookProbe, ZeroWeightIsNeverChosen) {
  const uint16_t weights[] = {0, 300, 0, 100, 0};
  for (int variety : {0, 25, 100}) {
    int64_t adjusted[5];
    int64_t sum = AdjustBookWeights(weights, 5, variety, adjusted);
    EXPECT_EQ(adjusted[0] + adjusted[2] + adjusted[4], 0);
    for (int64_t r = 0; r <= sum; ++r) {
      int choice = ChooseBookRecord(weights, adjusted, 5, r);
      ASSERT_TRUE(choice == 1 || choice == 3) << "r " << r << " variety " << variety;
    }
    EXPECT_EQ(ChooseBookRecord(weights, adjusted, 5, 0), 1);  // r = 0 takes the first listed record
  }
  const uint16_t none[] = {0, 0};
  int64_t adjusted[2];
  EXPECT_EQ(AdjustBookWeights(none, 2, 25, adjusted), 0);
  EXPECT_EQ(ChooseBookRecord(none, adjusted, 2, 0), -1);
}

// Over every draw r the choice takes each record in proportion to its adjusted weight.
TEST(BookProbe, ChoiceFollowsAdjustedWeights) {
  const uint16_t weights[] = {300, 100};
  int64_t adjusted[2];
  int64_t sum = AdjustBookWeights(weights, 2, 25, adjusted);
  int firsts = 0;
  for (int draw = 0; draw < 1000; ++draw)
    firsts += ChooseBookRecord(weights, adjusted, 2, static_cast<int64_t>(draw * 0.001 * sum)) == 0;
  EXPECT_NEAR(firsts, 750, 2);
}

class BookFiles : public testing::Test {
 protected:
  void SetUp() override {
    saved = Settings;
    Settings.uciMode = 1;
    Settings.OwnBook_Variety = 25;
  }
  void TearDown() override { Settings = saved; }
  std::string Book(const std::vector<RawRecord>& records, const char* name = "book.bin") {
    std::string path = dir.File(name);
    WriteBookFile(path, records);
    return path;
  }
  ScratchDir dir;
  SettingsRecord saved;
};

TEST_F(BookFiles, MissingShortAndEmptyFilesGiveNoMove) {
  Position* p = NewBoard(StartFen);
  uint64_t key = PolyglotKey(p);
  EXPECT_EQ(ProbeBook(p, ""), MOVE_NONE);
  EXPECT_EQ(ProbeBook(p, dir.File("absent.bin").c_str()), MOVE_NONE);
  EXPECT_EQ(ProbeBook(p, dir.path.c_str()), MOVE_NONE);  // a directory
  WriteWholeFile(dir.File("empty.bin"), "");
  EXPECT_EQ(ProbeBook(p, dir.File("empty.bin").c_str()), MOVE_NONE);
  std::string one = Book({{key, Field("e2e4"), 10, 0}});
  std::string bytes = ReadWholeFile(one);
  WriteWholeFile(dir.File("short.bin"), bytes.substr(0, 15));
  EXPECT_EQ(ProbeBook(p, dir.File("short.bin").c_str()), MOVE_NONE);
  // A trailing partial record is ignored; the whole one still counts.
  WriteWholeFile(dir.File("tail.bin"), bytes + bytes.substr(0, 9));
  EXPECT_EQ(ProbeBook(p, dir.File("tail.bin").c_str()), Mv("e2e4"));
}

TEST_F(BookFiles, PositionAbsentZeroWeightsAndIllegalMovesGiveNoMove) {
  Position* p = NewBoard(StartFen);
  uint64_t key = PolyglotKey(p);
  EXPECT_EQ(ProbeBook(p, Book({{key - 1, Field("e2e4"), 5, 0}, {key + 1, Field("e2e4"), 5, 0}}).c_str()), MOVE_NONE);
  EXPECT_EQ(ProbeBook(p, Book({{key, Field("e2e4"), 0, 0}, {key, Field("d2d4"), 0, 0}}).c_str()), MOVE_NONE);
  EXPECT_EQ(ProbeBook(p, Book({{key, Field("e2e5"), 5, 0}}).c_str()), MOVE_NONE);
  // A weight-0 record beside a real one is passed over.
  EXPECT_EQ(ProbeBook(p, Book({{key, Field("d2d4"), 0, 0}, {key, Field("e2e4"), 1, 0}}).c_str()), Mv("e2e4"));
}

// The bisection finds a key at the first, a middle and the last record, and all of
// its records, among thousands of others.
TEST_F(BookFiles, BisectionFindsEveryRunOfAKey) {
  std::mt19937_64 random(7);
  std::vector<RawRecord> records;
  for (int i = 0; i < 5000; ++i) records.push_back({random(), static_cast<uint16_t>(i), 1, 0});
  std::sort(records.begin(), records.end(), [](const RawRecord& a, const RawRecord& b) { return a.key < b.key; });
  std::string path = Book(records);
  for (size_t index : {size_t{0}, size_t{1}, size_t{2500}, size_t{4998}, size_t{4999}}) {
    BookEntry found[BOOK_MAX_CANDIDATES];
    ASSERT_EQ(FindBookRecords(path.c_str(), records[index].key, found), 1) << index;
    EXPECT_EQ(found[0].move, records[index].move);
  }
  BookEntry found[BOOK_MAX_CANDIDATES];
  EXPECT_EQ(FindBookRecords(path.c_str(), records.back().key + 1, found), 0);
  EXPECT_EQ(FindBookRecords(path.c_str(), records.front().key - 1, found), 0);

  // A run of 200 records of one key: the first 127 are collected, in file order.
  uint64_t key = records[1000].key;
  std::vector<RawRecord> run(records.begin(), records.begin() + 1000);
  for (int i = 0; i < 200; ++i) run.push_back({key, static_cast<uint16_t>(i), 1, 0});
  run.insert(run.end(), records.begin() + 1001, records.end());
  path = Book(run, "run.bin");
  ASSERT_EQ(FindBookRecords(path.c_str(), key, found), BOOK_MAX_CANDIDATES);
  for (int i = 0; i < BOOK_MAX_CANDIDATES; ++i) EXPECT_EQ(found[i].move, i);
}

// The random state is seeded once and advanced per probe: the same state gives the
// same choices, and the choices follow the weights about 3:1.
TEST_F(BookFiles, ChoiceIsRepeatableAndWeighted) {
  Position* p = NewBoard(StartFen);
  uint64_t key = PolyglotKey(p);
  std::string path = Book({{key, Field("e2e4"), 300, 0}, {key, Field("d2d4"), 100, 0}});
  auto run = [&](uint32_t seed) {
    SetBookRandomState(seed);
    std::vector<Move> moves;
    for (int i = 0; i < 400; ++i) moves.push_back(ProbeBook(p, path.c_str()));
    return moves;
  };
  std::vector<Move> first = run(12345), again = run(12345);
  EXPECT_EQ(first, again);
  int e4 = static_cast<int>(std::count(first.begin(), first.end(), Mv("e2e4")));
  EXPECT_EQ(e4 + std::count(first.begin(), first.end(), Mv("d2d4")), 400);
  EXPECT_GT(e4, 250);
  EXPECT_LT(e4, 350);
}

// Castling in book form is read as castling only for a king on the origin.
TEST_F(BookFiles, CastlingRecordsDecodeByThePieceOnTheOrigin) {
  Position* castle = NewBoard("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1");
  EXPECT_EQ(ProbeBook(castle, Book({{PolyglotKey(castle), Field("e1h1"), 9, 0}}).c_str()), Mv("e1g1 O-O"));
  Position* rook = NewBoard("4k3/8/8/8/8/8/3K4/4R3 w - - 0 1");
  EXPECT_EQ(ProbeBook(rook, Book({{PolyglotKey(rook), Field("e1h1"), 9, 0}}, "rook.bin").c_str()), Mv("e1h1"));
}

// A real book: the records the prober finds are the ones a plain scan of the file
// finds, and every move it offers is legal.
TEST(BookProbeRealBook, PerformanceBookAtTheStartAndAfterE4) {
  REQUIRE_SHARED_DATA(shared);
  std::string path = shared + "/testdata/books/performance.bin";
  std::vector<RawRecord> book = ReadBookFile(path);
  ASSERT_GT(book.size(), 1000u);
  for (const char* moves : {"", "e2e4", "e2e4 c7c5", "d2d4 g8f6 c2c4"}) {
    Position* p = BoardAfter(moves);
    uint64_t key = PolyglotKey(p);
    std::vector<RawRecord> expected = RecordsOf(book, key);
    ASSERT_FALSE(expected.empty()) << moves;
    BookEntry found[BOOK_MAX_CANDIDATES];
    int count = FindBookRecords(path.c_str(), key, found);
    ASSERT_EQ(count, static_cast<int>(expected.size())) << moves;
    for (int i = 0; i < count; ++i) {
      EXPECT_EQ(found[i].move, expected[i].move) << moves;
      EXPECT_EQ(found[i].weight, expected[i].weight) << moves;
      if (expected[i].weight) {
        EXPECT_NE(FromPolyglotMove(p, found[i].move), MOVE_NONE) << moves << " " << i;
      }
    }
    for (uint32_t seed = 0; seed < 50; ++seed) {
      SetBookRandomState(seed * 7919);
      Move m = ProbeBook(p, path.c_str());
      ASSERT_NE(m, MOVE_NONE) << moves;
      EXPECT_TRUE(IsLegal(p, p->sideToMove, m));
    }
  }
}

}  // namespace
