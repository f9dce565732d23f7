// The PGN reader: tags, move texts, comment evaluations; the EPD lines of a game;
// the -scan_pgn tool on files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/makemove.h"
#include "core/movegen.h"
#include "core/notation.h"
#include "frontend/engine_process.h"
#include "search/thread.h"
#include "test_support.h"
#include "tools/pgn.h"

namespace {

// PgnGame records come from calloc, so the smart pointer has to release them with free; the
// default delete would not match that allocation.
struct FreeGame {
  void operator()(PgnGame* g) const { std::free(g); }
};
using GamePtr = std::unique_ptr<PgnGame, FreeGame>;

// A zeroed record, as at the start of a run.
GamePtr NewGame() { return GamePtr(static_cast<PgnGame*>(std::calloc(1, sizeof(PgnGame)))); }

// Takes the text by value because ParsePgnGame wants a writable buffer, which a string literal
// cannot give. The copy is gone on return, yet the tests go on reading the moves and the FEN,
// which the record holds itself.
int Parse(PgnGame* g, std::string text) { return ParsePgnGame(g, text.data()); }

// Replays moves separated by single spaces from the initial position. An unreadable move is
// reported with ADD_FAILURE and skipped, since the ASSERT macros cannot be used in a function that
// returns a value.
Position* BoardAfterMoves(const std::string& moves) {
  Position* p = NewBoard(StartFen);
  size_t at = 0;
  while (at < moves.size()) {
    size_t end = moves.find(' ', at);
    if (end == std::string::npos) end = moves.size();
    Move m;
    if (!ParseMoveOn(p, moves.substr(at, end - at).c_str(), &m)) ADD_FAILURE() << moves.substr(at, end - at);
    else MakeMove(p, m);
    // Steps over the space. After the last move this is size + 1, which ends the loop as well.
    at = end + 1;
  }
  return p;
}

// The expected evaluation is in hundredths of a pawn, and 0 also stands for a comment that gives
// no score.
struct EvalCase {
  const char* comment;
  int eval;
};

TEST(PgnReader, CommentEvaluations) {
  const EvalCase cases[] = {
      {"{+0.35/12 1.2s}", 35},   {"{+1.25/15 0.8s}", 125}, {"{-M12/30}", -9900},   {"{+M5/20 0.01s}", 9900},
      {"{+95.00/20}", 9000},     {"{-95.00/20}", -9000},   {"{book}", 0},          {"{+0.50/10 book}", 0},
      {"{+0.50 no slash}", 0},   {"{1/2}", 0},             {"{-0.07/4 0.02s}", -7}, {"{ +2.00/9}", 200},
      {"{+M/3}", 0},             {"{-nan/3 0.1s}", 0},     {"{nan/3}", 0},         {"{inf/3}", 9000},
      {"{-1e400/3}", -9000},     {"{99999999999999999999/1}", 9000},               {"{abc/3}", 0},
      {"{", 0},                  {"{/}", 0},               {"{+12/3}", 1200},      {"{+.5/3}", 50},
      // Binary fractions would make these a centipawn short.
      {"{+0.29/10 0.1s}", 29},   {"{-0.57/11}", -57},      {"{+1.13/13}", 113},    {"{-0.58/12}", -58},
      {"{+0.35x/12}", 35},       {"{-2.01/7}", -201},      {"{+1e-2/3}", 1},       {"{+4.35/9}", 435},
      // Digits past the second decimal round to the nearest centipawn, halves away from zero.
      {"{+0.125/9}", 13},        {"{-0.125/9}", -13},      {"{+0.1249/9}", 12},    {"{-1.999/9}", -200},
  };
  for (const EvalCase& c : cases) EXPECT_EQ(CommentEval(c.comment), c.eval) << c.comment;
}

// Every two-decimal score from -9.99 to 9.99 reads as its centipawns exactly, as
// a match runner writes them ("+0.29", "-0.57", "0.00").
TEST(PgnReader, EveryTwoDecimalScoreReadsExactly) {
  for (int cp = -999; cp <= 999; ++cp) {
    int size = std::abs(cp);
    char comment[32];
    std::snprintf(comment, sizeof comment, "{%s%d.%02d/10 0.1s}", cp < 0 ? "-" : cp > 0 ? "+" : "", size / 100,
                  size % 100);
    ASSERT_EQ(CommentEval(comment), cp) << comment;
  }
}

TEST(PgnReader, TagsMovesAndTheirEvaluations) {
  auto g = NewGame();
  // The bracket inside the quoted Event value must not end the tag. The move text mixes move
  // numbers with and without a space, a $1 glyph, a nested variation and suffixes, none of which
  // may reach the stored moves.
  ASSERT_EQ(Parse(g.get(),
                  "[Event \"x ] y\"] [Result \"0-1\"] [FEN \"4k3/8/8/8/8/8/8/4K3 w - - 0 1\"] "
                  "1. e4 {+0.30/10 1s} 1... e5 {-0.20/9 1s} 2.Nf3 $1 Nc6!? 3. Bb5 (3. Bc4 (3. d4) Nf6) a6 "
                  "4. O-O 0-0 5. exd8=Q# e8=N+ 0-1"),
            1);
  EXPECT_EQ(g->gameNumber, 1);
  EXPECT_EQ(g->result, -1);
  EXPECT_STREQ(g->fen, "4k3/8/8/8/8/8/8/4K3 w - - 0 1");
  // Castling written with zeros is kept as it stands, while =, #, + and !? are dropped. The FEN
  // holds two bare kings, so these moves could not be played: reading a game only collects texts
  // and does not check them against a board.
  const char* expected[] = {"e4", "e5", "Nf3", "Nc6", "Bb5", "a6", "O-O", "0-0", "exd8Q", "e8N"};
  ASSERT_EQ(g->plyCount, 10);
  for (int i = 0; i < 10; ++i) EXPECT_STREQ(g->moves[i], expected[i]) << i;
  // A comment belongs to the move before it, so +0.30 after e4 lands at index 0. Nf3 has no
  // comment and gets 0.
  EXPECT_EQ(g->evals[0], 30);
  EXPECT_EQ(g->evals[1], -20);
  EXPECT_EQ(g->evals[2], 0);

  // The same record is used again: the game number goes on to 2, but the FEN and the evaluations
  // of the first game must be gone. The comment here precedes the first move and so belongs to
  // none, and evals[0] is 0 instead of 100 or the old 30.
  ASSERT_EQ(Parse(g.get(), "[Result \"1/2-1/2\"] {+1.00/3 before any move} 1. d4"), 1);
  EXPECT_EQ(g->gameNumber, 2);
  EXPECT_EQ(g->result, 0);
  EXPECT_STREQ(g->fen, "");
  EXPECT_EQ(g->plyCount, 1);
  EXPECT_EQ(g->evals[0], 0);
}

// Brackets inside a comment of a variation do not open or close it; a comment
// after a scored one keeps the move's score (the closing comment of a match
// runner's game follows the last move's); a book comment scores 0.
TEST(PgnReader, VariationCommentsAndCommentsAfterTheScore) {
  struct Case {
    const char* moveText;
    const char* moves;
  };
  const Case cases[] = {
      {"1. e4 e5 2. Nf3 (2. f4 d6 {threat (x} 3. d4) Nc6 3. Bb5 *", "e4 e5 Nf3 Nc6 Bb5"},
      {"1. e4 e5 2. Nf3 (2. f4 d6 {a ) b} 3. d4 (3. Nc3 {(}) Nf6) Nc6 3. Bb5 *", "e4 e5 Nf3 Nc6 Bb5"},
      {"1. e4 e5 2. Nf3 (2. f4 {x} (2. d4 {y (} d5) d6 {))}) Nc6 3. Bb5 *", "e4 e5 Nf3 Nc6 Bb5"},
  };
  for (const Case& c : cases) {
    auto g = NewGame();
    Parse(g.get(), std::string("[Result \"*\"] ") + c.moveText);
    std::string moves;
    for (int i = 0; i < g->plyCount; ++i) moves += std::string(i ? " " : "") + g->moves[i];
    EXPECT_EQ(moves, c.moves) << c.moveText;
  }
  auto g = NewGame();
  Parse(g.get(), "[Result \"1-0\"] 1. e4 {book} e5 {+0.10/1 book} 2. Qh5 {+0.29/9 0.1s} Nc6 {-0.57/9} "
                 "3. Bc4 {+1.13/9} {a note} Nf6 {-M1/2 0.1s} {+0.40/3} {book} 4. Qxf7# {+M1/1 0.1s} {White mates} 1-0");
  ASSERT_EQ(g->plyCount, 7);
  const int evals[] = {0, 0, 29, -57, 113, 0, 9900};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(g->evals[i], evals[i]) << i;
}

TEST(PgnReader, IncompleteGamesAreSkipped) {
  for (const char* reason : {"abandoned", "time forfeit", "unterminated"}) {
    auto g = NewGame();
    std::string text = std::string("[Result \"1-0\"] [Termination \"") + reason + "\"] 1. e4 e5 1-0";
    EXPECT_EQ(Parse(g.get(), text), 0) << reason;
  }
  auto g = NewGame();
  // A Termination tag alone does not reject a game; its value decides.
  EXPECT_EQ(Parse(g.get(), "[Result \"1-0\"] [Termination \"checkmate\"] 1. e4 e5 1-0"), 1);
}

TEST(PgnReader, AnnotatorEvalSwitchStaysForLaterGames) {
  auto g = NewGame();
  Parse(g.get(), "[Annotator \"engine eval=1\"] 1. e4");
  EXPECT_EQ(g->evalFlag, 1);
  // An Annotator tag without eval= leaves the switch as it was. The oversized number further down
  // is limited to what 16 bits hold instead of wrapping round.
  Parse(g.get(), "[Annotator \"someone\"] 1. e4");
  EXPECT_EQ(g->evalFlag, 1);
  Parse(g.get(), "[Annotator \"eval=99999999999999\"] 1. e4");
  EXPECT_EQ(g->evalFlag, INT16_MAX);
}

TEST(PgnReader, LongGamesKeepTheirFirst591Moves) {
  std::string text = "[Result \"*\"] ";
  // This makes 2800 moves, far beyond the limit. The surplus is dropped and the moves already
  // taken remain.
  for (int i = 0; i < 700; ++i) text += "Nf3 Nf6 Ng1 Ng8 ";
  auto g = NewGame();
  Parse(g.get(), text);
  EXPECT_EQ(g->plyCount, PGN_MOVES_TAKEN);
  std::string longMove = "[Result \"*\"] 1. Nf3verylongmovetext";
  Parse(g.get(), longMove);
  // An overlong move text is cut to its first seven characters rather than running into the next
  // entry.
  EXPECT_STREQ(g->moves[0], "Nf3very");
}

struct TokenCase {
  const char* text;
  const char* token;
  const char* rest;
};

TEST(PgnReader, Tokens) {
  const TokenCase cases[] = {
      {"  e4 e5", "e4", "e5"},
      {"{a (b) c} d", "{a (b) c}", "d"},
      {"(a (b) c) d", "(a (b) c)", "d"},
      {"[Event \"a ] b\"] x", "[Event \"a ] b\"]", "x"},
      {"\"quoted text\" y", "\"quoted text\"", "y"},
      {"{unterminated", "{unterminated", ""},
      {"[unterminated", "[unterminated", ""},
      {"", "", ""},
      {"   ", "", ""},
  };
  // Parentheses nest, so the inner closing one does not end a variation. Blanks before the rest
  // are skipped before comparing, which leaves open whether the rest starts at the blank or after
  // it.
  for (const TokenCase& c : cases) {
    std::string text = c.text;
    char* rest;
    char* token = PgnToken(text.data(), &rest);
    EXPECT_STREQ(token, c.token) << c.text;
    while (*rest == ' ') ++rest;
    EXPECT_STREQ(rest, c.rest) << c.text;
  }
}

class PgnToEpd : public testing::Test {
 protected:
  // The file must be closed before it is read back, or buffered lines could be missing. Mode "w"
  // empties it on each call, so a second call in one test cannot see the lines of the first.
  std::vector<std::string> Lines(PgnGame* g) {
    std::string path = dir.File("out.epd");
    FILE* f = std::fopen(path.c_str(), "w");
    WriteGameAsEpd(g, f);
    std::fclose(f);
    return SplitLines(ReadWholeFile(path));
  }
  ScratchDir dir;
};

// 15 moves each side, repeated knight moves: 30 plies.
const char ThirtyPlies[] =
    "[Result \"0-1\"] 1. Nf3 {+0.10/5 0.1s} Nf6 2. Ng1 Ng8 3. Nc3 Nc6 4. Nb1 Nb8 5. Nf3 Nf6 6. Ng1 Ng8 7. Nc3 Nc6 "
    "8. Nb1 Nb8 9. e4 {+0.20/5 0.1s} e5 {-0.30/6 0.1s} 10. d4 d5 11. exd5 exd4 12. Qxd4 Qxd5 13. Qxd5 Nf6 "
    "14. Qd1 Nd5 15. Qxd5 Be7 0-1";

TEST_F(PgnToEpd, ThirtyPlyGameGivesFifteenLines) {
  auto g = NewGame();
  ASSERT_EQ(Parse(g.get(), ThirtyPlies), 1);
  ASSERT_EQ(g->plyCount, 30);
  std::vector<std::string> lines = Lines(g.get());
  // Plies 16 to 30 are written, the final position included, which makes 15 lines. Each takes the
  // evaluation of the move about to be played, and the result as seen by the side to move: after
  // 0-1 that is 0.0 for White and 1.0 for Black.
  ASSERT_EQ(lines.size(), 15u);
  // Ply 16 is 9. e4 with white to move: the game was lost by white.
  EXPECT_EQ(lines[0], "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - ce 20; gr 0.0;");
  EXPECT_EQ(lines[1], "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 ce -30; gr 1.0;");
  EXPECT_NE(lines[14].find(" w "), std::string::npos);
  // No move follows the final position, so there is no evaluation to take and ce is 0.
  EXPECT_NE(lines[14].find("ce 0; gr 0.0;"), std::string::npos) << lines[14];
}

TEST_F(PgnToEpd, GameFromFenStartsAtPlyFourAndDrawsGiveHalf) {
  auto g = NewGame();
  Parse(g.get(), "[Result \"1/2-1/2\"] [FEN \"4k3/8/8/8/8/8/8/R3K3 w - - 0 1\"] 1. Ra2 Kd8 2. Ra1 Ke8 3. Ra2 Kd8 1/2-1/2");
  std::vector<std::string> lines = Lines(g.get());
  ASSERT_EQ(lines.size(), 3u);
  // After four plies the rook and the king are back where they began, so the first line repeats
  // the position of the FEN. Six plies give lines for plies 4, 5 and 6.
  EXPECT_EQ(lines[0], "4k3/8/8/8/8/8/8/R3K3 w - - ce 0; gr 0.5;");
}

TEST_F(PgnToEpd, PromotionWithMateIsReadAsThePromotion) {
  auto g = NewGame();
  Parse(g.get(), "[Result \"1-0\"] [FEN \"3r2k1/4Pppp/8/8/8/8/8/4K3 w - - 0 1\"] 1. exd8=Q# 1-0");
  ASSERT_STREQ(g->moves[0], "exd8Q");
  Position* p = &gameThread->position;
  ReadFen(p, g->fen);
  Move m;
  // The stored text has lost its = and #, and the general parser must still find the promotion in
  // it.
  ASSERT_TRUE(ParseMoveOn(p, g->moves[0], &m));
  EXPECT_EQ(m, Mv("e7d8q"));
}

TEST_F(PgnToEpd, EvalFlagWritesBarePositions) {
  auto g = NewGame();
  // With the switch on, the same 15 positions are chosen, but the ce and gr fields are left out.
  Parse(g.get(), (std::string("[Annotator \"eval=1\"] ") + ThirtyPlies).c_str());
  std::vector<std::string> lines = Lines(g.get());
  ASSERT_EQ(lines.size(), 15u);
  EXPECT_EQ(lines[0], "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -");
}

TEST_F(PgnToEpd, BrokenMoveStopsTheGameAndKeepsEarlierLines) {
  auto g = NewGame();
  Parse(g.get(), "[Result \"1-0\"] [FEN \"4k3/8/8/8/8/8/8/R3K3 w - - 0 1\"] 1. Ra2 Kd8 2. Ra1 Ke8 3. Ra2 Kd8 4. Qh5 Ke8 1-0");
  std::vector<std::string> lines = Lines(g.get());
  EXPECT_EQ(lines.size(), 3u);  // plies 4, 5, 6; the queen move does not parse
  // An impossible set-up is refused instead of replayed: no kings, or the side
  // to move able to take the king.
  Parse(g.get(), "[Result \"1-0\"] [FEN \"8/8/8/8/8/8/8/8 w - - 0 1\"] 1. Ra2 Kd8 1-0");
  EXPECT_TRUE(Lines(g.get()).empty());
  Parse(g.get(), "[Result \"1-0\"] [FEN \"4k3/8/8/8/8/8/4R3/4K3 w - - 0 1\"] 1. Kd1 Kd8 2. Kc1 Kc8 3. Rxe8 1-0");
  EXPECT_TRUE(Lines(g.get()).empty());
}

}  // namespace

