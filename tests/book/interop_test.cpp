// Books and PGN against real tools: PolyGlot reads and dumps a book built by
// -mkbook, the engine probes a book PolyGlot built, and pgn-extract reads the
// fixture. The tools are installed by the setup script; without them the tests skip.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "book/book_test_support.h"
#include "book/polyglot_key.h"
#include "book/probe.h"
#include "core/makemove.h"
#include "core/movegen.h"
#include "core/notation.h"
#include "frontend/engine_process.h"
#include "search/thread.h"
#include "test_support.h"
#include "tools/pgn.h"

namespace {

std::string Tool(const char* name) {
  for (const char* dir : {"/usr/games/", "/usr/bin/", "/usr/local/bin/"}) {
    std::string path = std::string(dir) + name;
    struct stat info;
    if (stat(path.c_str(), &info) == 0) return path;
  }
  return "";
}

#define REQUIRE_TOOL(var, name)             \
  std::string var = Tool(name);             \
  if (var.empty()) GTEST_SKIP() << name << " is not installed (scripts/setup.sh installs it)"

std::string Fixture() { return std::string(VORN_SOURCE_DIR) + "/tests/fixtures/pgn/openings.pgn"; }

// Runs a shell command in dir with its output in out.txt and err.txt; the exit status.
int Shell(const ScratchDir& dir, const std::string& command) {
  std::string line = "cd '" + dir.path + "' && " + command + " >out.txt 2>err.txt </dev/null";
  int status = std::system(line.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(BookInterop, PgnExtractReadsTheFixture) {
  REQUIRE_TOOL(pgnExtract, "pgn-extract");
  ScratchDir dir;
  ASSERT_EQ(Shell(dir, "'" + pgnExtract + "' -o copy.pgn '" + Fixture() + "'"), 0);
  std::string err = ReadWholeFile(dir.File("err.txt"));
  EXPECT_NE(err.find("18 games matched out of 18."), std::string::npos) << err;
  // pgn-extract reports every problem with the file and line it found it in.
  EXPECT_EQ(err.find("Line number"), std::string::npos) << err;
  std::string copy = ReadWholeFile(dir.File("copy.pgn"));
  size_t games = 0;
  for (size_t at = 0; (at = copy.find("[Event ", at)) != std::string::npos; ++at) ++games;
  EXPECT_EQ(games, 18u);
}

struct DumpedMove {
  uint64_t key;
  uint16_t field;
  int percent;
};

// The book moves of PolyGlot's dump lines ("1: 1. e4{67%} e5 2. Nf3{100%} ..."),
// replayed on a board to the position each one is played from.
std::vector<DumpedMove> ReadDump(const std::string& text) {
  std::vector<DumpedMove> moves;
  for (const std::string& line : SplitLines(text)) {
    size_t colon = line.find(": ");
    if (line.empty() || !std::isdigit(static_cast<unsigned char>(line[0])) || colon == std::string::npos) continue;
    Position* p = NewBoard(StartFen);
    std::istringstream in(line.substr(colon + 2));
    std::string word;
    while (in >> word) {
      if (word[0] == '{') break;  // a transposition note ends the line
      if (std::isdigit(static_cast<unsigned char>(word[0]))) continue;
      size_t brace = word.find('{');
      std::string san = word.substr(0, brace);
      Move m;
      if (!ParseMoveOn(p, san.c_str(), &m)) {
        ADD_FAILURE() << "dump move " << san << " does not parse in " << BoardFen(p) << "\n" << line;
        break;
      }
      if (brace != std::string::npos)
        moves.push_back({PolyglotKey(p), ToPolyglotMove(p, m), std::atoi(word.c_str() + brace + 1)});
      MakeMove(p, m);
    }
  }
  return moves;
}

TEST(BookInterop, PolyglotReadsABookBuiltByMkbook) {
  REQUIRE_TOOL(polyglot, "polyglot");
  ScratchDir dir;
  EngineRun run = RunEngine({"-mkbook", Fixture()}, "", dir.path);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  std::vector<RawRecord> book = ReadBookFile(dir.File("tmp_book.bin"));
  ASSERT_EQ(book.size(), 20u) << run.out;

  ASSERT_EQ(Shell(dir, "'" + polyglot + "' info-book -bin tmp_book.bin"), 0);
  std::string info = ReadWholeFile(dir.File("out.txt")) + ReadWholeFile(dir.File("err.txt"));
  EXPECT_NE(info.find("Lines for white"), std::string::npos) << info;
  EXPECT_EQ(info.find("error"), std::string::npos) << info;

  std::set<std::pair<uint64_t, uint16_t>> dumped;
  for (const char* colour : {"white", "black"}) {
    std::string out = std::string(colour) + ".txt";
    ASSERT_EQ(Shell(dir, "'" + polyglot + "' dump-book -bin tmp_book.bin -color " + colour + " -out " + out), 0);
    EXPECT_EQ(ReadWholeFile(dir.File("err.txt")).find("error"), std::string::npos);
    for (const DumpedMove& d : ReadDump(ReadWholeFile(dir.File(out)))) {
      std::vector<RawRecord> records = RecordsOf(book, d.key);
      double total = 0, weight = -1;
      for (const RawRecord& r : records) {
        total += r.weight;
        if (r.move == d.field) weight = r.weight;
      }
      ASSERT_GE(weight, 0) << colour << ": dumped move " << d.field << " is not in the book";
      EXPECT_LE(std::fabs(d.percent - 100 * weight / total), 1.0) << colour;
      dumped.insert({d.key, d.field});
    }
  }
  // Every record the file holds is on one of the dumped lines.
  for (const RawRecord& r : book) EXPECT_EQ(dumped.count({r.key, r.move}), 1u) << std::hex << r.key;
}

// Keys of every position of the fixture's games without a FEN tag, as our reader replays them.
std::set<uint64_t> FixturePositions(std::string* withoutFen) {
  std::string text = ReadWholeFile(Fixture());
  std::set<uint64_t> keys;
  PgnGame* g = static_cast<PgnGame*>(std::calloc(1, sizeof(PgnGame)));
  size_t at = 0;
  while ((at = text.find("[Event ", at)) != std::string::npos) {
    size_t next = text.find("[Event ", at + 1);
    std::string game = text.substr(at, next == std::string::npos ? std::string::npos : next - at);
    at = at + 1;
    if (game.find("[FEN ") != std::string::npos) continue;
    *withoutFen += game;
    ParsePgnGame(g, game.data());
    Position* p = NewBoard(StartFen);
    keys.insert(PolyglotKey(p));
    for (int i = 0; i < g->plyCount; ++i) {
      Move m;
      if (!ParseMoveOn(p, g->moves[i], &m)) break;
      MakeMove(p, m);
      keys.insert(PolyglotKey(p));
    }
  }
  std::free(g);
  return keys;
}

TEST(BookInterop, EngineProbesABookBuiltByPolyglot) {
  REQUIRE_TOOL(polyglot, "polyglot");
  ScratchDir dir;
  // PolyGlot replays every game from the initial position, so the FEN game is left out.
  std::string pgn;
  std::set<uint64_t> positions = FixturePositions(&pgn);
  WriteWholeFile(dir.File("games.pgn"), pgn);
  ASSERT_EQ(Shell(dir, "'" + polyglot + "' make-book -pgn games.pgn -bin pg.bin -min-game 1"), 0)
      << ReadWholeFile(dir.File("err.txt"));
  std::vector<RawRecord> book = ReadBookFile(dir.File("pg.bin"));
  ASSERT_FALSE(book.empty());
  // Our keys agree with PolyGlot's: every position it stored is one of the games'.
  for (const RawRecord& r : book) EXPECT_EQ(positions.count(r.key), 1u) << std::hex << r.key;

  // Along the first game, every record of the position decodes to a legal move and
  // the probe answers one of them.
  std::string path = dir.File("pg.bin");
  Position* p = NewBoard(StartFen);
  int probed = 0;
  for (const char* san : {"e4", "e5", "Nf3", "Nc6", "Bb5", "a6", "Ba4", "Nf6", "O-O", "Be7", "Re1", "b5"}) {
    BookEntry found[BOOK_MAX_CANDIDATES];
    int count = FindBookRecords(path.c_str(), PolyglotKey(p), found);
    for (int i = 0; i < count; ++i) EXPECT_NE(FromPolyglotMove(p, found[i].move), MOVE_NONE) << san;
    if (count) {
      ++probed;
      SetBookRandomState(static_cast<uint32_t>(probed));
      Move m = ProbeBook(p, path.c_str());
      EXPECT_TRUE(m != MOVE_NONE && IsLegal(p, p->sideToMove, m)) << san;
    }
    Move m;
    ASSERT_TRUE(ParseMoveOn(p, san, &m)) << san;
    MakeMove(p, m);
  }
  EXPECT_GE(probed, 10);
}

}  // namespace
