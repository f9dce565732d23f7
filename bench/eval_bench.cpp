// Evaluation speed over the positions of random games: the hand-crafted
// evaluation, and the network rebuilt from scratch (ply 1) or updated along the
// games (ply 3), with the AVX2 and the scalar kernels. The network has the
// built-in shape filled with random weights. Run by hand:
//   ./build/bench/eval_bench [games] [seed]
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "core/attacks.h"
#include "core/makemove.h"
#include "core/movegen.h"
#include "core/zobrist.h"
#include "eval/evaluate.h"
#include "eval/hce.h"
#include "eval/network.h"
#include "eval/nn.h"
#include "eval/params.h"
#include "base/output.h"
#include "base/settings.h"
#include "base/timer.h"
#include "search/thread.h"

namespace {

// Together with the start position this allows at most 101 positions per game.
constexpr int MAX_GAME_PLIES = 100;

// Plays a random legal move; false when there is none.
bool PlayRandomMove(Position* p, std::mt19937& rng) {
  MoveEntry list[MAX_MOVES];
  int side = p->sideToMove;
  // Each generator appends at the end the previous one returned, so the four calls fill one list.
  // Its moves may still leave the king in check until IsLegal has sorted them out.
  MoveEntry* end = GenerateCaptures(p, side, list, NO_SQUARE);
  end = GeneratePromotions(p, side, 1, end);
  end = GenerateSeventhRankPushes(p, side, end);
  end = GenerateQuiets(p, side, end, NO_SQUARE);
  Move legal[256];
  int n = 0;
  for (MoveEntry* e = list; e != end; ++e)
    if (IsLegal(p, side, e->move)) legal[n++] = e->move;
  // Mate or stalemate. Leaving here also keeps the modulo below from dividing by zero.
  if (!n) return false;
  MakeMove(p, legal[rng() % n]);
  ResetGameHistory(p->history);
  return true;
}

// Every position of `games` random games from the start position, in game order.
std::vector<Position> RandomGamePositions(SearchThread* board, int games, std::mt19937& rng) {
  std::vector<Position> positions;
  for (int g = 0; g < games; ++g) {
    ReadFen(&board->position, StartFen);
    positions.push_back(board->position);
    // A game ends at the ply limit, when the fifty-move counter reaches 100, or when the side to
    // move has no legal move.
    for (int ply = 0; ply < MAX_GAME_PLIES && board->position.rule50 < 100; ++ply) {
      if (!PlayRandomMove(&board->position, rng)) break;
      positions.push_back(board->position);
    }
  }
  return positions;
}

void FillRandomWeights(std::mt19937& rng) {
  // The weights lie in one block in the order first layer, output layer, biases, so pointer
  // differences give the layer sizes.
  int64_t firstCount = Net.outputLayer - Net.firstLayer;
  int64_t outputCount = Net.biases - Net.outputLayer;
  for (int64_t i = 0; i < Net.weightCount; ++i) {
    // The range depends on the layer: -48 to 48 in the first, -100 to 100 in the output layer,
    // -200 to 200 for the rest. For 48 the modulo is 97, which gives 0 to 96 and, less 48, the
    // wanted span. The cast to int comes before the subtraction because rng() is unsigned and
    // would wrap below zero.
    int range = i < firstCount ? 48 : i < firstCount + outputCount ? 100 : 200;
    Net.weights[i] = static_cast<int16_t>(static_cast<int>(rng() % (2 * range + 1)) - range);
  }
}

enum Evaluator { HCE, NETWORK };

struct Run {
  const char* name;
  Evaluator evaluator;
  int ply;    // 1 rebuilds every position, 3 lets the network update along the games
  bool avx2;
};

// The checksum is the sum of all scores. It uses every result, and it lets the network rows, which
// score the same positions with the same weights, be compared with each other.
struct Result {
  double seconds;
  long long checksum;
};

Result Measure(SearchThread* t, const std::vector<Position>& positions, const Run& run) {
  SelectNetworkKernels(run.avx2);
  // Drops the network state of the previous run, so that this one does not start from values
  // another kernel left behind.
  ReleaseNnState(&t->eval);
  long long checksum = 0;
  double start = MonotonicSeconds();
  // The order matters for the update rows: neighbours in the list are one move apart, except where
  // a new game begins. Copying the position is part of the measured time in every row alike.
  for (const Position& p : positions) {
    t->position = p;
    // The copy still carries the history pointer of the board it was played on; it has to refer to
    // this thread's own game.
    t->position.history = &t->game;
    t->eval.evalPly = static_cast<int16_t>(run.ply);
    checksum += run.evaluator == HCE ? EvalHce(&t->eval, &t->position) : EvaluateNetwork(&t->eval, &t->position);
  }
  return {MonotonicSeconds() - start, checksum};
}

}  // namespace

int main(int argc, char** argv) {
  int games = argc > 1 ? std::atoi(argv[1]) : 2000;
  unsigned seed = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 12345;
  if (games < 1) games = 1;
  InitOutputLock();
  InitAttackTables();
  GenerateZobristKeys();
  SetDefaultSettings(&Settings);
  Settings.uciMode = 1;
  gameThread = CreateSearchThread(0);
  RegisterParams();
  LoadParamText();
  InitKpkTable();

  std::mt19937 rng(seed);
  // One thread plays the games and another evaluates, so playing leaves no trace in the evaluation
  // state that is measured.
  SearchThread* board = CreateSearchThread(1);
  SearchThread* t = CreateSearchThread(2);
  // The games and the weights draw from the same generator, games first. A different number of
  // games therefore also gives different weights, and checksums compare only between runs with
  // equal games and seed.
  std::vector<Position> positions = RandomGamePositions(board, games, rng);

  CopyText(Settings.NN_File, FILE_NAME_SIZE, "new", FILE_NAME_SIZE);
  // Has to come before FillRandomWeights, which writes through the pointers and counts in Net.
  LoadNetwork();
  FillRandomWeights(rng);
  // Asks for the AVX2 kernels, then reads back whether they were really chosen; the header line
  // reports it when they were not.
  bool haveAvx2 = (SelectNetworkKernels(true), NetworkKernelsUseAvx2());

  const Run runs[] = {
      {"hand-crafted", HCE, 3, true},
      {"network rebuild, AVX2", NETWORK, 1, true},
      {"network update, AVX2", NETWORK, 3, true},
      {"network rebuild, scalar", NETWORK, 1, false},
      {"network update, scalar", NETWORK, 3, false},
  };
  std::printf("%d games, %zu positions, network %d x %d (h = %d), seed %u%s\n\n", games, positions.size(),
              Net.kingBuckets * FEATURES_PER_BUCKET, Net.hiddenSize, Net.hiddenSize / 2, seed,
              haveAvx2 ? "" : " (no AVX2: both kernel rows are scalar)");
  std::printf("%-26s %12s %9s %12s %16s\n", "evaluation", "evaluations", "seconds", "evals/s", "score checksum");
  for (const Run& run : runs) {
    // The result is thrown away. The second call releases the network state again, so it repeats
    // the same work with warm caches.
    Measure(t, positions, run);  // warm the caches
    Result r = Measure(t, positions, run);
    std::printf("%-26s %12zu %9.3f %12.0f %16lld\n", run.name, positions.size(), r.seconds,
                positions.size() / r.seconds, r.checksum);
  }

  ReleaseNnState(&t->eval);
  FreeSearchThread(t);
  FreeSearchThread(board);
  FreeNetwork();
  ReleaseNetworkStates();
  FreeAllSearchThreads();
  return 0;
}
