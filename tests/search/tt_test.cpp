// The shared transposition table: sizing, replacement, ageing, mate scores,
// hash-move validation, fill level, clearing and lock-free concurrent use.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/movegen.h"
#include "base/settings.h"
#include "search/thread.h"
#include "search/tt.h"
#include "test_support.h"

namespace {

const char StartBlackFen[] = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1";

Move Mv(const char* from, const char* to, uint16_t flags = 0) { return EncodeMove(Sq(from), Sq(to), flags); }

// Allocates with the two info lines captured; returns them.
std::string AllocateQuietly(int mb, bool* ok = nullptr) {
  testing::internal::CaptureStdout();
  bool result = Allocate(mb);
  std::string out = testing::internal::GetCapturedStdout();
  if (ok) *ok = result;
  return out;
}

// A key whose window starts at `index` (1 MB table: 15 index bits); `tag` tells keys
// of one index apart and keeps the low word non-zero.
uint64_t KeyAt(uint64_t index, uint32_t tag) {
  uint64_t high = (tag + 1) * 0x9E3779B1ULL;
  uint64_t low = index | (static_cast<uint64_t>(tag + 1) << 15);
  return (high << 32) | (low & 0xFFFFFFFFULL);
}

// The raw entry holding the key in its window, or nullptr.
const TTEntry* RawEntry(const Position* p) {
  const TTEntry* w = TableWindow(p);
  for (int i = 0; i < 4; ++i)
    if (w[i].keyLow == static_cast<uint32_t>(p->key)) return w + i;
  return nullptr;
}

int SlotOf(const Position* p) {
  const TTEntry* e = RawEntry(p);
  return e ? static_cast<int>(e - TableWindow(p)) : -1;
}

// The test start-up sets up the output lock but not the thread-data lock, which the
// illegal-move report takes; a zero-filled glibc spin lock reads as held.
void InitThreadDataLock() {
  static const bool done = pthread_spin_init(&threadDataLock, PTHREAD_PROCESS_PRIVATE) == 0;
  ASSERT_TRUE(done);
}

class TTTest : public testing::Test {
 protected:
  void SetUp() override {
    InitThreadDataLock();
    Settings.Threads = 1;
    TT.generation = 0;
    TT.generationStep = 1;
    AllocateQuietly(1);
  }
  void TearDown() override {
    FreeTable();
    TT.generation = 0;
    TT.generationStep = 1;
    TT.enabled = 1;
    TT.mask = ~0ULL;
    TT.fill = 0.0;
    Settings.Threads = 1;
  }
};

TEST_F(TTTest, AllocationReportsSizeAndLaysOutTwoHalves) {
  struct Case {
    int mb;
    uint64_t mask;
    uint64_t blackOffset;  // entries from the block start to the black half
  } cases[] = {
      {1, 32767, 32768 + 8},
      {2, 65535, 65536 + 8},
      {3, 65535, 98304 + 8},  // not a power of two: only 65536 entries per half addressed
  };
  for (const Case& c : cases) {
    bool ok = false;
    std::string out = AllocateQuietly(c.mb, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(out, "info string allocated " + std::to_string(c.mb) +
                       " Mbytes for hash table\ninfo string Cleared hash table\n");
    EXPECT_EQ(TT.entries, static_cast<uint64_t>(c.mb) * 65536);
    EXPECT_EQ(TT.mask, c.mask) << c.mb << " MB";
    ASSERT_NE(TT.memory, nullptr);
    EXPECT_EQ(TT.half[WHITE], TT.memory);
    EXPECT_EQ(static_cast<uint64_t>(TT.half[BLACK] - TT.memory), c.blackOffset) << c.mb << " MB";
    EXPECT_TRUE(TT.enabled);
  }
}

// A table built again over one that was written is clear.
TEST_F(TTTest, NewTableReadsClearAfterAnOldOneWasWritten) {
  for (int round = 0; round < 3; ++round) {
    AllocateQuietly(2);
    ASSERT_NE(TT.memory, nullptr);
    const size_t bytes = TT.entries * sizeof(TTEntry);
    const unsigned char* raw = reinterpret_cast<const unsigned char*>(TT.memory);
    size_t dirty = 0;
    for (size_t i = 0; i < bytes; ++i) dirty += raw[i] != 0;
    EXPECT_EQ(dirty, 0u) << "round " << round;
    std::memset(TT.memory, 0xA5, bytes);
  }
}

TEST_F(TTTest, HashZeroDisablesTheTable) {
  bool ok = false;
  std::string out = AllocateQuietly(0, &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(out, "info string allocated 0 Mbytes for hash table\ninfo string Cleared hash table\n");
  EXPECT_EQ(TT.memory, nullptr);
  EXPECT_FALSE(TT.enabled);

  Position* p = NewBoard(StartFen);
  Store(p, 1, 5, Mv("e2", "e4"), 10, 20, BOUND_EXACT);
  ProbeResult r;
  EXPECT_FALSE(Probe(ThreadOf(p), &r));
  EXPECT_EQ(Hashfull(), 0);
  Clear();  // nothing to clear
}

TEST_F(TTTest, StoreThenProbeReturnsTheStoredData) {
  Position* p = NewBoard(StartFen);
  SearchThread* owner = ThreadOf(p);
  uint64_t probes = owner->ttProbes, hits = owner->ttHits;
  ProbeResult r;
  EXPECT_FALSE(Probe(ThreadOf(p), &r));
  EXPECT_EQ(owner->ttProbes, probes + 1);
  EXPECT_EQ(owner->ttHits, hits);

  Store(p, 2, 7, Mv("g1", "f3"), -35, 48, BOUND_LOWER);
  ASSERT_TRUE(Probe(ThreadOf(p), &r));
  EXPECT_EQ(r.score, 48);
  EXPECT_EQ(r.eval, -35);
  EXPECT_EQ(r.depth, 7);
  EXPECT_EQ(r.move, Mv("g1", "f3"));
  EXPECT_EQ(r.bound, BOUND_LOWER);
  EXPECT_EQ(owner->ttProbes, probes + 2);
  EXPECT_EQ(owner->ttHits, hits + 1);

  const TTEntry* e = RawEntry(p);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->check, (static_cast<uint32_t>(48 + 12000) + (static_cast<uint32_t>(Mv("g1", "f3")) << 16)) ^
                          static_cast<uint32_t>(p->key >> 32));
  EXPECT_EQ(e->boundAge, BOUND_LOWER * 32 + TT.generation);
}

TEST_F(TTTest, StoreWithoutMoveLeavesTableUnchanged) {
  Position* p = NewBoard(StartFen);
  Store(p, 1, 4, Mv("d2", "d4"), 5, 15, BOUND_UPPER);
  size_t bytes = (TT.entries + 16) * sizeof(TTEntry);
  std::vector<char> before(reinterpret_cast<char*>(TT.memory), reinterpret_cast<char*>(TT.memory) + bytes);

  Store(p, 1, 12, MOVE_NONE, 1, 2, BOUND_EXACT);  // same key, deeper
  Position* other = NewBoard(StartFen);
  other->key = KeyAt(100, 3);
  Store(other, 1, 3, MOVE_NONE, 1, 2, BOUND_EXACT);  // fresh key
  EXPECT_EQ(std::memcmp(before.data(), TT.memory, bytes), 0);
}

TEST_F(TTTest, MatchingEntryIsKeptAgainstMuchShallowerStore) {
  Position* p = NewBoard(StartFen);
  ProbeResult r;
  Store(p, 1, 9, Mv("e2", "e4"), 0, 100, BOUND_EXACT);
  Store(p, 1, 6, Mv("d2", "d4"), 0, 200, BOUND_LOWER);  // 9 > 6 + 2: kept
  ASSERT_TRUE(Probe(ThreadOf(p), &r));
  EXPECT_EQ(r.depth, 9);
  EXPECT_EQ(r.score, 100);
  EXPECT_EQ(r.move, Mv("e2", "e4"));

  Store(p, 1, 7, Mv("d2", "d4"), 0, 300, BOUND_LOWER);  // 9 = 7 + 2: replaced
  ASSERT_TRUE(Probe(ThreadOf(p), &r));
  EXPECT_EQ(r.depth, 7);
  EXPECT_EQ(r.score, 300);
  EXPECT_EQ(r.move, Mv("d2", "d4"));
  EXPECT_EQ(r.bound, BOUND_LOWER);

  // Only one entry of the window holds the key.
  int copies = 0;
  for (int i = 0; i < 4; ++i) copies += TableWindow(p)[i].keyLow == static_cast<uint32_t>(p->key);
  EXPECT_EQ(copies, 1);
}

TEST_F(TTTest, EntryOfAnEarlierSearchIsAgedOnProbe) {
  Position* p = NewBoard(StartFen);
  NewSearch();
  Store(p, 1, 8, Mv("c2", "c4"), 12, 34, BOUND_UPPER);
  NewSearch();
  ProbeResult r;
  ASSERT_TRUE(Probe(ThreadOf(p), &r));
  EXPECT_EQ(r.depth, 6);
  EXPECT_EQ(r.score, 34);
  EXPECT_EQ(r.bound, BOUND_UPPER);
  const TTEntry* e = RawEntry(p);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->depth, 6);
  EXPECT_EQ(e->boundAge, BOUND_UPPER * 32 + TT.generation);

  // Now it belongs to this search: no further ageing.
  ASSERT_TRUE(Probe(ThreadOf(p), &r));
  EXPECT_EQ(r.depth, 6);
}

TEST_F(TTTest, MateScoresCountFromTheNode) {
  struct Case {
    int score, ply, stored, probePly, read;
  } cases[] = {
      {9990, 3, 9993, 5, 9988},
      {9799, 2, 9801, 2, 9799},     // first score treated as mate
      {9798, 2, 9798, 6, 9798},     // not a mate score
      {-9799, 4, -9799, 4, -9799},  // not a mate score
      {-9800, 4, -9804, 4, -9800},
      {-9995, 1, -9996, 3, -9993},
  };
  Position* p = NewBoard(StartFen);
  for (const Case& c : cases) {
    Clear();
    Store(p, c.ply, 5, Mv("b1", "c3"), 0, c.score, BOUND_EXACT);
    const TTEntry* e = RawEntry(p);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->score, c.stored) << c.score << " at ply " << c.ply;
    ProbeResult r;
    ASSERT_TRUE(Probe(ThreadOf(p), &r));
    EXPECT_EQ(r.score, c.stored);
    EXPECT_EQ(ScoreFromTable(r.score, c.probePly), c.read) << c.score << " read at ply " << c.probePly;
  }
}

