// The console (-c) driven through pipes the way a person types at it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "book/book_test_support.h"
#include "base/settings.h"
#include "book/polyglot_key.h"
#include "core/makemove.h"
#include "core/movegen.h"
#include "core/notation.h"
#include "core/position.h"
#include "frontend/engine_process.h"
#include "frontend/engine_session.h"
#include "test_support.h"

namespace {

#ifdef VORN_SANITIZED
constexpr uint64_t PERFT_BUDGET = 300000;  // largest count the instrumented build checks
#else
constexpr uint64_t PERFT_BUDGET = 5000000;
#endif

// Startup has its own, longer limit, separate from the wait for a command's answer.
constexpr int STARTUP_MS = 20000 * SLOW;
constexpr int ANSWER_MS = 10000 * SLOW;  // far above any answer; only catches a hang

// Has no move counters, so it can be compared directly with what Fields4 and LastBoard return.
const char START[] = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -";

// The first four FEN fields (the board prints the counters after them).
std::string Fields4(const std::string& fen) {
  // Splitting into words and joining with single blanks makes both sides of a comparison uniform.
  // A FEN of fewer than four words comes back with what it has, without an error.
  std::vector<std::string> w = Words(fen);
  std::string out;
  for (size_t i = 0; i < w.size() && i < 4; ++i) out += (i ? " " : "") + w[i];
  return out;
}

std::string Fen4(const Position* p) { return Fields4(BoardFen(p)); }

// Recognises a board rank by shape alone: 17 characters, the first two of them blanks.
bool IsBoardRow(const std::string& line) { return line.size() == 17 && line[0] == ' ' && line[1] == ' '; }

// FEN lines of the boards printed among `lines`, in order.
std::vector<std::string> BoardFens(const std::vector<std::string>& lines) {
  std::vector<std::string> fens;
  // A board is known by two neighbouring lines: one with seven slashes and a rank row right after
  // it. Writing i + 1 < size() instead of i < size() - 1 matters for an empty answer, where the
  // unsigned subtraction would wrap around. A FEN on the very last line is not counted, since no
  // rank follows it.
  for (size_t i = 0; i + 1 < lines.size(); ++i)
    if (std::count(lines[i].begin(), lines[i].end(), '/') == 7 && IsBoardRow(lines[i + 1]) &&
        !StartsWith(lines[i], "info"))
      fens.push_back(Fields4(lines[i]));
  return fens;
}

std::string LastBoard(const std::vector<std::string>& lines) {
  std::vector<std::string> fens = BoardFens(lines);
  // With no board in the answer the result is "", so a comparison with an expected position fails
  // with a readable message instead of reading past the end.
  return fens.empty() ? "" : fens.back();
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  return text;
}

bool Contains(const std::vector<std::string>& lines, const std::string& wanted) {
  return std::find(lines.begin(), lines.end(), wanted) != lines.end();
}

// The node count of a "visited N nodes in ..." line among `lines`.
std::string Visited(const std::vector<std::string>& lines);

// Returns "" when nothing matches. Many tests then wrap the call in StartsWith with the same
// prefix, which turns "was there such a line" into a check, while the returned text can still be
// used or printed.
std::string FirstWithPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
  for (const std::string& l : lines)
    if (StartsWith(l, prefix)) return l;
  return "";
}

std::string Visited(const std::vector<std::string>& lines) {
  // Cuts off the time and speed, which differ between runs: "visited 400 nodes in ..." becomes
  // "visited 400". With no such line the result is "".
  std::string v = FirstWithPrefix(lines, "visited ");
  return v.substr(0, v.find(" nodes"));
}

// The number after `key` in a line such as "nne= 0, hce= -19, qscore= -19".
int NumberAfter(const std::string& line, const std::string& key) {
  // For "hce= -19, qscore= -19" and the key "hce= ", atoi starts at "-19," and stops at the comma,
  // giving -19. A missing key gives -99999 instead of 0, because 0 is an ordinary score.
  size_t at = line.find(key);
  return at == std::string::npos ? -99999 : std::atoi(line.c_str() + at + key.size());
}

// The move of a statistics line "move= e2e4, time= ...".
std::string StatisticsMove(const std::string& line) {
  // 6 is the length of "move= ". substr throws on a line shorter than that, so pass a line that
  // was found by this prefix.
  std::string move = line.substr(6);
  return move.substr(0, move.find(','));
}

// A test board: the start position with `moves` made.
Position* AfterMoves(const std::vector<std::string>& moves) {
  // This second board, driven by the test itself, gives the expected position independently of
  // what the console prints.
  Position* p = NewBoard(START);
  for (const std::string& text : moves) {
    Move m;
    EXPECT_TRUE(ParseMoveOn(p, text.c_str(), &m)) << text;
    MakeMove(p, m);
  }
  return p;
}

void ExpectNoSanitizerReport(const EngineSession& engine) {
  // Looks for the sanitizers' own report headings in the engine's error text; "runtime error" is
  // the wording of the undefined behaviour sanitizer. A build without sanitizers has none of them
  // to print.
  std::string err = engine.ErrorText();
  for (const char* mark : {"ThreadSanitizer", "AddressSanitizer", "LeakSanitizer", "runtime error"})
    EXPECT_EQ(err.find(mark), std::string::npos) << err;
}

class ConsoleSession : public testing::Test {
 protected:
  void SetUp() override { Start(); }

  void TearDown() override {
    // googletest calls TearDown even when an assertion in SetUp failed, so the engine may not
    // exist or may never have started.
    if (!engine_ || !engine_->Started()) return;
    engine_->Send("quit");
    int status = -1;
    EXPECT_TRUE(engine_->WaitExit(5000 * SLOW, &status)) << "no exit after quit";
    EXPECT_EQ(status, 0) << engine_->ErrorText();
    ExpectNoSanitizerReport(*engine_);
  }

  // Reads away everything printed at startup, ending with the first board. Whatever stayed unread
  // would appear at the front of the first command's answer.
  void Start() {
    ASSERT_FALSE(dir_.path.empty());
    engine_ = std::make_unique<EngineSession>(std::vector<std::string>{"-c"}, dir_.path);
    ASSERT_TRUE(engine_->Started());
    ASSERT_TRUE(engine_->WaitForPrefix("info string et= ", STARTUP_MS)) << engine_->Transcript();
    // The driver shows the board once it takes commands.
    ASSERT_TRUE(engine_->WaitFor([](const std::string& l) { return l == "white"; }, ANSWER_MS, nullptr))
        << engine_->Transcript();
    // The board ends with a blank line after the side to move. Left in the pipe, it would break
    // tests such as SetKeysAnswer, which compare a whole answer exactly.
    std::string empty;
    ASSERT_TRUE(engine_->ReadLineWithin(ANSWER_MS, &empty));
    ASSERT_EQ(empty, "");
  }

  // The lines printed in answer to `command`: a word that is no command follows it,
  // and its "invalid:" reply marks the end of the answer.
  std::vector<std::string> Run(const std::string& command) {
    // An empty command sends just the marker, which collects whatever the engine has printed since
    // the last read.
    if (!command.empty()) engine_->Send(command);
    // The counter makes every marker different, so a late reply to an earlier marker cannot be
    // taken for the end of this answer.
    std::string marker = "sync" + std::to_string(++syncs_);
    engine_->Send(marker);
    std::vector<std::string> lines;
    EXPECT_TRUE(engine_->WaitFor([&](const std::string& l) { return l == "invalid: " + marker; }, ANSWER_MS,
                                 nullptr, &lines))
        << "no answer after: " << command << "\n" << engine_->Transcript() << engine_->ErrorText();
    // The marker's own reply is collected too; dropping it leaves just the answer, which is empty
    // for a silent command.
    if (!lines.empty()) lines.pop_back();
    return lines;
  }

  // A search command: everything up to the statistics block and what follows it.
  std::vector<std::string> Search(const std::string& command, int ms = ANSWER_MS) {
    // A search cannot go through Run: input that arrives while the engine searches is ignored, so
    // the marker would be lost and the wait would time out. The marker is therefore sent once the
    // statistics line shows that the search is over.
    engine_->Send(command);
    std::vector<std::string> lines;
    EXPECT_TRUE(engine_->WaitForPrefix("move= ", ms, nullptr, &lines))
        << "no statistics after: " << command << "\n" << engine_->Transcript();
    // Picks up what comes after the "move= " line, such as the hash statistics and, after "mv",
    // the board with the move played.
    std::vector<std::string> rest = Run("");
    lines.insert(lines.end(), rest.begin(), rest.end());
    return lines;
  }

