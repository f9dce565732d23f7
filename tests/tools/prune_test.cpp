// -prune_nn on networks made here: the pruned shape, the neuron order, reloading
// the result, a network too narrow to prune, and a missing training file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "eval/network.h"
#include "frontend/engine_process.h"
#include "base/settings.h"
#include "tools/training.h"
#include "test_support.h"

namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

void Put16(std::string* out, int value) {
  out->push_back(static_cast<char>(value & 0xFF));
  out->push_back(static_cast<char>((value >> 8) & 0xFF));
}

constexpr int KING_BUCKETS = 2;
constexpr int ROWS = KING_BUCKETS * 768;
constexpr int TOP = 1234;     // the neuron with by far the largest contribution
constexpr int SECOND = 77;    // the runner-up
constexpr int SILENT = 5;     // output weights all zero: contributes nothing

// A network of `hidden` neurons stored with one byte per weight (weightLimit 100).
// Only TOP and SECOND have real biases; TOP has a first-layer column of its own
// and output weights that differ per bucket, so copies can be traced.
std::vector<int16_t> MakeWeights(int hidden) {
  int h = hidden / 2;
  std::vector<int16_t> w(static_cast<size_t>(ROWS) * h + 9 * static_cast<size_t>(hidden), 0);
  int16_t* first = w.data();
  int16_t* output = first + static_cast<size_t>(ROWS) * h;
  int16_t* biases = output + 8 * hidden;
  for (int r = 0; r < ROWS; ++r) first[static_cast<size_t>(r) * h + TOP] = static_cast<int16_t>(r % 3);
  for (int i = 0; i < h; ++i) biases[i] = biases[h + i] = static_cast<int16_t>(1 + i % 5);
  biases[TOP] = biases[h + TOP] = 120;
  biases[SECOND] = biases[h + SECOND] = 90;
  for (int k = 0; k < 8; ++k)
    for (int i = 0; i < hidden; ++i) output[k * hidden + i] = 2;
  for (int k = 0; k < 8; ++k) {
    output[k * hidden + TOP] = static_cast<int16_t>(10 + k);
    output[k * hidden + h + TOP] = static_cast<int16_t>(20 + k);
    output[k * hidden + SILENT] = output[k * hidden + h + SILENT] = 0;
  }
  return w;
}

void WriteNetworkBytes(const std::string& path, int hidden, const std::vector<int16_t>& weights) {
  std::string bytes;
  for (int v : {770, 1500, 100, 400, KING_BUCKETS, 1, hidden, 0, 0, 5}) Put16(&bytes, v);
  uint32_t count = static_cast<uint32_t>(weights.size());
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((count >> (8 * i)) & 0xFF));
  for (int16_t v : weights) bytes.push_back(static_cast<char>(static_cast<int8_t>(v)));
  WriteWholeFile(path, bytes);
}

// A few positions of both sides to move, and one record without a black king.
void WriteTrainingFile(const std::string& path) {
  const char* const fens[] = {
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -",
      "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq -",
      "6k1/5ppp/8/8/8/8/5PPP/R5K1 w - -",
      "8/8/4k3/8/8/3QK3/8/8 b - -",
  };
  std::string bytes;
  for (const char* fen : fens) {
    TrainingRecord r = EncodeTrainingRecord(NewBoard(fen), 0, 10, 10);
    bytes.append(reinterpret_cast<const char*>(&r), sizeof r);
  }
  TrainingRecord kingless = EncodeTrainingRecord(NewBoard("8/8/8/8/8/8/8/K7 w - -"), 0, 0, 0);
  bytes.append(reinterpret_cast<const char*>(&kingless), sizeof kingless);
  WriteWholeFile(path, bytes);
}

