// Syzygy probing: loading the tables, win/draw/loss probes, the root filter and
// the root distance-to-zero move, and the evaluation's king-and-pawn table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "core/attacks.h"
#include "core/makemove.h"
#include "core/movegen.h"
#include "eval/evaluate.h"
#include "base/settings.h"
#include "search/result.h"
#include "search/root.h"
#include "search/thread.h"
#include "search/tt.h"
#include "tablebases/tablebases.h"
#include "frontend/engine_process.h"
#include "test_support.h"

namespace {

// Compared whole with the captured output, final newline included, so one extra or missing line of
// output fails the loading tests.
const char FOUND_LINE[] = "info string Found 35 WDL, 0 DTM and 35 DTZ tablebase files. Largest 4-men\n";

std::string TableDir(const std::string& shared) { return shared + "/testdata/syzygy"; }

// Initialises the prober with `path` and returns what it printed.
std::string LoadTables(const std::string& path) {
  // The capture has to open before the prober runs and close right after it. Google Test allows
  // one stdout capture at a time, so this must not be called while another is open.
  testing::internal::CaptureStdout();
  InitTablebases(path.c_str());
  return testing::internal::GetCapturedStdout();
}


// Gives four characters such as "e7e8" and no promotion letter. The promotions of one pawn to one
// square therefore share a text, and lists built from it can hold the same entry several times.
std::string Coord(Move m) { return std::string(SquareNames[MoveFrom(m)]) + SquareNames[MoveTo(m)]; }

// One board reused for the checks outside the search.
Position* Board(const char* fen) {
  // The board is created on the first call only, and every call returns the same pointer. A
  // position obtained earlier changes under its holder as soon as another FEN is asked for.
  static Position* board = NewBoard(fen);
  // Needed on every call, since the initialiser above runs once and callers may have altered the
  // board, for example by clearing its en-passant square.
  ReadFen(board, fen);
  return board;
}

std::vector<Move> LegalMoves(Position* p) {
  std::vector<Move> moves;
  // The generated list ends with the MOVE_LIST_END entry rather than with a count. Its moves still
  // need the legality check before they are kept.
  for (MoveEntry* e = GenerateAtPly(p); e->move != MOVE_LIST_END; ++e)
    if (IsLegal(p, p->sideToMove, e->move)) moves.push_back(e->move);
  return moves;
}

// Probe result for the opponent after `m`, -1 when it fails.
int ResultAfter(const char* fen, Move m) {
  Position* p = Board(fen);
  MakeMove(p, m);
  // The opponent is to move here, so the value is seen from the other side: 0 means that `m` wins,
  // 2 that it draws and 4 that it loses. Callers turn it round with 4 - after.
  int after = ProbeWdl(p, TB_NO_DEPTH_LIMIT);
  UnmakeMove(p);
  return after;
}

// Coordinates of the legal moves that keep `rootResult`, sorted.
std::vector<std::string> KeepingMoves(const char* fen, int rootResult) {
  std::vector<std::string> kept;
  // The legal moves are copied into a vector before the loop body runs. That matters because
  // ResultAfter reads the FEN into the same shared board again for each move.
  for (Move m : LegalMoves(Board(fen))) {
    int after = ResultAfter(fen, m);
    // With a root result of 4 only after == 0 passes (4 - 0 = 4); with 2, both 0 and 2 pass; with
    // 0 every move passes. A move whose probe fails is kept as well, since nothing shows that it
    // gives the result away.
    if (after < 0 || 4 - after >= rootResult) kept.push_back(Coord(m));
  }
  std::sort(kept.begin(), kept.end());
  return kept;
}

bool IsLegalMove(const char* fen, Move m) {
  std::vector<Move> moves = LegalMoves(Board(fen));
  return std::find(moves.begin(), moves.end(), m) != moves.end();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // The newline at the end of the text adds no empty last line, and empty text gives an empty
  // vector. Tests can therefore take the vector's size as the number of printed lines.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Base for the probing tests. The tables are loaded by the first test that gets this far and
// shared by the later ones, while Settings and tbLargest are saved before each test and put back
// after it, so a test may change both freely.
class TablebaseTest : public testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_SHARED_DATA(shared);
    saved = Settings;
    savedLargest = tbLargest;
    // Holds -1 until the first load and then the piece count that load reported. Later tests
    // restore tbLargest from it without reading the table files again.
    static int loadedLargest = -1;
    if (loadedLargest < 0) {
      LoadTables(TableDir(shared));
      loadedLargest = tbLargest;
    }
    // Other suites may have switched probing off; the tables stay loaded.
    tbLargest = loadedLargest;
    // Set before the assertion below, so that TearDown still restores the globals when that
    // assertion fails.
    active = true;
    ASSERT_EQ(tbLargest, 4);
  }
  void TearDown() override {
    // If SetUp ended early, `saved` was never filled, and copying it back would overwrite the real
    // settings.
    if (!active) return;
    Settings = saved;
    tbLargest = savedLargest;
  }
  SettingsRecord saved;
  int savedLargest = 0;
  bool active = false;
};

