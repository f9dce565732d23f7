// Whole matches: the built engine against itself, and against broken engines.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/notation.h"
#include "frontend/engine_process.h"
#include "match/board.h"
#include "match/config.h"
#include "match/match.h"

namespace {

// One game as ReadPgn takes it out of a PGN text. It holds text only, with no check of legality,
// so a test that cares about the moves replays them on a GameBoard.
struct PgnGame {
  std::map<std::string, std::string> tags;
  std::vector<std::string> moves;  // SAN, comments and numbers removed
  std::string result;              // the token ending the movetext
};

// Splits the text line by line: a tag line fills the current game's map and other lines collect in
// movetext, which finish() turns into moves and a result. The text must start with an Event tag,
// since a tag line read before it would use games.back() on an empty vector. Movetext lines must
// not begin with '[' or they are read as tags.
std::vector<PgnGame> ReadPgn(const std::string& text) {
  std::vector<PgnGame> games;
  std::istringstream in(text);
  std::string line, movetext;
  // Runs when the next Event tag appears and once more at the end of the input, because nothing
  // else marks the end of a game. It must run before emplace_back, or the moves would go to the
  // following game.
  auto finish = [&]() {
    if (games.empty()) return;
    std::string plain;
    int depth = 0;
    // Drops everything inside braces first, so that a word in a comment cannot be taken for a move
    // or a result.
    for (char c : movetext) {
      if (c == '{') ++depth;
      else if (c == '}') --depth;
      else if (!depth) plain += c;
    }
    std::istringstream words(plain);
    std::string w;
    while (words >> w) {
      // Move numbers are recognised by their dot, so "1." and "1..." are dropped. A number joined
      // to its move, as in "1.e4", would be dropped whole.
      if (w == "1-0" || w == "0-1" || w == "1/2-1/2" || w == "*") games.back().result = w;
      else if (w.find('.') == std::string::npos) games.back().moves.push_back(w);
    }
    movetext.clear();
  };
  while (std::getline(in, line)) {
    // The space after "Event" keeps longer tag names with the same beginning from opening a new
    // game.
    if (line.rfind("[Event ", 0) == 0) {
      finish();
      games.emplace_back();
    }
    if (!line.empty() && line[0] == '[') {
      size_t space = line.find(' ');
      size_t open = line.find('"'), close = line.rfind('"');
      // For [White "first"] the space is at 6 and the quotes at 7 and 13, which gives the key
      // substr(1, 5) = "White" and the value substr(8, 5) = "first".
      games.back().tags[line.substr(1, space - 1)] = line.substr(open + 1, close - open - 1);
    } else {
      movetext += line + "\n";
    }
  }
  finish();
  return games;
}

// A stand-in engine: a shell script that answers the handshake and does `onGo` for every go.
std::string FakeEngine(const ScratchDir& dir, const std::string& name, const std::string& onUci,
                       const std::string& onGo) {
  std::string path = dir.File(name);
  // onUci and onGo are pasted into the script as shell code, so they may chain commands with ';'
  // and read the received command from $line. While one of them runs the script reads no further
  // input, so a long sleep also delays its answer to quit.
  WriteWholeFile(path,
                 "#!/bin/sh\n"
                 "while read -r line; do\n"
                 "  case \"$line\" in\n"
                 "    uci) " + onUci + " ;;\n"
                 "    isready) echo readyok ;;\n"
                 "    go*) " + onGo + " ;;\n"
                 "    quit) exit 0 ;;\n"
                 "  esac\n"
                 "done\n");
  // Without the execute bit the script could not be started as a program.
  chmod(path.c_str(), 0755);
  return path;
}

// Builds a configuration through the real command-line parser, so the tests cover the option
// syntax too. The program name comes first, as in a real argv.
MatchConfig Config(const std::vector<std::string>& words) {
  std::vector<std::string> all{"vorn-match"};
  all.insert(all.end(), words.begin(), words.end());
  std::vector<const char*> argv;
  // The pointers borrow from the strings in `all`, so they are taken after the last insert;
  // growing the vector later could move the strings.
  for (const std::string& w : all) argv.push_back(w.c_str());
  MatchConfig c;
  std::string error;
  // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void. After
  // a parse error the test goes on with whatever the parser left in c.
  EXPECT_EQ(ParseCommandLine(static_cast<int>(argv.size()), argv.data(), &c, &error), PARSE_OK) << error;
  c.quiet = true;
  return c;
}

// Maps the PGN's Termination text to the board's own verdict. Endings that the board cannot
// confirm, such as a crash or a time forfeit, give OUTCOME_NONE, which callers use to tell the two
// kinds apart.
Outcome OutcomeFor(const std::string& termination) {
  if (termination == "checkmate") return OUTCOME_CHECKMATE;
  if (termination == "stalemate") return OUTCOME_STALEMATE;
  if (termination == "threefold repetition") return OUTCOME_REPETITION;
  if (termination == "fifty-move rule") return OUTCOME_FIFTY_MOVES;
  if (termination == "insufficient material") return OUTCOME_MATERIAL;
  return OUTCOME_NONE;
}

}  // namespace

