// The engine driven through pipes the way a GUI drives it.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/makemove.h"
#include "core/movegen.h"
#include "core/notation.h"
#include "core/position.h"
#include "frontend/engine_process.h"
#include "frontend/engine_session.h"
#include "test_support.h"

namespace {


constexpr int STARTUP_MS = 20000 * SLOW;
constexpr int SEARCH_MS = 10000 * SLOW;  // far above any short search; only catches a hang
// An answer that must come promptly, given to a machine busy with other work;
// the latency figures themselves are measured by bench/latency_bench.
constexpr int PROMPT_MS = 2000 * SLOW;

const char START_FEN[] = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  return text;
}

int DepthOf(const std::string& info) {
  std::vector<std::string> w = Words(info);
  for (size_t i = 0; i + 1 < w.size(); ++i)
    if (w[i] == "depth") return std::atoi(w[i + 1].c_str());
  return -1;
}

// Reports of the sanitizers in the engine's standard error.
void ExpectNoSanitizerReport(const EngineSession& engine) {
  std::string err = engine.ErrorText();
  for (const char* mark : {"ThreadSanitizer", "AddressSanitizer", "LeakSanitizer", "runtime error"})
    EXPECT_EQ(err.find(mark), std::string::npos) << err;
}

class UciSession : public testing::Test {
 protected:
  void SetUp() override { Start({}); }

  // Every session ends with "quit" and a clean exit.
  void TearDown() override {
    if (!engine_ || !engine_->Started()) return;
    Send("quit");
    int status = -1;
    EXPECT_TRUE(engine_->WaitExit(5000 * SLOW, &status)) << "no exit after quit";
    EXPECT_EQ(status, 0) << engine_->ErrorText();
    ExpectNoSanitizerReport(*engine_);
  }

  void Start(const std::vector<std::string>& args) {
    ASSERT_FALSE(dir_.path.empty());
    engine_ = std::make_unique<EngineSession>(args, dir_.path);
    ASSERT_TRUE(engine_->Started());
    std::string line;
    ASSERT_TRUE(engine_->WaitForPrefix("info string et= ", STARTUP_MS, &line))
        << engine_->Transcript() << engine_->ErrorText();
    size_t at = line.find("elo= ");
    ASSERT_NE(at, std::string::npos) << line;
    elo_ = std::atoi(line.c_str() + at + 5);
  }

  void Send(const std::string& command) { engine_->Send(command); }

  // The "bestmove" line of the search just asked for, with everything printed before it.
  std::string Bestmove(std::vector<std::string>* seen = nullptr, int ms = SEARCH_MS) {
    std::string line;
    EXPECT_TRUE(engine_->WaitForPrefix("bestmove ", ms, &line, seen))
        << "no bestmove; output so far:\n" << engine_->Transcript() << engine_->ErrorText();
    return line;
  }

  // Lines printed in answer to `command`, up to the "readyok" that follows it.
  std::vector<std::string> Answer(const std::string& command) {
    Send(command);
    Send("isready");
    std::vector<std::string> lines;
    EXPECT_TRUE(engine_->WaitFor([](const std::string& l) { return l == "readyok"; }, SEARCH_MS, nullptr, &lines))
        << command << "\n" << engine_->Transcript();
    if (!lines.empty()) lines.pop_back();
    return lines;
  }

  // The board the engine should hold: `fen` with `moves` made on it.
  Position* Board(const std::string& fen, const std::vector<std::string>& moves) {
    if (!board_) board_ = NewBoard(fen.c_str());
    else ReadFen(board_, fen.c_str());
    for (const std::string& text : moves) {
      Move m;
      EXPECT_TRUE(ParseMoveOn(board_, text.c_str(), &m)) << "test move " << text << " not legal";
      MakeMove(board_, m);
    }
    return board_;
  }

  // Checks the move and the ponder move of a "bestmove" line against the board;
  // returns the best move (the board is left unchanged).
  Move ExpectLegalAnswer(const std::string& bestLine, Position* p) {
    std::vector<std::string> w = Words(bestLine);
    EXPECT_GE(w.size(), 2u) << bestLine;
    if (w.size() < 2) return MOVE_NONE;
    Move best;
    EXPECT_TRUE(ParseMoveOn(p, w[1].c_str(), &best)) << "illegal bestmove in " << BoardFen(p) << ": " << bestLine;
    if (!best) return MOVE_NONE;
    char coord[MOVE_TEXT_SIZE];
    MoveToCoord(p, p->sideToMove, best, coord);
    EXPECT_EQ(w[1], coord) << "not in coordinate form: " << bestLine;
    if (w.size() >= 4) {
      EXPECT_EQ(w[2], "ponder") << bestLine;
      MakeMove(p, best);
      Move reply;
      EXPECT_TRUE(ParseMoveOn(p, w[3].c_str(), &reply)) << "illegal ponder move: " << bestLine;
      UnmakeMove(p);
    } else {
      EXPECT_EQ(w.size(), 2u) << bestLine;
    }
    return best;
  }

  bool ExitsWithin(int ms, int* status) { return engine_->WaitExit(ms, status); }

  ScratchDir dir_;
  std::unique_ptr<EngineSession> engine_;
  int elo_ = 0;
  Position* board_ = nullptr;
};

// ---- identification and options ----

TEST_F(UciSession, UciListsTheOptionsInOrder) {
  Send("uci");
  std::vector<std::string> lines;
  ASSERT_TRUE(engine_->WaitFor([](const std::string& l) { return l == "uciok"; }, SEARCH_MS, nullptr, &lines))
      << engine_->Transcript();
  // The Elo figure is printed rounded; the option advertises it truncated.
  ASSERT_GE(lines.size(), 23u);
  std::vector<std::string> elo = Words(lines[22]);
  ASSERT_EQ(elo.size(), 11u) << lines[22];
  int maxElo = std::atoi(elo[10].c_str());
  EXPECT_TRUE(maxElo == elo_ || maxElo == elo_ - 1) << lines[22] << " against calibrated elo " << elo_;
  EXPECT_GE(maxElo, 1500);
  std::string e = std::to_string(maxElo);
  const std::vector<std::string> expected = {
      "id name Vorn 7.04",
      "id author Tamsorin",
      "option name ConfigFilePath type string default ",
      "option name Hash type spin default 64 min 0 max 32768",
      "option name Threads type spin default 1 min 1 max 160",
      "option name Clear Hash type button",
      "option name NN_File type string default embedded",
      "option name Use_NN_eval type check default true",
      "option name OwnBook type check default true",
      "option name OwnBook_File type string default vorn_book.bin",
      "option name OwnBook_Depth type spin default 24 min 0 max 60",
      "option name OwnBook2_File type string default ",
      "option name OwnBook2_Depth type spin default 0 min 0 max 60",
      "option name OwnBook_Variety type spin default 25 min 0 max 100",
      "option name SyzygyPath type string default ",
      "option name SyzygyProbeDepth6 type spin default 1 min -5 max 100",
      "option name Log type check default false",
      "option name Ponder type check default false",
      "option name MultiPV type spin default 1 min 1 max 255",
      "option name UCI_Chess960 type check default false",
      "option name MoveOverhead type spin default 50 min 0 max 1000",
      "option name UCI_LimitStrength type check default false",
      "option name UCI_Elo type spin default " + e + " min 1500 max " + e,
      "option name UCI_Opponent type string default ",
      "option name Contempt type spin default 0 min -150 max 150",
      "option name Selectivity type spin default 100 min 0 max 200",
      "uciok",
  };
  EXPECT_EQ(Lines(lines), Lines(expected));
}

