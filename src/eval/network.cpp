/*
 * Brings a network into the global Net from the embedded image, from a file or as a zeroed new
 * one, and writes networks back in the same format. Loading checks the header, derives the shape
 * and the weight count from it, checks the length, decodes into a fresh block and only then calls
 * Install, so input rejected on the way leaves Net untouched. Install also advances
 * NetworkGeneration, by which the evaluation notices that its accumulators belong to another
 * network.
 */
#include "eval/network.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "eval/nn.h"
#include "base/output.h"
#include "base/settings.h"
#include "base/text_file.h"

Network Net;

uint32_t NetworkGeneration = 0;

namespace {

// Header fields as they stand in a file.
struct FileHeader {
  // ParseHeader fills these ten fields in sequence through a pointer to the first, so their order
  // and type must match the file: bytes 0 to 19, followed by the count in bytes 20 to 23.
  int16_t formatTag, weightScale, weightLimit, outputScale, kingBuckets, perspectiveFlag, hiddenSize, reserved1,
      reserved2, outputBuckets;
  int32_t weightCount;
};

// Low byte first whatever the host's byte order; the bytes FF FF give -1.
int16_t ReadI16(const unsigned char* b) { return static_cast<int16_t>(b[0] | (b[1] << 8)); }

void WriteI16(FILE* f, int value) {
  unsigned char b[2] = {static_cast<unsigned char>(value & 0xFF), static_cast<unsigned char>((value >> 8) & 0xFF)};
  std::fwrite(b, 1, 2, f);
}

FileHeader ParseHeader(const unsigned char* b) {
  FileHeader h;
  int16_t* fields = &h.formatTag;
  for (int i = 0; i < 10; ++i) fields[i] = ReadI16(b + 2 * i);
  h.weightCount = static_cast<int32_t>(b[20] | (b[21] << 8) | (b[22] << 16) | (static_cast<uint32_t>(b[23]) << 24));
  return h;
}

// The shape a header describes; false when no network of that shape can be built.
bool ShapeFromHeader(const FileHeader& h, Network* shape) {
  *shape = Network{};
  shape->formatTag = h.formatTag;
  shape->weightScale = h.weightScale;
  shape->weightLimit = h.weightLimit;
  shape->outputScale = h.outputScale;
  // Large values are counts of feature rows rather than buckets: 1536 becomes 2 and 768 becomes 1.
  shape->kingBuckets = h.kingBuckets > 767 ? h.kingBuckets / FEATURES_PER_BUCKET : h.kingBuckets;
  shape->perspectiveFlag = 1;
  shape->hiddenSize = h.hiddenSize;
  shape->reserved1 = h.reserved1;
  shape->reserved2 = h.reserved2;
  shape->outputBuckets = h.outputBuckets;
  // Each half must be a multiple of 16 because the kernels step through it 16 values at a time. A
  // size of 2560 has halves of 1280 and passes; 48 has halves of 24 and is refused.
  if (shape->hiddenSize <= 0 || shape->hiddenSize % 2 || (shape->hiddenSize / 2) % 16) return false;
  if (shape->kingBuckets != 1 && shape->kingBuckets != 2) return false;
  // The output is divided by weightScale squared and multiplied by outputScale:
  // neither may be zero or negative.
  if (shape->weightScale <= 0 || shape->outputScale <= 0) return false;
  int64_t half = shape->hiddenSize / 2;
  // The count is worked out from the shape and the one in the header is not consulted. The 9
  // stands for eight output slots plus one set of biases, each hiddenSize long. Two buckets and
  // size 2560 give 1536 * 1280 + 9 * 2560 = 1989120.
  shape->weightCount = static_cast<int32_t>(shape->kingBuckets * FEATURES_PER_BUCKET * half + 9LL * shape->hiddenSize);
  return true;
}

// The final 0 is the header's weight count, which ShapeFromHeader replaces with its own.
Network BuiltInShape() {
  FileHeader h{770, 1500, 3000, 400, 2, 1, 2560, 0, 0, 5, 0};
  Network shape;
  ShapeFromHeader(h, &shape);
  return shape;
}

// Puts a fully read network in force.
void Install(const Network& shape, int16_t* weights) {
  // Takes ownership of the weights and frees the previous block, so no evaluation may be running:
  // EvaluateNetwork reads these pointers directly.
  ++NetworkGeneration;
  std::free(Net.weights);
  Net = shape;
  Net.weights = weights;
  int64_t half = Net.hiddenSize / 2;
  int64_t rows = static_cast<int64_t>(Net.kingBuckets) * FEATURES_PER_BUCKET;
  // The three layer pointers lie inside the one weights block, so only weights is ever freed. For
  // the built-in shape the output layer starts at 1966080 and the biases at 1986560.
  Net.firstLayer = weights;
  Net.outputLayer = weights + rows * half;
  Net.biases = Net.outputLayer + OUTPUT_BUCKET_SLOTS * static_cast<int64_t>(Net.hiddenSize);
}

int16_t* AllocateWeights(int32_t count) {
  // Rounded up to whole 64-byte units, as aligned_alloc expects a multiple of the alignment: 40
  // weights take 80 bytes and get 128. The block is zeroed and released with free.
  size_t bytes = (static_cast<size_t>(count) * sizeof(int16_t) + 63) / 64 * 64;
  void* memory = std::aligned_alloc(64, bytes);
  if (!memory) {
    EmitLine("allocating memory for net failed!");
    std::exit(1);
  }
  std::memset(memory, 0, bytes);
  return static_cast<int16_t*>(memory);
}

void DecodeWeights(const unsigned char* bytes, const Network& shape, int16_t* weights) {
  // The same limit of 128 decides the width in WeightBytes and WriteNetwork; all three must agree
  // or the data would be read out of step. The cast through int8_t keeps the sign, so byte FF
  // becomes -1.
  if (shape.weightLimit < 128) {
    for (int32_t i = 0; i < shape.weightCount; ++i) weights[i] = static_cast<int8_t>(bytes[i]);
  } else {
    for (int32_t i = 0; i < shape.weightCount; ++i) weights[i] = ReadI16(bytes + 2 * i);
  }
}

size_t WeightBytes(const Network& shape) {
  return static_cast<size_t>(shape.weightCount) * (shape.weightLimit < 128 ? 1 : 2);
}

// Reads a network from file bytes; false when they do not hold a whole network.
bool LoadFromBytes(const unsigned char* data, size_t size) {
  // Must come before the subtraction below, which would wrap around for a size smaller than the
  // header. Bytes beyond the needed weights are ignored.
  if (size < NETWORK_HEADER_SIZE) return false;
  Network shape;
  if (!ShapeFromHeader(ParseHeader(data), &shape)) return false;
  if (size - NETWORK_HEADER_SIZE < WeightBytes(shape)) return false;
  int16_t* weights = AllocateWeights(shape.weightCount);
  DecodeWeights(data + NETWORK_HEADER_SIZE, shape, weights);
  Install(shape, weights);
  return true;
}

void LoadEmbedded() {
  // An image no longer than its name field holds no network. Net is then emptied, and the
  // generation still advances.
  if (EmbeddedNetworkSize <= NETWORK_NAME_SIZE) {
    ++NetworkGeneration;
    std::free(Net.weights);
    Net = Network{};
    EmitLine("info string no embedded network, using the hand-crafted evaluation");
    return;
  }
  if (LoadFromBytes(EmbeddedNetworkImage + NETWORK_NAME_SIZE, EmbeddedNetworkSize - NETWORK_NAME_SIZE))
    EmitLine("info string loaded embedded network");
  else
    EmitLine("info string invalid embedded network, using the hand-crafted evaluation");
}

// Reads the header, then only as many weight bytes as it calls for: a device or
// an endless file is never read to its end.
bool ReadNetworkFile(FILE* f, std::vector<unsigned char>* data) {
  data->resize(NETWORK_HEADER_SIZE);
  if (std::fread(data->data(), 1, NETWORK_HEADER_SIZE, f) != NETWORK_HEADER_SIZE) return false;
  Network shape;
  if (!ShapeFromHeader(ParseHeader(data->data()), &shape)) return false;
  size_t need = WeightBytes(shape);
  data->resize(NETWORK_HEADER_SIZE + need);
  return std::fread(data->data() + NETWORK_HEADER_SIZE, 1, need, f) == need;
}

void LoadFile(const char* path) {
  FILE* f = std::fopen(path, "rb");
  if (!f) {
    EmitLineF("info string can't open %s", path);
    return;
  }
  std::vector<unsigned char> data;
  // The file type is checked before anything is read, and the file is closed before decoding,
  // whatever the outcome.
  bool read = IsRegularFile(f) && ReadNetworkFile(f, &data);
  std::fclose(f);
  if (read && LoadFromBytes(data.data(), data.size())) EmitLineF("info string loaded %s", path);
  else EmitLineF("info string invalid network file %s", path);
}

}  // namespace