namespace {

// The console's load: the first game with a matching tag line, replayed from its
// FEN (also when the FEN tag comes before the matching tag) or the initial position.
TEST(PgnLoad, FirstMatchingGameIsReplayed) {
  std::string fixture = std::string(VORN_SOURCE_DIR) + "/tests/fixtures/pgn/openings.pgn";
  Position* p = &gameThread->position;
  // The tag text may leave out the opening bracket, as here, or include it, as in the [SetUp call
  // below.
  ASSERT_EQ(LoadPgnGame(fixture.c_str(), "Round \"7\""), 1);
  EXPECT_EQ(BoardFen(p), BoardFen(BoardAfterMoves("d4 d5 c4 e6 Nc3 Nf6 Bg5 Be7 e3 O-O Nf3 h6")));
  ASSERT_EQ(LoadPgnGame(fixture.c_str(), "[SetUp"), 1);
  Position* expected = NewBoard("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3");
  for (const char* san : {"Bc4", "Nf6", "Ng5", "d5", "exd5", "Nxd5", "Nxf7"}) {
    Move m;
    ASSERT_TRUE(ParseMoveOn(expected, san, &m));
    MakeMove(expected, m);
  }
  EXPECT_EQ(BoardFen(p), BoardFen(expected));

  // The board still holds the game loaded above. Setting it back first lets the last comparison
  // show whether a load that returned 0 left other moves on it.
  ReadFen(p, StartFen);
  EXPECT_EQ(LoadPgnGame(fixture.c_str(), "no such tag"), 0);
  EXPECT_EQ(LoadPgnGame(fixture.c_str(), "Ro"), 0);
  EXPECT_EQ(LoadPgnGame("games.txt", "Round"), 0);
  EXPECT_EQ(LoadPgnGame("/no/such/file.pgn", "Round"), 0);
  EXPECT_EQ(BoardFen(p), BoardFen(NewBoard(StartFen)));
}

}  // namespace