TEST_F(TTTest, SideToMoveSelectsTheHalf) {
  Position* white = NewBoard(StartFen);
  Position* black = NewBoard(StartBlackFen);
  black->key = white->key;
  ProbeResult r;
  Store(white, 1, 5, Mv("e2", "e4"), 1, 11, BOUND_EXACT);
  EXPECT_FALSE(Probe(ThreadOf(black), &r));
  Store(black, 1, 6, Mv("e7", "e5"), 2, 22, BOUND_LOWER);
  ASSERT_TRUE(Probe(ThreadOf(white), &r));
  EXPECT_EQ(r.move, Mv("e2", "e4"));
  EXPECT_EQ(r.score, 11);
  ASSERT_TRUE(Probe(ThreadOf(black), &r));
  EXPECT_EQ(r.move, Mv("e7", "e5"));
  EXPECT_EQ(r.score, 22);
  EXPECT_EQ(TableWindow(black), TT.half[BLACK] + (black->key & TT.mask));
}

TEST_F(TTTest, WindowOfFourAndVictimChoice) {
  constexpr int INDEX = 5000;
  Position* p = NewBoard(StartFen);
  auto put = [&](uint32_t tag, int depth) {
    p->key = KeyAt(INDEX, tag);
    Store(p, 1, depth, Mv("e2", "e4"), 0, static_cast<int>(tag), BOUND_EXACT);
  };
  auto slot = [&](uint32_t tag) {
    p->key = KeyAt(INDEX, tag);
    return SlotOf(p);
  };
  auto probe = [&](uint32_t tag) {
    p->key = KeyAt(INDEX, tag);
    ProbeResult r;
    return Probe(ThreadOf(p), &r) && r.score == static_cast<int>(tag);
  };

  NewSearch();  // generation 1; the empty entries are of generation 0
  put(1, 3);    // the last stale entry among 1..3
  put(2, 3);
  put(3, 3);
  put(4, 30);   // entries 1..3 current: entry 0
  EXPECT_EQ(slot(1), 3);
  EXPECT_EQ(slot(2), 2);
  EXPECT_EQ(slot(3), 1);
  EXPECT_EQ(slot(4), 0);
  for (uint32_t tag = 1; tag <= 4; ++tag) EXPECT_TRUE(probe(tag)) << tag;

  put(5, 1);  // all current: entry 0 again, whatever its depth
  EXPECT_EQ(slot(5), 0);
  EXPECT_EQ(slot(4), -1);

  NewSearch();  // all four stale now
  EXPECT_TRUE(probe(2));  // ages entry 2 into this search
  put(6, 2);              // last stale of 1..3: entry 3
  EXPECT_EQ(slot(6), 3);
  EXPECT_EQ(slot(1), -1);
  put(7, 2);  // entry 1 is the only stale one left among 1..3
  EXPECT_EQ(slot(7), 1);
  EXPECT_EQ(slot(3), -1);
  put(8, 2);  // 1..3 current: entry 0 goes, stale or not
  EXPECT_EQ(slot(8), 0);
  EXPECT_EQ(slot(5), -1);
  EXPECT_EQ(slot(2), 2);
}