  std::string CurrentBoard() { return LastBoard(Run("bd")); }

  // Lets the search under way run until a line starting with `until` comes, ends
  // it with "." and reads its report.
  void StopWhen(const std::string& until) {
    ASSERT_TRUE(engine_->WaitForPrefix(until, ANSWER_MS)) << engine_->Transcript();
    engine_->Send(".");
    ASSERT_TRUE(engine_->WaitForPrefix("move= ", ANSWER_MS)) << engine_->Transcript();
    Run("");
  }

  // Declared before engine_, so it is destroyed after it: members are destroyed in reverse order,
  // and the directory outlives the engine that works in it.
  ScratchDir dir_;
  std::unique_ptr<EngineSession> engine_;
  int syncs_ = 0;
};

// ---- the board and moves ----

TEST_F(ConsoleSession, MovesInBothNotationsTakenBackAndReplayed) {
  const char fen[] = "r3k2r/pppq1ppp/2n2n2/3pp3/3PP3/2N2N2/PPPQ1PPP/R3K2R w KQkq - 0 1";
  std::vector<std::string> lines = Run(std::string("fen ") + fen);
  ASSERT_EQ(LastBoard(lines), Fields4(fen)) << Joined(lines);

  Position* p = NewBoard(fen);
  // positions[n] is the board after n half-moves, with the start at index 0. The take-back and
  // jump checks below index into it.
  std::vector<std::string> positions = {Fen4(p)};
  // SAN, coordinates, castling in three spellings, a capture, a check mark.
  for (const char* move : {"dxe5", "d5e4", "O-O-O", "0-0-0", "Nxe4", "Qxd2+"}) {
    Move m;
    ASSERT_TRUE(ParseMoveOn(p, move, &m)) << move;
    MakeMove(p, m);
    positions.push_back(Fen4(p));
    lines = Run(move);
    // Turns the half-move count into a move number. After the first move the size is 2, giving 0 /
    // 2 + 1 = 1; after Nxe4, the fifth, it is 6, giving 4 / 2 + 1 = 3.
    int number = (static_cast<int>(positions.size()) - 2) / 2 + 1;
    EXPECT_TRUE(Contains(lines, std::to_string(number) + ". move " + move)) << Joined(lines);
    EXPECT_EQ(LastBoard(lines), positions.back()) << move << "\n" << Joined(lines);
  }
  // Back two, forward one, and to the start.
  EXPECT_EQ(LastBoard(Run("undo")), positions[5]);
  // "[" acts as a second take-back: six half-moves were made, so the two steps reach indexes 5 and
  // 4. "]" then replays the fifth, which was typed as Nxe4 but is reported in coordinates as c3e4.
  EXPECT_EQ(LastBoard(Run("[")), positions[4]);
  lines = Run("]");
  EXPECT_TRUE(Contains(lines, "3. move c3e4")) << Joined(lines);
  EXPECT_EQ(LastBoard(lines), positions[5]);
  // "jump N" goes to the position before White's move N, which is 2 * (N - 1) half-moves from the
  // start: index 0 for 1 and index 2 for 2.
  EXPECT_EQ(LastBoard(Run("jump 1")), positions[0]);
  EXPECT_EQ(LastBoard(Run("jump 2")), positions[2]);
  // Replay runs to the last move played and no further.
  for (int i = 0; i < 8; ++i) Run("]");
  // Four moves remain after "jump 2", so the last four of the eight steps have nothing left to
  // replay.
  EXPECT_EQ(CurrentBoard(), positions.back());
  lines = Run("]");
  // A bare board takes 11 lines. A replayed move would add its "N. move" line, so the count shows
  // that none was made.
  EXPECT_EQ(lines.size(), 11u) << "replayed past the end:\n" << Joined(lines);
  // A new move after a take-back ends the stored game there.
  Run("undo");
  // Two take-backs make White the side to move again, so a3 is legal and replaces the stored Nxe4
  // and Qxd2+.
  Run("undo");
  Run("a3");
  lines = Run("]");
  EXPECT_EQ(LastBoard(lines), CurrentBoard());
  EXPECT_EQ(lines.size(), 11u) << "only the board expected:\n" << Joined(lines);
}

TEST_F(ConsoleSession, InvalidAndAmbiguousMovesLeaveTheBoard) {
  std::vector<std::string> lines = Run("e5");
  EXPECT_TRUE(Contains(lines, "invalid: e5")) << Joined(lines);
  lines = Run("move e2e5");
  EXPECT_TRUE(Contains(lines, "invalid: e2e5")) << Joined(lines);
  // Two pawns can play "ed".
  Run("fen 4k3/3p4/4P3/3p4/4P3/8/8/4K3 w - - 0 1");
  lines = Run("ed");
  EXPECT_TRUE(Contains(lines, "ambiguous move")) << Joined(lines);
  EXPECT_TRUE(Contains(lines, "invalid: ed")) << Joined(lines);
  // The pawn on e6 takes on d7 and the one on e4 on d5, so naming the target square is enough to
  // settle the choice.
  lines = Run("move exd5");
  EXPECT_EQ(LastBoard(lines), "4k3/3p4/4P3/3P4/8/8/8/4K3 b - -") << Joined(lines);
}

TEST_F(ConsoleSession, NewAndFenAndRefusedPositions) {
  Run("e4");
  EXPECT_EQ(LastBoard(Run("new")), START);
  // Positions the board cannot hold are refused; the board stays.
  Run("fen 4k3/8/8/8/8/8/8/R3K3 w Q - 0 1");
  // In order: no kings, no white king, Black in check with White to move, a pawn on the last rank,
  // no argument, and text that is no FEN.
  for (const char* bad : {"fen 8/8/8/8/8/8/8/8 w - -", "fen 4k3/8/8/8/8/8/8/R7 w - -", "fen 4k3/4Q3/8/8/8/8/8/4K3 w - -",
                          "fen P3k3/8/8/8/8/8/8/4K3 w - -", "fen", "fen garbage"}) {
    std::vector<std::string> lines = Run(bad);
    EXPECT_TRUE(StartsWith(FirstWithPrefix(lines, "info string invalid position"), "info string invalid position"))
        << bad << "\n" << Joined(lines);
    EXPECT_EQ(CurrentBoard(), "4k3/8/8/8/8/8/8/R3K3 w Q -") << bad;
  }
}

// ---- searches ----

TEST_F(ConsoleSession, GoAnalysesWithoutMovingAndMvPlays) {
  Run("e4");
  std::string before = CurrentBoard();
  // Black is to move here, since e4 was played first.
  std::vector<std::string> lines = Search("go 8");
  std::string stats = FirstWithPrefix(lines, "move= ");
  ASSERT_FALSE(stats.empty());
  EXPECT_TRUE(StartsWith(FirstWithPrefix(lines, "Hash fill= "), "Hash fill= ")) << Joined(lines);
  // The last search line is the one of depth 8, and no deeper line came.
  EXPECT_TRUE(StartsWith(FirstWithPrefix(lines, "00] 08."), "00] 08.")) << Joined(lines);
  EXPECT_EQ(FirstWithPrefix(lines, "00] 09"), "") << Joined(lines);
  EXPECT_EQ(BoardFens(lines).size(), 0u) << "go printed a board:\n" << Joined(lines);
  EXPECT_EQ(CurrentBoard(), before);

  // "pv" starts with the move found and takes its moves back.
  Position* p = AfterMoves({"e4"});
  lines = Run("pv");
  std::string pv = FirstWithPrefix(lines, "PV: ");
  // 3 is the length of "PV:"; Words drops the blanks around the moves.
  std::vector<std::string> moves = Words(pv.substr(3));
  ASSERT_FALSE(moves.empty()) << Joined(lines);
  Move first;
  // The statistics line and the PV may spell a move differently, so both are parsed on the same
  // board and compared as moves.
  ASSERT_TRUE(ParseMoveOn(p, StatisticsMove(stats).c_str(), &first));
  for (size_t i = 0; i < moves.size(); ++i) {
    Move m;
    ASSERT_TRUE(ParseMoveOn(p, moves[i].c_str(), &m)) << "illegal move " << moves[i] << " in " << pv;
    if (i == 0) {
      EXPECT_EQ(m, first) << pv << " / " << stats;
    }
    MakeMove(p, m);
  }
  // The board printed by "pv" stands at the end of the line, where p now is too. The check after
  // it shows that the console has returned to the position before.
  EXPECT_EQ(LastBoard(lines), Fen4(p)) << Joined(lines);
  EXPECT_EQ(CurrentBoard(), before);

  // "mv" plays the move it found, once.
  lines = Search("mv");
  std::string played = StatisticsMove(FirstWithPrefix(lines, "move= "));
  Position* q = AfterMoves({"e4"});
  Move m;
  ASSERT_TRUE(ParseMoveOn(q, played.c_str(), &m)) << played;
  MakeMove(q, m);
  EXPECT_EQ(LastBoard(lines), Fen4(q)) << Joined(lines);
  std::string after = CurrentBoard();
  // The mode in which "mv" plays its move must not carry over to the next analysis.
  Search("go 3");
  EXPECT_EQ(CurrentBoard(), after) << "an analysis after mv made a move";
}