namespace {

// The tool runs inside the scratch directory, so fixtures are named from the source tree while
// plain names such as out.epd end up in the scratch directory.
std::string FixturePath(const char* name) { return std::string(VORN_SOURCE_DIR) + "/tests/fixtures/pgn/" + name; }

// -scan_pgn through the binary: the fixture's games of 16 plies give their final
// position, the game from FEN its plies 4 to 7, the short ones nothing, the
// abandoned one is skipped.
TEST(ScanPgnTool, FixtureGamesToEpd) {
  ScratchDir dir;
  EngineRun run = RunEngine({"-scan_pgn", FixturePath("openings.pgn"), "-o", "out.epd"}, "", dir.path);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("read 18 games"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("can't parse"), std::string::npos) << run.out;
  std::vector<std::string> lines = SplitLines(ReadWholeFile(dir.File("out.epd")));
  // Six final positions at ply 16, four lines from the game with a FEN, and the empty one.
  ASSERT_EQ(lines.size(), 11u);  // and the closing empty line
  EXPECT_EQ(lines[0], "r1bq1rk1/2p1bppp/p1np1n2/1p2p3/4P3/1BP2N2/PP1P1PPP/RNBQR1K1 w - - ce 0; gr 1.0;");
  // Plies 4 and 5 from the FEN of a game that white won.
  EXPECT_EQ(lines[6], "r1bqkb1r/ppp2ppp/2n2n2/3pp1N1/2B1P3/8/PPPP1PPP/RNBQK2R w KQkq d6 ce 0; gr 1.0;");
  // One ply later Black is to move, so the same win for White now reads 0.0.
  EXPECT_EQ(lines[7].substr(lines[7].find(" ce ")), " ce 0; gr 0.0;");
  EXPECT_TRUE(lines[10].empty());
}

// The PGN that vorn-match writes: comments with scores, mate scores, a closing
// comment, promotions and checks; every move is read and replayed.
TEST(ScanPgnTool, VornMatchGames) {
  ScratchDir dir;
  EngineRun run = RunEngine({"-scan_pgn", FixturePath("vorn_match.pgn"), "-o", "vm.epd"}, "", dir.path);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.out.find("can't parse"), std::string::npos) << run.out;
  std::vector<std::string> lines = SplitLines(ReadWholeFile(dir.File("vm.epd")));
  ASSERT_EQ(lines.size(), 2u * (84 - 16 + 1) + 1);
  // Line k holds ply 16 + k and the score of the move played from it; these
  // scores come out short when read through binary fractions.
  struct Score {
    size_t line;
    const char* ce;
  };
  const Score scores[] = {
      {0, " ce 106;"},   {8, " ce 29;"},      {13, " ce 113;"},    {24, " ce -58;"},   {25, " ce 58;"},
      // Mates; the last move's score stays when the closing comment follows it.
      {64, " ce -9900;"}, {65, " ce 9900;"},  {66, " ce -9900;"},  {67, " ce 9900;"},  {68, " ce 0;"},
  };
  for (const Score& s : scores) {
    EXPECT_NE(lines[s.line].find(s.ce), std::string::npos) << s.line << ": " << lines[s.line];
    EXPECT_NE(lines[69 + s.line].find(s.ce), std::string::npos) << 69 + s.line << ": " << lines[69 + s.line];
  }
}

