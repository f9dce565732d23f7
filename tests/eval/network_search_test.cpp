// The network evaluation as the search sees it: a full-size network, positions
// reached by make, unmake and null moves in search order, evaluated on one
// record that keeps updating its sums, against a rebuild of the same position;
// and colour symmetry.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/makemove.h"
#include "core/movegen.h"
#include "eval/evaluate.h"
#include "eval/network.h"
#include "eval/nn.h"
#include "base/settings.h"
#include "search/limits.h"
#include "search/result.h"
#include "search/root.h"
#include "search/thread.h"
#include "search/tt.h"
#include "test_support.h"

namespace {

// A network of the built-in shape with random weights of a trained network's
// size: sums stay far from the 16-bit limits, scores reach a few hundred.
std::string WriteFullSizeNetwork(uint32_t seed) {
  const int h = 1280, H = 2560, rows = 1536;
  std::vector<int16_t> w(static_cast<size_t>(rows) * h + 9 * H);
  std::mt19937 rng(seed);
  auto draw = [&](int range) { return static_cast<int16_t>(static_cast<int>(rng() % (2 * range + 1)) - range); };
  size_t first = static_cast<size_t>(rows) * h;
  for (size_t i = 0; i < w.size(); ++i) w[i] = draw(i < first ? 60 : i < first + 8 * H ? 150 : 300);
  // Both halves share their biases, as a trained network's do: colours are then symmetric.
  std::copy(w.end() - H, w.end() - h, w.end() - h);
  char name[] = "/tmp/vorn-fullnet-XXXXXX";
  int fd = mkstemp(name);
  if (fd >= 0) close(fd);
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  const int16_t header[10] = {770, 1500, 3000, 400, 2, 1, 2560, 0, 0, 5};
  out.write(reinterpret_cast<const char*>(header), sizeof header);
  int32_t count = static_cast<int32_t>(w.size());
  out.write(reinterpret_cast<const char*>(&count), 4);
  out.write(reinterpret_cast<const char*>(w.data()), static_cast<std::streamsize>(w.size() * 2));
  return name;
}

// The colour-mirrored position: colours swapped, ranks reversed, the other side to move.
std::string MirrorFen(const Position* p) {
  std::string board;
  for (int rank = 7; rank >= 0; --rank) {
    int empty = 0;
    for (int file = 0; file < 8; ++file) {
      int code = p->squares[(7 - rank) * 8 + file];
      if (!code) {
        ++empty;
        continue;
      }
      if (empty) board += static_cast<char>('0' + empty);
      empty = 0;
      char letter = " pnbrqk"[TypeOf(code)];
      board += ColourOf(code) == WHITE ? letter : static_cast<char>(letter - 32);  // colours swapped
    }
    if (empty) board += static_cast<char>('0' + empty);
    if (rank) board += '/';
  }
  return board + (p->sideToMove == WHITE ? " b - - 0 1" : " w - - 0 1");
}

struct Counts {
  long evaluations = 0, incremental = 0, failures = 0, flipChanges = 0, bucketChanges = 0, castles = 0,
       enPassant = 0, promotions = 0, nullMoves = 0, symmetric = 0;
};

class NetworkSearch : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    path = new std::string(WriteFullSizeNetwork(12345));
    std::snprintf(Settings.NN_File, sizeof Settings.NN_File, "%s", path->c_str());
    testing::internal::CaptureStdout();
    LoadNetwork();
    testing::internal::GetCapturedStdout();
  }
  static void TearDownTestSuite() {
    std::remove(path->c_str());
    delete path;
    FreeNetwork();
    ReleaseNetworkStates();
    std::snprintf(Settings.NN_File, sizeof Settings.NN_File, "embedded");
  }
  void SetUp() override {
    ASSERT_TRUE(NetworkLoaded());
    ASSERT_EQ(Net.hiddenSize, 2560);
    keptSettings = Settings;
    Settings.Use_NN_eval = 1;
    walker = ThreadOf(NewBoard(StartFen));
    fresh = ThreadOf(NewBoard(StartFen));
    mirror = ThreadOf(NewBoard(StartFen));
    // No contempt: the two records have different histories.
    walker->eval.toolSearch = fresh->eval.toolSearch = 1;
  }
  void TearDown() override {
    Settings = keptSettings;
    networkVerifyUpdates = false;
  }

  // Evaluates the walker's position at `ply` and compares with a rebuild, through
  // the network and through the driver (whose cache answers repeated positions).
  void Check(int ply, const char* how) {
    Position* p = &walker->position;
    ++counts.evaluations;
    walker->eval.evalPly = static_cast<int16_t>(ply);
    int16_t flipW = walker->eval.network ? walker->eval.network->savedWhiteFlip : -1;
    int32_t bucketW = walker->eval.network ? walker->eval.network->savedWhiteBucket : -1;
    int16_t flipB = walker->eval.network ? walker->eval.network->savedBlackFlip : -1;
    int32_t bucketB = walker->eval.network ? walker->eval.network->savedBlackBucket : -1;
    int updated = EvaluateNetwork(&walker->eval, &walker->position);
    const NnState* s = walker->eval.network;
    if (ply > 2 && s->savedWhiteFlip == flipW && s->savedBlackFlip == flipB && s->savedWhiteBucket == bucketW &&
        s->savedBlackBucket == bucketB)
      ++counts.incremental;
    counts.flipChanges += flipW != s->savedWhiteFlip || flipB != s->savedBlackFlip;
    counts.bucketChanges += bucketW != s->savedWhiteBucket || bucketB != s->savedBlackBucket;

    fresh->position = *p;
    fresh->position.history = &fresh->game;
    fresh->eval.evalPly = 1;
    int rebuilt = EvaluateNetwork(&fresh->eval, &fresh->position);
    bool same = updated == rebuilt;
    int h = Net.hiddenSize / 2;
    for (int i = 0; i < h && same; ++i)
      same = s->savedWhite[i] == fresh->eval.network->savedWhite[i] && s->savedBlack[i] == fresh->eval.network->savedBlack[i];

    int side = p->sideToMove;
    int driven = Evaluate(&walker->eval, &walker->position, side, ply, 0);
    int reference = Evaluate(&fresh->eval, &fresh->position, side, 1, 0);
    if ((!same || driven != reference) && ++counts.failures <= 5)
      ADD_FAILURE() << how << " at ply " << ply << ", " << BoardFen(p) << ": updated " << updated << ", rebuilt "
                    << rebuilt << (same ? "" : " (sums differ)") << "; driver " << driven << " against " << reference;

    // Now and then: the board set up from its FEN scores the same (so make and
    // unmake kept king squares, material and bitboards as the network reads
    // them), and so does the mirrored position for its side to move.
    if (counts.evaluations % 7 == 0) {
      ReadFen(&mirror->position, (BoardFen(p) + " 0 1").c_str());
      mirror->eval.evalPly = 1;
      int fromFen = EvaluateNetwork(&mirror->eval, &mirror->position);
      if (fromFen != rebuilt && ++counts.failures <= 5)
        ADD_FAILURE() << how << ": " << BoardFen(p) << " scores " << fromFen << " from its FEN, " << rebuilt
                      << " as played";
      ReadFen(&mirror->position, MirrorFen(p).c_str());
      mirror->eval.evalPly = 1;
      int mirrored = EvaluateNetwork(&mirror->eval, &mirror->position);
      ++counts.symmetric;
      if (mirrored != rebuilt && ++counts.failures <= 5)
        ADD_FAILURE() << "mirror of " << BoardFen(p) << " (" << MirrorFen(p) << ") scores " << mirrored << ", not "
                      << rebuilt;
    }
  }

  std::vector<Move> LegalMoves() {
    Position* p = &walker->position;
    MoveEntry* first = walker->moveBuffer;
    MoveEntry* end = GenerateAllMoves(p, first);
    std::vector<Move> legal;
    for (MoveEntry* e = first; e != end && e->move != MOVE_LIST_END; ++e)
      if (IsLegal(p, p->sideToMove, e->move)) legal.push_back(e->move);
    return legal;
  }

  bool Special(Move m) {
    const Position* p = &walker->position;
    int from = MoveFrom(m), to = MoveTo(m), type = TypeOf(p->squares[from]);
    return type == KING || (type == PAWN && (to == p->epSquare || RankOf(to) == 0 || RankOf(to) == 7));
  }

  void Note(Move m) {
    const Position* p = &walker->position;
    int from = MoveFrom(m), to = MoveTo(m), type = TypeOf(p->squares[from]);
    counts.castles += IsCastling(p, m);
    counts.enPassant += type == PAWN && to == p->epSquare;
    counts.promotions += type == PAWN && (RankOf(to) == 0 || RankOf(to) == 7);
  }

  // A small tree in search order: every king move, castling, en passant and
  // promotion, a few other moves, and a null move; evaluated on the way down and
  // again after each unmake.
  void Tree(int depth, int ply) {
    Check(ply, "node");
    if (depth == 0) return;
    std::vector<Move> legal = LegalMoves();
    std::shuffle(legal.begin(), legal.end(), rng);
    int others = 0;
    Position* p = &walker->position;
    for (Move m : legal) {
      if (!Special(m) && ++others > 2) continue;
      Note(m);
      MakeMove(p, m);
      Tree(depth - 1, ply + 1);
      UnmakeMove(p);
      Check(ply, "after unmake");
    }
    if (CheckSquare(p, p->sideToMove) == NO_SQUARE && walker->game.lastMove != MOVE_NONE) {
      ++counts.nullMoves;
      MakeNullMove(p);
      Tree(depth - 1, ply + 1);
      UnmakeNullMove(p);
      Check(ply, "after null move");
    }
  }

  static std::string* path;
  SettingsRecord keptSettings;
  SearchThread *walker, *fresh, *mirror;
  std::mt19937 rng{99};
  Counts counts;
};