TEST_F(UciSession, IsreadyAnswersReadyok) {
  Send("isready");
  std::string line;
  ASSERT_TRUE(engine_->ReadLineWithin(SEARCH_MS, &line));
  EXPECT_EQ(line, "readyok");
  EXPECT_TRUE(Answer("ucinewgame").empty());
  EXPECT_TRUE(Answer("debug on").empty());
  EXPECT_TRUE(Answer("nonsense words").empty());
  EXPECT_TRUE(Answer("stop").empty());       // idle: nothing to stop
  EXPECT_TRUE(Answer("ponderhit").empty());  // no ponder search
}

struct OptionCase {
  const char* command;
  std::vector<std::string> answer;  // lines before the "readyok" that follows
  bool more = false;                // further lines may follow the first (a table rebuilt)
};

TEST_F(UciSession, SetoptionConfirmsEachKind) {
  const OptionCase cases[] = {
      {"setoption name Hash value 16", {"info string Hash set to 16"}, true},
      {"setoption name Threads value 2", {"info string Threads set to 2"}},
      {"setoption name Threads value 0", {"info string Threads set to 1"}},
      {"setoption name MultiPV value 3", {"info string MultiPV set to 3"}},
      {"setoption name Contempt value -300", {"info string Contempt set to -150"}},
      {"setoption name Ponder value true", {"info string Ponder set to 1"}},
      {"setoption name UCI_Chess960 value false", {"info string UCI_Chess960 set to 0"}},
      {"setoption name OwnBook_File value my book.bin", {"info string OwnBook_File set to 'my book.bin'"}},
      {"setoption name OwnBook2_File value", {"info string OwnBook2_File set to ''"}},
      {"setoption name Clear Hash", {"info string Hash table cleared"}},
      {"setoption name UCI_Opponent value IM 2450 computer Other Engine", {"info string opponent_elo set to 2450"}},
      {"setoption name UCI_Elo value 2000", {"info string UCI_Elo set to 2000"}},
      {"setoption name NoSuchOption value 1", {}},
      {"setoption name hash value 8", {}},
      {"setoption", {}},
  };
  for (const OptionCase& c : cases) {
    std::vector<std::string> got = Answer(c.command);
    if (c.more && got.size() > c.answer.size()) got.resize(c.answer.size());
    EXPECT_EQ(Lines(got), Lines(c.answer)) << c.command;
  }
  // The option list shows what was set; Threads always offers 1.
  Send("uci");
  std::vector<std::string> lines;
  ASSERT_TRUE(engine_->WaitFor([](const std::string& l) { return l == "uciok"; }, SEARCH_MS, nullptr, &lines));
  auto has = [&](const std::string& wanted) { return std::find(lines.begin(), lines.end(), wanted) != lines.end(); };
  EXPECT_TRUE(has("option name Hash type spin default 16 min 0 max 32768")) << Lines(lines);
  EXPECT_TRUE(has("option name Threads type spin default 1 min 1 max 160")) << Lines(lines);
  EXPECT_TRUE(has("option name MultiPV type spin default 3 min 1 max 255")) << Lines(lines);
  EXPECT_TRUE(has("option name Ponder type check default true")) << Lines(lines);
  EXPECT_TRUE(has("option name OwnBook_File type string default my book.bin")) << Lines(lines);
  EXPECT_TRUE(has("option name Contempt type spin default -150 min -150 max 150")) << Lines(lines);
  EXPECT_TRUE(has("option name UCI_Elo type spin default 2000 min 1500 max " +
                  std::to_string(std::atoi(Words(lines[22]).back().c_str()))))
      << Lines(lines);
}

// ---- positions and searches ----

struct PositionCase {
  const char* fen;  // nullptr: the start position
  std::vector<std::string> moves;
};

std::string PositionCommand(const PositionCase& c) {
  std::string command = c.fen ? std::string("position fen ") + c.fen : "position startpos";
  if (!c.moves.empty()) {
    command += " moves";
    for (const std::string& m : c.moves) command += " " + m;
  }
  return command;
}