// Games as a distributed datagen run returns them: from FENs, book moves marked
// {book}, scores and mates in the match runner's comments. The positions of book
// moves are left out; the rest become training records with their scores.
TEST(ScanPgnTool, DatagenGamesBecomeTrainingRecords) {
  ScratchDir dir;
  EngineRun run = RunEngine({"-scan_pgn", FixturePath("datagen.pgn"), "-o", "dg.epd"}, "", dir.path);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.out.find("can't parse"), std::string::npos) << run.out;
  struct Label {
    const char* ce;
    const char* gr;
  };
  // Draw: plies 6 to 9 and the final position. Win: plies 4 to 6 and the mate.
  const Label labels[] = {{"85", "0.5"},  {"-90", "0.5"},   {"95", "0.5"},  {"-102", "0.5"}, {"0", "0.5"},
                          {"350", "1.0"}, {"-9900", "0.0"}, {"9900", "1.0"}, {"0", "0.0"}};
  std::vector<std::string> lines = SplitLines(ReadWholeFile(dir.File("dg.epd")));
  ASSERT_EQ(lines.size(), std::size(labels) + 1) << ReadWholeFile(dir.File("dg.epd"));
  EXPECT_EQ(lines[0], "r1bqkb1r/ppp2ppp/2n2n2/3pp1N1/2B1P3/8/PPPP1PPP/RNBQK2R w KQkq d6 ce 85; gr 0.5;");
  for (size_t i = 0; i < std::size(labels); ++i) {
    std::string ops = std::string(" ce ") + labels[i].ce + "; gr " + labels[i].gr + ";";
    ASSERT_GE(lines[i].size(), ops.size()) << lines[i];
    EXPECT_EQ(lines[i].substr(lines[i].size() - ops.size()), ops) << i << ": " << lines[i];
  }

  run = RunEngine({"-epd2bin", "dg.epd"}, "", dir.path);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("stored 9 positions in dg.bin."), std::string::npos) << run.out;
  ASSERT_EQ(std::remove(dir.File("dg.epd").c_str()), 0);  // -bin2epd does not replace it
  run = RunEngine({"-bin2epd", "dg.bin"}, "", dir.path);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  std::vector<std::string> back = SplitLines(ReadWholeFile(dir.File("dg.epd")));
  ASSERT_GE(back.size(), std::size(labels));
  for (size_t i = 0; i < std::size(labels); ++i)
    EXPECT_NE(back[i].find(std::string(" ce ") + labels[i].ce + ";"), std::string::npos) << i << ": " << back[i];
}