// ---------------------------------------------------------------- loading

class TablebaseInit : public testing::Test {
 protected:
  // Unlike TablebaseTest, this fixture loads nothing itself: its tests load and unload tables as
  // their subject, so TearDown has to bring the full set back.
  void SetUp() override {
    REQUIRE_SHARED_DATA(shared);
    dir = TableDir(shared);
    savedLargest = tbLargest;
  }
  void TearDown() override {
    // An empty `dir` means that SetUp ended before choosing a folder, so there is nothing to load
    // or restore.
    if (dir.empty()) return;
    // Leave the test tables loaded for the other suites.
    LoadTables(dir);
    // Has to follow the load, because loading sets tbLargest itself.
    tbLargest = savedLargest;
  }
  std::string dir;
  int savedLargest = 0;
};

TEST_F(TablebaseInit, ReportsTheTestTables) {
  EXPECT_EQ(LoadTables(dir), FOUND_LINE);
  EXPECT_EQ(tbLargest, 4);
  // Loading again replaces the tables and reports the same.
  EXPECT_EQ(LoadTables(dir), FOUND_LINE);
  EXPECT_EQ(tbLargest, 4);
  EXPECT_EQ(ProbeWdl(Board("4k3/8/8/8/8/8/8/3QK3 w - - 0 1"), TB_NO_DEPTH_LIMIT), 4);
}

TEST_F(TablebaseInit, EmptyPathUnloadsTheTables) {
  for (const char* path : {"", "<empty>"}) {
    // Each round starts with the tables loaded. Otherwise the second path would find them already
    // gone and its checks would prove nothing.
    ASSERT_EQ(LoadTables(dir), FOUND_LINE);
    EXPECT_EQ(LoadTables(path), "") << '"' << path << '"';
    EXPECT_EQ(tbLargest, 0) << '"' << path << '"';
    EXPECT_EQ(ProbeWdl(Board("4k3/8/8/8/8/8/8/3QK3 w - - 0 1"), TB_NO_DEPTH_LIMIT), -1) << '"' << path << '"';
  }
}

TEST_F(TablebaseInit, SemicolonSeparatesDirectories) {
  // The missing folder stands once before and once after the real one, so neither order may stop
  // the search or add a message.
  for (const std::string& path : {"/nonexistent-vorn-tables;" + dir, dir + ";/nonexistent-vorn-tables"}) {
    EXPECT_EQ(LoadTables(path), FOUND_LINE) << path;
    EXPECT_EQ(tbLargest, 4) << path;
  }
}

// Empty parts of the list name no folder; the prober itself mishandles them.
TEST_F(TablebaseInit, EmptyPartsOfThePathAreSkipped) {
  // A path made only of separators still prints the count line, with zeros, whereas an entirely
  // empty path prints nothing.
  const char NONE[] = "info string Found 0 WDL, 0 DTM and 0 DTZ tablebase files. Largest 0-men\n";
  const struct {
    std::string path;
    const char* found;
  } cases[] = {
      {":", NONE}, {";", NONE}, {";;:", NONE}, {dir + ";", FOUND_LINE}, {dir + ":", FOUND_LINE},
      {";" + dir, FOUND_LINE}, {dir + "::" + dir, FOUND_LINE},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LoadTables(c.path), c.found) << c.path;
    // This compares pointers, not text. It works because the `found` fields hold the addresses of
    // these very arrays; a copy of the text would not match.
    EXPECT_EQ(ProbeWdl(Board("4k3/8/8/8/8/8/8/3QK3 w - - 0 1"), TB_NO_DEPTH_LIMIT), c.found == NONE ? -1 : 4)
        << c.path;
  }
}

