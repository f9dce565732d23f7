// Hand-crafted evaluation: symmetry, phase, endgame scaling, pawn tables by wing,
// outposts and the pawn hash.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/makemove.h"
#include "core/movegen.h"
#include "eval/hce.h"
#include "eval/params.h"
#include "search/thread.h"
#include "test_support.h"

namespace {

// Each test loads chess positions from FEN into a search thread, runs the hand-crafted evaluation
// and compares the returned score, or the values it leaves in the thread's eval record, with known
// numbers or with a second run. After a call, eval.scratch holds the phase, scale, totals per
// colour and piece groups of the last position, so anything needed later must be copied before the
// next call. The weights sit in the global Params and are shared by the tests, while the pawn hash
// and its counters belong to a thread. Tests that count hits therefore start with a new thread,
// and tests that change weights rely on the fixture to reload them.
struct ThreadDeleter {
  void operator()(SearchThread* t) const { FreeSearchThread(t); }
};
using ThreadPtr = std::unique_ptr<SearchThread, ThreadDeleter>;

ThreadPtr NewThread() { return ThreadPtr(CreateSearchThread(1)); }

// Replaces the thread's position, so it can't be used on a game in progress. The score is from the
// side to move's point of view. The default ply of 1 makes the pawn terms be computed afresh;
// callers pass 2 or more when a stored pawn entry may be used.
int Hce(SearchThread* t, const std::string& fen, int ply = 1) {
  ReadFen(&t->position, fen.c_str());
  t->eval.evalPly = static_cast<int16_t>(ply);
  return EvalHce(&t->eval, &t->position);
}

// The same position with ranks flipped and colours swapped.
std::string MirrorFen(const std::string& fen) {
  std::istringstream in(fen);
  std::string board, side, castling, ep, rest;
  in >> board >> side >> castling >> ep;
  // Extraction stops right after the en passant field, so rest keeps its leading space. That is
  // why the return statement puts no separator between ep and rest.
  std::getline(in, rest);
  std::vector<std::string> ranks;
  std::stringstream rows(board);
  for (std::string rank; std::getline(rows, rank, '/');) ranks.push_back(rank);
  std::reverse(ranks.begin(), ranks.end());
  std::string mirrored;
  for (size_t i = 0; i < ranks.size(); ++i) {
    if (i) mirrored += '/';
    // Digits go through toupper unchanged, so only piece letters swap case and the empty runs stay
    // as they are.
    for (char c : ranks[i])
      mirrored += std::isupper(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(c))
                                                               : static_cast<char>(std::toupper(c));
  }
  side = side == "w" ? "b" : "w";
  if (castling != "-") {
    for (char& c : castling)
      c = std::isupper(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(c))
                                                      : static_cast<char>(std::toupper(c));
  }
  // Rank 3 becomes '1' + ('8' - '3') = '6', so e3 turns into e6. A lone "-" has size 1 and is left
  // alone.
  if (ep.size() == 2) ep[1] = static_cast<char>('1' + ('8' - ep[1]));
  return mirrored + " " + side + " " + castling + " " + ep + rest;
}

// The same position with files a..h reversed; castling rights dropped.
std::string FileMirrorFen(const std::string& fen) {
  std::istringstream in(fen);
  std::string board, side, castling, ep, rest;
  in >> board >> side >> castling >> ep;
  std::getline(in, rest);
  std::string mirrored, rank;
  // Reverses one rank: digits are spread into single '1' squares, the squares are reversed, and
  // runs of empties are counted together again. For example "2R1K3" becomes "11R1K111", then
  // "111K1R11", then "3K1R2".
  auto flush = [&] {
    std::string squares;
    for (char c : rank) squares += std::isdigit(static_cast<unsigned char>(c)) ? std::string(c - '0', '1') : std::string(1, c);
    std::reverse(squares.begin(), squares.end());
    int empty = 0;
    for (char c : squares) {
      if (c == '1') {
        ++empty;
        continue;
      }
      if (empty) mirrored += static_cast<char>('0' + empty);
      empty = 0;
      mirrored += c;
    }
    // Writes the empties at the end of the rank, which no piece follows to trigger the write
    // inside the loop.
    if (empty) mirrored += static_cast<char>('0' + empty);
    rank.clear();
  };
  for (char c : board) {
    if (c == '/') {
      flush();
      mirrored += '/';
    } else {
      rank += c;
    }
  }
  // The last rank has no '/' after it, so it needs its own flush.
  flush();
  if (ep.size() == 2) ep[0] = static_cast<char>('a' + ('h' - ep[0]));
  // Reversal puts a king from the e-file on the d-file, where castling rights would no longer fit.
  // Scores can then match only if the rights themselves add nothing.
  return mirrored + " " + side + " - " + ep + rest;
}

// Loads the weights once before the first test and again after each one, so a test that changes
// them, even one that fails halfway, can't affect the next.
class HceTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    RegisterParams();
    LoadParamText();
  }
  // Tests that edit weights put the built-in table back.
  void TearDown() override {
    RegisterParams();
    LoadParamText();
  }
};