TEST_F(UciSession, EveryBestmoveIsLegal) {
  const PositionCase cases[] = {
      {nullptr, {}},
      {nullptr, {"e2e4"}},
      {nullptr, {"e2e4", "e7e5", "g1f3", "b8c6", "f1c4", "g8f6", "e1g1"}},  // castled, black to move
      {nullptr, {"e2e4", "a7a6", "e4e5", "d7d5", "e5d6"}},                   // en passant, black to move
      {"r3k2r/pppq1ppp/2npbn2/2b1p3/2B1P3/2NPBN2/PPPQ1PPP/R3K2R b KQkq - 0 1", {"e8c8", "e1g1"}},
      {"4k3/8/8/8/8/8/3q4/4K3 w - - 0 1", {}},                               // in check
      {"r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3", {"f1b5", "a7a6"}},
      {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", {"e2e4"}},              // en passant not possible: pinned
      {"8/8/1k6/8/8/8/6K1/8 b - - 0 1", {}},
  };
  for (const PositionCase& c : cases) {
    std::string command = PositionCommand(c);
    SCOPED_TRACE(command);
    Send("ucinewgame");
    EXPECT_EQ(Lines(Answer(command)), "") << "position refused";
    Send("go depth 4");
    std::string best = Bestmove();
    ExpectLegalAnswer(best, Board(c.fen ? c.fen : START_FEN, c.moves));
  }
}

TEST_F(UciSession, PromotionMovesAreAccepted) {
  const PositionCase cases[] = {
      {"8/P7/4k3/8/8/8/7p/K7 w - - 0 1", {"a7a8q"}},
      {"8/P7/4k3/8/8/8/7p/K7 w - - 0 1", {"a7a8n"}},
      {"8/P7/4k3/8/8/8/7p/K7 w - - 0 1", {"a7a8b"}},
      {"8/P7/4k3/8/8/8/7p/K7 w - - 0 1", {"a7a8r"}},
      {"8/P7/4k3/8/8/8/7p/K7 b - - 0 1", {"h2h1q"}},
      {"8/P7/4k3/8/8/8/7p/K7 b - - 0 1", {"h2h1n"}},
      {"1n2k3/P7/8/8/8/8/8/4K3 w - - 0 1", {"a7b8q"}},  // capturing
      {"4k3/8/8/8/8/8/7p/4K1N1 b - - 0 1", {"h2g1r"}},
  };
  for (const PositionCase& c : cases) {
    std::string command = PositionCommand(c);
    SCOPED_TRACE(command);
    EXPECT_EQ(Lines(Answer(command)), "") << "promotion refused";
    Send("go depth 3");
    ExpectLegalAnswer(Bestmove(), Board(c.fen, c.moves));
  }
}

// An empty move list is still a move list, and "position fen" takes all six fields.
TEST_F(UciSession, FenWithEmptyMoveListAndCounters) {
  Send("position fen 4k3/8/8/8/8/8/4P3/4K3 b - - 12 40 moves");
  Send("go depth 3");
  ExpectLegalAnswer(Bestmove(), Board("4k3/8/8/8/8/8/4P3/4K3 b - - 12 40", {}));
}

TEST_F(UciSession, NoLegalMoveAnswersNull) {
  const char* const fens[] = {
      "6k1/8/8/8/8/8/5PPP/r5K1 w - - 0 1",  // mated
      "7k/8/8/8/8/8/5q2/7K w - - 0 1",      // stalemate
  };
  for (const char* fen : fens) {
    Send(std::string("position fen ") + fen);
    Send("go depth 4");
    EXPECT_EQ(Bestmove(), "bestmove null") << fen;
  }
  // The engine goes on working afterwards.
  Send("position startpos");
  Send("go depth 3");
  ExpectLegalAnswer(Bestmove(), Board(START_FEN, {}));
}

TEST_F(UciSession, IllegalMoveIsRefusedAndTheRestIgnored) {
  struct Case {
    const char* command;
    const char* token;
    PositionCase kept;
  };
  const Case cases[] = {
      {"position startpos moves e2e4 e7e5 g1f3 e8e6 b8c6", "e8e6", {nullptr, {"e2e4", "e7e5", "g1f3"}}},
      {"position startpos moves e2e4 zz9 d7d5", "zz9", {nullptr, {"e2e4"}}},
      {"position startpos moves e2e4 e2e4 d2d4", "e2e4", {nullptr, {"e2e4"}}},  // nothing on e2 any more
      {"position startpos moves e7e5 e2e4", "e7e5", {nullptr, {}}},             // not black's turn
      {"position startpos moves e1g1", "e1g1", {nullptr, {}}},                 // castling through pieces
      {"position startpos moves g1f3 g8f6 e1g1", "e1g1", {nullptr, {"g1f3", "g8f6"}}},
      {"position fen 4k3/4r3/8/8/8/8/4B3/4K3 w - - 0 1 moves e2d3", "e2d3", {"4k3/4r3/8/8/8/8/4B3/4K3 w - - 0 1", {}}},
      {"position fen 4k3/8/8/8/8/8/8/4K2R w - - 0 1 moves e1g1", "e1g1", {"4k3/8/8/8/8/8/8/4K2R w - - 0 1", {}}},
      // A token that begins with a move but holds more is no move.
      {"position startpos moves e2e4 e7e5x g1f3", "e7e5x", {nullptr, {"e2e4"}}},
      {"position startpos moves e2e4e5", "e2e4e5", {nullptr, {}}},
      {"position startpos moves d2d4 d7d5 e2e4, g8f6", "e2e4,", {nullptr, {"d2d4", "d7d5"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    std::vector<std::string> got = Answer(c.command);
    EXPECT_EQ(Lines(got), Lines({std::string("info string illegal move ") + c.token}));
    Send("go depth 3");
    ExpectLegalAnswer(Bestmove(), Board(c.kept.fen ? c.kept.fen : START_FEN, c.kept.moves));
  }
}

TEST_F(UciSession, UnplayableFenKeepsThePreviousPosition) {
  const char* const fens[] = {
      "8/8/8/8/8/8/8/4K3 w - - 0 1",          // no black king
      "4k3/8/8/8/8/8/8/8 w - - 0 1",          // no white king
      "4k3/8/8/8/8/8/8/3KK3 w - - 0 1",       // two white kings
      "P3k3/8/8/8/8/8/8/4K3 w - - 0 1",       // pawn on the last rank
      "4k3/8/8/8/8/8/8/p3K3 b - - 0 1",       // pawn on the first rank
      "4k3/4R3/8/8/8/8/8/4K3 w - - 0 1",      // black, not to move, in check
      "4k3/8/8/8/8/8/8/4K2r b - - 0 1",       // white, not to move, in check
      "garbage",
  };
  Send("position startpos moves e2e4");
  for (const char* fen : fens) {
    SCOPED_TRACE(fen);
    std::vector<std::string> got = Answer(std::string("position fen ") + fen + " moves e1e2");
    ASSERT_EQ(got.size(), 1u) << Lines(got);
    EXPECT_TRUE(StartsWith(got[0], "info string invalid position")) << got[0];
    Send("go depth 3");
    ExpectLegalAnswer(Bestmove(), Board(START_FEN, {"e2e4"}));
  }
}

TEST_F(UciSession, ThirdOccurrenceSaysDrawAndStillAnswers) {
  const std::vector<std::string> shuffle = {"g1f3", "g8f6", "f3g1", "f6g8"};
  std::vector<std::string> twice = shuffle, thrice = shuffle;
  thrice.insert(thrice.end(), shuffle.begin(), shuffle.end());

  Send(PositionCommand({nullptr, twice}));
  Send("go depth 3");
  std::vector<std::string> seen;
  ExpectLegalAnswer(Bestmove(&seen), Board(START_FEN, twice));
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "info string Draw!"), 0) << Lines(seen);

  Send(PositionCommand({nullptr, thrice}));
  Send("go depth 3");
  seen.clear();
  ExpectLegalAnswer(Bestmove(&seen), Board(START_FEN, thrice));
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "info string Draw!"), 1) << Lines(seen);
}

// A game of any length a GUI may send is replayed (about 15,000 characters here).
TEST_F(UciSession, ThreeThousandPlyGameIsReplayed) {
  std::vector<std::string> moves;
  for (int i = 0; i < 750; ++i)
    for (const char* m : {"g1f3", "g8f6", "f3g1", "f6g8"}) moves.push_back(m);
  moves.push_back("e2e4");
  EXPECT_EQ(Lines(Answer(PositionCommand({nullptr, moves}))), "") << "moves refused";
  Send("go depth 4");
  std::vector<std::string> seen;
  ExpectLegalAnswer(Bestmove(&seen), Board(START_FEN, {"e2e4"}));
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "info string Draw!"), 0) << Lines(seen);
}

TEST_F(UciSession, MovetimeIsKept) {
  Send("position startpos moves d2d4 g8f6");
  Send("go movetime 200");
  auto start = Clock::now();
  std::string best = Bestmove();
  long long ms = MillisecondsSince(start);
  ExpectLegalAnswer(best, Board(START_FEN, {"d2d4", "g8f6"}));
  EXPECT_GE(ms, 180) << "stopped long before the move time";
  EXPECT_LE(ms, 200 + PROMPT_MS);
}