std::string* NetworkSearch::path = nullptr;

const char* const Starts[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1",
    "4k3/PPP5/8/8/8/8/5ppp/4K3 w - - 0 1",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "rnbqkb1r/pp1p1ppp/5n2/2pPp3/8/8/PPP1PPPP/RNBQKBNR w KQkq c6 0 4",
    "8/8/3k4/8/3K4/8/8/8 w - - 0 1",
    "2r1k3/8/8/8/8/8/8/4K1R1 w - - 0 1",
};

// Random games; at every move a small tree of the kind the search walks.
TEST_F(NetworkSearch, UpdatesMatchRebuildsInSearchOrder) {
  for (const char* start : Starts)
    for (int game = 0; game < 2; ++game) {
      Position* p = &walker->position;
      ReadFen(p, start);
      for (int move = 0; move < 40; ++move) {
        Tree(2, 1);
        Tree(3, 3);  // as if deeper in a search: every evaluation may update
        std::vector<Move> legal = LegalMoves();
        if (legal.empty()) break;
        // Prefer king moves and the other special moves, so that they happen often.
        std::shuffle(legal.begin(), legal.end(), rng);
        std::stable_partition(legal.begin(), legal.end(), [&](Move m) { return Special(m); });
        Move m = legal[rng() % 3 == 0 ? 0 : rng() % legal.size()];
        Note(m);
        MakeMove(p, m);
        ResetGameHistory(&walker->game);
        if (p->rule50 > 60) break;
      }
    }
  RecordProperty("evaluations", static_cast<int>(counts.evaluations));
  RecordProperty("incremental", static_cast<int>(counts.incremental));
  EXPECT_EQ(counts.failures, 0) << "over " << counts.evaluations << " evaluations";
  EXPECT_GT(counts.incremental, counts.evaluations / 3);
  EXPECT_GT(counts.flipChanges, 0);
  EXPECT_GT(counts.bucketChanges, 0);
  EXPECT_GT(counts.castles, 0);
  EXPECT_GT(counts.enPassant, 0);
  EXPECT_GT(counts.promotions, 0);
  EXPECT_GT(counts.nullMoves, 0);
  EXPECT_GT(counts.symmetric, 0);
}