TEST_F(TTTest, LastIndexWindowStaysInsideItsHalf) {
  Position* white = NewBoard(StartFen);
  Position* black = NewBoard(StartBlackFen);
  NewSearch();
  for (uint32_t tag = 0; tag < 4; ++tag) {
    white->key = KeyAt(TT.mask, tag);
    Store(white, 1, 4, Mv("a2", "a3"), 0, static_cast<int>(tag), BOUND_EXACT);
  }
  for (uint32_t tag = 0; tag < 4; ++tag) {
    white->key = KeyAt(TT.mask, tag);
    ProbeResult r;
    ASSERT_TRUE(Probe(ThreadOf(white), &r)) << tag;
    EXPECT_EQ(r.score, static_cast<int>(tag));
    const TTEntry* e = RawEntry(white);
    EXPECT_GE(e, TT.half[WHITE] + TT.mask);
    EXPECT_LT(e, TT.half[BLACK]);
  }
  static const TTEntry zero{};
  EXPECT_EQ(std::memcmp(TT.half[BLACK], &zero, sizeof zero), 0);
  black->key = KeyAt(0, 0);
  ProbeResult r;
  EXPECT_FALSE(Probe(ThreadOf(black), &r));
}

TEST_F(TTTest, GenerationRunsUpAndDownWithoutWrapping) {
  // 1, 2, .., 31, 30, .., 1, 2, ..: never 0, the generation of an empty table.
  std::vector<int> seen;
  for (int i = 0; i < 100; ++i) {
    NewSearch();
    seen.push_back(TT.generation);
  }
  for (int i = 0; i < 31; ++i) EXPECT_EQ(seen[i], i + 1);
  for (int i = 31; i < 61; ++i) EXPECT_EQ(seen[i], 61 - i);  // 30 down to 1
  for (int i = 61; i < 91; ++i) EXPECT_EQ(seen[i], i - 59);  // 2 up to 31 again
  EXPECT_LE(*std::max_element(seen.begin(), seen.end()), 31);
  EXPECT_GE(*std::min_element(seen.begin(), seen.end()), 1);

  // A new game restarts the count even while it was going down.
  while (TT.generationStep != -1) NewSearch();
  TT.generation = 0;
  Clear();
  NewSearch();
  EXPECT_EQ(TT.generation, 1);
  NewSearch();
  EXPECT_EQ(TT.generation, 2);
}