// Clocks of every kind; the mover's own clock decides and the answer must come well inside it.
struct ClockCase {
  std::vector<std::string> moves;
  const char* go;
  int clockMs;
};
const ClockCase CLOCK_CASES[] = {
    {{}, "go wtime 3000 btime 3000 winc 100 binc 100", 3000},
    {{"e2e4"}, "go wtime 600000 btime 2000 winc 0 binc 20", 2000},
    {{"e2e4", "c7c5"}, "go btime 600000 wtime 1500", 1500},
    {{"d2d4"}, "go wtime 600000 btime 300", 300},
    {{}, "go wtime 200 btime 200 winc 10 binc 10", 200},
    {{"g1f3"}, "go wtime 600000 btime 5000 movestogo 2", 5000},
};

class UciClocks : public UciSession {
 protected:
  void ExpectClocksKept() {
    for (const ClockCase& c : CLOCK_CASES) {
      SCOPED_TRACE(c.go);
      Send(PositionCommand({nullptr, c.moves}));
      Send(c.go);
      auto start = Clock::now();
      std::string best = Bestmove();
      long long ms = MillisecondsSince(start);
      ExpectLegalAnswer(best, Board(START_FEN, c.moves));
      // The clock is not overrun; how much of it a move takes is the time manager's tests' concern.
      EXPECT_LT(ms, c.clockMs * SLOW) << "lost on time";
    }
  }
};

TEST_F(UciClocks, ClockTimesAreKept) { ExpectClocksKept(); }

// At the lowest Elo the search spends most of its time waiting; the clock still holds.
TEST_F(UciClocks, LowestEloKeepsTheClock) {
  Answer("setoption name UCI_LimitStrength value true");
  Answer("setoption name UCI_Elo value 1500");
  ExpectClocksKept();
}

// A depth or node limit lasts for its own "go" only; the next one sets what it names.
// Figures that are not numbers or do not fit still give a search and a legal answer.
TEST_F(UciSession, GoFiguresOutOfRangeStillAnswer) {
  const char* const commands[] = {
      "go nodes inf",          "go nodes nan",         "go depth -99999999999", "go depth 1e300",
      "go movetime nan",       "go movetime -inf",     "go wtime inf btime inf", "go nodes 1e400",
      "go movestogo -1e30 wtime 500 btime 500",
  };
  Send("position startpos moves e2e4");
  for (const char* command : commands) {
    SCOPED_TRACE(command);
    Send(command);
    Send("stop");
    ExpectLegalAnswer(Bestmove(), Board(START_FEN, {"e2e4"}));
  }
}

TEST_F(UciSession, EachGoCarriesItsOwnLimits) {
  struct Case {
    const char* first;
    const char* then;
    int minDepth, maxDepth;  // deepest "info depth" of the second search
  };
  const Case cases[] = {
      {"go depth 1", "go movetime 500", 3, 80},
      {"go nodes 1", "go movetime 500", 3, 80},
      {"go depth 1", "go wtime 30000 btime 30000", 3, 80},
      {"go nodes 1", "go depth 5", 5, 5},
      {"go depth 4", "go nodes 50000", 5, 80},
  };
  Send("position startpos moves e2e4");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.first) + ", then " + c.then);
    Send(c.first);
    ExpectLegalAnswer(Bestmove(), Board(START_FEN, {"e2e4"}));
    Send(c.then);
    std::vector<std::string> seen;
    ExpectLegalAnswer(Bestmove(&seen), Board(START_FEN, {"e2e4"}));
    int deepest = 0;
    for (const std::string& l : seen)
      if (StartsWith(l, "info depth ")) deepest = std::max(deepest, DepthOf(l));
    EXPECT_GE(deepest, c.minDepth) << Lines(seen);
    EXPECT_LE(deepest, c.maxDepth) << Lines(seen);
  }
}

TEST_F(UciSession, InfiniteRunsUntilStop) {
  Send("position startpos moves e2e4 e7e5");
  Send("go infinite");
  std::vector<std::string> early = engine_->LinesWithin(500);
  for (const std::string& l : early) ASSERT_FALSE(StartsWith(l, "bestmove")) << "ended by itself: " << l;
  Send("stop");
  auto start = Clock::now();
  std::string best = Bestmove();
  EXPECT_LE(MillisecondsSince(start), PROMPT_MS) << "slow to stop";
  ExpectLegalAnswer(best, Board(START_FEN, {"e2e4", "e7e5"}));
  // Idle again: a new search works.
  Send("go depth 3");
  ExpectLegalAnswer(Bestmove(), Board(START_FEN, {"e2e4", "e7e5"}));
}

// Times the engine's threads have given up the processor of their own accord.
long long VoluntarySwitches(pid_t pid) {
  std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  long long total = 0;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    std::ifstream status(task.path() / "status");
    std::string line;
    while (std::getline(status, line))
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) total += std::atoll(line.c_str() + 24);
  }
  return total;
}

// While it searches, the engine waits on the clock, the input and the search's
// own events: a loop that sleeps 1 ms gives up the processor hundreds of times a
// second, even on a busy machine.
TEST_F(UciSession, SearchingEngineWakesRarely) {
#ifdef VORN_SANITIZED
  GTEST_SKIP() << "sanitizer threads wake on their own";
#endif
  Send("position startpos");
  Send("go infinite");
  usleep(200 * 1000);
  long long before = VoluntarySwitches(engine_->Pid());
  auto start = Clock::now();
  usleep(1000 * 1000);
  double seconds = MillisecondsSince(start) / 1000.0;
  double perSecond = (VoluntarySwitches(engine_->Pid()) - before) / seconds;
  Send("stop");
  ExpectLegalAnswer(Bestmove(), Board(START_FEN, {}));
  EXPECT_LT(perSecond, 200.0);
}

TEST_F(UciSession, IsreadyIsAnsweredDuringASearch) {
  Send("position startpos");
  Send("go infinite");
  usleep(100 * 1000);
  for (int i = 0; i < 10; ++i) {
    Send("isready");
    auto start = Clock::now();
    std::vector<std::string> seen;
    ASSERT_TRUE(engine_->WaitFor([](const std::string& l) { return l == "readyok"; }, SEARCH_MS, nullptr, &seen));
    EXPECT_LE(MillisecondsSince(start), PROMPT_MS) << "isready answered late";
    for (const std::string& l : seen) EXPECT_FALSE(StartsWith(l, "bestmove")) << l;
    usleep(20 * 1000);
  }
  Send("stop");
  ExpectLegalAnswer(Bestmove(), Board(START_FEN, {}));
}