// The engine's own search, with every incremental update checked against a rebuild.
TEST_F(NetworkSearch, EngineSearchUpdatesMatchRebuilds) {
  Allocate(16);
  Settings.outputDelay = 99999;
  Settings.Threads = 1;
  Settings.MultiPV = 1;
  Settings.UCI_LimitStrength = 0;
  Settings.depthLimit = 6;
  Settings.movesToGo = 1;
  Settings.moveTime = 600;  // depth decides, never the clock
  networkUpdatesVerified = networkUpdateMismatches = 0;
  networkVerifyUpdates = true;
  std::mt19937 games(5);
  for (const char* start : Starts) {
    Position* game = &gameThread->position;
    ReadFen(game, start);
    ResetGameHistory(&gameThread->game);
    for (int move = 0; move < 6; ++move) {
      Clear();
      SearchInline();
      if (!Result.line[1]) break;
      MakeMove(game, Result.line[1]);
    }
  }
  networkVerifyUpdates = false;
  ReadFen(&gameThread->position, StartFen);
  ResetGameHistory(&gameThread->game);
  RecordProperty("verified_updates", static_cast<int>(networkUpdatesVerified));
  EXPECT_GT(networkUpdatesVerified, 1000u);
  EXPECT_EQ(networkUpdateMismatches, 0u) << "of " << networkUpdatesVerified << " updates";
}

}  // namespace