// A stored move that cannot be played where the key is found.
struct IllegalCase {
  const char* storeFen;  // where the move was stored
  const char* probeFen;  // same key, another position
  Move move;
  const char* message;
};

TEST_F(TTTest, IllegalHashMoveIsReportedOnceAndThenMisses) {
  const IllegalCase cases[] = {
      {StartFen, "rnbqkbnr/pppppppp/8/8/8/4p3/PPPPPPPP/RNBQKBNR w KQkq - 0 1", Mv("e2", "e4"),
       "info string illegal hash move: e2e4, flags= 0, code= 7"},
      {StartFen, "rnbqkbnr/pppppppp/8/8/8/8/PPPP1PPP/RNBQKBNR w KQkq - 0 1", Mv("e2", "e4"),
       "info string illegal hash move: e2e4, flags= 0, code= 2"},
      {"4k3/8/8/8/8/8/8/4K1N1 w - - 0 1", "4k3/8/8/8/8/8/8/4K1N1 w - - 0 1", Mv("g1", "f3", FLAG_QUEEN),
       "info string illegal hash move: g1f3, flags= 40, code= 6"},
      {"4k3/P7/8/8/8/8/8/4K3 w - - 0 1", "4k3/P7/8/8/8/8/8/4K3 w - - 0 1", Mv("a7", "a8", FLAG_ROOK),
       "a valid under-promotion is not reported"},
  };
  for (const IllegalCase& c : cases) {
    Clear();
    Position* stored = NewBoard(c.storeFen);
    Position* p = NewBoard(c.probeFen);
    p->key = stored->key;
    Store(stored, 1, 6, c.move, 3, 44, BOUND_EXACT);

    bool valid = HashMoveFault(p, c.move) == 0;
    ProbeResult r;
    testing::internal::CaptureStdout();
    bool hit = Probe(ThreadOf(p), &r);
    std::string first = testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    bool hitAgain = Probe(ThreadOf(p), &r);
    std::string second = testing::internal::GetCapturedStdout();

    if (valid) {
      EXPECT_TRUE(hit) << c.message;
      EXPECT_TRUE(hitAgain);
      EXPECT_EQ(first, "");
      continue;
    }
    std::string fen(FEN_BUFFER_SIZE, '\0');
    WriteFen(p, fen.data(), 1);
    fen.resize(std::strlen(fen.c_str()));
    EXPECT_FALSE(hit) << c.message;
    EXPECT_EQ(first, "info fen " + fen + "\n" + c.message + "\n\n\n");
    EXPECT_FALSE(hitAgain) << c.message;
    EXPECT_EQ(second, "") << c.message;
    const TTEntry* e = RawEntry(p);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->move, MOVE_NONE);
  }
}

