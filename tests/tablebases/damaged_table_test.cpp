// Table files with flipped bits, loaded by the engine and probed through its
// searches: whatever a damaged file decodes to, the engine must not crash and
// must answer a legal move.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/notation.h"
#include "core/position.h"
#include "frontend/engine_process.h"
#include "frontend/engine_session.h"
#include "test_support.h"

namespace {

constexpr int STARTUP_MS = 20000 * SLOW;
constexpr int SEARCH_MS = 10000 * SLOW;  // only catches a hang

struct Damaged {
  const char* table;  // the file whose bits are flipped
  const char* sound;  // its sound partner beside it
  int flips;
  std::vector<const char*> fens;  // probed at the root, after each root move and in the search
};

// A small generator of our own, so that the flips are the same on every run.
uint64_t NextRandom(uint64_t* state) {
  *state ^= *state << 13;
  *state ^= *state >> 7;
  *state ^= *state << 17;
  return *state;
}

TEST(DamagedTables, FlippedBitsNeverCrashTheEngineOrLoseTheMove) {
  REQUIRE_SHARED_DATA(shared);
  const std::string tables = shared + "/testdata/syzygy";
  // A rule-50 counter of 10 or more plays the table's root move; 0 searches.
  const Damaged cases[] = {
      {"KRvK.rtbw", "KRvK.rtbz", 120,
       {"4k3/8/8/8/8/8/8/R3K3 w - - 0 1", "4k3/8/8/8/8/8/8/R3K3 b - - 0 1", "8/8/8/3k4/8/8/8/R3K3 w - - 12 40",
        "8/8/8/8/8/8/1k6/R3K3 b - - 0 1"}},
      {"KQvK.rtbw", "KQvK.rtbz", 120,
       {"4k3/8/8/8/8/8/8/3QK3 w - - 0 1", "8/8/8/2k5/8/8/8/3QK3 w - - 0 1", "4k3/8/8/8/8/8/8/3QK3 b - - 15 40",
        "8/8/8/8/8/1Q6/k7/4K3 b - - 0 1"}},
      {"KPvK.rtbw", "KPvK.rtbz", 120,
       {"4k3/8/4K3/4P3/8/8/8/8 w - - 0 1", "4k3/8/4K3/4P3/8/8/8/8 b - - 0 1", "8/8/8/8/4p3/4k3/8/4K3 b - - 0 1",
        "k7/8/1K6/P7/8/8/8/8 w - - 12 40"}},
      // The distance-to-zero table is read at the root with a counter of 10 or more.
      {"KQvK.rtbz", "KQvK.rtbw", 60,
       {"4k3/8/8/8/8/8/8/3QK3 w - - 10 40", "8/8/8/8/8/1Q6/k7/4K3 b - - 15 40", "4k3/8/8/8/8/8/8/3QK3 b - - 15 40"}},
  };
  ScratchDir dir;
  EngineSession engine({}, dir.path);
  ASSERT_TRUE(engine.Started());
  ASSERT_TRUE(engine.WaitForPrefix("info string et= ", STARTUP_MS)) << engine.ErrorText();
  engine.Send("setoption name Hash value 1");

  uint64_t seed = 0x9E3779B97F4A7C15ULL;
  int flips = 0, refused = 0;
  for (const Damaged& c : cases) {
    const std::string original = ReadWholeFile(tables + "/" + c.table);
    ASSERT_GT(original.size(), 64u) << c.table;
    std::vector<Position*> boards;
    for (const char* fen : c.fens) boards.push_back(NewBoard(fen));
    for (int flip = 0; flip < c.flips; ++flip) {
      size_t bit = NextRandom(&seed) % (8 * original.size());
      std::string bytes = original;
      bytes[bit / 8] = static_cast<char>(bytes[bit / 8] ^ (1 << (bit % 8)));
      // A folder of its own for each flip: the engine loads whatever the path names.
      ScratchDir folder;
      WriteWholeFile(folder.File(c.table), bytes);
      WriteWholeFile(folder.File(c.sound), ReadWholeFile(tables + "/" + c.sound));
      engine.Send("setoption name SyzygyPath value " + folder.path);
      std::string found;
      ASSERT_TRUE(engine.WaitForPrefix("info string Found ", SEARCH_MS, &found))
          << c.table << " bit " << bit << "\n" << engine.Transcript() << engine.ErrorText();
      ++flips;
      refused += found.find(" 0 WDL") != std::string::npos || found.find(" 0 DTZ") != std::string::npos;
      for (size_t i = 0; i < boards.size(); ++i) {
        engine.Send(std::string("position fen ") + c.fens[i]);
        engine.Send("go depth 4");
        std::string best;
        ASSERT_TRUE(engine.WaitForPrefix("bestmove ", SEARCH_MS, &best))
            << c.table << " bit " << bit << ", " << c.fens[i] << "\n" << engine.ErrorText();
        std::vector<std::string> w = Words(best);
        Move m = MOVE_NONE;
        EXPECT_TRUE(w.size() >= 2 && ParseMoveOn(boards[i], w[1].c_str(), &m) && m)
            << c.table << " bit " << bit << ", " << c.fens[i] << ": " << best;
      }
    }
  }
  engine.Send("quit");
  int status = -1;
  EXPECT_TRUE(engine.WaitExit(5000 * SLOW, &status));
  EXPECT_EQ(status, 0) << engine.ErrorText();
  // Most damaged files pass the check, so the prober does read damaged data.
  EXPECT_LT(refused, flips / 2) << refused << " of " << flips << " damaged files refused";
}

}  // namespace