// An analysis searches without the game's time control and book and leaves them
// as they were: the clock, the moves per period, the depth limit.
TEST_F(ConsoleSession, GoLeavesTheTimeControlAsItWas) {
  Run("set level 40 5:00 0");
  Run("set depth 3");
  engine_->Send("go");
  StopWhen("00] 04");
  Search("go 5");
  std::vector<std::string> lines = Search("mv");
  std::string clock = FirstWithPrefix(lines, "info string clock= ");
  EXPECT_TRUE(StartsWith(clock, "info string clock= 300.00, target_time= ")) << clock;
  EXPECT_LT(std::atof(clock.c_str() + clock.find("target_time= ") + 13), 100.0) << clock;
  EXPECT_FALSE(FirstWithPrefix(lines, "00] 03.").empty()) << Joined(lines);
  EXPECT_EQ(FirstWithPrefix(lines, "00] 04"), "") << "searched past the depth set:\n" << Joined(lines);
  EXPECT_EQ(BoardFens(lines).size(), 1u) << Joined(lines);

  // An analysis refused because the game is drawn gives them back as well.
  Run("fen 4k3/8/8/8/8/8/8/R3K3 w - - 100 80");
  engine_->Send("go");
  ASSERT_TRUE(engine_->WaitForPrefix("info string Draw!", ANSWER_MS)) << engine_->Transcript();
  Run("new");
  engine_->Send("mv");
  ASSERT_TRUE(engine_->WaitForPrefix("info string clock= ", ANSWER_MS, &clock)) << engine_->Transcript();
  EXPECT_TRUE(StartsWith(clock, "info string clock= 300.00, ")) << clock;
  ASSERT_TRUE(engine_->WaitForPrefix("move= ", ANSWER_MS)) << engine_->Transcript();
  Run("");

  // Without a level: the default five seconds a move come back after "go" and ".".
  Run("set ss 1");
  engine_->Send("go");
  StopWhen("00] 03");
  Run("new");
  engine_->Send("mv");
  ASSERT_TRUE(engine_->WaitForPrefix("info string clock= ", ANSWER_MS, &clock)) << engine_->Transcript();
  EXPECT_TRUE(StartsWith(clock, "info string clock= 5.00, target_time= 5.000")) << clock;
  engine_->Send(".");
  ASSERT_TRUE(engine_->WaitForPrefix("move= ", ANSWER_MS)) << engine_->Transcript();
}

TEST_F(ConsoleSession, MvAtTheEndOfTheGameReportsNoMove) {
  Run("fen 7k/5Q2/6K1/8/8/8/8/8 b - - 0 1");  // stalemate
  // Even without a legal move the search prints a statistics line, which Search needs in order to
  // return; the move in it is "null".
  std::vector<std::string> lines = Search("mv");
  EXPECT_TRUE(StartsWith(FirstWithPrefix(lines, "move= null"), "move= null")) << Joined(lines);
  EXPECT_EQ(CurrentBoard(), "7k/5Q2/6K1/8/8/8/8/8 b - -");
}

TEST_F(ConsoleSession, SelfPlayEndsWithAResultAndLegalMoves) {
  // A short sudden-death game, held to shallow searches so that it ends soon.
  Run("set level 0 0:02 0.01");
  Run("set depth 3");
  engine_->Send("self");
  // Follows the game on the test's side; the wait below plays every reported move on it.
  Position* p = NewBoard(START);
  std::vector<std::string> seen;
  std::string end;
  int moves = 0;
  // Called for each line as it arrives, and does two jobs: it checks and plays the reported moves
  // on p, and returns true when the game is over. Because it changes p, each line may pass through
  // it just once.
  auto over = [&](const std::string& l) {
    if (StartsWith(l, "move= ")) {
      std::string text = StatisticsMove(l);
      if (text == "null") return true;
      Move m;
      EXPECT_TRUE(ParseMoveOn(p, text.c_str(), &m)) << "illegal move " << text << " in " << BoardFen(p);
      // After an unreadable move p no longer follows the game, so the wait ends at once instead of
      // running into its long limit.
      if (!m) return true;
      MakeMove(p, m);
      ++moves;
    }
    return l == "info string Draw!" || StartsWith(l, "info string the game is too long");
  };
  ASSERT_TRUE(engine_->WaitFor(over, 300000 * SLOW, &end, &seen)) << engine_->Transcript();
  EXPECT_GT(moves, 4);
  std::vector<std::string> lines = Run("");
  // Both sides have made the same moves, so a move reported but not played, or played twice, shows
  // here.
  EXPECT_EQ(CurrentBoard(), Fen4(p));
  if (StartsWith(end, "move= null")) {
    // No legal move: mate or stalemate on the test's own board.
    bool anyLegal = false;
    MoveEntry list[MAX_MOVES];
    // The generated list can hold moves that leave the king in check, so each entry goes through
    // IsLegal. The list ends with the MOVE_LIST_END entry, not with a count.
    GenerateAllMoves(p, list);
    for (const MoveEntry* e = list; e->move != MOVE_LIST_END; ++e)
      if (IsLegal(p, p->sideToMove, e->move)) anyLegal = true;
    EXPECT_FALSE(anyLegal) << BoardFen(p);
  }
}

TEST_F(ConsoleSession, DotEndsSelfPlay) {
  Run("set level 0 10:00 0");  // long searches: only "." ends them
  engine_->Send("self");
  // A depth 3 line proves that the search is running, so the "." reaches a search and not the
  // command prompt.
  ASSERT_TRUE(engine_->WaitForPrefix("00] 03", ANSWER_MS)) << engine_->Transcript();
  engine_->Send(".");
  ASSERT_TRUE(engine_->WaitForPrefix("move= ", ANSWER_MS)) << engine_->Transcript();
  // The move found is played and the console takes commands again.
  std::vector<std::string> lines = Run("bd");
  EXPECT_EQ(FirstWithPrefix(lines, "move= "), "") << "self-play went on:\n" << Joined(lines);
  // One board comes from the move played when the search was stopped, the other from "bd". A third
  // would mean that self-play had gone on.
  EXPECT_EQ(BoardFens(lines).size(), 2u) << Joined(lines);
}

// ---- the clocks and settings ----

TEST_F(ConsoleSession, LevelSetsTheClockAndSsRestoresTheDefaults) {
  std::vector<std::string> lines = Run("set level 40 5:00 0");
  EXPECT_TRUE(Contains(lines, "set level to 40 moves in 300.00 seconds, inc 0.00")) << Joined(lines);
  // Sent directly, because the clock line must be read at the start of the search and the search
  // then has to be stopped with ".".
  engine_->Send("mv");
  std::string clock;
  ASSERT_TRUE(engine_->WaitForPrefix("info string clock= ", ANSWER_MS, &clock));
  EXPECT_TRUE(StartsWith(clock, "info string clock= 300.00,")) << clock;
  engine_->Send(".");
  ASSERT_TRUE(engine_->WaitForPrefix("move= ", ANSWER_MS));
  // Reads the rest of the first "mv", including its board, so that it does not mix with the answer
  // to "set ss 1".
  Run("");

  lines = Run("set ss 1");
  EXPECT_TRUE(Contains(lines, "set default Settings")) << Joined(lines);
  engine_->Send("mv");
  ASSERT_TRUE(engine_->WaitForPrefix("info string clock= ", ANSWER_MS, &clock));
  EXPECT_TRUE(StartsWith(clock, "info string clock= 5.00, target_time= 5.000")) << clock;
  engine_->Send(".");
  ASSERT_TRUE(engine_->WaitForPrefix("move= ", ANSWER_MS));
}