TEST(HashMoveFaultTest, CodesForStoredMoves) {
  struct Case {
    const char* fen;
    Move move;
    int code;
  } cases[] = {
      // playable moves
      {StartFen, Mv("e2", "e4"), 0},
      {StartFen, Mv("g1", "f3"), 0},
      {StartBlackFen, Mv("e7", "e5"), 0},
      {StartBlackFen, Mv("b8", "c6"), 0},
      {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", Mv("e5", "d6"), 0},
      {"3rk3/P7/8/8/8/8/8/4K3 w - - 0 1", Mv("a7", "a8", FLAG_KNIGHT), 0},
      {"3rk3/P7/8/8/8/8/8/4K3 w - - 0 1", Mv("a7", "a8", FLAG_BISHOP), 0},
      {"1r2k3/P7/8/8/8/8/8/4K3 w - - 0 1", Mv("a7", "b8", FLAG_QUEEN), 0},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", Mv("e1", "g1", FLAG_CASTLE_KING), 0},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", Mv("e1", "c1", FLAG_CASTLE_QUEEN), 0},
      {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", Mv("e8", "g8", FLAG_CASTLE_KING), 0},
      {"4k3/8/8/8/8/8/8/4K3 w - - 0 1", Mv("e1", "d2"), 0},
      {"4k3/8/8/8/8/8/8/R3K3 w - - 0 1", Mv("a1", "a8"), 0},
      {"4k3/8/8/8/8/8/8/2B1K3 w - - 0 1", Mv("c1", "h6"), 0},
      {"4k3/8/8/8/8/8/8/3QK3 w - - 0 1", Mv("d1", "a4"), 0},
      // 2: no piece to move, or a king on the destination
      {StartFen, Mv("e3", "e4"), 2},
      {"4k3/8/8/8/8/8/8/4R1K1 w - - 0 1", Mv("e1", "e8"), 2},
      {"4k3/8/8/8/8/8/8/4RK2 w - - 0 1", Mv("e1", "f1"), 2},
      // 12: castling without the right, through a piece, or not onto the g/c file
      {"r3k2r/8/8/8/8/8/8/R3K2R w kq - 0 1", Mv("e1", "g1", FLAG_CASTLE_KING), 12},
      {"r3k2r/8/8/8/8/8/8/R3K2R w Kkq - 0 1", Mv("e1", "c1", FLAG_CASTLE_QUEEN), 12},
      {"r3k2r/8/8/8/8/8/8/R3KB1R w KQkq - 0 1", Mv("e1", "g1", FLAG_CASTLE_KING), 12},
      {"r3k2r/8/8/8/8/8/8/RN2K2R w KQkq - 0 1", Mv("e1", "c1", FLAG_CASTLE_QUEEN), 12},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", Mv("e1", "h1", FLAG_CASTLE_KING), 12},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", Mv("e1", "g2", FLAG_CASTLE_KING), 12},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", Mv("e1", "g8", FLAG_CASTLE_KING), 12},
      // 1: no step
      {StartFen, Mv("e2", "e2"), 1},
      // 3: a piece of the other side
      {StartFen, Mv("e7", "e5"), 3},
      {StartBlackFen, Mv("g1", "f3"), 3},
      // 4: onto an own piece
      {StartFen, Mv("b1", "d2"), 4},
      // 6: promotion flags where they do not belong
      {StartFen, Mv("g1", "f3", FLAG_QUEEN), 6},
      {StartFen, Mv("e2", "e4", FLAG_QUEEN), 6},
      {"4k3/8/8/8/8/8/8/4K3 w - - 0 1", Mv("e1", "e2", FLAG_BISHOP), 6},
      {"4k3/P7/8/8/8/8/8/4K3 w - - 0 1", Mv("a7", "a8", FLAG_QUEEN | FLAG_ROOK), 6},
      {"4k3/P7/8/8/8/8/8/4K3 w - - 0 1", Mv("a7", "a8", FLAG_BISHOP | FLAG_ROOK), 6},
      // 7: pawn moves that are not pawn moves
      {"4k3/8/8/8/8/4p3/4P3/4K3 w - - 0 1", Mv("e2", "e3"), 7},
      {"4k3/8/8/8/4p3/8/4P3/4K3 w - - 0 1", Mv("e2", "e4"), 7},
      {"4k3/8/8/8/8/4P3/8/4K3 w - - 0 1", Mv("e3", "e5"), 7},
      {"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1", Mv("e2", "f3"), 7},
      {"4k3/8/8/3pP3/8/8/8/4K3 w - - 0 1", Mv("e5", "d6"), 7},  // no en-passant square
      {"4k3/P7/8/8/8/8/8/4K3 w - - 0 1", Mv("a7", "a8"), 7},
      {"4k3/8/8/8/4P3/8/8/4K3 w - - 0 1", Mv("e4", "e3"), 7},
      {"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1", Mv("e2", "e5"), 7},
      // 8, 9, 10, 11: pieces off their lines or blocked
      {StartFen, Mv("g1", "g3"), 8},
      {StartFen, Mv("f1", "c4"), 9},
      {"4k3/8/8/8/8/8/8/2B1K3 w - - 0 1", Mv("c1", "c4"), 9},
      {StartFen, Mv("a1", "a3"), 10},
      {"4k3/8/8/8/8/8/8/R3K3 w - - 0 1", Mv("a1", "b2"), 10},
      {StartFen, Mv("d1", "d3"), 11},
      {"4k3/8/8/8/8/8/8/3QK3 w - - 0 1", Mv("d1", "e3"), 11},
      // 14: king steps that are not adjacent, and moves leaving the king in check
      {"4k3/8/8/8/8/8/8/4K3 w - - 0 1", Mv("e1", "e3"), 14},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", Mv("e1", "g1"), 14},
      {"4k3/8/8/8/8/8/3r4/4K3 w - - 0 1", Mv("e1", "e2"), 14},
      {"4k3/4r3/8/8/8/8/4N3/4K3 w - - 0 1", Mv("e2", "c3"), 14},
      {"4k3/8/8/8/8/8/8/r3K2R w - - 0 1", Mv("h1", "h8"), 14},  // stays in check
  };
  for (const Case& c : cases) {
    Position* p = NewBoard(c.fen);
    char coord[8];
    std::snprintf(coord, sizeof coord, "%s%s", SquareNames[MoveFrom(c.move)], SquareNames[MoveTo(c.move)]);
    EXPECT_EQ(HashMoveFault(p, c.move), c.code) << c.fen << " " << coord << " flags " << std::hex << (c.move & MOVE_FLAGS);
  }
}