TEST(MatchRun, EngineAgainstItself) {
  ScratchDir dir;
  std::string book = dir.File("book.epd"), pgnPath = dir.File("games.pgn");
  const std::string openings[] = {
      "rnbqkbnr/pppppppp/8/8/3P4/8/PPP1PPPP/RNBQKBNR b KQkq - 0 1",
      "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3",
  };
  WriteWholeFile(book, openings[0] + "\n" + openings[1] + "\n");
  std::string vorn = std::string("cmd=") + VORN_BINARY;
  // With two games running at once they may finish in any order, so the checks below find each
  // game by its Round tag and not by its place in the file.
  MatchConfig c = Config({"-engine", vorn, "name=first", "-engine", vorn, "name=second", "-each", "option.Hash=8",
                          "-depth", "3", "-games", "4", "-concurrency", "2", "-openings", book, "-pgn", pgnPath});
  MatchResult result;
  std::string error;
  ASSERT_TRUE(RunMatch(c, &result, &error)) << error;
  EXPECT_FALSE(result.stopped);
  EXPECT_EQ(result.wins + result.draws + result.losses, 4);
  ASSERT_EQ(result.games.size(), 4u);

  std::vector<PgnGame> games = ReadPgn(ReadWholeFile(pgnPath));
  ASSERT_EQ(games.size(), 4u);
  // Doubling keeps draws whole: a win counts 2, a draw 1 and a loss 0.
  int points2 = 0;  // twice the first engine's points, recounted from the PGN
  for (const PgnGame& g : games) {
    // A copy, because operator[] does not work on a const map. A missing tag then reads as an
    // empty string and fails its comparison.
    std::map<std::string, std::string> t = g.tags;
    SCOPED_TRACE("round " + t["Round"]);
    // A missing or unreadable Round gives 0, which the range check stops before the number is used
    // as an index.
    int round = std::atoi(t["Round"].c_str());
    ASSERT_GE(round, 1);
    ASSERT_LE(round, 4);
    // Rounds 1-2 share the first opening with colours swapped, rounds 3-4 the second.
    EXPECT_EQ(t["FEN"], openings[(round - 1) / 2]);
    EXPECT_EQ(t["SetUp"], "1");
    EXPECT_EQ(t["White"], round % 2 ? "first" : "second");
    EXPECT_EQ(t["Black"], round % 2 ? "second" : "first");
    for (const char* tag : {"Event", "Site", "Date"}) EXPECT_FALSE(t[tag].empty()) << tag;
    EXPECT_EQ(t["Result"], g.result);
    EXPECT_EQ(t["PlyCount"], std::to_string(g.moves.size()));

    // Replay the movetext with the core's own move reader; the game must
    // end by the rules exactly where the PGN says, with the right result.
    GameBoard board;
    ASSERT_TRUE(BoardSetup(&board, t["FEN"].c_str()));
    for (const std::string& san : g.moves) {
      // Checked before each move, so a game that ran on past mate or a draw fails at the first
      // surplus move.
      ASSERT_EQ(BoardOutcome(&board), OUTCOME_NONE) << "the game went on after its end, at " << san;
      std::string text = san;
      if (text.back() == '#') text.pop_back();
      Move move;
      ASSERT_EQ(ParseMoveOn(BoardPosition(&board), text.c_str(), &move), 1) << san;
      BoardPlay(&board, move);
    }
    const GameRecord& record = result.games[round - 1];
    ASSERT_EQ(record.round, round);
    Position* end = BoardPosition(&board);
    Outcome outcome = OutcomeFor(t["Termination"]);
    if (t["Termination"] == "illegal move") {
      // The runner's claim must hold: the move it quotes is not legal here.
      size_t open = record.detail.find('\''), close = record.detail.rfind('\'');
      // With no quote both searches give npos, and with one quote both give the same index, so the
      // strict comparison demands a quoted move before substr uses the positions.
      ASSERT_LT(open, close) << record.detail;
      Move move;
      EXPECT_FALSE(BoardParseUci(&board, record.detail.substr(open + 1, close - open - 1), &move)) << record.detail;
      // The rejected move is not in the movetext, so the side to move after the replay is the one
      // that offended and loses.
      EXPECT_EQ(g.result, end->sideToMove == WHITE ? "0-1" : "1-0");
    } else {
      // Two working engines must finish by the rules of chess; a crash, hang or time forfeit maps
      // to OUTCOME_NONE and fails here.
      EXPECT_NE(outcome, OUTCOME_NONE) << "ended by " << t["Termination"] << ": " << record.detail;
      EXPECT_EQ(BoardOutcome(&board), outcome);
      std::string expected = outcome != OUTCOME_CHECKMATE ? "1/2-1/2" : end->sideToMove == WHITE ? "0-1" : "1-0";
      EXPECT_EQ(g.result, expected);
    }
    BoardFree(&board);
    bool firstIsWhite = t["White"] == "first";
    // The win test compares two booleans: for "0-1" with the first engine as Black, false == false
    // holds and it scores 2.
    points2 += g.result == "1/2-1/2" ? 1 : (g.result == "1-0") == firstIsWhite ? 2 : 0;
  }
  // One win, two draws and a loss, for example, give 4 points on both sides of this comparison.
  EXPECT_EQ(points2, 2 * result.wins + result.draws);
}