TEST_F(ConsoleSession, SetKeysAnswer) {
  struct Case {
    const char* command;
    const char* reply;  // "" when the command answers nothing
  };
  char elo[64];
  std::snprintf(elo, sizeof elo, "target_nps set to 250000, Elo= %d", static_cast<int>(StrengthElo(250000.0)));
  const Case cases[] = {
      {"set NMP_depth 5", "NMP_depth set to 5"},   {"set SEP_depth 2", "SEP_depth set to 2"},
      {"set FP_depth 3", "FP_depth set to 3"},     {"set LMP_depth 4", "LMP_depth set to 4"},
      {"set LMR_depth 2", "LMR_depth set to 2"},   {"set Selectivity 90", "Selectivity set to 90"},
      {"set contempt -20", "contempt set to -20"}, {"set ponder x", "ponder set to 0"},
      {"set ss 0", "selectivity set to OFF"},      {"set target_nps 250000", elo},
      {"set level 0 1:30 0.5", "set level to 0 moves in 90.00 seconds, inc 0.50"},
      {"set level 1 7", "set level to 1 moves in 7.00 seconds, inc 0.00"},
      {"set level -3 -1:00 -2", "set level to 0 moves in 0.00 seconds, inc 0.00"},
      // Out-of-range values are clamped, never wrapped: to the option's range, to
      // the depths the margin tables hold, to a time the clock arithmetic keeps.
      {"set contempt 20000", "contempt set to 150"},
      {"set contempt -99999999999", "contempt set to -150"},
      {"set FP_depth 8", "FP_depth set to 7"},
      {"set SEP_depth 30000", "SEP_depth set to 7"},
      {"set FP_depth -4", "FP_depth set to 0"},
      {"set NMP_depth 99999999999", "NMP_depth set to 32767"},
      {"set level 1 99999999999:00 0", "set level to 1 moves in 1000000.00 seconds, inc 0.00"},
      {"set level 99999999999 1e30 inf", "set level to 1000 moves in 1000000.00 seconds, inc 1000000.00"},
      {"set level 2 nan:nan nan", "set level to 2 moves in 0.00 seconds, inc 0.00"},
      {"set multipv 2", ""},                       {"set nodes 5000", ""},
      {"set unknown 3", ""},                       {"set", ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines = Run(c.command);
    if (*c.reply) {
      EXPECT_EQ(Joined(lines), std::string(c.reply) + "\n") << c.command;
    } else {
      EXPECT_TRUE(lines.empty()) << c.command << "\n" << Joined(lines);
    }
  }
}

// Settings at the ends of their ranges still leave a search that deepens and
// scores below mate (the margin tables are indexed up to the pruning depths).
TEST_F(ConsoleSession, ExtremeSettingsStillSearch) {
  Run("fen r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4");
  for (const char* command : {"set contempt 20000", "set FP_depth 20", "set SEP_depth 20"}) Run(command);
  std::vector<std::string> lines = Search("go 7");
  std::string last = FirstWithPrefix(lines, "00] 07.");
  ASSERT_FALSE(last.empty()) << Joined(lines);
  std::string stats = FirstWithPrefix(lines, "move= ");
  int score = NumberAfter(stats, "score= ");
  EXPECT_LT(std::abs(score), 2000) << stats;
}

TEST_F(ConsoleSession, MultiPvReachesTheSearch) {
  Run("set multipv 3");
  // Three lines of play should give at least three result lines at depth 4.
  std::vector<std::string> lines = Search("go 4");
  EXPECT_GE(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return StartsWith(l, "00] 04."); }),
            3)
      << Joined(lines);
}

TEST_F(ConsoleSession, HashOffKeepsSearching) {
  Run("set hash 0");
  std::vector<std::string> lines = Search("go 5");
  std::string hash = FirstWithPrefix(lines, "Hash fill= ");
  // 6 is the length of "main= "; atof reads the fill figure behind it and stops at the first
  // character that is not part of a number.
  EXPECT_EQ(std::atof(hash.c_str() + hash.find("main= ") + 6), 0.0) << hash;
  // Switching the table on again shows that it is really used after having been off, not just
  // reported as empty.
  Run("set hash 1");
  lines = Search("go 6");
  hash = FirstWithPrefix(lines, "Hash fill= ");
  EXPECT_GT(std::atof(hash.c_str() + hash.find("main= ") + 6), 0.0) << hash;
}

// ---- reports ----

TEST_F(ConsoleSession, PerftMatchesTheStandardSuite) {
  REQUIRE_SHARED_DATA(dir);
  std::vector<PerftSuiteLine> suite = ReadPerftSuite(dir + "/testdata/perft/standard.epd");
  ASSERT_FALSE(suite.empty());
  int checked = 0;
  for (const PerftSuiteLine& line : suite) {
    // Stays 0 when the suite line has no count for depth 4, and such lines are skipped like those
    // over the budget. The start position, with 197281 nodes, fits both budgets.
    uint64_t expected = 0;
    for (auto [depth, count] : line.counts)
      if (depth == 4) expected = count;
    if (!expected || expected > PERFT_BUDGET) continue;
    Run("fen " + line.fen);
    std::vector<std::string> lines = Run("perft 4");
    std::string visited = FirstWithPrefix(lines, "visited ");
    EXPECT_EQ(visited.substr(0, visited.find(" nodes")), "visited " + std::to_string(expected)) << line.fen;
    ++checked;
  }
  // Without this the test would pass even if every line had been skipped.
  EXPECT_GT(checked, 0);
}

TEST_F(ConsoleSession, PerftDepthIsClamped) {
  // Zero, negative, unreadable and missing depths must all act as depth 1, which from the start
  // position counts its 20 legal moves.
  for (const char* command : {"perft 0", "perft -4", "perft x", "perft", "perft 1"}) {
    std::string visited = FirstWithPrefix(Run(command), "visited ");
    EXPECT_TRUE(StartsWith(visited, "visited 20 nodes in ")) << command << ": " << visited;
    EXPECT_NE(visited.find(", nps= "), std::string::npos) << visited;
  }
}