TEST_F(TTTest, HashfullCountsCurrentEntriesAtTheStartOfTheWhiteHalf) {
  Position* white = NewBoard(StartFen);
  Position* black = NewBoard(StartBlackFen);
  NewSearch();
  EXPECT_EQ(Hashfull(), 0);  // empty entries are of generation 0
  // On an empty table a store at index 4j lands in entry 4j + 3: 250 entries below 1000.
  for (uint64_t i = 0; i < 1000; i += 4) {
    white->key = KeyAt(i, 1);
    Store(white, 1, 3, Mv("e2", "e4"), 0, 0, BOUND_EXACT);
  }
  for (uint64_t i = 2000; i < 2400; ++i) {  // beyond the sample
    white->key = KeyAt(i, 2);
    Store(white, 1, 3, Mv("e2", "e4"), 0, 0, BOUND_EXACT);
  }
  for (uint64_t i = 0; i < 1000; ++i) {  // other half
    black->key = KeyAt(i, 3);
    Store(black, 1, 3, Mv("e7", "e5"), 0, 0, BOUND_EXACT);
  }
  EXPECT_EQ(Hashfull(), 250);
  EXPECT_DOUBLE_EQ(TT.fill, 0.25);

  NewSearch();
  EXPECT_EQ(Hashfull(), 0);
  ProbeResult r;
  for (uint64_t i = 0; i < 40; i += 4) {  // probing ages ten of them into this search
    white->key = KeyAt(i, 1);
    ASSERT_TRUE(Probe(ThreadOf(white), &r));
  }
  EXPECT_EQ(Hashfull(), 10);

  // Too small a table reports 0.
  uint64_t entries = TT.entries;
  TT.entries = 2999;
  EXPECT_EQ(Hashfull(), 0);
  TT.entries = 3000;
  EXPECT_EQ(Hashfull(), 10);
  TT.entries = entries;

  Clear();
  EXPECT_EQ(TT.fill, 0.0);
  EXPECT_EQ(Hashfull(), 0);
}