TEST_F(UciSession, PonderhitTurnsPonderingIntoTheSearch) {
  Send("position startpos moves e2e4 e7e5");
  Send("go ponder wtime 4000 btime 4000 winc 0 binc 0");
  std::vector<std::string> early = engine_->LinesWithin(400);
  for (const std::string& l : early) ASSERT_FALSE(StartsWith(l, "bestmove")) << "answered while pondering: " << l;
  Send("ponderhit");
  auto start = Clock::now();
  std::string best = Bestmove();
  EXPECT_LT(MillisecondsSince(start), 3000 * SLOW) << "spent most of the clock after ponderhit";
  ExpectLegalAnswer(best, Board(START_FEN, {"e2e4", "e7e5"}));
}

// A ponder search that ends by itself holds its answer back until the GUI decides.
TEST_F(UciSession, FinishedPonderSearchWaitsForTheGui) {
  for (const char* release : {"ponderhit", "stop"}) {
    SCOPED_TRACE(release);
    Send("position startpos moves d2d4");
    Send("go ponder depth 3");
    std::vector<std::string> early = engine_->LinesWithin(400);
    for (const std::string& l : early) ASSERT_FALSE(StartsWith(l, "bestmove")) << "did not wait: " << l;
    Send(release);
    auto start = Clock::now();
    std::string best = Bestmove();
    EXPECT_LE(MillisecondsSince(start), PROMPT_MS);
    ExpectLegalAnswer(best, Board(START_FEN, {"d2d4"}));
  }
}

TEST_F(UciSession, SearchesOnTwoThreads) {
  EXPECT_EQ(Lines(Answer("setoption name Threads value 2")), Lines({"info string Threads set to 2"}));
  const PositionCase cases[] = {
      {nullptr, {"e2e4", "c7c5", "g1f3"}},
      {"r1bqkb1r/pp1ppppp/2n2n2/8/3NP3/2N5/PPP2PPP/R1BQKB1R b KQkq - 0 1", {}},
  };
  for (const PositionCase& c : cases) {
    Send(PositionCommand(c));
    Send("go depth 7");
    ExpectLegalAnswer(Bestmove(), Board(c.fen ? c.fen : START_FEN, c.moves));
    Send("go movetime 150");
    ExpectLegalAnswer(Bestmove(), Board(c.fen ? c.fen : START_FEN, c.moves));
  }
}

// ---- answers, limits and the clock of one search ----

// A search that ends before it has a line still answers a legal move.
TEST_F(UciSession, SearchWithoutALineAnswersALegalMove) {
  const char* busy = "qrr4N/2k5/p3n3/1p3P2/3p4/PPPPp1PP/2R3B1/3Kb1R1 w - - 0 45";
  struct Case {
    const char* fen;
    const char* go;
    bool stopAtOnce;
  };
  const Case cases[] = {
      {START_FEN, "go depth 0", false},
      {"4k3/8/8/8/8/8/3q4/4K3 w - - 0 1", "go depth 0", false},  // in check: no quiescence line
      {busy, "go depth 0", false},
      {busy, "go nodes 2000", false},
      {busy, "go nodes 1", false},
      {busy, "go infinite", true},
      {busy, "go wtime 1 btime 1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fen) + ": " + c.go);
    Send(std::string("position fen ") + c.fen);
    Send(c.go);
    if (c.stopAtOnce) Send("stop");
    std::string best = Bestmove();
    EXPECT_NE(best, "bestmove null");
    ExpectLegalAnswer(best, Board(c.fen, {}));
  }
}

// "infinite" answers only after "stop", even when the search has ended by itself.
TEST_F(UciSession, InfiniteSearchThatEndsByItselfWaitsForStop) {
  struct Case {
    const char* fen;
    bool hasMove;
  };
  const Case cases[] = {
      {"8/8/1k6/8/8/8/6K1/8 b - - 0 1", true},        // bare kings: every depth at once
      {"6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1", true},    // mate in one
      {"6k1/8/8/8/8/8/5PPP/r5K1 w - - 0 1", false},   // mated: nothing to search
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fen);
    Send(std::string("position fen ") + c.fen);
    Send("go infinite");
    for (const std::string& l : engine_->LinesWithin(600)) EXPECT_FALSE(StartsWith(l, "bestmove")) << "did not wait: " << l;
    // The engine still answers while it holds the result back (a slow build may still be printing its lines).
    for (const std::string& l : Answer("debug on")) EXPECT_FALSE(StartsWith(l, "bestmove")) << "did not wait: " << l;
    Send("stop");
    std::string best = Bestmove();
    if (c.hasMove) ExpectLegalAnswer(best, Board(c.fen, {}));
    else EXPECT_EQ(best, "bestmove null");
  }
}

TEST_F(UciSession, SearchmovesRestrictsTheRootMoves) {
  struct Case {
    const char* go;
    std::vector<std::string> allowed;  // empty: any legal move
  };
  const Case cases[] = {
      {"go depth 5 searchmoves a2a3 h2h4", {"a2a3", "h2h4"}},
      {"go searchmoves g1h3 depth 4", {"g1h3"}},              // other keywords may follow the list
      {"go depth 4 searchmoves e2e5 b1a3", {"b1a3"}},         // an illegal move in the list is passed over
      {"go depth 3 searchmoves e2e5", {}},                    // no legal move listed: all of them
      {"go movetime 200 searchmoves f2f3", {"f2f3"}},
      {"go depth 4 searchmoves a2a3 b1c3x g1f3", {"a2a3"}},  // a token that is more than a move ends the list
  };
  Send("position startpos");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.go);
    Send(c.go);
    std::string best = Bestmove();
    ExpectLegalAnswer(best, Board(START_FEN, {}));
    if (!c.allowed.empty() && Words(best).size() >= 2) {
      EXPECT_NE(std::find(c.allowed.begin(), c.allowed.end(), Words(best)[1]), c.allowed.end()) << best;
    }
  }
  // The restriction ends with its search.
  Send("go depth 5");
  EXPECT_NE(Words(Bestmove()).at(1), "f2f3");
}

// Below depth 1 the quiescence line is played, unless the list leaves out its first
// move (here the capture e4xd5).
TEST_F(UciSession, DepthBelowOneKeepsToTheListedMoves) {
  struct Case {
    const char* go;
    std::vector<std::string> allowed;
  };
  const Case cases[] = {
      {"go depth 0", {"e4d5"}},
      {"go depth 0 searchmoves a2a3", {"a2a3"}},
      {"go depth -3 searchmoves g1f3 b1c3", {"g1f3", "b1c3"}},
      {"go depth 0 searchmoves e4d5 a2a3", {"e4d5"}},
  };
  Send("position startpos moves e2e4 d7d5");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.go);
    Send(c.go);
    std::string best = Bestmove();
    ExpectLegalAnswer(best, Board(START_FEN, {"e2e4", "d7d5"}));
    ASSERT_GE(Words(best).size(), 2u);
    EXPECT_NE(std::find(c.allowed.begin(), c.allowed.end(), Words(best)[1]), c.allowed.end()) << best;
  }
}