TEST_F(ConsoleSession, SwapListsAttackedPieces) {
  // Queen and rook face each other on the a-file, neither defended; the pawns on
  // e4 and d5 attack each other, d5 defended by e6; the knight on b5 stands unattacked.
  Run("fen r3k3/8/4p3/1n1p4/4P3/8/8/Q3K3 w - - 0 1");
  std::vector<std::string> lines = Run("swap");
  // Each value is what the attacker gains: the undefended queen 1060, the rook 550, the pawn on e4
  // 100. On d5 a pawn is won and one lost, 100 - 100 = 0, and the square is still listed. Pieces
  // of both colours appear, whoever is to move.
  std::vector<std::string> expected = {"sq= a1, swap1= 1060", "sq= e4, swap1=  100", "sq= d5, swap1=    0",
                                       "sq= a8, swap1=  550"};
  // The order of the squares is not part of what is tested.
  std::sort(lines.begin(), lines.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(lines, expected) << Joined(lines);
  EXPECT_TRUE(Run("fen 4k3/8/8/8/8/8/8/4K3 w - - 0 1").size() > 0);
  EXPECT_TRUE(Run("swap").empty());
}

TEST_F(ConsoleSession, ReverseMirrorsAndScoresTheSame) {
  const char fen[] = "r1bqk2r/pp3ppp/2n1pn2/2bp4/3P4/2N1PN2/PPQ2PPP/R1B1KB1R w KQkq - 0 7";
  Run(std::string("fen ") + fen);
  std::string before = FirstWithPrefix(Run("ev"), "nne= ");
  std::vector<std::string> lines = Run("reverse");
  // Ranks are flipped, colours swapped and the turn passed on: White's queen on c2 becomes Black's
  // on c7. The castling field comes out as "-".
  EXPECT_EQ(LastBoard(lines), "r1b1kb1r/ppq2ppp/2n1pn2/3p4/2BP4/2N1PN2/PP3PPP/R1BQK2R b - -") << Joined(lines);
  std::string after = FirstWithPrefix(Run("ev"), "nne= ");
  ASSERT_FALSE(before.empty());
  // The side to move has the same game in both positions, so the scores must be equal and not
  // negated. The "nne= " value itself is not compared.
  EXPECT_EQ(NumberAfter(before, "hce= "), NumberAfter(after, "hce= ")) << before << "\n" << after;
  EXPECT_EQ(NumberAfter(before, "qscore= "), NumberAfter(after, "qscore= ")) << before << "\n" << after;
  // Mirroring twice gives the board back, castling rights aside.
  EXPECT_EQ(LastBoard(Run("reverse")), "r1bqk2r/pp3ppp/2n1pn2/2bp4/3P4/2N1PN2/PPQ2PPP/R1B1KB1R w - -");
}

TEST_F(ConsoleSession, EvNamesTheLastMove) {
  std::vector<std::string> lines = Run("ev");
  EXPECT_EQ(FirstWithPrefix(lines, "last move was"), "");
  EXPECT_TRUE(StartsWith(FirstWithPrefix(lines, "nne= "), "nne= ")) << Joined(lines);
  Run("e4");
  lines = Run("ev");
  EXPECT_TRUE(Contains(lines, "last move was 1. e2e4")) << Joined(lines);
  Run("c5");
  lines = Run("ev");
  EXPECT_TRUE(Contains(lines, "last move was 1... c7c5")) << Joined(lines);
  // With "debug" on, every move shows the report before the board.
  Run("set debug 1");
  lines = Run("Nf3");
  ASSERT_TRUE(Contains(lines, "last move was 2. g1f3")) << Joined(lines);
  EXPECT_LT(std::find(lines.begin(), lines.end(), "last move was 2. g1f3") - lines.begin(),
            std::find(lines.begin(), lines.end(), "black") - lines.begin());
  lines = Run("sp");
  EXPECT_TRUE(StartsWith(FirstWithPrefix(lines, "nne= "), "nne= ")) << Joined(lines);
}

// The numbers of a line such as " 3  0 0 1 1 ..." or "FP_margins=  100 200".
std::vector<int> Numbers(const std::string& text) {
  std::vector<int> out;
  for (const std::string& w : Words(text)) out.push_back(std::atoi(w.c_str()));
  return out;
}

// "lmr" shows the margins and reductions the next search will use.
TEST_F(ConsoleSession, LmrShowsTheTablesOfTheSettings) {
  std::vector<std::string> lines = Run("lmr");
  EXPECT_EQ(FirstWithPrefix(lines, "FP_margins="), "FP_margins=  100 200 300 400 9000 9000 9000") << Joined(lines);
  EXPECT_EQ(FirstWithPrefix(lines, "SEP_margins="), "SEP_margins=  50 100 150 9000 9000 9000 9000");
  EXPECT_TRUE(Contains(lines, "NMP_depth= 3")) << Joined(lines);
  EXPECT_TRUE(Contains(lines, "LMR_depth= 3")) << Joined(lines);
  // Two tables of depths 3 to 31, 32 move counts each: the PV table capped at 3,
  // the other at 5, both growing with depth and move count, the PV one the smaller.
  auto table = std::find(lines.begin(), lines.end(), "LMR table:");
  ASSERT_NE(table, lines.end()) << Joined(lines);
  auto readTables = [](const std::vector<std::string>& report) {
    std::vector<std::vector<int>> rows;
    auto start = std::find(report.begin(), report.end(), "LMR table:");
    if (start == report.end()) return rows;
    for (auto l = start + 1; l != report.end(); ++l)
      if (!l->empty()) rows.push_back(Numbers(*l));
    return rows;
  };
  std::vector<std::vector<int>> rows = readTables(lines);
  ASSERT_EQ(rows.size(), 58u) << Joined(lines);
  for (size_t r = 0; r < rows.size(); ++r) {
    ASSERT_EQ(rows[r].size(), 33u) << r;
    bool pv = r < 29;
    EXPECT_EQ(rows[r][0], 3 + static_cast<int>(r % 29));
    EXPECT_EQ(rows[r][1], 0) << "no reduction for the first move";
    for (int m = 2; m <= 32; ++m) {
      EXPECT_GE(rows[r][m], rows[r][m - 1]) << r << " " << m;
      EXPECT_LE(rows[r][m], pv ? 3 : 5) << r << " " << m;
      if (r % 29) {
        EXPECT_GE(rows[r][m], rows[r - 1][m]) << r << " " << m;
      }
      if (pv) {
        EXPECT_LE(rows[r][m], rows[r + 29][m]) << r << " " << m;
      }
    }
  }
  EXPECT_EQ(rows[0][32], 2) << "depth 3 of the PV table stays below its cap";
  EXPECT_EQ(rows[28][32], 3);
  EXPECT_EQ(rows[57][32], 5);
  // The settings reach the report: depths, and margins shrinking and reductions
  // growing with selectivity.
  for (const char* c : {"set FP_depth 2", "set SEP_depth 7", "set NMP_depth 5", "set LMR_depth 4", "set Selectivity 200"})
    Run(c);
  lines = Run("lmr");
  EXPECT_EQ(FirstWithPrefix(lines, "FP_margins="), "FP_margins=  60 120 9000 9000 9000 9000 9000") << Joined(lines);
  EXPECT_EQ(FirstWithPrefix(lines, "SEP_margins="), "SEP_margins=  30 60 90 120 150 180 210");
  EXPECT_TRUE(Contains(lines, "NMP_depth= 5"));
  EXPECT_TRUE(Contains(lines, "LMR_depth= 4"));
  std::vector<std::vector<int>> wider = readTables(lines);
  ASSERT_EQ(wider.size(), rows.size());
  int grown = 0;
  for (size_t r = 0; r < rows.size(); ++r)
    for (int m = 1; m <= 32; ++m) {
      EXPECT_GE(wider[r][m], rows[r][m]) << r << " " << m;
      grown += wider[r][m] > rows[r][m];
    }
  EXPECT_GT(grown, 0);
}

// The figures of an " nneval= ..., ev_wp= ..., ev_bp= ..., output node= ..." line.
struct NetworkTrace {
  int nneval = -99999, white = -99999, black = -99999;
  std::vector<std::string> whiteNodes, blackNodes;
};

NetworkTrace ReadNetworkTrace(const std::vector<std::string>& lines) {
  NetworkTrace t;
  std::vector<std::string>* nodes = nullptr;
  for (const std::string& l : lines) {
    if (StartsWith(l, "HL1wp nodes contributing more than 20 cp")) nodes = &t.whiteNodes;
    else if (StartsWith(l, "HL1bp nodes contributing more than 20 cp")) nodes = &t.blackNodes;
    else if (StartsWith(l, " nneval=")) {
      t.nneval = NumberAfter(l, "nneval= ");
      t.white = NumberAfter(l, "ev_wp= ");
      t.black = NumberAfter(l, "ev_bp= ");
      nodes = nullptr;
    } else if (nodes && !l.empty()) {
      nodes->push_back(l);
    }
  }
  return t;
}

// "ev2" splits the network's evaluation over the two halves of its hidden layer:
// the parts add up to the evaluation "ev" shows, each listed node contributes
// more than 20 cp, and mirroring the board swaps the halves.
TEST_F(ConsoleSession, NetworkTraceAddsUpToTheEvaluation) {
  Run("fen 6k1/5ppp/8/8/8/8/5PPP/R3R1K1 w - - 0 1");  // two rooks up: some nodes stand out
  int nne = NumberAfter(FirstWithPrefix(Run("ev"), "nne= "), "nne= ");
  std::vector<std::string> lines = Run("ev2");
  NetworkTrace before = ReadNetworkTrace(lines);
  ASSERT_NE(before.nneval, -99999) << Joined(lines);
  EXPECT_NEAR(before.nneval, nne, 1) << Joined(lines);
  EXPECT_NEAR(before.nneval, before.white + before.black, 1) << Joined(lines);
  EXPECT_FALSE(before.whiteNodes.empty() && before.blackNodes.empty()) << Joined(lines);
  for (const std::vector<std::string>* half : {&before.whiteNodes, &before.blackNodes}) {
    for (const std::string& node : *half) {
      std::vector<std::string> w = Words(node);
      ASSERT_EQ(w.size(), 6u) << node;
      EXPECT_EQ(w[2], "*") << node;
      EXPECT_EQ(w[4], "->") << node;
      int contribution = std::atoi(w[5].c_str());
      EXPECT_GT(std::abs(contribution), 20) << node;
      int product = std::atoi(w[1].c_str()) * std::atoi(w[3].c_str());
      EXPECT_TRUE(product != 0 && (product > 0) == (contribution > 0)) << node;
    }
  }
  Run("reverse");
  NetworkTrace after = ReadNetworkTrace(Run("ev2"));
  EXPECT_EQ(after.nneval, before.nneval);
  EXPECT_EQ(after.white, before.black);
  EXPECT_EQ(after.black, before.white);
  EXPECT_EQ(after.whiteNodes, before.blackNodes);
  EXPECT_EQ(after.blackNodes, before.whiteNodes);
}

// ---- games from PGN and the book ----

std::string GamesFixture() { return std::string(VORN_SOURCE_DIR) + "/tests/fixtures/console/games.pgn"; }

// The board after `moves` (SAN or coordinates, blank-separated) from `fen`.
Position* Played(const char* fen, const std::string& moves) {
  Position* p = NewBoard(fen);
  for (const std::string& text : Words(moves)) {
    Move m;
    EXPECT_TRUE(ParseMoveOn(p, text.c_str(), &m)) << text;
    // Stops at a zero move, so the board returned is the one before the move that could not be
    // read.
    if (!m) break;
    MakeMove(p, m);
  }
  return p;
}

// 22 half-moves, which is 11 for each side; the jump check below depends on this length.
const char FIRST_GAME[] = "e4 e5 Nf3 Nc6 Bc4 Bc5 O-O Nf6 d3 d6 c3 O-O Bg5 h6 Bxf6 Qxf6 Nbd2 Bg4 h3 Bxf3 Nxf3 a6";

TEST_F(ConsoleSession, LoadReadsAGameFromAPgnFile) {
  const std::string file = GamesFixture();
  std::string first = Fen4(Played(START, FIRST_GAME));
  std::string endgame = Fen4(Played("4k3/1P6/8/8/8/8/6K1/8 w - - 0 1", "b8=Q+ Kd7 Qb5+ Kc7 Kf3"));
  std::string broken = Fen4(Played(START, "d4 d5 Nf3"));
  std::string forfeit = Fen4(Played(START, "c4 e5 Nc3"));
  ASSERT_EQ(symlink("/dev/zero", dir_.File("endless.pgn").c_str()), 0);
  ASSERT_EQ(mkfifo(dir_.File("pipe.pgn").c_str(), 0600), 0);
  struct Case {
    std::string command;
    std::string board;    // the board afterwards
    std::string message;  // a line the load prints, "" for none
  };
  const Case cases[] = {
      {"load " + file + " First Player", first, "read 1 games"},
      {"load " + file + " Endgame", endgame, "read 1 games"},
      {"load " + file + " Broken", broken, "can't parse move 2. Ke5 in game #1"},
      // A game the board cannot hold, no such game, a missing file, a short tag,
      // a file name without ".pgn": the board stays.
      {"load " + file + " Kingless", broken, ""},
      {"load " + file + " Nobody", broken, "read 0 games"},
      {"load missing.pgn First", broken, ""},
      {"load " + file + " Fi", broken, ""},
      {"load " + std::string(VORN_SOURCE_DIR) + "/README.md First", broken, ""},
      {"load", broken, ""},
      // A FEN whose side to move could take the king.
      {"load " + file + " Illegal", broken, ""},
      // An endless file and a pipe are refused at once, and the console reads on.
      {"load endless.pgn First", broken, "info string can't read endless.pgn (not a regular file)"},
      {"load pipe.pgn First", broken, "info string can't read pipe.pgn (not a regular file)"},
      // A game lost on time is passed over, with a word, for the next that matches.
      {"load " + file + " Forfeit", forfeit, "info string game 6 of " + file + " is unfinished"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines = Run(c.command);
    EXPECT_EQ(LastBoard(lines), c.board) << c.command << "\n" << Joined(lines);
    if (!c.message.empty()) {
      EXPECT_TRUE(StartsWith(FirstWithPrefix(lines, c.message), c.message)) << c.command << "\n" << Joined(lines);
    }
  }
  // The loaded game can be walked: back to its start and forward again, no further.
  Run("load " + file + " First Player");
  EXPECT_EQ(LastBoard(Run("jump 1")), START);
  // "jump 11" stops before White's 11th move.
  EXPECT_EQ(LastBoard(Run("jump 11")),
            Fen4(Played(START, "e4 e5 Nf3 Nc6 Bc4 Bc5 O-O Nf6 d3 d6 c3 O-O Bg5 h6 Bxf6 Qxf6 Nbd2 Bg4 h3 Bxf3")));
  Run("]");
  EXPECT_EQ(LastBoard(Run("]")), first);
  EXPECT_EQ(LastBoard(Run("]")), first);
}

// An installed program of that name, "" when there is none.
std::string InstalledTool(const char* name) {
  for (const char* dir : {"/usr/games/", "/usr/bin/"}) {
    std::string path = std::string(dir) + name;
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}

// Saved games read back: by the console's own "load", and when they are installed
// by pgn-extract (a strict reader of standard PGN) and by polyglot's book builder
// (which reads games from the initial position only).
TEST_F(ConsoleSession, SavedGamesLoadAgain) {
  const std::string file = GamesFixture();
  const std::string extract = InstalledTool("pgn-extract"), polyglot = InstalledTool("polyglot");
  if (extract.empty() || polyglot.empty()) std::printf("pgn-extract or polyglot is not installed: not used\n");
  struct Case {
    std::string setup;
    size_t plies;  // of a game from the initial position, 0 for a set-up one
  };
  const Case cases[] = {{"load " + file + " First Player", Words(FIRST_GAME).size()},
                        {"load " + file + " Endgame", 0},
                        {"fen 1r4k1/8/8/8/8/8/5PPP/6K1 b - - 0 1", 0}};
  for (const Case& c : cases) {
    const std::string& setup = c.setup;
    std::remove(dir_.File("tmp.pgn").c_str());
    Run(setup);
    if (StartsWith(setup, "fen")) Run("Rb1");
    std::string loaded = CurrentBoard();
    Run("save");
    std::string saved = ReadWholeFile(dir_.File("tmp.pgn"));
    for (const std::string& line : SplitLines(saved)) EXPECT_LE(line.size(), 79u) << line;
    Run("new");
    std::vector<std::string> lines = Run("load tmp.pgn Unknown");
    EXPECT_EQ(LastBoard(lines), loaded) << setup << "\n" << saved << Joined(lines);
    if (!extract.empty()) {
      // pgn-extract replays the moves and writes the final position without a complaint.
      std::string command = "cd '" + dir_.path + "' && " + extract + " -s -F tmp.pgn -o checked.pgn 2> extract.err";
      ASSERT_EQ(std::system(command.c_str()), 0) << saved;
      EXPECT_EQ(ReadWholeFile(dir_.File("extract.err")), "") << saved;
      std::string checked = ReadWholeFile(dir_.File("checked.pgn"));
      size_t fen = checked.find("{ \"");
      ASSERT_NE(fen, std::string::npos) << checked;
      fen += 3;
      EXPECT_EQ(Fields4(checked.substr(fen, checked.find('"', fen) - fen)), loaded) << checked;
    }
    if (!polyglot.empty() && c.plies) {
      // A book of the one game holds one 16-byte entry for each of its moves.
      std::remove(dir_.File("game.bin").c_str());
      std::string command = "cd '" + dir_.path + "' && " + polyglot +
                            " make-book -pgn tmp.pgn -bin game.bin -min-game 1 > polyglot.out 2>&1";
      ASSERT_EQ(std::system(command.c_str()), 0) << saved;
      std::string out = ReadWholeFile(dir_.File("polyglot.out"));
      EXPECT_EQ(out.find("error"), std::string::npos) << out << saved;
      EXPECT_EQ(ReadWholeFile(dir_.File("game.bin")).size(), 16 * c.plies) << out << saved;
    }
  }
}

TEST_F(ConsoleSession, BookListsItsMovesAndMvPlaysOne) {
  // Nothing to list without a book file.
  EXPECT_EQ(Joined(Run("book")), "\n\n");
  uint64_t key = PolyglotKey(NewBoard(START));
  WriteBookFile(dir_.File("vorn_book.bin"), {{key, Field("e2e4"), 30, 0}, {key, Field("d2d4"), 10, 0}});
  std::vector<std::string> lines = Run("book");
  EXPECT_TRUE(StartsWith(FirstWithPrefix(lines, "  e2e4  cnt=    30, weight= 75.00%"), "  e2e4")) << Joined(lines);
  EXPECT_TRUE(StartsWith(FirstWithPrefix(lines, "  d2d4  cnt=    10, weight= 25.00%"), "  d2d4")) << Joined(lines);
  EXPECT_TRUE(StartsWith(FirstWithPrefix(lines, "selecting "), "selecting ")) << Joined(lines);
  EXPECT_EQ(CurrentBoard(), START) << "book played a move";

  // "go" analyses without the book; "mv" takes the book move without a search,
  // and its statistics show no counts of the analysis before it.
  lines = Search("go 5");
  EXPECT_FALSE(FirstWithPrefix(lines, "00] 05").empty()) << Joined(lines);
  EXPECT_NE(FirstWithPrefix(lines, "move= ").find("nodes= "), std::string::npos);
  EXPECT_EQ(FirstWithPrefix(lines, "move= ").find("nodes= 0,"), std::string::npos) << Joined(lines);
  lines = Search("mv");
  std::string book = FirstWithPrefix(lines, " book move is ");
  ASSERT_FALSE(book.empty()) << Joined(lines);
  std::string move = book.substr(std::strlen(" book move is "));
  EXPECT_TRUE(move == "e2e4" || move == "d2d4") << book;
  EXPECT_EQ(FirstWithPrefix(lines, "00] "), "") << "searched despite the book:\n" << Joined(lines);
  EXPECT_EQ(LastBoard(lines), Fen4(Played(START, move))) << Joined(lines);
  EXPECT_EQ(FirstWithPrefix(lines, "move= "), "move= " + move + ", time= 0.000, score= 0, nodes= 0, nps= 0K ebf= 2.00")
      << Joined(lines);
  std::string hash = FirstWithPrefix(lines, "Hash fill= ");
  EXPECT_NE(hash.find("Hash hits: main= 0.0%, pawn= 0.0%, eval= 0.0%, TB=0K"), std::string::npos) << hash;
}

// "go" does not switch the book off for the games after it: self-play starts
// with the book move.
TEST_F(ConsoleSession, GoLeavesTheBookOn) {
  WriteBookFile(dir_.File("vorn_book.bin"), {{PolyglotKey(NewBoard(START)), Field("e2e4"), 30, 0}});
  Search("go 2");
  Run("set level 0 10:00 0");  // long searches: only "." ends them
  engine_->Send("self");
  std::vector<std::string> lines;
  ASSERT_TRUE(engine_->WaitForPrefix("move= ", ANSWER_MS, nullptr, &lines)) << engine_->Transcript();
  EXPECT_FALSE(FirstWithPrefix(lines, " book move is e2e4").empty()) << Joined(lines);
  // Black's search is under way before "." ends it.
  StopWhen("00] 03");
}

// ---- files and the editor ----

TEST_F(ConsoleSession, GetReadsTestPositions) {
  // The first two lines carry the same id but begin with a semicolon or a blank and must be passed
  // over, so "get pos1" takes the third. "pos12" shows that the whole id is compared, not just its
  // beginning, and the last line is a position without kings.
  WriteWholeFile(dir_.File("test.epd"),
                 "; rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - id \"pos1\";\n"
                 " 8/8/8/8/8/8/8/K6k w - - id \"pos1\";\n"
                 "4k3/8/8/8/8/8/8/4K2R w K - bm O-O; id \"pos1\";\n"
                 "4k3/8/8/8/8/8/8/4K3 w - - id \"pos12\";\n"
                 "8/8/8/8/8/8/8/8 w - - id \"empty\";\n");
  std::vector<std::string> lines = Run("get pos1");
  EXPECT_TRUE(Contains(lines, "4k3/8/8/8/8/8/8/4K2R w K - bm O-O; id \"pos1\";")) << Joined(lines);
  EXPECT_EQ(LastBoard(lines), "4k3/8/8/8/8/8/8/4K2R w K -");
  lines = Run("get pos12");
  EXPECT_EQ(LastBoard(lines), "4k3/8/8/8/8/8/8/4K3 w - -");
  // No such id, no id, or a position the board cannot hold: the board stays.
  for (const char* command : {"get nothing", "get", "get empty"}) {
    lines = Run(command);
    EXPECT_EQ(LastBoard(lines), "4k3/8/8/8/8/8/8/4K3 w - -") << command << "\n" << Joined(lines);
  }
}

// The tags every saved game starts with, up to its result.
std::string SavedTags(const std::string& result) {
  return "[Event \"Unknown\"]\n[Site \"?\"]\n[Date \"????.??.??\"]\n[Round \"?\"]\n[White \"?\"]\n[Black \"?\"]\n"
         "[Result \"" + result + "\"]\n";
}

// A file that never ends, or one that is no regular file, is refused by "get"
// and "load" instead of read without end; a line too long to be a position is
// passed over.
TEST_F(ConsoleSession, GetAndLoadRefuseEndlessFilesAndLines) {
  struct Case {
    const char* command;
    const char* file;
  };
  const Case cases[] = {{"get pos1", "test.epd"}, {"load endless.pgn First", "endless.pgn"}};
  Run("e4");
  const std::string board = CurrentBoard();
  for (const Case& c : cases) {
    const std::string refused = std::string("info string can't read ") + c.file + " (not a regular file)";
    ASSERT_EQ(symlink("/dev/zero", dir_.File(c.file).c_str()), 0);
    std::vector<std::string> lines = Run(c.command);
    EXPECT_TRUE(Contains(lines, refused)) << c.command << "\n" << Joined(lines);
    EXPECT_EQ(LastBoard(lines), board) << c.command << "\n" << Joined(lines);
    std::remove(dir_.File(c.file).c_str());
    // A pipe nobody writes to: opening it would wait for ever.
    ASSERT_EQ(mkfifo(dir_.File(c.file).c_str(), 0644), 0);
    lines = Run(c.command);
    EXPECT_TRUE(Contains(lines, refused)) << c.command << "\n" << Joined(lines);
    EXPECT_EQ(LastBoard(lines), board) << c.command << "\n" << Joined(lines);
    std::remove(dir_.File(c.file).c_str());
  }

  std::string longLine = "4k3/8/8/8/8/8/8/4K2R w K - c0 \"" + std::string(3 << 20, 'x') + "\"; id \"pos1\";\n";
  WriteWholeFile(dir_.File("test.epd"), longLine + "4k3/8/8/8/8/8/8/R3K3 w Q - id \"pos1\";\n");
  std::vector<std::string> lines = Run("get pos1");
  EXPECT_TRUE(Contains(lines, "4k3/8/8/8/8/8/8/R3K3 w Q - id \"pos1\";")) << lines.size();
  EXPECT_EQ(LastBoard(lines), "4k3/8/8/8/8/8/8/R3K3 w Q -");
}

TEST_F(ConsoleSession, SaveAppendsTheGame) {
  for (const char* move : {"e4", "e5", "Nf3", "Nc6", "Bc4", "Nf6", "O-O", "Bc5", "d3", "d6", "c3", "a6"}) Run(move);
  std::string board = CurrentBoard();
  Run("save");
  EXPECT_EQ(CurrentBoard(), board);
  std::string first = SavedTags("*") + "\n1. e4 e5 2. Nf3 Nc6 3. Bc4 Nf6 4. O-O Bc5 5. d3 d6 6. c3 a6 *\n\n";
  EXPECT_EQ(ReadWholeFile(dir_.File("tmp.pgn")), first);
  // A game from a set-up position says where it started; a second save appends.
  Run("fen 4k3/8/8/8/8/8/4P3/4K3 w - - 0 1");
  Run("e4");
  Run("Kd7");
  Run("save");
  std::string second = SavedTags("*") + "[SetUp \"1\"]\n[FEN \"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1\"]\n\n1. e4 Kd7 *\n\n";
  EXPECT_EQ(ReadWholeFile(dir_.File("tmp.pgn")), first + second);
  // Black moves first; the game ends in mate, or in stalemate, and says so.
  std::remove(dir_.File("tmp.pgn").c_str());
  Run("fen 1r4k1/8/8/8/8/8/5PPP/6K1 b - - 0 1");
  Run("Rb1");
  Run("save");
  Run("fen 7k/8/4Q3/8/8/8/8/6K1 w - - 0 1");
  Run("Qf7");
  Run("save");
  EXPECT_EQ(ReadWholeFile(dir_.File("tmp.pgn")),
            SavedTags("0-1") + "[SetUp \"1\"]\n[FEN \"1r4k1/8/8/8/8/8/5PPP/6K1 b - - 0 1\"]\n\n1... Rb1# 0-1\n\n" +
                SavedTags("1/2-1/2") + "[SetUp \"1\"]\n[FEN \"7k/8/4Q3/8/8/8/8/6K1 w - - 0 1\"]\n\n1. Qf7 1/2-1/2\n\n");
}

TEST_F(ConsoleSession, SaveReportsAFileItCannotOpen) {
  // A directory of that name makes opening the file for writing fail whatever rights the user has,
  // which removing write permission would not do for root.
  ASSERT_EQ(mkdir(dir_.File("tmp.pgn").c_str(), 0755), 0);
  Run("e4");
  std::vector<std::string> lines = Run("save");
  EXPECT_TRUE(Contains(lines, "can't open tmp.pgn")) << Joined(lines);
  rmdir(dir_.File("tmp.pgn").c_str());
}

TEST_F(ConsoleSession, EditorBuildsTheSamePositionAsFen) {
  const char fen[] = "r3k2r/1b4bq/8/8/8/8/7B/R3K2R w KQkq - 0 1";
  ASSERT_EQ(LastBoard(Run(std::string("fen ") + fen)), Fields4(fen));
  // The node count also covers state that a printed board would not show to be wrong, so it is
  // compared with that of the edited position below.
  std::vector<std::string> fromPerft = Run("perft 3");
  Run("new");
  // The editor starts from the board it finds; "#" clears it; an unknown letter
  // empties a square and a square off the board ends the line.
  engine_->Send("edit");
  engine_->Send("#");
  // The queen put on d4 is taken off again by "Xd4", so she must not appear in the result.
  engine_->Send("w Ra1 Ke1 Rh1 Bh2 Qd4 Xd4");
  // The colour comes from the "b" at the front, so piece letters may be in either case. "Pz9"
  // names no square and ends the line, so "Qa3" is never placed.
  engine_->Send("b ra8 ke8 Rh8 bb7 bg7 qh7 Pz9 Qa3");
  engine_->Send("w");
  engine_->Send("ignored line");
  std::vector<std::string> lines = Run(".");
  EXPECT_TRUE(Contains(lines, "w  Pa2 Pb2 Kc2       white, pieces")) << Joined(lines);
  EXPECT_EQ(LastBoard(lines), Fields4(fen)) << Joined(lines);
  EXPECT_EQ(Visited(Run("perft 3")), Visited(fromPerft));
  // Castling rights follow the pieces: none for a rook that is gone.
  engine_->Send("edit");
  engine_->Send("w Xh1");
  lines = Run(".");
  // With the rook gone from h1 White loses the right to castle on that side, and KQkq becomes Qkq.
  EXPECT_EQ(LastBoard(lines), "r3k2r/1b4bq/8/8/8/8/7B/R3K3 w Qkq -") << Joined(lines);
  // A board the search cannot play on is refused.
  engine_->Send("edit");
  // Adds a second king beside the one on e1. The refusal must bring back the board from before the
  // edit.
  engine_->Send("w Kf1");
  lines = Run(".");
  EXPECT_FALSE(FirstWithPrefix(lines, "info string invalid position").empty()) << "two white kings accepted";
  EXPECT_EQ(CurrentBoard(), "r3k2r/1b4bq/8/8/8/8/7B/R3K3 w Qkq -");
}

// ---- robustness ----

TEST_F(ConsoleSession, MalformedArgumentsLeaveTheEngineAnswering) {
  const char* commands[] = {
      "perft 2x", "reverse x", "move e2e4 e7e5", "new extra words here", "jump", "jump x", "jump -5", "jump 9999", "jump -2147483648",
      "jump 2147483647", "jump 99999999999999999999", "set depth 99999999999", "undo", "[", "]", "set", "set level", "set level x y z",
      "set level 40 :", "set hash", "set hash x", "set depth -3", "set nodes -1", "set target_nps 0",
      "set target_nps -5", "set multipv", "set noise x", "get", "trace", "trace x", "tag extra", "move",
      "move O-O-O-O", "bd bd bd", "swap 1", "pv 3", "book",
      "book x y", "load", "load x", "load x.pgn Zz", "ev x", "sp x", "lmr x", "e2e4=Q", "++", "=", "0",
      "a b c d e f g h i j k l m n o p",
      "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn"
      "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn",
      "set aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa 1", "\t", "Quit", "QUIT"};
  for (const char* c : commands) Run(c);
  EXPECT_EQ(CurrentBoard(), START);
  Run("set ss 1");
  // Searches with odd depths still end and report.
  for (const char* c : {"go x", "go 0", "go -3", "an 2 1 2", "go -2147483648"}) {
    std::vector<std::string> lines = Search(c);
    EXPECT_FALSE(FirstWithPrefix(lines, "move= ").empty()) << c;
  }
  EXPECT_EQ(CurrentBoard(), START);
  EXPECT_TRUE(StartsWith(FirstWithPrefix(Run("perft 2"), "visited "), "visited 400 nodes")) << engine_->Transcript();
}

TEST_F(ConsoleSession, CommandsDuringASearchAreIgnored) {
  // One move in 600 seconds, so the search does not end before the "." is sent.
  Run("set level 1 600 0");
  engine_->Send("mv");
  ASSERT_TRUE(engine_->WaitForPrefix("00] 03", ANSWER_MS)) << engine_->Transcript();
  // Each of these would change the board or the clock, open the editor or print a count if it were
  // carried out during the search or kept for later.
  for (const char* c : {"e4", "new", "fen 4k3/8/8/8/8/8/8/4K3 w - -", "set level 1 1 0", "undo", "edit", "perft 3"})
    engine_->Send(c);
  engine_->Send(".");
  std::vector<std::string> lines;
  ASSERT_TRUE(engine_->WaitForPrefix("move= ", ANSWER_MS, nullptr, &lines)) << engine_->Transcript();
  EXPECT_EQ(FirstWithPrefix(lines, "visited"), "") << Joined(lines);
  EXPECT_EQ(FirstWithPrefix(lines, "invalid:"), "") << Joined(lines);
  // Only the engine's own move was made.
  std::vector<std::string> after = Run("");
  // Exactly one board, the one after the engine's move. A command saved up and run after the
  // search would print another.
  ASSERT_EQ(BoardFens(after).size(), 1u) << Joined(after);
  Position* p = NewBoard(START);
  Move m;
  ASSERT_TRUE(ParseMoveOn(p, StatisticsMove(FirstWithPrefix(lines, "move= ")).c_str(), &m));
  MakeMove(p, m);
  EXPECT_EQ(BoardFens(after)[0], Fen4(p));
}

// Does without the fixture, whose TearDown would send another "quit" and wait for an exit that has
// already been checked here.
TEST(ConsoleSessionQuit, QuitDuringASearchEndsTheProgram) {
  ScratchDir dir;
  EngineSession engine({"-c"}, dir.path);
  ASSERT_TRUE(engine.WaitForPrefix("info string et= ", STARTUP_MS));
  engine.Send("go");
  // Makes sure that "quit" arrives while the search is running and not before it has begun.
  ASSERT_TRUE(engine.WaitForPrefix("00] 03", ANSWER_MS)) << engine.Transcript();
  engine.Send("quit");
  int status = -1;
  EXPECT_TRUE(engine.WaitExit(5000 * SLOW, &status)) << engine.Transcript();
  EXPECT_EQ(status, 0);
  ExpectNoSanitizerReport(engine);
}

}  // namespace
