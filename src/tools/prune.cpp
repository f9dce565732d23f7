/*
 * Shrinks the loaded network to the 1536 hidden neuron pairs that contribute most over a set of
 * training positions. PruneNetwork loads the positions, CollectStats turns them into one statistic
 * per neuron, and PrunedNetwork copies the chosen columns into a weight block that PruneNetwork
 * allocates, writes out and frees. The positions are decoded onto the game thread's board, which
 * loses what it held before.
 */
#include "tools/prune.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "eval/network.h"
#include "eval/nn.h"
#include "base/output.h"
#include "search/thread.h"
#include "tools/training.h"

namespace {

constexpr int PRUNED_HIDDEN = 2 * PRUNED_HALF;

// Sums |activation x output weight| per neuron over the usable records.
bool CollectStats(std::vector<float>* stats) {
  int h = Net.hiddenSize / 2;
  SearchThread* t = gameThread;
  Position* p = &t->position;
  std::vector<double> sums;
  for (int64_t i = 0; i < TrainingData.count; ++i) {
    if (!DecodeTrainingRecord(TrainingData.records, i, p, nullptr)) continue;
    // With no usable record this never runs, and every statistic comes out as zero.
    if (sums.empty()) sums.assign(static_cast<size_t>(Net.hiddenSize), 0.0);
    if (EvaluateNetwork(&t->eval, p) == -10001 || !t->eval.network) return false;
    NnState* s = t->eval.network;
    ActivateNetworkHalves(s);
    for (int j = 0; j < h; ++j) {
      // White's neuron j is counted at index j and black's at h + j, the layout PrunedNetwork
      // relies on when it pairs them.
      sums[j] += std::abs(static_cast<int32_t>(s->whiteHalf[j]) * s->whiteOutput[j]) * 0.000001;
      sums[h + j] += std::abs(static_cast<int32_t>(s->blackHalf[j]) * s->blackOutput[j]) * 0.000001;
    }
  }
  stats->assign(static_cast<size_t>(Net.hiddenSize), 0.0f);
  for (size_t j = 0; j < sums.size(); ++j) (*stats)[j] = static_cast<float>(sums[j]);
  return true;
}

// The pruned network: neuron pairs in order of their mean statistic.
Network PrunedNetwork(std::vector<float> stats, int16_t* weights) {
  const int H = Net.hiddenSize, h = H / 2;
  const int64_t rows = static_cast<int64_t>(Net.kingBuckets) * FEATURES_PER_BUCKET;
  Network out = Net;
  out.hiddenSize = PRUNED_HIDDEN;
  // Must equal the element count PruneNetwork allocates: 8 output rows plus one row of biases make
  // its 9 * PRUNED_HIDDEN.
  out.weightCount = static_cast<int32_t>(rows * PRUNED_HALF + 8LL * PRUNED_HIDDEN + PRUNED_HIDDEN);
  if (out.weightLimit < 128) out.weightLimit = 128;  // the weights are written as 16-bit values
  out.weights = weights;
  out.firstLayer = weights;
  out.outputLayer = weights + rows * PRUNED_HALF;
  out.biases = out.outputLayer + 8LL * PRUNED_HIDDEN;
  std::vector<bool> chosen(static_cast<size_t>(h), false);
  for (int j = 0; j < PRUNED_HALF; ++j) {
    int best = -1;
    float bestMean = 0;
    for (int i = 0; i < h; ++i) {
      if (chosen[i]) continue;
      // Both perspectives share column i of the first layer, so the two neurons are kept or
      // dropped together. Sums of 4 and 2 rank the pair at 3.
      float mean = (stats[i] + stats[h + i]) * 0.5f;
      // The best < 0 test accepts a first candidate even when all statistics are zero; ties go to
      // the lower index.
      if (best < 0 || mean > bestMean) {
        best = i;
        bestMean = mean;
      }
    }
    chosen[best] = true;
    stats[best] = stats[h + best] = 0;
    for (int64_t r = 0; r < rows; ++r) out.firstLayer[r * PRUNED_HALF + j] = Net.firstLayer[r * h + best];
    for (int k = 0; k < 8; ++k) {
      out.outputLayer[k * PRUNED_HIDDEN + j] = Net.outputLayer[static_cast<int64_t>(k) * H + best];
      out.outputLayer[k * PRUNED_HIDDEN + PRUNED_HALF + j] = Net.outputLayer[static_cast<int64_t>(k) * H + h + best];
    }
    out.biases[j] = Net.biases[best];
    out.biases[PRUNED_HALF + j] = Net.biases[h + best];
  }
  return out;
}

}  // namespace

int PruneNetwork(const char* trainingFile) {
  if (!NetworkLoaded()) {
    EmitLine("info string no network loaded; nothing to prune");
    return 1;
  }
  if (LoadTrainingData(trainingFile) != 0) return 1;
  // A size of 3074 or more gives h of at least 1537, so the selection loop always finds an
  // unchosen pair.
  if (Net.hiddenSize <= PRUNED_HIDDEN + 1) {
    FreeTrainingData();
    EmitLineF("info string the network has %d hidden neurons, too few to prune to %d", Net.hiddenSize, PRUNED_HIDDEN);
    return 1;
  }
  EmitLine("Collecting stats ...");
  std::vector<float> stats;
  bool collected = CollectStats(&stats);
  // Released before the result is tested, so the failure path frees the records too.
  FreeTrainingData();
  if (!collected) return 1;
  EmitLine("Writing pruned net to pruned.bin ...");

  const int64_t rows = static_cast<int64_t>(Net.kingBuckets) * FEATURES_PER_BUCKET;
  size_t count = static_cast<size_t>(rows * PRUNED_HALF + 9LL * PRUNED_HIDDEN);
  int16_t* weights = static_cast<int16_t*>(std::calloc(count, sizeof(int16_t)));
  if (!weights) {
    EmitLine("alloc for tmpW failed");
    return 1;
  }
  // The returned network points into weights, so the block may be freed only after WriteNetwork.
  Network pruned = PrunedNetwork(stats, weights);
  bool written = WriteNetwork(pruned, "pruned.bin");
  std::free(weights);
  if (!written) {
    EmitLine("info string can't write pruned.bin");
    return 1;
  }
  return 0;
}