// A null line means that only the exit status is checked.
struct ToolFailure {
  std::vector<std::string> args;
  const char* line;
};

TEST(ScanPgnTool, FilesThatCannotBeOpenedFailTheRun) {
  ScratchDir dir;
  // A directory with a .pgn name can be opened for reading but not read, which reaches the "can't
  // read" message instead of "can't open".
  ASSERT_EQ(mkdir(dir.File("dir.pgn").c_str(), 0755), 0);
  const ToolFailure cases[] = {
      {{"-scan_pgn", "absent.pgn", "-o", "out.epd"}, "info string can't open absent.pgn"},
      {{"-scan_pgn", FixturePath("openings.pgn"), "-o", "no/such/dir/out.epd"}, "info string can't open no/such/dir/out.epd"},
      {{"-mkbook", "absent.pgn"}, "info string can't open absent.pgn"},
      {{"-scan_pgn", FixturePath("openings.pgn"), "-o", "out.txt"}, nullptr},
      {{"-scan_pgn", "dir.pgn", "-o", "out.epd"}, "info string can't read dir.pgn"},
      {{"-mkbook", "dir.pgn"}, "info string can't read dir.pgn"},
  };
  for (const ToolFailure& c : cases) {
    EngineRun run = RunEngine(c.args, "", dir.path);
    EXPECT_EQ(run.status, 1) << c.args[1] << run.out;
    if (c.line) {
      EXPECT_NE(run.out.find(c.line), std::string::npos) << run.out;
    }
  }
  // Both failed -mkbook runs worked in this directory, and neither may leave a book behind.
  EXPECT_FALSE(FileExists(dir.File("tmp_book.bin")));
}

}  // namespace