// A weight is held both as a packed pair and as two floats. Both are written together because
// tests read either form, and they must not drift apart.
void SetWeight(EvalParam* e, int mg, int eg) {
  e->pair = MakePair(mg, eg);
  e->mg = static_cast<float>(mg);
  e->eg = static_cast<float>(eg);
}

TEST_F(HceTest, StartPositionForEitherSide) {
  SearchThread* t = ThreadOf(NewBoard(StartFen));
  EXPECT_EQ(Hce(t, StartFen), 28);
  EXPECT_FLOAT_EQ(t->eval.scratch.phase, 1.0f);
  // The board is symmetric, so getting +28 for Black as well shows that the amount goes to whoever
  // has the move.
  EXPECT_EQ(Hce(t, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1"), 28);
  EXPECT_EQ(Hce(t, StartFen, 3), 28);
}

TEST_F(HceTest, MirroredPositionsScoreAlike) {
  REQUIRE_SHARED_DATA(dir);
  std::ifstream in(dir + "/testdata/perft/standard.epd");
  ThreadPtr t = NewThread();
  int positions = 0;
  for (std::string line; std::getline(in, line);) {
    // Keeps the FEN in front of the first ';'. Without a ';', find returns npos and substr takes
    // the whole line.
    std::string fen = line.substr(0, line.find(';'));
    if (fen.find('/') == std::string::npos) continue;
    int score = Hce(t.get(), fen);
    // Copied now because evaluating the twins overwrites scratch.
    float scale = t->eval.scratch.scale;
    // Colours swapped; files reversed (the tables follow the king's wing); both.
    for (const std::string& twin : {MirrorFen(fen), FileMirrorFen(fen), MirrorFen(FileMirrorFen(fen))}) {
      EXPECT_EQ(Hce(t.get(), twin), score) << fen << "  vs  " << twin;
      EXPECT_EQ(t->eval.scratch.scale, scale) << fen << "  vs  " << twin;
    }
    ++positions;
  }
  // An empty or unreadable file would skip the loop and pass without checking a position.
  EXPECT_GT(positions, 100);
}

TEST_F(HceTest, Phase) {
  struct Case {
    const char* fen;
    float phase;
  };
  // The expected values are unit counts times 0.017. Sixteen pawns give 16 * 0.017 = 0.272, so a
  // pawn is one unit, and bare kings give nothing. Queen and rook make 15 together; 29 is 16 pawns
  // plus 13 for two rooks and a bishop.
  const Case cases[] = {
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 1.0f},
      {"4k3/pppppppp/8/8/8/8/PPPPPPPP/4K3 w - - 0 1", 0.272f},
      {"4k3/8/8/8/8/8/8/4K3 w - - 0 1", 0.0f},
      {"3qk3/8/8/8/8/8/8/2R1K3 w - - 0 1", 0.017f * 15},
      {"r3k3/pppppppp/8/8/8/8/PPPPPPPP/R1B1K3 w - - 0 1", 0.017f * 29},
  };
  ThreadPtr t = NewThread();
  for (const Case& c : cases) {
    Hce(t.get(), c.fen);
    EXPECT_FLOAT_EQ(t->eval.scratch.phase, c.phase) << c.fen;
  }
}

TEST_F(HceTest, EndgameScale) {
  struct Case {
    const char* fen;
    float scale;
    const char* why;
  };
  // The 0.05 cases have only rook-pawns, a defending king near the promotion corner, and no bishop
  // that controls that corner: a8 is light, so a dark bishop can't help. Each near miss beside
  // them changes one condition and must return to 1. Factors multiply: bishops without pawns give
  // 0.65, and opposite colours halve that to 0.325.
  const Case cases[] = {
      {"1k6/8/8/8/8/8/P7/2B1K3 w - - 0 1", 0.05f, "a-pawn, dark bishop, king b8"},
      {"k7/8/8/8/8/8/P7/2B1K3 b - - 0 1", 0.05f, "a-pawn, dark bishop, king a8"},
      {"1k6/8/8/8/8/P7/P7/2B1K3 w - - 0 1", 0.05f, "two a-pawns"},
      {"1k6/8/8/8/8/8/P7/4K3 w - - 0 1", 0.05f, "a-pawn alone"},
      {"8/6k1/8/8/8/8/7P/3BK3 w - - 0 1", 0.05f, "h-pawn, light bishop, king g7"},
      {"4b1k1/p7/8/8/8/8/8/1K6 b - - 0 1", 0.05f, "black a-pawn, light bishop, king b1"},
      {"1k6/8/8/8/8/8/P7/3BK3 w - - 0 1", 1.0f, "a-pawn with the bishop of the corner"},
      {"4k3/8/8/8/8/8/P7/2B1K3 w - - 0 1", 1.0f, "defending king too far"},
      {"1k6/8/8/8/8/8/PP6/2B1K3 w - - 0 1", 1.0f, "a b-pawn as well"},
      {"1k6/8/8/8/8/8/P7/4KN2 w - - 0 1", 1.0f, "a knight on the strong side"},
      {"4k3/b7/8/8/8/8/4P3/4KN2 w - - 0 1", 0.75f, "knight and pawn against bishop"},
      {"4k3/n7/8/8/8/8/4P3/4KB2 w - - 0 1", 0.75f, "bishop and pawn against knight"},
      {"4k3/b7/8/8/8/8/4P3/4KR2 w - - 0 1", 1.0f, "rook and pawn against bishop"},
      {"4k3/pp2b3/8/8/8/P7/1P2B3/4K3 w - - 0 1", 0.5f, "opposite bishops, equal pawns"},
      {"4k3/p3b3/8/8/8/P7/1PP1B3/4K3 w - - 0 1", 0.5f, "opposite bishops, two pawns up"},
      {"4k3/p3b3/8/8/P7/P7/1PP1B3/4K3 w - - 0 1", 1.0f, "opposite bishops, three pawns up"},
      {"4k3/pp3b2/8/8/8/P7/1P2B3/4K3 w - - 0 1", 1.0f, "bishops of one colour"},
      {"r3k3/pp2b3/8/8/8/P7/1P2B3/R3K3 w - - 0 1", 1.0f, "opposite bishops with rooks"},
      {"4k3/4b3/8/8/8/8/4B3/4K3 w - - 0 1", 0.325f, "opposite bishops, no pawns"},
      {"4k3/5b2/8/8/8/8/4B3/4K3 w - - 0 1", 0.65f, "bishops of one colour, no pawns"},
      {"4k3/pp6/8/8/8/8/PP6/R3K3 w - - 0 1", 1.0f, "a rook up"},
  };
  ThreadPtr t = NewThread();
  for (const Case& c : cases) {
    int score = Hce(t.get(), c.fen);
    EXPECT_FLOAT_EQ(t->eval.scratch.scale, c.scale) << c.why << ": " << c.fen << " score " << score;
  }
}

// The result is the tapered difference of the two totals times the scale, from the
// side to move's point of view.
TEST_F(HceTest, TaperAndScaleMakeTheResult) {
  const char* fens[] = {
      "1k6/8/8/8/8/8/P7/2B1K3 w - - 0 1",       "1k6/8/8/8/8/8/P7/2B1K3 b - - 0 1",
      "4k3/b7/8/8/8/8/4P3/4KN2 b - - 0 1",      "4k3/pp2b3/8/8/8/P7/1P2B3/4K3 b - - 0 1",
      "4k3/4b3/8/8/8/8/4B3/4K3 w - - 0 1",      "r1bqkb1r/pp1p1ppp/2n2n2/2p1p3/4P3/2N2N2/PPPP1PPP/R1BQKB1R b KQkq - 0 1",
      "8/5pk1/6p1/8/3P4/5K2/8/8 w - - 0 1",     "2r3k1/5ppp/8/8/8/8/5PPP/3R2K1 b - - 0 1",
  };
  ThreadPtr t = NewThread();
  for (const char* fen : fens) {
    int score = Hce(t.get(), fen);
    ScorePair d = t->eval.scratch.score[WHITE] - t->eval.scratch.score[BLACK];
    float phase = t->eval.scratch.phase;
    // The truncation to int happens twice, here and after scaling, and the test must repeat both
    // to match exactly. With a difference of 100 middlegame and 40 endgame, phase 0.25 and scale
    // 0.5, S is 25 + 30 = 55, then 27.5 becomes 27, and Black to move gets -27.
    int S = static_cast<int>(PairMg(d) * phase + PairEg(d) * (1.0 - phase));
    int expected = static_cast<int>(static_cast<float>(S) * t->eval.scratch.scale);
    EXPECT_EQ(score, t->position.sideToMove == WHITE ? expected : -expected) << fen;
  }
}

// Pawns use PST_P1 with both kings on one wing and PST_P2 with the kings on opposite
// wings: raising every entry of one table moves the pawn side's totals by the pawn count.
TEST_F(HceTest, PawnTableFollowsTheKingsWings) {
  struct Case {
    const char* fen;
    bool sameWing;
  };
  const Case cases[] = {
      {"6k1/pp3ppp/8/8/8/8/PPPP1PPP/6K1 w - - 0 1", true},
      {"1k6/pp3ppp/8/8/8/8/PPPP1PPP/1K6 w - - 0 1", true},
      {"1k6/pp3ppp/8/8/8/8/PPPP1PPP/6K1 w - - 0 1", false},
      {"6k1/pp3ppp/8/8/8/8/PPPP1PPP/2K5 b - - 0 1", false},
  };
  // These counts hold for every position in the table above; a new case needs the same seven white
  // and five black pawns.
  const int whitePawns = 7, blackPawns = 5;
  const ScorePair raise = MakePair(10, 20);
  for (const Case& c : cases) {
    for (EvalParam* table : {Params.PST_P1, Params.PST_P2}) {
      ThreadPtr t = NewThread();
      // The previous pass left its table raised, so the weights are reloaded before the baseline
      // is taken.
      RegisterParams();
      LoadParamText();
      Hce(t.get(), c.fen);
      ScorePair before[2] = {t->eval.scratch.score[WHITE], t->eval.scratch.score[BLACK]};
      // Squares 8 to 55 are the six ranks a pawn can stand on. Since each entry rises equally,
      // only the number of pawns matters: seven white pawns add 70 and 140.
      for (int s = 8; s < 56; ++s) SetWeight(&table[s], PairMg(table[s].pair) + 10, PairEg(table[s].pair) + 20);
      Hce(t.get(), c.fen);
      bool used = (table == Params.PST_P1) == c.sameWing;
      EXPECT_EQ(t->eval.scratch.score[WHITE] - before[WHITE], used ? whitePawns * raise : 0) << c.fen << " " << table->name;
      EXPECT_EQ(t->eval.scratch.score[BLACK] - before[BLACK], used ? blackPawns * raise : 0) << c.fen << " " << table->name;
    }
  }
}

// Outpost weights by the report's piece groups: the group with the weight in force
// minus the group with the weight zeroed.
TEST_F(HceTest, OutpostFractions) {
  struct Case {
    const char* fen;
    bool bishop;
    int colour;
    int mg, eg;
    const char* why;
  };
  // For knights, a supported outpost is worth 34/30, an unsupported one 22/20, and one that is
  // merely within reach 11/9. When an enemy pawn can still come to attack d5, the knight standing
  // there drops to the reach value.
  const Case cases[] = {
      {"4k3/7p/8/3N4/4P3/8/8/4K3 w - - 0 1", false, WHITE, 34, 30, "d5 knight supported by e4"},
      {"4k3/7p/8/3N4/2P5/8/8/4K3 b - - 0 1", false, WHITE, 34, 30, "d5 knight supported by c4"},
      {"4k3/7p/8/3N4/8/8/4P3/4K3 w - - 0 1", false, WHITE, 22, 20, "d5 knight without support"},
      {"4k3/8/4p3/3N4/8/8/4P3/4K3 w - - 0 1", false, WHITE, 11, 9, "e6 pawn spans d5; knight reaches b4, b6"},
      {"4k3/2p5/8/3N4/4P3/8/8/4K3 w - - 0 1", false, WHITE, 11, 9, "c7 pawn spans d5"},
      {"4k3/8/8/N7/8/8/8/4K3 w - - 0 1", false, WHITE, 11, 9, "a-file is no outpost; knight reaches c4, c6"},
      {"4k3/8/8/8/8/8/4P3/N3K3 w - - 0 1", false, WHITE, 0, 0, "knight in the corner"},
      {"4k3/8/8/4p3/3n4/8/8/4K3 b - - 0 1", false, BLACK, 34, 30, "d4 black knight supported by e5"},
      {"4k3/8/8/8/3n4/8/8/4K3 w - - 0 1", false, BLACK, 22, 20, "d4 black knight without support"},
      {"4k3/7p/8/3B4/4P3/8/8/4K3 w - - 0 1", true, WHITE, 27, 33, "d5 bishop supported by e4"},
      {"4k3/7p/8/3B4/8/8/4P3/4K3 w - - 0 1", true, WHITE, 18, 22, "d5 bishop without support"},
  };
  for (const Case& c : cases) {
    EvalParam* weight = c.bishop ? Params.bishop_outpost : Params.knight_outpost;
    int group = c.bishop ? GROUP_BISHOPS : GROUP_KNIGHTS;
    ThreadPtr t = NewThread();
    // Set before the first evaluation because this test reads the sums per piece group rather than
    // the score.
    t->eval.reportFlag = 1;
    Hce(t.get(), c.fen);
    ScorePair with = t->eval.scratch.groups[group][c.colour];
    // The opponent's group is kept too: zeroing the weight must leave it unchanged, which shows
    // the bonus goes to one side only.
    ScorePair other = t->eval.scratch.groups[group][c.colour ^ 1];
    float mg = weight->mg, eg = weight->eg;
    SetWeight(weight, 0, 0);
    Hce(t.get(), c.fen);
    ScorePair without = t->eval.scratch.groups[group][c.colour];
    // Put back by hand because TearDown runs after the whole test, and the next case may use the
    // same weight. Left at zero, its difference would be 0.
    weight->pair = MakePair(static_cast<int>(mg), static_cast<int>(eg));
    weight->mg = mg;
    weight->eg = eg;
    EXPECT_EQ(PairMg(with - without), c.mg) << c.why << ": " << c.fen;
    EXPECT_EQ(PairEg(with - without), c.eg) << c.why << ": " << c.fen;
    EXPECT_EQ(other, t->eval.scratch.groups[group][c.colour ^ 1]) << c.fen;
  }
}

// The first call at ply 3 misses and stores, so the following calls at plies 3 and 2 both hit. At
// plies 1 and 0 probes are still counted, but the same pawns never produce a hit.
TEST_F(HceTest, PawnHashHitsFromPlyTwoOn) {
  const char* fen = "r1bqkb1r/pp1p1ppp/2n2n2/2p1p3/4P3/2N2N2/PPPP1PPP/R1BQKB1R w KQkq - 0 1";
  ThreadPtr t = NewThread();
  int first = Hce(t.get(), fen, 3);
  EXPECT_EQ(t->eval.pawnProbes, 1u);
  EXPECT_EQ(t->eval.pawnHits, 0u);
  EXPECT_EQ(Hce(t.get(), fen, 3), first);
  EXPECT_EQ(t->eval.pawnProbes, 2u);
  EXPECT_EQ(t->eval.pawnHits, 1u);
  EXPECT_EQ(Hce(t.get(), fen, 2), first);
  EXPECT_EQ(t->eval.pawnHits, 2u);

  ThreadPtr root = NewThread();
  Hce(root.get(), fen, 1);
  Hce(root.get(), fen, 1);
  Hce(root.get(), fen, 0);
  EXPECT_EQ(root->eval.pawnProbes, 3u);
  EXPECT_EQ(root->eval.pawnHits, 0u);
}

// Same pawns, a king crossing to the other wing: the stored entry must not be reused.
TEST_F(HceTest, PawnHashKeyCoversTheWings) {
  struct Case {
    const char* first;
    const char* second;
  };
  // In the last case both kings cross, so they share a wing before and after. The entry must still
  // not be reused, so the key has to tell which wing it is, not just whether the kings agree.
  const Case cases[] = {
      {"6k1/pp3ppp/8/8/8/8/PPPP1PPP/6K1 w - - 0 1", "1k6/pp3ppp/8/8/8/8/PPPP1PPP/6K1 w - - 0 1"},
      {"6k1/pp3ppp/8/8/8/8/PPPP1PPP/6K1 w - - 0 1", "6k1/pp3ppp/8/8/8/8/PPPP1PPP/2K5 w - - 0 1"},
      {"6k1/pp3ppp/8/8/8/8/PPPP1PPP/6K1 w - - 0 1", "2k5/pp3ppp/8/8/8/8/PPPP1PPP/2K5 w - - 0 1"},
  };
  for (const Case& c : cases) {
    ThreadPtr t = NewThread();
    Hce(t.get(), c.first, 3);
    int cached = Hce(t.get(), c.second, 3);
    EXPECT_EQ(t->eval.pawnHits, 0u) << c.second;
    ThreadPtr fresh = NewThread();
    // Checks the score as well as the counter, against a thread that has no earlier entry to draw
    // on.
    EXPECT_EQ(cached, Hce(fresh.get(), c.second, 1)) << c.second;
  }
}

// Random games: a thread that keeps its pawn hash scores every position as a fresh
// computation does.
TEST_F(HceTest, PawnHashAgreesWithFreshComputation) {
  // The fixed seed makes the games repeat from run to run.
  std::mt19937 random(20240611);
  ThreadPtr cached = NewThread();
  ThreadPtr fresh = NewThread();
  int positions = 0;
  for (int game = 0; game < 40; ++game) {
    Position* p = &cached->position;
    ReadFen(p, StartFen);
    for (int ply = 0; ply < 60; ++ply) {
      std::string fen = BoardFen(p);
      cached->eval.evalPly = 3;
      // Calls EvalHce directly because Hce would reload the position from FEN, while this one has
      // to be carried on by MakeMove. That way the pawn key is tested as it stands after real
      // moves.
      int score = EvalHce(&cached->eval, &cached->position);
      EXPECT_EQ(score, Hce(fresh.get(), fen, 1)) << fen;
      ++positions;
      std::vector<Move> legal;
      MoveEntry list[MAX_MOVES];
      GenerateAllMoves(p, list);
      // The generated list can contain illegal moves and ends with a MOVE_LIST_END entry, hence
      // the filter.
      for (MoveEntry* e = list; e->move != MOVE_LIST_END; ++e)
        if (IsLegal(p, p->sideToMove, e->move)) legal.push_back(e->move);
      // Mate or stalemate ends the game, and leaving here also avoids a modulo by zero below.
      if (legal.empty()) break;
      MakeMove(p, legal[random() % legal.size()]);
    }
  }
  EXPECT_GT(positions, 1000);
  // Without enough hits the comparison would prove little, since a hash that never answers would
  // also agree with the fresh scores.
  EXPECT_GT(cached->eval.pawnHits, cached->eval.pawnProbes / 4);
}

}  // namespace