namespace {

// A score cached by one evaluation is not handed out for another: switching
// between the network and the hand-crafted evaluation, or loading another
// network, evaluates afresh.
TEST_F(NetworkSearch, CachedScoresBelongToTheirEvaluation) {
  Position* p = &walker->position;
  ReadFen(p, "r1bqkb1r/pp1p1ppp/2n2n2/2p1p3/4P3/2N2N2/PPPP1PPP/R1BQKB1R w KQkq - 0 1");
  Settings.Use_NN_eval = 0;
  int hce = Evaluate(&walker->eval, &walker->position, WHITE, 3, 0);
  Settings.Use_NN_eval = 1;
  walker->eval.evalPly = 1;
  int network = EvaluateNetwork(&walker->eval, &walker->position);
  ASSERT_NE(hce, network) << "pick another position";
  EXPECT_EQ(Evaluate(&walker->eval, &walker->position, WHITE, 3, 0), network);
  Settings.Use_NN_eval = 0;
  EXPECT_EQ(Evaluate(&walker->eval, &walker->position, WHITE, 3, 0), hce);
  Settings.Use_NN_eval = 1;
  EXPECT_EQ(Evaluate(&walker->eval, &walker->position, WHITE, 3, 0), network);

  std::string other = WriteFullSizeNetwork(777);
  std::snprintf(Settings.NN_File, sizeof Settings.NN_File, "%s", other.c_str());
  testing::internal::CaptureStdout();
  LoadNetwork();
  testing::internal::GetCapturedStdout();
  std::remove(other.c_str());
  fresh->eval.evalPly = 1;
  fresh->position = *p;
  fresh->position.history = &fresh->game;
  int second = EvaluateNetwork(&fresh->eval, &fresh->position);
  ASSERT_NE(second, network);
  EXPECT_EQ(Evaluate(&walker->eval, &walker->position, WHITE, 3, 0), second);

  // Back to the suite's network for the other tests.
  std::snprintf(Settings.NN_File, sizeof Settings.NN_File, "%s", path->c_str());
  testing::internal::CaptureStdout();
  LoadNetwork();
  testing::internal::GetCapturedStdout();
}

}  // namespace