// The first time target shows how "movestogo" is read: 0 is none, below 1 is one.
TEST_F(UciSession, MovesToGoZeroAndNegative) {
  struct Case {
    const char* go;
    double target;  // seconds: the fraction of the 6 s clock, less the 50 ms overhead
  };
  const Case cases[] = {
      {"go wtime 6000 btime 6000", 6.0 / 29 - 0.05},
      {"go wtime 6000 btime 6000 movestogo 0", 6.0 / 29 - 0.05},
      {"go wtime 6000 btime 6000 movestogo -1", 6.0 / 2 - 0.05},
      {"go wtime 6000 btime 6000 movestogo 1", 6.0 / 2 - 0.05},
      {"go wtime 6000 btime 6000 movestogo 5", 6.0 / 6 - 0.05},
  };
  Answer("setoption name Log value true");  // the set-up lines are printed with the log on
  Send("position startpos");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.go);
    Send(c.go);
    std::string line;
    ASSERT_TRUE(engine_->WaitForPrefix("info string clock= ", SEARCH_MS, &line)) << engine_->Transcript();
    Send("stop");
    ExpectLegalAnswer(Bestmove(), Board(START_FEN, {}));
    size_t at = line.find("target_time= ");
    ASSERT_NE(at, std::string::npos) << line;
    EXPECT_NEAR(std::atof(line.c_str() + at + 13), c.target, 0.01) << line;
  }
}

// An increment counts for the "go" that gives it: a later one without it has none.
TEST_F(UciSession, EachGoCarriesItsOwnIncrement) {
  struct Case {
    std::vector<std::string> moves;
    const char* go;
    double target;  // seconds: clock / 29 + inc * clock / (clock + 2 inc) - 0.05
  };
  const Case cases[] = {
      {{}, "go wtime 2000 btime 2000 winc 20000 binc 20000", 2.0 / 29 + 20.0 * 2 / 42 - 0.05},
      {{}, "go wtime 2000 btime 2000", 2.0 / 29 - 0.05},
      {{"e2e4"}, "go wtime 2000 btime 2000 winc 0 binc 1000", 2.0 / 29 + 1.0 * 2 / 4 - 0.05},
      {{"e2e4"}, "go wtime 2000 btime 2000 winc 1000", 2.0 / 29 - 0.05},  // white's increment is not black's
      {{"e2e4"}, "go movestogo 10 wtime 2000 btime 2000", 2.0 / 11 - 0.05},
  };
  Answer("setoption name Log value true");  // the set-up lines are printed with the log on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.go);
    Send(PositionCommand({nullptr, c.moves}));
    Send(c.go);
    std::string line;
    ASSERT_TRUE(engine_->WaitForPrefix("info string clock= ", SEARCH_MS, &line)) << engine_->Transcript();
    Send("stop");
    ExpectLegalAnswer(Bestmove(), Board(START_FEN, c.moves));
    size_t at = line.find("target_time= ");
    ASSERT_NE(at, std::string::npos) << line;
    EXPECT_NEAR(std::atof(line.c_str() + at + 13), c.target, 0.01) << line;
  }
}

// Blanks around "fen" are not part of the FEN.
TEST_F(UciSession, BlanksAroundFenAreSkipped) {
  const char* fen = "4k3/8/8/8/8/8/4P3/4K3 b - - 0 1";
  const std::string commands[] = {
      std::string("position  fen ") + fen,
      std::string("position fen  ") + fen,
      std::string("position   fen    ") + fen + "   moves  e8d7",
  };
  for (const std::string& command : commands) {
    SCOPED_TRACE(command);
    Send("position startpos");
    EXPECT_EQ(Lines(Answer(command)), "");
    Send("go depth 3");
    bool moved = command.find("e8d7") != std::string::npos;
    ExpectLegalAnswer(Bestmove(), Board(fen, moved ? std::vector<std::string>{"e8d7"} : std::vector<std::string>{}));
  }
}