// Promotions must reach the other engine as moves it can play on.
TEST(MatchRun, GamesThroughAPromotion) {
  ScratchDir dir;
  std::string book = dir.File("book.epd"), pgnPath = dir.File("games.pgn");
  WriteWholeFile(book, "4k3/6P1/8/8/8/8/8/4K3 w - - 0 1\n");
  std::string vorn = std::string("cmd=") + VORN_BINARY;
  MatchConfig c = Config({"-engine", vorn, "-engine", vorn, "-depth", "3", "-games", "2", "-openings", book,
                          "-pgn", pgnPath});
  MatchResult result;
  std::string error;
  ASSERT_TRUE(RunMatch(c, &result, &error)) << error;
  ASSERT_EQ(result.games.size(), 2u);
  for (const GameRecord& g : result.games) {
    SCOPED_TRACE("round " + std::to_string(g.round));
    ASSERT_FALSE(g.moves.empty());
    // Any promotion piece passes, as the comparison stops before the piece letter.
    EXPECT_EQ(g.moves[0].san.substr(0, 3), "g8=");
    // A second ply shows that the opponent accepted the promotion and replied to it.
    EXPECT_GE(g.moves.size(), 2u) << g.detail;
    EXPECT_NE(OutcomeFor(TerminationText(g.termination)), OUTCOME_NONE) << g.detail;
  }
}