// A damaged copy of a table beside sound ones is left out with a message; the
// sound ones stay in use and nothing probes the damaged one.
TEST_F(TablebaseInit, DamagedTableFilesAreLeftOut) {
  std::string rook = ReadWholeFile(dir + "/KRvK.rtbw");
  std::string pawn = ReadWholeFile(dir + "/KPvK.rtbz");
  ASSERT_GT(rook.size(), 200u);
  ASSERT_GT(pawn.size(), 200u);
  auto flipped = [](std::string bytes, size_t at, int mask = 0xFF) {
    bytes[at] = static_cast<char>(bytes[at] ^ mask);
    return bytes;
  };
  const struct {
    const char* what;
    const char* name;
    std::string bytes;
  } cases[] = {
      {"magic byte flipped", "KRvK.rtbw", flipped(rook, 0)},
      {"last magic byte flipped", "KRvK.rtbw", flipped(rook, 3)},
      {"layout flags flipped", "KRvK.rtbw", flipped(rook, 4)},
      // Each of these made the prober abort or fault on a sweep of the table's positions.
      {"piece list byte flipped", "KRvK.rtbw", flipped(rook, 7)},
      {"byte 23 flipped", "KRvK.rtbw", flipped(rook, 23)},
      {"byte 32 flipped", "KRvK.rtbw", flipped(rook, 32)},
      {"byte 57 flipped", "KRvK.rtbw", flipped(rook, 57)},
      {"byte 65 flipped", "KRvK.rtbw", flipped(rook, 65)},
      // The rook listed as black's: the prober would take it from an empty piece set.
      {"piece listed in the other colour", "KRvK.rtbw", flipped(rook, 8, 0x08)},
      // Win/draw/loss values past 4, as every position's value and as a code's.
      {"single value past a win", "KRvK.rtbw", flipped(rook, 11, 0x08)},
      {"coded value past a win", "KRvK.rtbw", flipped(rook, 58, 0x08)},
      {"cut to half", "KRvK.rtbw", rook.substr(0, rook.size() / 2)},
      {"one byte short", "KRvK.rtbw", rook.substr(0, rook.size() - 1)},
      {"cut inside the header", "KRvK.rtbw", rook.substr(0, 9)},
      {"empty", "KRvK.rtbw", ""},
      {"a byte too many", "KRvK.rtbw", rook + '\0'},
      {"pawn table cut to half", "KPvK.rtbz", pawn.substr(0, pawn.size() / 2)},
      {"pawn table flags flipped", "KPvK.rtbz", flipped(pawn, 4)},
      {"wrong table under the name", "KPvK.rtbz", ReadWholeFile(dir + "/KQvK.rtbz")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir fixture;
    for (const char* good : {"KQvK.rtbw", "KQvK.rtbz"})
      WriteWholeFile(fixture.File(good), ReadWholeFile(dir + "/" + good));
    WriteWholeFile(fixture.File(c.name), c.bytes);
    EXPECT_EQ(LoadTables(fixture.path), "info string bad tablebase file " + fixture.File(c.name) +
                                            "\ninfo string Found 1 WDL, 0 DTM and 1 DTZ tablebase files. "
                                            "Largest 3-men\n");
    EXPECT_EQ(ProbeWdl(Board("4k3/8/8/8/8/8/8/3QK3 w - - 0 1"), TB_NO_DEPTH_LIMIT), 4);
    EXPECT_EQ(ProbeWdl(Board("4k3/8/8/8/8/8/8/3RK3 w - - 0 1"), TB_NO_DEPTH_LIMIT), -1);
    int wdl = 0;
    ProbeRootMove(Board("4k3/8/8/8/8/8/4P3/4K3 w - - 20 1"), &wdl);
    EXPECT_EQ(wdl, -1);
  }
}

// ---------------------------------------------------------------- win/draw/loss

struct WdlCase {
  const char* fen;
  int expected;  // for the side to move
};

TEST_F(TablebaseTest, ProbeGivesTheResultForTheSideToMove) {
  // Values are 4 for a win, 2 for a draw and 0 for a loss. Changing the side to move need not
  // mirror the value: with the pawn on e7 and kings on e6 and e8, white to move wins (4), but
  // black to move is stalemated (2), not lost.
  const WdlCase cases[] = {
      {"4k3/8/8/8/8/8/8/3QK3 w - - 0 1", 4},     // KQvK
      {"4k3/8/8/8/8/8/8/3QK3 b - - 0 1", 0},     // KvKQ
      {"3qk3/8/8/8/8/8/8/4K3 w - - 0 1", 0},     // KvKQ, white to move
      {"8/8/8/8/8/8/kQ6/4K3 b - - 0 1", 2},      // the queen hangs
      {"k7/2Q5/1K6/8/8/8/8/8 b - - 0 1", 2},     // stalemate
      {"4k3/8/8/8/8/8/8/2B1K3 w - - 0 1", 2},    // KBvK
      {"4k3/8/8/8/8/8/8/1NN1K3 w - - 0 1", 2},   // KNNvK
      {"4k3/8/4K3/4P3/8/8/8/8 w - - 0 1", 4},    // KPvK, king in front on the sixth
      {"4k3/8/4K3/4P3/8/8/8/8 b - - 0 1", 0},
      {"4k3/4P3/4K3/8/8/8/8/8 w - - 0 1", 4},
      {"k7/8/1K6/P7/8/8/8/8 w - - 0 1", 2},      // rook pawn, the defender in the corner
      {"4k3/4P3/4K3/8/8/8/8/8 b - - 0 1", 2},    // stalemate
      {"8/8/8/8/4p3/4k3/8/4K3 b - - 0 1", 4},    // black pawn
      {"8/p7/8/8/8/8/8/R3K2k w - - 0 1", 4},     // KRvKP
      {"4k3/8/8/8/8/8/8/R3K3 w - - 0 1", 4},     // KRvK
      {"4k3/8/8/8/8/8/8/3QK3 w - - 99 80", 4},   // the rule-50 counter is not passed on
  };
  for (const WdlCase& c : cases) {
    EXPECT_EQ(ProbeWdl(Board(c.fen), TB_NO_DEPTH_LIMIT), c.expected) << c.fen;
    EXPECT_EQ(ProbeWdl(Board(c.fen), 0), c.expected) << c.fen;
  }
}

TEST_F(TablebaseTest, NoResultBeyondTheTablesOrWithCastlingRights) {
  // The third position is the KRvK win from the previous test with a castling right added, so the
  // right alone turns 4 into -1. Syzygy tables contain no positions with castling rights.
  const char* const fens[] = {
      "4k3/8/8/8/8/8/8/1NRQK3 w - - 0 1",             // five pieces
      "4k3/pppppppp/8/8/8/8/PPPPPPPP/4K3 w - - 0 1",  // eighteen
      "4k3/8/8/8/8/8/8/R3K3 w Q - 0 1",               // castling right of the side to move
      "r3k3/8/8/8/8/8/8/4K2R w q - 0 1",              // castling right of the opponent only
      "r3k3/8/8/8/8/8/8/4K3 b q - 0 1",
  };
  for (const char* fen : fens)
    for (int depth : {0, 80, TB_NO_DEPTH_LIMIT}) EXPECT_EQ(ProbeWdl(Board(fen), depth), -1) << fen << " depth " << depth;
}

TEST_F(TablebaseTest, LargestPieceCountLimitsTheProbe) {
  // The limit is lowered while the four-men tables stay loaded, which shows that the probe goes by
  // this variable. KQvK has three pieces and still answers; the rook makes four and is refused.
  tbLargest = 3;
  EXPECT_EQ(ProbeWdl(Board("4k3/8/8/8/8/8/8/3QK3 w - - 0 1"), TB_NO_DEPTH_LIMIT), 4);
  EXPECT_EQ(ProbeWdl(Board("4k3/8/8/8/8/8/8/R2QK3 w - - 0 1"), TB_NO_DEPTH_LIMIT), -1);
  tbLargest = 0;
  EXPECT_EQ(ProbeWdl(Board("4k3/8/8/8/8/8/8/3QK3 w - - 0 1"), TB_NO_DEPTH_LIMIT), -1);
}

// The depth limits apply from six pieces on; smaller endings probe at any depth.
TEST_F(TablebaseTest, SmallEndingsIgnoreTheDepthLimits) {
  // Both limits lie above every depth tried below, so a probe that applied them to three or four
  // pieces would fail.
  Settings.SyzygyProbeDepth6 = 100;
  Settings.syzygyProbeDepth7 = 100;
  for (int depth : {-5, 0, 1, 6})
    for (const char* fen : {"4k3/8/8/8/8/8/8/3QK3 w - - 0 1", "8/p7/8/8/8/8/8/R3K2k w - - 0 1"})
      EXPECT_EQ(ProbeWdl(Board(fen), depth), 4) << fen << " depth " << depth;
}

// Black has just played b7-b5 (or white b2-b4): only the en-passant capture wins.
TEST_F(TablebaseTest, EnPassantSquareReachesTheProbe) {
  struct EpCase {
    const char* fen;
    const char* ep;
  };
  const EpCase cases[] = {
      {"8/8/8/Pp6/8/8/2k5/K7 w - b6 0 1", "b6"},
      {"k7/2K5/8/8/pP6/8/8/8 b - b3 0 1", "b3"},
  };
  for (const EpCase& c : cases) {
    Position* p = Board(c.fen);
    // Checked first, because a FEN reader that dropped the square would make the probe below fail
    // for the wrong reason.
    ASSERT_EQ(p->epSquare, Sq(c.ep)) << c.fen;
    EXPECT_EQ(ProbeWdl(p, TB_NO_DEPTH_LIMIT), 4) << c.fen;
    // Same pieces and same side to move, but the win (4) becomes a loss (0), so the difference
    // comes from the en-passant square alone. The edit touches the shared board and lasts until
    // the next Board call.
    p->epSquare = NO_SQUARE;
    EXPECT_EQ(ProbeWdl(p, TB_NO_DEPTH_LIMIT), 0) << c.fen << " without the capture";
  }
}

// ---------------------------------------------------------------- root

class TablebaseRoot : public TablebaseTest {
 protected:
  void SetUp() override {
    TablebaseTest::SetUp();
    // The base SetUp returns to here even when it ended early, so the flag has to be tested before
    // any setting is changed.
    if (!active) return;
    // Allocated only if no earlier suite has done so, and kept afterwards for later tests.
    if (!TT.memory) Allocate(16);
    Settings.Threads = 1;
    Settings.MultiPV = 1;
    Settings.Use_NN_eval = 0;
    Settings.depthLimit = 3;
    Settings.movesToGo = 1;
    Settings.moveTime = 1000.0f;
    Settings.outputDelay = 99999.0f;
  }
  void TearDown() override {
    // Puts the start position back, so that later suites do not inherit an endgame as the game
    // position.
    if (active) ReadFen(&gameThread->position, StartFen);
    TablebaseTest::TearDown();
  }
  // Searches `fen` as the game position; returns what was printed.
  static std::string Search(const char* fen) {
    ReadFen(&gameThread->position, fen);
    Clear();
    testing::internal::CaptureStdout();
    // The move, score, depth and table values are left in the global Result, not in the returned
    // text. Tests must read them before the next Search overwrites them.
    SearchInline();
    return testing::internal::GetCapturedStdout();
  }
};

const char TB_LINE[] = "info string TB result is ";

// The moves listed by the TB line, sorted; the line's name for the result in *name.
std::vector<std::string> ListedMoves(const std::string& line, std::string* name) {
  std::vector<std::string> moves;
  const std::string marker = " with moves: ";
  size_t at = line.find(marker);
  // rfind with position 0 asks whether the line starts with the prefix. When the line does not
  // fit, the test is marked as failed, the list comes back empty and *name keeps its old value.
  if (line.rfind(TB_LINE, 0) != 0 || at == std::string::npos) {
    ADD_FAILURE() << "not a TB line: " << line;
    return moves;
  }
  *name = line.substr(std::strlen(TB_LINE), at - std::strlen(TB_LINE));
  std::string rest = line.substr(at + marker.size());
  // Each entry takes five characters, four for the squares and one blank, as in "d1d7 d1e2 ". A
  // promotion letter would shift every later entry. If the last blank is missing, the substring is
  // empty and the check fails.
  for (size_t i = 0; i < rest.size(); i += 5) {
    EXPECT_EQ(rest.substr(i + 4, 1), " ") << "each move ends with a blank: " << line;
    moves.push_back(rest.substr(i, 4));
  }
  std::sort(moves.begin(), moves.end());
  return moves;
}

struct RootCase {
  const char* fen;
  int result;
  const char* name;
};

TEST_F(TablebaseRoot, RootKeepsOnlyTheMovesThatHoldTheResult) {
  // The results cover all three kinds of filtering: a win drops draws and losses, a draw drops
  // only losses, and a loss leaves every legal move in the list.
  const RootCase cases[] = {
      {"4k3/8/8/8/8/8/8/3QK3 w - - 0 1", 4, "WIN"},
      {"8/8/8/2k5/8/8/8/3QK3 w - - 0 1", 4, "WIN"},   // three queen moves hang the queen
      {"4k3/8/8/8/8/8/8/R3K3 w - - 0 1", 4, "WIN"},
      {"8/8/8/Pp6/8/8/2k5/K7 w - b6 0 1", 4, "WIN"},  // only the en-passant capture
      {"8/4P3/8/8/8/8/k7/4K3 w - - 0 1", 4, "WIN"},   // under-promotions draw
      {"8/8/8/8/8/1Q6/k7/4K3 b - - 0 1", 2, "DRAW"},  // take the queen or lose
      {"4k3/8/8/8/8/8/8/2B1K3 w - - 0 1", 2, "DRAW"},
      {"4k3/8/8/8/8/8/8/3QK3 b - - 0 1", 0, "LOSS"},
  };
  for (const RootCase& c : cases) {
    std::vector<std::string> out = Lines(Search(c.fen));
    EXPECT_EQ(Result.rootTbResult, c.result) << c.fen;
    EXPECT_NE(Result.depth, 99) << c.fen << ": the counter is 0, so no move at once";

    // Index 1 holds the move to play and index 2 the reply, so the line does not start at 0.
    Move played = Result.line[1];
    ASSERT_TRUE(IsLegalMove(c.fen, played)) << c.fen << " played " << Coord(played);
    EXPECT_GE(4 - ResultAfter(c.fen, played), c.result) << c.fen << " played " << Coord(played);

    // A delay of 99999 silences the search lines but not the TB line.
    EXPECT_EQ(out.size(), 1u) << c.fen;
    // The size check above does not stop the test, so this keeps out[0] from being read when
    // nothing was printed.
    if (out.empty()) continue;
    std::string name;
    std::vector<std::string> listed = ListedMoves(out[0], &name);
    EXPECT_EQ(name, c.name) << c.fen;
    // The expected list is built separately, by making each legal move and probing the position
    // after it. Repeats count too: e7e8 stands once for each promotion that keeps the win.
    EXPECT_EQ(listed, KeepingMoves(c.fen, c.result)) << c.fen << "\n" << out[0];
    EXPECT_NE(std::find(listed.begin(), listed.end(), Coord(played)), listed.end()) << c.fen;
  }
}

TEST_F(TablebaseRoot, LongDelaySilencesTheTbLine) {
  // One more than the fixture's 99999, which still lets the line through. The result checked below
  // shows that the root probe runs even when its line is not printed.
  Settings.outputDelay = 100000.0f;
  EXPECT_EQ(Search("4k3/8/8/8/8/8/8/3QK3 w - - 0 1"), "");
  EXPECT_EQ(Result.rootTbResult, 4);
}

// `result` ignores the rule-50 counter and `score` takes it into account, so the two can disagree.
// With 95 on the counter only five half-moves are left before 100, and the queen ending, still 4
// by result, scores 0.
struct MoveAtOnceCase {
  const char* fen;
  int result;  // root win/draw/loss
  int score;
};

TEST_F(TablebaseRoot, RuleFiftyCounterFromTenPlaysTheTableMoveAtOnce) {
  const MoveAtOnceCase cases[] = {
      {"4k3/8/8/8/8/8/8/3QK3 w - - 15 40", 4, 9800},
      {"4k3/8/8/8/8/8/8/3QK3 w - - 10 40", 4, 9800},
      {"4k3/8/8/8/8/8/8/R3K3 w - - 12 40", 4, 9800},
      {"4k3/8/8/8/8/8/8/3QK3 b - - 15 40", 0, -9800},
      {"8/8/8/8/8/1Q6/k7/4K3 b - - 15 40", 2, 0},
      {"8/4P3/8/8/8/8/k7/4K3 w - - 15 40", 4, 9800},  // a promotion
      {"4k3/8/8/8/8/8/8/3QK3 w - - 95 80", 4, 0},      // the counter spoils the win
      {"4k3/8/8/8/8/8/8/3QK3 b - - 95 80", 0, 0},      // and saves the loss
  };
  for (const MoveAtOnceCase& c : cases) {
    Search(c.fen);
    EXPECT_EQ(Result.rootTbResult, c.result) << c.fen;
    EXPECT_EQ(Result.score, c.score) << c.fen;
    EXPECT_EQ(Result.depth, 99) << c.fen;
    EXPECT_EQ(Result.selectiveDepth, 99) << c.fen;
    Move played = Result.line[1];
    // The line ends after the table move: no reply follows it, because no search was made.
    EXPECT_EQ(Result.line[2], MOVE_NONE) << c.fen;
    EXPECT_EQ(Result.rootTbMove, played) << c.fen;
    ASSERT_TRUE(IsLegalMove(c.fen, played)) << c.fen << " played " << Coord(played);
    EXPECT_GE(4 - ResultAfter(c.fen, played), c.result) << c.fen << " played " << Coord(played);
  }
  Search("8/8/8/8/8/1Q6/k7/4K3 b - - 15 40");
  EXPECT_EQ(Coord(Result.line[1]), "a2b3");
  Search("8/4P3/8/8/8/8/k7/4K3 w - - 15 40");
  EXPECT_EQ(Coord(Result.line[1]), "e7e8");
  // Coord leaves out the promotion piece, so "e7e8" alone would not show that the move is a
  // promotion; the flag bits do.
  EXPECT_TRUE(Result.line[1] & MOVE_FLAGS);
}

TEST_F(TablebaseRoot, TableMoveAtOnceIsReported) {
  // The fixture's long delay would hide the info lines, so this test sets it to zero.
  Settings.outputDelay = 0.0f;
  std::string out = Search("4k3/8/8/8/8/8/8/3QK3 w - - 15 40");
  ASSERT_EQ(Result.depth, 99);
  std::string pv = "pv " + Coord(Result.line[1]);
  bool seen = false;
  // All three parts must be in the same line, and the move must end it, so a longer variation does
  // not count. The size is compared first because the unsigned subtraction would wrap round for a
  // line shorter than `pv`.
  for (const std::string& line : Lines(out))
    seen |= line.rfind("info depth 99 ", 0) == 0 && line.find(" score cp 9800 ") != std::string::npos &&
            line.size() >= pv.size() && line.compare(line.size() - pv.size(), pv.size(), pv) == 0;
  EXPECT_TRUE(seen) << out;
}

TEST_F(TablebaseRoot, CounterBelowTenSearches) {
  // Nine is the last counter value that still leads to a search. The tables give the root result
  // all the same, but the depth now comes from the search and stays within the limit of 3.
  Search("4k3/8/8/8/8/8/8/3QK3 w - - 9 40");
  EXPECT_EQ(Result.rootTbResult, 4);
  EXPECT_NE(Result.depth, 99);
  EXPECT_LE(Result.depth, Settings.depthLimit);
}

TEST_F(TablebaseRoot, NoRootProbeWithCastlingRightsOrTooManyPieces) {
  // The rook ending with a castling right appears with counters 0 and 15, so neither the filter
  // nor the move played at once may use the tables there.
  const char* const fens[] = {
      "4k3/8/8/8/8/8/8/R3K3 w Q - 0 1",
      "4k3/8/8/8/8/8/8/R3K3 w Q - 15 40",
      "r3k3/8/8/8/8/8/8/4K2R w q - 15 40",
      "4k3/8/8/8/8/8/8/1NRQK3 w - - 15 40",
  };
  for (const char* fen : fens) {
    std::string out = Search(fen);
    EXPECT_EQ(Result.rootTbResult, -1) << fen;
    EXPECT_EQ(Result.rootTbMove, MOVE_NONE) << fen;
    EXPECT_NE(Result.depth, 99) << fen;
    EXPECT_EQ(out.find(TB_LINE), std::string::npos) << fen << "\n" << out;
  }
}

// A damaged table that passes the file check can still contradict itself: here
// every position of black's reads as a black win, so the root's win is spoiled
// by every move. The root result is then not used and every move stays.
TEST_F(TablebaseRoot, ContradictingTablesKeepEveryRootMove) {
  const std::string dir = TableDir(SharedDataDir());
  std::string rook = ReadWholeFile(dir + "/KRvK.rtbw");
  ASSERT_EQ(rook.size(), 208u);
  ASSERT_EQ(rook[55], 0);  // the value of black's losses
  rook[55] = 4;
  ScratchDir fixture;
  WriteWholeFile(fixture.File("KRvK.rtbw"), rook);
  ASSERT_EQ(LoadTables(fixture.path), "info string Found 1 WDL, 0 DTM and 0 DTZ tablebase files. Largest 3-men\n");
  const char* fen = "4k3/8/8/8/8/8/8/R3K3 w - - 0 1";
  bool contradicts = ProbeWdl(Board(fen), TB_NO_DEPTH_LIMIT) == 4;
  for (Move m : LegalMoves(Board(fen))) contradicts = contradicts && ResultAfter(fen, m) == 4;
  Settings.outputDelay = 0.0f;
  std::string out = Search(fen);
  LoadTables(dir);
  ASSERT_TRUE(contradicts);
  EXPECT_EQ(Result.rootTbResult, -1);
  EXPECT_EQ(out.find(TB_LINE), std::string::npos) << out;
  EXPECT_TRUE(IsLegalMove(fen, Result.line[1])) << out;
}

// ---------------------------------------------------------------- king and pawn

bool Adjacent(int a, int b) {
  // The a != b test is needed because a square has distance 0 from itself and would otherwise
  // count as its own neighbour.
  return a != b && std::abs(FileOf(a) - FileOf(b)) <= 1 && std::abs(RankOf(a) - RankOf(b)) <= 1;
}

std::string PlacementFen(const char* board, bool whiteToMove) { return FenFromBoard(board, whiteToMove); }

// Whether the pawn side wins, by the tables; the pawn is white or, turned by 180
// degrees, black.
bool TableSaysPawnSideWins(int pawn, bool pawnToMove, int attacker, int defender, bool blackPawn) {
  char board[64] = {};
  bool whiteToMove = pawnToMove;
  if (blackPawn) {
    // XOR with 63 turns square s into 63 - s, so e2 (12) becomes d7 (51). Both kings turn with the
    // pawn, which keeps the geometry and lets the black pawn advance down the board.
    pawn ^= 63, attacker ^= 63, defender ^= 63;
    whiteToMove = !pawnToMove;
  }
  board[pawn] = blackPawn ? 'p' : 'P';
  board[attacker] = blackPawn ? 'k' : 'K';
  board[defender] = blackPawn ? 'K' : 'k';
  std::string fen = PlacementFen(board, whiteToMove);
  int wdl = ProbeWdl(Board(fen.c_str()), TB_NO_DEPTH_LIMIT);
  EXPECT_GE(wdl, 0) << fen;
  // The probe speaks for the side to move. With the pawn side to move a win reads 4; with the
  // defender to move the same win reads 0. A draw reads 2 and gives false either way.
  return pawnToMove ? wdl == 4 : wdl == 0;
}

TEST_F(TablebaseTest, KingAndPawnTableAgreesWithTheTables) {
  for (bool blackPawn : {false, true}) {
    int checked = 0, wrong = 0;
    std::string examples;
    // Squares 8 to 55 leave out the first and last ranks, where a pawn cannot stand.
    for (int pawn = 8; pawn < 56; ++pawn)
      for (int attacker = 0; attacker < 64; ++attacker)
        for (int defender = 0; defender < 64; ++defender) {
          // Skips impossible placements: two pieces on one square, or kings next to each other.
          if (attacker == pawn || defender == pawn || attacker == defender || Adjacent(attacker, defender)) continue;
          for (bool pawnToMove : {true, false}) {
            // With the pawn side to move the defending king must not stand in check.
            bool pawnChecks = (FileOf(pawn) > 0 && defender == pawn + 7) || (FileOf(pawn) < 7 && defender == pawn + 9);
            // A pawn on 12 attacks 19 and 21, so a king there could be captured at once. The file
            // tests stop wrapping at the edge: from square 8, 8 + 7 = 15 lies on the far side of
            // the same rank.
            if (pawnToMove && pawnChecks) continue;
            ++checked;
            bool table = TableSaysPawnSideWins(pawn, pawnToMove, attacker, defender, blackPawn);
            // Asked with the unturned squares for both colours, as the helper above turns only its
            // own copies. The black round thus compares the same answers with the tables' mirrored
            // positions.
            bool kpk = KpkWon(pawn, pawnToMove, attacker, defender) != 0;
            if (table == kpk) continue;
            // Every mismatch is counted, but only the first ten are described, which keeps the
            // failure message readable.
            if (++wrong <= 10)
              examples += std::string("\n  pawn ") + SquareNames[pawn] + " king " + SquareNames[attacker] +
                          " defender " + SquareNames[defender] + (pawnToMove ? ", pawn side" : ", defender") +
                          " to move: table " + (table ? "won" : "not won") + ", kpk " + (kpk ? "won" : "not won");
          }
        }
    // Guards against an empty success: if the skips above dropped too much, zero mismatches would
    // mean little.
    EXPECT_GT(checked, 300000);
    EXPECT_EQ(wrong, 0) << (blackPawn ? "black" : "white") << " pawn" << examples;
  }
}

}  // namespace