// Chess960 castling in which the king stays put or lands on its own rook.
TEST_F(UciSession, Chess960CastlingRoots) {
  EXPECT_EQ(Lines(Answer("setoption name UCI_Chess960 value true")), Lines({"info string UCI_Chess960 set to 1"}));
  struct Case {
    const char* position;
    const char* go;
  };
  const Case cases[] = {
      {"position fen 1rk5/8/8/8/8/8/8/1RK5 w Bb - 0 1", "go depth 6"},
      {"position fen nrkbbrqn/3pppp1/7p/ppp5/P7/1N5P/1PPPPPP1/1RKBBRQN w FBfb - 0 9 moves g1h2 h8g6 h2g3 g6f4 e2e3 "
       "e7e5 g3g6 d8e7 g6g3 e7h4 f1g1",
       "go wtime 1 btime 1 movestogo 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    EXPECT_EQ(Lines(Answer(c.position)), "");
    Send(c.go);
    std::string best = Bestmove();
    EXPECT_NE(best, "bestmove null");
  }
}

// So many queens that the root's quiescence search alone takes seconds: the clock
// and the input are served from the moment "go" is accepted.
TEST_F(UciSession, ClockAndInputServedBeforeTheFirstIteration) {
  const char* fen = "1q4Q1/3Q4/2q4q/3q3k/q1Q5/7K/2QQ1Q2/2q1Q1q1 w - - 0 1";
  const int bound = 2000 + 500 * SLOW;  // the unchecked quiescence search takes far longer
  Send(std::string("position fen ") + fen);
  for (const char* go : {"go movetime 100", "go wtime 200 btime 200"}) {
    SCOPED_TRACE(go);
    auto start = Clock::now();
    Send(go);
    std::string best = Bestmove(nullptr, SEARCH_MS * 4);
    EXPECT_LE(MillisecondsSince(start), bound) << "the clock was not watched";
    ExpectLegalAnswer(best, Board(fen, {}));
  }
  Send("go infinite");
  auto start = Clock::now();
  Send("isready");
  EXPECT_TRUE(engine_->WaitFor([](const std::string& l) { return l == "readyok"; }, SEARCH_MS * 4, nullptr));
  EXPECT_LE(MillisecondsSince(start), bound) << "isready waited for the search";
  Send("stop");
  ExpectLegalAnswer(Bestmove(nullptr, SEARCH_MS * 4), Board(fen, {}));
  EXPECT_LE(MillisecondsSince(start), 2 * bound) << "stop waited for the search";
}

// Several lines on several threads: one full set of lines per depth, all different,
// in score order, and the best move is the first line's.
TEST_F(UciSession, MultiPvOnTwoThreads) {
  Answer("setoption name Threads value 2");
  Answer("setoption name MultiPV value 3");
  const PositionCase cases[] = {
      {nullptr, {"e2e4", "e7e5"}},
      {"r2r2k1/2p2ppp/p7/1p2P1n1/P6q/5P2/1PB1QP1P/R5RK b - - 0 1", {}},
      {"r1bq4/1p4kp/3p1n2/p4pB1/2pQ4/8/1P4PP/4RRK1 w - - 0 1", {}},
      {"6k1/1pp3q1/5r2/1PPp4/3P1pP1/3Qn2P/3B4/4R1K1 b - - 0 1", {}},
  };
  for (const PositionCase& c : cases) {
    SCOPED_TRACE(PositionCommand(c));
    Send("ucinewgame");
    Send(PositionCommand(c));
    Send("go depth 6");
    std::vector<std::string> seen;
    std::string best = Bestmove(&seen);
    ExpectLegalAnswer(best, Board(c.fen ? c.fen : START_FEN, c.moves));
    // The last depth-6 line of each index (the final line repeats line 1).
    std::map<int, std::string> first;
    std::map<int, int> score;
    for (const std::string& l : seen) {
      std::vector<std::string> w = Words(l);
      auto pv = std::find(w.begin(), w.end(), "pv");
      auto cp = std::find(w.begin(), w.end(), "cp");
      if (w.size() > 2 && w[1] == "multipv" && DepthOf(l) == 6 && pv != w.end() && pv + 1 != w.end()) {
        first[std::atoi(w[2].c_str())] = *(pv + 1);
        score[std::atoi(w[2].c_str())] = cp != w.end() && cp + 1 != w.end() ? std::atoi((cp + 1)->c_str()) : 0;
      }
    }
    ASSERT_EQ(first.size(), 3u) << Lines(seen);
    EXPECT_EQ(first.begin()->first, 1);
    EXPECT_NE(first[1], first[2]);
    EXPECT_NE(first[1], first[3]);
    EXPECT_NE(first[2], first[3]);
    EXPECT_GE(score[1], score[2]) << Lines(seen);
    EXPECT_GE(score[2], score[3]) << Lines(seen);
    EXPECT_EQ(Words(best).at(1), first[1]) << Lines(seen);
  }
}

// The workers start a few at a time while the input is served: "isready" and "stop"
// may come while they are still starting.
TEST_F(UciSession, ManyThreadsStartWhileInputIsServed) {
  Answer("setoption name Threads value 160");
  Send("position startpos moves d2d4");
  for (int pause : {0, 300}) {
    SCOPED_TRACE(pause);
    Send("go infinite");
    Send("isready");
    EXPECT_TRUE(engine_->WaitFor([](const std::string& l) { return l == "readyok"; }, SEARCH_MS, nullptr))
        << engine_->Transcript();
    usleep(pause * 1000);
    Send("stop");
    ExpectLegalAnswer(Bestmove(), Board(START_FEN, {"d2d4"}));
  }
}

// With too little address space for 160 threads, the engine says so, searches on
// the threads it could start and stays up (the table clear works on them too).
TEST(UciSessionThreads, ThreadsThatCannotStartAreDoneWithout) {
#ifdef VORN_SANITIZED
  GTEST_SKIP() << "the sanitizers need more address space than this test leaves";
#else
  ScratchDir dir;
  rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_AS, &saved), 0);
  rlimit tight = saved;
  tight.rlim_cur = 768ull << 20;
  ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
  EngineSession engine({}, dir.path);  // the engine inherits the limit
  setrlimit(RLIMIT_AS, &saved);
  ASSERT_TRUE(engine.WaitForPrefix("info string et= ", STARTUP_MS)) << engine.Transcript() << engine.ErrorText();
  engine.Send("setoption name Threads value 160");
  engine.Send("setoption name Clear Hash");
  engine.Send("position startpos moves e2e4");
  engine.Send("go movetime 1000");  // time for every thread to be tried
  std::vector<std::string> seen;
  ASSERT_TRUE(engine.WaitForPrefix("bestmove ", SEARCH_MS * 3, nullptr, &seen)) << engine.Transcript() << engine.ErrorText();
  auto said = [&](const std::string& prefix) {
    return std::any_of(seen.begin(), seen.end(), [&](const std::string& l) { return StartsWith(l, prefix); });
  };
  EXPECT_TRUE(said("info string Hash table cleared")) << Lines(seen);
  EXPECT_TRUE(said("info string could not start search thread ") || said("info string no memory for search thread "))
      << Lines(seen);
  EXPECT_NE(seen.back(), "bestmove null");
  // The engine goes on working.
  engine.Send("go depth 4");
  EXPECT_TRUE(engine.WaitForPrefix("bestmove ", SEARCH_MS * 3)) << engine.Transcript();
  engine.Send("quit");
  int status = -1;
  EXPECT_TRUE(engine.WaitExit(5000, &status));
  EXPECT_EQ(status, 0) << engine.ErrorText();
#endif
}

// ---- commands refused during a search, and the end of the program ----

TEST(UciSessionEnd, SearchCommandDuringASearchStopsTheEngine) {
  const char* const commands[] = {"go depth 3", "position startpos", "setoption name Hash value 8", "ucinewgame"};
  for (const char* command : commands) {
    SCOPED_TRACE(command);
    ScratchDir dir;
    EngineSession engine({}, dir.path);
    ASSERT_TRUE(engine.WaitForPrefix("info string et= ", STARTUP_MS));
    engine.Send("position startpos");
    engine.Send("go infinite");
    usleep(100 * 1000);
    engine.Send(command);
    std::string word = Words(command)[0];
    std::vector<std::string> seen;
    EXPECT_TRUE(engine.WaitFor([&](const std::string& l) { return l == "unexpected command " + word + ", stopping Vorn"; },
                               SEARCH_MS, nullptr, &seen))
        << engine.Transcript();
    for (const std::string& l : seen) EXPECT_FALSE(StartsWith(l, "bestmove")) << "search ended before: " << l;
    EXPECT_TRUE(engine.WaitForPrefix("bestmove ", PROMPT_MS)) << engine.Transcript();
    int status = -1;
    EXPECT_TRUE(engine.WaitExit(PROMPT_MS, &status)) << "still running";
    EXPECT_EQ(status, 0) << engine.ErrorText();
    ExpectNoSanitizerReport(engine);
  }
}