TEST(MatchRun, BrokenEnginesLose) {
  ScratchDir dir;
  // The PGN is expected to name the engine after its script file, not after the "fake" announced
  // here.
  std::string handshake = "echo 'id name fake'; echo uciok";
  struct Case {
    const char* name;
    std::string onUci, onGo;
    std::vector<std::string> limit;
    const char* termination;
    bool atStart;  // fails before any move is asked for
    // A one-second reply limit also binds the opponent: there it is a fake that
    // answers at once, not a real start-up that a busy machine may slow past it.
    bool quickOpponent = false;
  };
  // The slow case oversleeps its half-second clock, but the large hang margin keeps the runner
  // waiting for the reply, so it must end as a time forfeit and not a hang. In the mute case ":"
  // is the shell's no-op, so uciok never comes.
  const Case cases[] = {
      {"illegal", handshake, "echo 'bestmove e2e5'", {"-depth", "1"}, "illegal move", false},
      {"nomove", handshake, "echo 'bestmove (none)'", {"-depth", "1"}, "illegal move", false},
      {"garbage", handshake, "echo 'bestmove'", {"-depth", "1"}, "illegal move", false},
      {"crash", handshake, "exit 3", {"-depth", "1"}, "crash", false},
      // Does not read commands any more, so it must be killed, not asked to quit.
      {"hang", handshake, "sleep 600", {"-depth", "1", "-timeout", "1"}, "hang", false, true},
      {"slow", handshake, "sleep 1.5; echo 'bestmove e2e4'", {"-tc", "0.5", "-hangmargin", "10000"}, "time forfeit",
       false},
      {"mute", ":", "echo 'bestmove e2e4'", {"-depth", "1", "-timeout", "1"}, "hang", true, true},
      {"gone", "exit 0", ":", {"-depth", "1"}, "crash", true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::string fake = FakeEngine(dir, k.name, k.onUci, k.onGo);
    std::string pgnPath = dir.File(std::string(k.name) + ".pgn");
    // Only ever asked for White's first move.
    std::string opponent = k.quickOpponent ? FakeEngine(dir, "quick", handshake, "echo 'bestmove e2e4'") : VORN_BINARY;
    // The fake is listed first, so the match result is counted from its side and both games must
    // appear as losses.
    std::vector<std::string> words{"-engine", "cmd=" + fake, "-engine", "cmd=" + opponent,
                                   "-games", "2", "-pgn", pgnPath};
    words.insert(words.end(), k.limit.begin(), k.limit.end());
    MatchConfig c = Config(words);
    MatchResult result;
    std::string error;
    ASSERT_TRUE(RunMatch(c, &result, &error)) << error;
    EXPECT_EQ(result.losses, 2);
    std::vector<PgnGame> games = ReadPgn(ReadWholeFile(pgnPath));
    ASSERT_EQ(games.size(), 2u);
    for (PgnGame& g : games) {
      EXPECT_EQ(g.tags["Termination"], k.termination);
      EXPECT_EQ(g.result, g.tags["White"] == k.name ? "0-1" : "1-0");
      // As White the fake never moved; as Black only the engine's first move stands.
      EXPECT_EQ(g.moves.size(), g.tags["White"] == k.name || k.atStart ? 0u : 1u);
    }
  }
}

TEST(MatchRun, TimeForfeitAgainstABareKingIsADraw) {
  ScratchDir dir;
  std::string book = dir.File("book.epd"), pgnPath = dir.File("games.pgn");
  WriteWholeFile(book, "4k3/8/8/8/8/8/8/Q3K3 w - - 0 1\n");
  // As Black this reply would also be illegal, yet both games must end on time: the clock has to
  // be judged before the move.
  std::string fake = FakeEngine(dir, "slow", "echo uciok", "sleep 1.5; echo 'bestmove e1e2'");
  MatchConfig c = Config({"-engine", "cmd=" + fake, "-engine", std::string("cmd=") + VORN_BINARY, "-tc", "0.5",
                          "-hangmargin", "10000", "-games", "2", "-openings", book, "-pgn", pgnPath});
  MatchResult result;
  std::string error;
  ASSERT_TRUE(RunMatch(c, &result, &error)) << error;
  ASSERT_EQ(result.games.size(), 2u);
  // With the queen the slow engine's flag fall draws; with the bare king it loses.
  EXPECT_EQ(result.games[0].result, "1/2-1/2");
  EXPECT_EQ(result.games[1].result, "1-0");
  EXPECT_EQ(result.games[0].termination, TERM_TIME);
  EXPECT_EQ(result.games[1].termination, TERM_TIME);
  EXPECT_EQ(result.draws, 1);
  EXPECT_EQ(result.losses, 1);
}

// Each engine's own clock reaches it in "go" and in the PGN.
TEST(MatchRun, EnginesOnTheirOwnClocks) {
  ScratchDir dir;
  std::string book = dir.File("book.epd"), pgnPath = dir.File("games.pgn"), log = dir.File("go.txt");
  WriteWholeFile(book, "4k3/8/8/8/8/8/8/Q3K3 w - - 0 1\n");
  // The script appends each go command to the log. Its fixed reply is legal once, since the king
  // has then left e1, so the game ends soon; the test needs just the first logged line.
  std::string fake = FakeEngine(dir, "logger", "echo uciok", "echo \"$line\" >> " + log + "; echo 'bestmove e1e2'");
  // The fake's own tc applies to it alone, while the general -tc serves the other engine. As White
  // it must see 4+0.25 as wtime 4000 and winc 250, with 10000 and 100 for Black.
  MatchConfig c = Config({"-engine", "cmd=" + fake, "tc=4+0.25", "-engine", std::string("cmd=") + VORN_BINARY,
                          "-tc", "10+0.1", "-games", "1", "-norepeat", "-openings", book, "-pgn", pgnPath});
  MatchResult result;
  std::string error;
  ASSERT_TRUE(RunMatch(c, &result, &error)) << error;
  ASSERT_EQ(result.games.size(), 1u);
  std::string first = ReadWholeFile(log);
  first = first.substr(0, first.find('\n'));
  EXPECT_EQ(first, "go wtime 4000 btime 10000 winc 250 binc 100");
  std::vector<PgnGame> games = ReadPgn(ReadWholeFile(pgnPath));
  ASSERT_EQ(games.size(), 1u);
  EXPECT_EQ(games[0].tags["WhiteTimeControl"], "4+0.25");
  EXPECT_EQ(games[0].tags["BlackTimeControl"], "10+0.1");
  // Uses count because operator[] would insert the tag it is looking for.
  EXPECT_EQ(games[0].tags.count("TimeControl"), 0u);
}

TEST(MatchRun, OpeningThatIsAlreadyOver) {
  ScratchDir dir;
  std::string book = dir.File("book.epd"), pgnPath = dir.File("games.pgn");
  WriteWholeFile(book, "k7/1Q6/1K6/8/8/8/8/8 b - - 0 1\n");  // Black is mated
  std::string vorn = std::string("cmd=") + VORN_BINARY;
  MatchConfig c = Config({"-engine", vorn, "-engine", vorn, "-depth", "1", "-games", "2", "-openings", book,
                          "-pgn", pgnPath});
  MatchResult result;
  std::string error;
  ASSERT_TRUE(RunMatch(c, &result, &error)) << error;
  // White wins both games without a move, and the engines swap colours between them, so each
  // engine gets one win.
  EXPECT_EQ(result.wins, 1);
  EXPECT_EQ(result.losses, 1);
  std::vector<PgnGame> games = ReadPgn(ReadWholeFile(pgnPath));
  ASSERT_EQ(games.size(), 2u);
  for (PgnGame& g : games) {
    EXPECT_EQ(g.result, "1-0");
    EXPECT_EQ(g.tags["Termination"], "checkmate");
    EXPECT_TRUE(g.moves.empty());
  }
}

// An unreadable opening book or a PGN path in a missing folder must make RunMatch return false
// with a message that names the file at fault.
TEST(MatchRun, FailsToBeginWithoutItsFiles) {
  ScratchDir dir;
  std::string vorn = std::string("cmd=") + VORN_BINARY;
  MatchResult result;
  std::string error;
  MatchConfig c = Config({"-engine", vorn, "-engine", vorn, "-depth", "1", "-openings", dir.File("none.epd")});
  EXPECT_FALSE(RunMatch(c, &result, &error));
  EXPECT_NE(error.find("openings"), std::string::npos);
  c = Config({"-engine", vorn, "-engine", vorn, "-depth", "1", "-pgn", dir.File("no/such/dir/games.pgn")});
  EXPECT_FALSE(RunMatch(c, &result, &error));
  EXPECT_NE(error.find("PGN"), std::string::npos);
}