TEST_F(TTTest, ClearZeroesEveryByte) {
  for (int threads : {1, 2, 7}) {
    AllocateQuietly(17);  // above 16 MB: cleared by worker threads when Threads > 1
    Settings.Threads = static_cast<int16_t>(threads);
    size_t bytes = (TT.entries + 16) * sizeof(TTEntry);
    unsigned char* block = reinterpret_cast<unsigned char*>(TT.memory);
    std::memset(block, 0xA5, bytes);
    TT.fill = 0.5;
    Clear();
    EXPECT_EQ(TT.fill, 0.0);
    EXPECT_TRUE(std::all_of(block, block + bytes, [](unsigned char b) { return b == 0; }))
        << threads << " threads";
    Settings.Threads = 1;
  }

  // A switched-off table is left alone.
  unsigned char* block = reinterpret_cast<unsigned char*>(TT.memory);
  block[12345] = 0x77;
  TT.enabled = 0;
  Clear();
  EXPECT_EQ(block[12345], 0x77);
  TT.enabled = 1;
}

TEST_F(TTTest, FailedAllocationKeepsThePreviousTable) {
#ifdef VORN_SANITIZED
  GTEST_SKIP() << "the sanitizer's allocator aborts on an impossible request instead of failing it";
#else
  Position* p = NewBoard(StartFen);
  Store(p, 1, 5, Mv("e2", "e4"), 7, 77, BOUND_EXACT);
  TTEntry* memory = TT.memory;
  uint64_t entries = TT.entries, mask = TT.mask;

  // About 2 PB: more than any 64-bit process can map.
  bool ok = true;
  std::string out = AllocateQuietly(INT_MAX, &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(out, "");
  EXPECT_EQ(TT.memory, memory);
  EXPECT_EQ(TT.entries, entries);
  EXPECT_EQ(TT.mask, mask);
  ProbeResult r;
  ASSERT_TRUE(Probe(ThreadOf(p), &r));
  EXPECT_EQ(r.score, 77);
#endif
}

// Several threads store and probe keys of a few crowded windows at once; every hit
// must return the data its key stands for, never a mix of two writes.
TEST_F(TTTest, ConcurrentUseNeverReturnsTornEntries) {
#ifdef VORN_SANITIZED
  constexpr int OPERATIONS = 1000000;
#else
  constexpr int OPERATIONS = 3000000;
#endif
  constexpr int THREADS = 6;
  constexpr uint64_t KEYS = 2048;

  NewSearch();
  std::vector<Move> moves[2];
  Position* boards[THREADS];
  for (int side = 0; side < 2; ++side) {
    Position* p = NewBoard(side == WHITE ? StartFen : StartBlackFen);
    for (MoveEntry* e = GenerateAtPly(p); e->move != MOVE_LIST_END; ++e)
      if (IsLegal(p, side, e->move)) moves[side].push_back(e->move);
    ASSERT_EQ(moves[side].size(), 20u);
  }
  for (int i = 0; i < THREADS; ++i) boards[i] = NewBoard(i % 2 == WHITE ? StartFen : StartBlackFen);

  struct Data {
    int score, eval, depth, bound;
    Move move;
  };
  // Everything but the score and move is derived from them, so a mix of two
  // entries that passes the check word would still show up as a wrong score or move.
  auto derive = [&](uint64_t key, int side) {
    Data d;
    d.score = static_cast<int>((key >> 32) % 4001) - 2000;
    d.move = moves[side][(key >> 48) % moves[side].size()];
    d.eval = (d.score * 7 + d.move) % 5000;
    d.depth = 1 + (d.score + 2000 + d.move) % 40;
    d.bound = 1 + (d.score + 2000) % 3;
    return d;
  };
  auto keyOf = [](uint64_t n) {
    uint64_t z = (n + 1) * 0x9E3779B97F4A7C15ULL;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z ^= z >> 31;
    return (z & ~0x7FFFULL) | (1ULL << 20) | (n & 63);  // 64 neighbouring windows
  };

  std::atomic<uint64_t> hits{0}, wrong{0};
  std::vector<std::thread> workers;
  for (int i = 0; i < THREADS; ++i) {
    workers.emplace_back([&, i] {
      Position* p = boards[i];
      int side = p->sideToMove;
      uint64_t state = 0x1234567ULL * (i + 1), localHits = 0, localWrong = 0;
      for (int op = 0; op < OPERATIONS; ++op) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        uint64_t key = keyOf(state % KEYS);
        p->key = key;
        Data d = derive(key, side);
        if (state & 0x100000) {
          Store(p, 1, d.depth, d.move, d.eval, d.score, d.bound);
        } else {
          ProbeResult r;
          if (Probe(ThreadOf(p), &r)) {
            ++localHits;
            if (r.score != d.score || r.move != d.move || r.eval != d.eval || r.depth != d.depth ||
                r.bound != d.bound)
              ++localWrong;
          }
        }
      }
      hits += localHits;
      wrong += localWrong;
    });
  }
  for (std::thread& t : workers) t.join();
  EXPECT_EQ(wrong.load(), 0u);
  EXPECT_GT(hits.load(), 0u);
}

}  // namespace