void LoadNetwork() {
  const char* name = Settings.NN_File;
  // The two special names match exactly; a file called "new" can still be loaded through a path
  // such as "./new".
  if (!std::strcmp(name, "embedded")) {
    LoadEmbedded();
  } else if (!std::strcmp(name, "new")) {
    EmitLine("creating new net...");
    Network shape = BuiltInShape();
    // All weights are zero, so this network scores every position 0 until they are filled in.
    Install(shape, AllocateWeights(shape.weightCount));
  } else {
    LoadFile(name);
  }
}

bool NetworkLoaded() { return Net.weights != nullptr; }

bool WriteNetworkFile(const char* path) { return WriteNetwork(Net, path); }

bool WriteNetwork(const Network& net, const char* path) {
  if (!net.weights) return false;
  FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  // The order must match FileHeader. kingBuckets is written as 1 or 2 even if the source file gave
  // feature rows, and reads back unchanged.
  const int values[10] = {net.formatTag,      net.weightScale,     net.weightLimit, net.outputScale,
                          net.kingBuckets,    net.perspectiveFlag, net.hiddenSize,  net.reserved1,
                          net.reserved2,      net.outputBuckets};
  for (int v : values) WriteI16(f, v);
  uint32_t count = static_cast<uint32_t>(net.weightCount);
  unsigned char countBytes[4] = {static_cast<unsigned char>(count), static_cast<unsigned char>(count >> 8),
                                 static_cast<unsigned char>(count >> 16), static_cast<unsigned char>(count >> 24)};
  std::fwrite(countBytes, 1, 4, f);
  for (int32_t i = 0; i < net.weightCount; ++i) {
    if (net.weightLimit < 128) std::fputc(static_cast<unsigned char>(static_cast<int8_t>(net.weights[i])), f);
    else WriteI16(f, net.weights[i]);
  }
  // The error flag is taken before closing, and fclose is tested as well because buffered data may
  // only fail to reach the disk then. It runs in either case, so the file is never left open.
  bool failed = std::ferror(f) != 0;
  return std::fclose(f) == 0 && !failed;
}

void FreeNetwork() {
  std::free(Net.weights);
  // Clearing the record makes NetworkLoaded false and leaves a null pointer for the free in a
  // later Install.
  Net = Network{};
}