TEST(UciSessionEnd, QuitAndEndOfInputEndTheProgram) {
  struct Case {
    const char* name;
    std::vector<std::string> before;  // commands, then the ending
    bool closeInput;                  // end by closing standard input instead of "quit"
  };
  const Case cases[] = {
      {"quit when idle", {}, false},
      {"quit during a search", {"position startpos", "go infinite"}, false},
      {"quit while pondering", {"position startpos", "go ponder wtime 60000 btime 60000"}, false},
      {"quit after a finished ponder search", {"position startpos", "go ponder depth 2"}, false},
      {"end of input when idle", {"isready"}, true},
      {"end of input during a search", {"position startpos", "go infinite"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    EngineSession engine({}, dir.path);
    ASSERT_TRUE(engine.WaitForPrefix("info string et= ", STARTUP_MS));
    for (const std::string& command : c.before) engine.Send(command);
    usleep(200 * 1000);
    if (c.closeInput) engine.CloseInput();
    else engine.Send("quit");
    auto start = Clock::now();
    int status = -1;
    EXPECT_TRUE(engine.WaitExit(PROMPT_MS, &status)) << "still running";
    EXPECT_LE(MillisecondsSince(start), PROMPT_MS);
    EXPECT_EQ(status, 0) << engine.ErrorText();
    ExpectNoSanitizerReport(engine);
  }
}

// "_show" during a search shows the tables the search reads without building them
// again under it (the thread sanitizer build sees a race otherwise), in whole
// lines between the search's own.
TEST_F(UciSession, ShowDuringASearchLeavesTheTablesAlone) {
  Answer("setoption name Threads value 2");
  std::vector<std::string> idle = Answer("_show");
  ASSERT_FALSE(idle.empty());
  EXPECT_TRUE(StartsWith(idle[0], "FP_margins= ")) << idle[0];
  Send("position startpos moves d2d4");
  Send("go infinite");
  for (int i = 0; i < 3; ++i) {
    std::vector<std::string> shown;
    for (const std::string& l : Answer("_show"))
      if (!StartsWith(l, "info ")) shown.push_back(l);
    EXPECT_EQ(Lines(shown), Lines(idle));
  }
  Send("stop");
  ExpectLegalAnswer(Bestmove(), Board(START_FEN, {"d2d4"}));
}

// ---- the input poll ----

TEST_F(UciSession, LinesAreSplitOnAnyLineEnd) {
  struct Case {
    std::string bytes;
    int readyoks;
  };
  const Case cases[] = {
      {"isready\nisready\n", 2},
      {"isready\r\n", 1},
      {"isready\r\nisready\r\n", 2},
      {"\n\n\nisready\n\n", 1},
      {"   isready\n", 1},
      {std::string("isready\0isready\n", 16), 2},
      {"isready@isready\n", 0},  // "@" is text like any other
  };
  for (const Case& c : cases) {
    engine_->SendRaw(c.bytes);
    engine_->Send("position startpos");  // a marker: its reply comes after the others
    engine_->Send("go depth 1");
    std::vector<std::string> seen;
    Bestmove(&seen);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "readyok"), c.readyoks) << testing::PrintToString(c.bytes);
  }
  // A command that arrives in pieces is one command.
  engine_->SendRaw("isre");
  usleep(50 * 1000);
  engine_->SendRaw("ady\n");
  std::string line;
  ASSERT_TRUE(engine_->ReadLineWithin(SEARCH_MS, &line));
  EXPECT_EQ(line, "readyok");
}

TEST_F(UciSession, AtSignsStayInTheLine) {
  EXPECT_EQ(Lines(Answer("setoption name OwnBook_File value /data/user@host/book.bin")),
            Lines({"info string OwnBook_File set to '/data/user@host/book.bin'"}));
  // One command, not two: its move list begins with "e2e4@position", which is no
  // move and ends the list.
  Send("position startpos moves e2e4@position startpos moves d2d4");
  Send("go depth 1");
  std::vector<std::string> seen;
  ExpectLegalAnswer(Bestmove(&seen), Board(START_FEN, {}));
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "info string illegal move e2e4@position"), 1) << Lines(seen);
}

// A line far longer than any command is still one line, read whole; past 1 MB
// it is refused with a message and the next line is read as usual.
TEST_F(UciSession, LongLinesAreReadWholeUpToTheLimit) {
  Send("position startpos moves " + std::string(20000, ' ') + "e2e4");
  Send("go depth 1");
  ExpectLegalAnswer(Bestmove(), Board(START_FEN, {"e2e4"}));

  Send("position startpos moves d2d4 " + std::string((1 << 20) + 100, ' ') + "d7d5");
  std::vector<std::string> seen;
  EXPECT_TRUE(engine_->WaitFor([](const std::string& l) { return l == "info string input line longer than 1048576 bytes ignored"; },
                               SEARCH_MS, nullptr, &seen))
      << Lines(seen);
  Send("go depth 1");
  ExpectLegalAnswer(Bestmove(), Board(START_FEN, {"e2e4"}));
}

TEST(UciSessionConsole, UciSwitchesAConsoleRunToTheProtocol) {
  ScratchDir dir;
  EngineSession engine({"-c"}, dir.path);
  ASSERT_TRUE(engine.WaitForPrefix("info string et= ", STARTUP_MS)) << engine.Transcript();
  engine.Send("uci");
  ASSERT_TRUE(engine.WaitFor([](const std::string& l) { return l == "uciok"; }, SEARCH_MS, nullptr))
      << engine.Transcript();
  engine.Send("isready");
  std::string line;
  EXPECT_TRUE(engine.ReadLineWithin(SEARCH_MS, &line));
  EXPECT_EQ(line, "readyok");
  engine.Send("position startpos moves e2e4");
  engine.Send("go depth 3");
  EXPECT_TRUE(engine.WaitForPrefix("bestmove ", SEARCH_MS)) << engine.Transcript();
  engine.Send("quit");
  int status = -1;
  EXPECT_TRUE(engine.WaitExit(PROMPT_MS, &status));
  EXPECT_EQ(status, 0);
  ExpectNoSanitizerReport(engine);
}

// ---- a game ----

// The engine plays both sides at 1 s + 0.01 s a move, its clocks kept by wall time.
TEST_F(UciSession, ShortGameWithinTheClock) {
  constexpr int PLIES = 30;
  const double baseMs = 1000.0 * SLOW, incMs = 10.0;
  double clockMs[2] = {baseMs, baseMs};
  std::vector<std::string> moves;
  Send("ucinewgame");
  Send("isready");
  ASSERT_TRUE(engine_->WaitFor([](const std::string& l) { return l == "readyok"; }, SEARCH_MS, nullptr));
  for (int ply = 0; ply < PLIES; ++ply) {
    Position* p = Board(START_FEN, moves);
    int side = p->sideToMove;
    bool anyLegal = false;
    for (const MoveEntry* e = GenerateAtPly(p); e->move != MOVE_LIST_END; ++e)
      if (IsLegal(p, side, e->move)) anyLegal = true;
    if (!anyLegal) break;  // the game is over

    Send(PositionCommand({nullptr, moves}));
    char go[128];
    std::snprintf(go, sizeof go, "go wtime %d btime %d winc %d binc %d", static_cast<int>(clockMs[0]),
                  static_cast<int>(clockMs[1]), static_cast<int>(incMs), static_cast<int>(incMs));
    auto start = Clock::now();
    Send(go);
    std::string best = Bestmove(nullptr, static_cast<int>(clockMs[side]) + 2000 * SLOW);
    clockMs[side] -= static_cast<double>(MillisecondsSince(start));
    ASSERT_GT(clockMs[side], 0) << "lost on time at ply " << ply << " after " << go;
    clockMs[side] += incMs;
    Move m = ExpectLegalAnswer(best, p);
    ASSERT_NE(m, MOVE_NONE) << "ply " << ply << ": " << best;
    moves.push_back(Words(best)[1]);
  }
  EXPECT_EQ(moves.size(), static_cast<size_t>(PLIES));
}

}  // namespace