TEST(PruneNetwork, WideNetworkKeepsItsBestNeuronsFirst) {
  ScratchDir dir;
  const int hidden = 4096, h = hidden / 2;
  std::vector<int16_t> old = MakeWeights(hidden);
  WriteNetworkBytes(dir.File("wide.bin"), hidden, old);
  WriteTrainingFile(dir.File("positions.bin"));
  WriteWholeFile(dir.File("net.cfg"), "NN_File = wide.bin\n");
  EngineRun run = RunEngine({"-cfg", "net.cfg", "-prune_nn", "-trainfile", "positions.bin"}, "", dir.path);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_TRUE(Contains(run.out, "Collecting stats ...")) << run.out;
  EXPECT_TRUE(Contains(run.out, "Writing pruned net to pruned.bin ...")) << run.out;

  std::string bytes = ReadWholeFile(dir.File("pruned.bin"));
  const size_t count = 2386944;
  ASSERT_EQ(bytes.size(), 24 + 2 * count);
  auto field = [&](int offset) {
    return static_cast<int16_t>(static_cast<unsigned char>(bytes[offset]) | (static_cast<unsigned char>(bytes[offset + 1]) << 8));
  };
  EXPECT_EQ(field(12), 3072);  // hiddenSize
  EXPECT_GE(field(4), 128);    // weightLimit: the weights are 16-bit
  EXPECT_EQ(field(8), KING_BUCKETS);
  uint32_t stored = 0;
  std::memcpy(&stored, bytes.data() + 20, 4);
  EXPECT_EQ(stored, count);

  // The file loads as a network of the pruned shape.
  SettingsRecord saved = Settings;
  std::snprintf(Settings.NN_File, sizeof Settings.NN_File, "%s", dir.File("pruned.bin").c_str());
  LoadNetwork();
  ASSERT_TRUE(NetworkLoaded());
  EXPECT_EQ(Net.hiddenSize, 3072);
  EXPECT_EQ(Net.weightCount, static_cast<int32_t>(count));
  const int16_t* oldFirst = old.data();
  const int16_t* oldOutput = oldFirst + static_cast<size_t>(ROWS) * h;
  const int16_t* oldBiases = oldOutput + 8 * hidden;
  // Neuron 0 is TOP, neuron 1 is SECOND, in both halves.
  EXPECT_EQ(Net.biases[0], oldBiases[TOP]);
  EXPECT_EQ(Net.biases[1536], oldBiases[h + TOP]);
  EXPECT_EQ(Net.biases[1], oldBiases[SECOND]);
  for (int r = 0; r < ROWS; r += 97) EXPECT_EQ(Net.firstLayer[static_cast<size_t>(r) * 1536], r % 3) << r;
  for (int k = 0; k < 8; ++k) {
    EXPECT_EQ(Net.outputLayer[k * 3072], 10 + k) << k;
    EXPECT_EQ(Net.outputLayer[k * 3072 + 1536], 20 + k) << k;
  }
  // The silent neuron was not kept among the first choices: its statistic is 0
  // while every other neuron's is positive, so it comes after all of them.
  for (int j = 0; j < 1536; ++j) EXPECT_NE(Net.outputLayer[j], 0) << j;
  FreeNetwork();
  Settings = saved;
}

TEST(PruneNetwork, NarrowNetworkWritesNothing) {
  ScratchDir dir;
  WriteNetworkBytes(dir.File("narrow.bin"), 2560, MakeWeights(2560));
  WriteTrainingFile(dir.File("positions.bin"));
  WriteWholeFile(dir.File("net.cfg"), "NN_File = narrow.bin\n");
  EngineRun run = RunEngine({"-cfg", "net.cfg", "-prune_nn", "-trainfile", "positions.bin"}, "", dir.path);
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_TRUE(Contains(run.out, "info string the network has 2560 hidden neurons, too few to prune to 3072")) << run.out;
  EXPECT_FALSE(Contains(run.out, "Writing pruned net")) << run.out;
  EXPECT_FALSE(FileExists(dir.File("pruned.bin")));
}

TEST(PruneNetwork, MissingTrainingFileOrNetwork) {
  ScratchDir dir;
  WriteNetworkBytes(dir.File("narrow.bin"), 2560, MakeWeights(2560));
  WriteWholeFile(dir.File("net.cfg"), "NN_File = narrow.bin\n");
  EngineRun run = RunEngine({"-cfg", "net.cfg", "-prune_nn"}, "", dir.path);
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Contains(run.out, "info string can't open 20240819_n10Kd7.bin")) << run.out;
  run = RunEngine({"-cfg", "net.cfg", "-prune_nn", "-trainfile", "other.bin"}, "", dir.path);
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Contains(run.out, "info string can't open other.bin")) << run.out;
  WriteTrainingFile(dir.File("positions.bin"));
  // A network file that is not there leaves none loaded, embedded or not.
  WriteWholeFile(dir.File("missing.cfg"), "NN_File = missing.bin\n");
  run = RunEngine({"-cfg", "missing.cfg", "-prune_nn", "-trainfile", "positions.bin"}, "", dir.path);
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Contains(run.out, "info string no network loaded")) << run.out;
}

}  // namespace
