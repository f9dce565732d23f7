#include "eval/nn.h"

#include <immintrin.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "eval/network.h"
#include "base/output.h"

namespace {

constexpr int TYPE_OFFSET[7] = {0, 64, 128, 192, 256, 320, 0};  // by piece type; the king is row 0
constexpr int OPPONENT_OFFSET = 384;

// Vector kernels. Every variant computes exactly the same values.
struct Kernels {
  void (*addRow)(int16_t* acc, const int16_t* row, int n);
  void (*subRow)(int16_t* acc, const int16_t* row, int n);
  void (*activate)(int16_t* acc, int n);
  int32_t (*dot)(const int16_t* a, const int16_t* w, int n);
};

inline int16_t SaturateI16(int v) { return static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

void AddRowScalar(int16_t* acc, const int16_t* row, int n) {
  for (int i = 0; i < n; ++i) acc[i] = SaturateI16(acc[i] + row[i]);
}
void SubRowScalar(int16_t* acc, const int16_t* row, int n) {
  for (int i = 0; i < n; ++i) acc[i] = SaturateI16(acc[i] - row[i]);
}
void ActivateScalar(int16_t* acc, int n) {
  for (int i = 0; i < n; ++i)
    if (acc[i] < 0) acc[i] = static_cast<int16_t>((acc[i] + 63) >> 6);
}
int32_t DotScalar(const int16_t* a, const int16_t* w, int n) {
  uint32_t sum = 0;  // wraps like the vector sums
  for (int i = 0; i < n; ++i) sum += static_cast<uint32_t>(static_cast<int32_t>(a[i]) * w[i]);
  return static_cast<int32_t>(sum);
}

__attribute__((target("avx2"))) void AddRowAvx2(int16_t* acc, const int16_t* row, int n) {
  for (int i = 0; i < n; i += 16) {
    __m256i a = _mm256_load_si256(reinterpret_cast<const __m256i*>(acc + i));
    __m256i r = _mm256_load_si256(reinterpret_cast<const __m256i*>(row + i));
    _mm256_store_si256(reinterpret_cast<__m256i*>(acc + i), _mm256_adds_epi16(a, r));
  }
}
__attribute__((target("avx2"))) void SubRowAvx2(int16_t* acc, const int16_t* row, int n) {
  for (int i = 0; i < n; i += 16) {
    __m256i a = _mm256_load_si256(reinterpret_cast<const __m256i*>(acc + i));
    __m256i r = _mm256_load_si256(reinterpret_cast<const __m256i*>(row + i));
    _mm256_store_si256(reinterpret_cast<__m256i*>(acc + i), _mm256_subs_epi16(a, r));
  }
}
__attribute__((target("avx2"))) void ActivateAvx2(int16_t* acc, int n) {
  const __m256i bias = _mm256_set1_epi16(63);
  const __m256i zero = _mm256_setzero_si256();
  for (int i = 0; i < n; i += 16) {
    __m256i v = _mm256_load_si256(reinterpret_cast<const __m256i*>(acc + i));
    __m256i shrunk = _mm256_srai_epi16(_mm256_add_epi16(v, bias), 6);
    __m256i negative = _mm256_cmpgt_epi16(zero, v);
    _mm256_store_si256(reinterpret_cast<__m256i*>(acc + i), _mm256_blendv_epi8(v, shrunk, negative));
  }
}
__attribute__((target("avx2"))) int32_t DotAvx2(const int16_t* a, const int16_t* w, int n) {
  __m256i sum = _mm256_setzero_si256();
  for (int i = 0; i < n; i += 16) {
    __m256i x = _mm256_load_si256(reinterpret_cast<const __m256i*>(a + i));
    __m256i y = _mm256_load_si256(reinterpret_cast<const __m256i*>(w + i));
    sum = _mm256_add_epi32(sum, _mm256_madd_epi16(x, y));
  }
  __m128i s = _mm_add_epi32(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4E));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0xB1));
  return _mm_cvtsi128_si32(s);
}

const Kernels ScalarKernels = {AddRowScalar, SubRowScalar, ActivateScalar, DotScalar};
const Kernels Avx2Kernels = {AddRowAvx2, SubRowAvx2, ActivateAvx2, DotAvx2};

bool CpuHasAvx2() { return __builtin_cpu_supports("avx2"); }

const Kernels* kernels = CpuHasAvx2() ? &Avx2Kernels : &ScalarKernels;

int16_t* AlignedBuffer(int count) {
  size_t bytes = (static_cast<size_t>(count) * sizeof(int16_t) + 63) / 64 * 64;
  void* memory = std::aligned_alloc(64, bytes);
  if (memory) std::memset(memory, 0, bytes);
  return static_cast<int16_t*>(memory);
}

NnState* CreateState(int hiddenSize) {
  NnState* s = static_cast<NnState*>(std::calloc(1, sizeof(NnState)));
  if (!s) return nullptr;
  int half = hiddenSize / 2;
  s->hiddenSize = hiddenSize;
  s->accumulator = AlignedBuffer(hiddenSize);
  s->savedWhite = AlignedBuffer(half);
  s->savedBlack = AlignedBuffer(half);
  s->savedWhiteFlip = s->savedBlackFlip = -1;
  if (!s->accumulator || !s->savedWhite || !s->savedBlack) {
    std::free(s->accumulator);
    std::free(s->savedWhite);
    std::free(s->savedBlack);
    std::free(s);
    return nullptr;
  }
  return s;
}

int FlipOf(const Position* p, int perspective) {
  int queenWing = FileOf(p->kingSquare[perspective]) < 4 ? 7 : 0;
  return (perspective == WHITE ? 0 : 56) + queenWing;
}

int BucketOf(const Position* p, int perspective) {
  if (Net.kingBuckets != 2) return 0;
  int rank = RankOf(p->kingSquare[perspective]);
  bool home = perspective == WHITE ? rank <= 2 : rank >= 5;
  return home ? 0 : FEATURES_PER_BUCKET;
}

// Where a piece's feature rows start, per perspective.
struct Perspective {
  int flip;
  int bucket;
  int16_t* half;
};

inline const int16_t* FeatureRow(const Perspective& view, int perspective, int colour, int type, int square, int h) {
  int row = view.bucket + (colour == perspective ? 0 : OPPONENT_OFFSET) + TYPE_OFFSET[type] + (square ^ view.flip);
  return Net.firstLayer + static_cast<int64_t>(row) * h;
}

inline void ApplyPiece(Perspective views[2], int colour, int type, int square, int h, bool add) {
  for (int perspective = WHITE; perspective <= BLACK; ++perspective) {
    const int16_t* row = FeatureRow(views[perspective], perspective, colour, type, square, h);
    if (add) kernels->addRow(views[perspective].half, row, h);
    else kernels->subRow(views[perspective].half, row, h);
  }
}

int MaterialSum(int32_t material) {
  int minorsAndRooks = 3 * (((material >> 4) & 15) + ((material >> 8) & 15)) + 5 * ((material >> 12) & 15);
  int queens = (material >> 16) & 15;
  return minorsAndRooks + (minorsAndRooks ? 9 : 5) * queens;
}

int OutputBucket(int m) {
  if (Net.outputBuckets != 5) return 0;
  return m >= 19 ? 0 : m >= 12 ? 1 : m >= 6 ? 2 : m >= 3 ? 3 : 4;
}

// Whether a rebuild of the position gives the sums the update made.
bool RebuildMatches(const Position* p, const Perspective views[2], int h) {
  static int16_t* scratch = nullptr;
  static int scratchSize = 0;
  if (scratchSize < 2 * h) {
    std::free(scratch);
    scratch = AlignedBuffer(2 * h);
    scratchSize = scratch ? 2 * h : 0;
    if (!scratch) return true;
  }
  Perspective fresh[2] = {{views[WHITE].flip, views[WHITE].bucket, scratch},
                          {views[BLACK].flip, views[BLACK].bucket, scratch + h}};
  std::memcpy(fresh[WHITE].half, Net.biases, h * sizeof(int16_t));
  std::memcpy(fresh[BLACK].half, Net.biases + h, h * sizeof(int16_t));
  for (int colour = WHITE; colour <= BLACK; ++colour)
    for (int type = PAWN; type <= KING; ++type)
      for (Bitboard b = p->pieces[colour][type]; b; b = ClearLowest(b))
        ApplyPiece(fresh, colour, type, LowestSquare(b), h, true);
  return !std::memcmp(fresh[WHITE].half, views[WHITE].half, h * sizeof(int16_t)) &&
         !std::memcmp(fresh[BLACK].half, views[BLACK].half, h * sizeof(int16_t));
}

}  // namespace

bool networkVerifyUpdates = false;
uint64_t networkUpdatesVerified = 0, networkUpdateMismatches = 0;

void SelectNetworkKernels(bool useAvx2) { kernels = useAvx2 && CpuHasAvx2() ? &Avx2Kernels : &ScalarKernels; }
bool NetworkKernelsUseAvx2() { return kernels == &Avx2Kernels; }

void ReleaseNnState(EvalState* e) {
  if (!e || !e->network) return;
  std::free(e->network->accumulator);
  std::free(e->network->savedWhite);
  std::free(e->network->savedBlack);
  std::free(e->network);
  e->network = nullptr;
}

int EvaluateNetwork(EvalState* e, const Position* p) {
  if (!Net.weights) return 0;
  if (e->network && e->network->generation != NetworkGeneration) ReleaseNnState(e);
  if (!e->network) {
    e->network = CreateState(Net.hiddenSize);
    if (e->network) e->network->generation = NetworkGeneration;
  }
  NnState* s = e->network;
  if (!s) {
    EmitLine("error initializing NN!");
    return -10001;
  }
  int H = Net.hiddenSize, h = H / 2;

  s->materialWhite = static_cast<int16_t>(MaterialSum(p->material[WHITE]));
  s->materialBlack = static_cast<int16_t>(MaterialSum(p->material[BLACK]));
  s->outputBucket = static_cast<int16_t>(OutputBucket(std::max(s->materialWhite, s->materialBlack)));
  const int16_t* output = Net.outputLayer + static_cast<int64_t>(s->outputBucket) * H;
  bool whiteToMove = p->sideToMove == WHITE;
  s->whiteOutput = whiteToMove ? output : output + h;
  s->blackOutput = whiteToMove ? output + h : output;

  Perspective views[2] = {{FlipOf(p, WHITE), BucketOf(p, WHITE), s->accumulator},
                          {FlipOf(p, BLACK), BucketOf(p, BLACK), s->accumulator + h}};
  const Bitboard* saved = s->savedPieces;
  bool incremental = s->savedWhiteFlip == views[WHITE].flip && s->savedBlackFlip == views[BLACK].flip &&
                     s->savedWhiteBucket == views[WHITE].bucket && s->savedBlackBucket == views[BLACK].bucket &&
                     PopCount(saved[0] ^ p->pieces[WHITE][0]) < 7 && PopCount(saved[7] ^ p->pieces[BLACK][0]) < 7 &&
                     e->evalPly > 2;
  if (incremental) {
    std::memcpy(views[WHITE].half, s->savedWhite, h * sizeof(int16_t));
    std::memcpy(views[BLACK].half, s->savedBlack, h * sizeof(int16_t));
    for (int type = PAWN; type <= KING; ++type) {
      for (int colour = WHITE; colour <= BLACK; ++colour) {
        Bitboard before = saved[7 * colour + type], now = p->pieces[colour][type];
        for (Bitboard b = before & ~now; b; b = ClearLowest(b)) ApplyPiece(views, colour, type, LowestSquare(b), h, false);
        for (Bitboard b = now & ~before; b; b = ClearLowest(b)) ApplyPiece(views, colour, type, LowestSquare(b), h, true);
      }
    }
    if (networkVerifyUpdates) {
      ++networkUpdatesVerified;
      if (!RebuildMatches(p, views, h)) ++networkUpdateMismatches;
    }
  } else {
    std::memcpy(views[WHITE].half, Net.biases, h * sizeof(int16_t));
    std::memcpy(views[BLACK].half, Net.biases + h, h * sizeof(int16_t));
    for (int colour = WHITE; colour <= BLACK; ++colour)
      for (int type = PAWN; type <= KING; ++type)
        for (Bitboard b = p->pieces[colour][type]; b; b = ClearLowest(b))
          ApplyPiece(views, colour, type, LowestSquare(b), h, true);
  }

  std::memcpy(s->savedWhite, views[WHITE].half, h * sizeof(int16_t));
  std::memcpy(s->savedBlack, views[BLACK].half, h * sizeof(int16_t));
  for (int colour = WHITE; colour <= BLACK; ++colour)
    for (int type = 0; type <= KING; ++type) s->savedPieces[7 * colour + type] = p->pieces[colour][type];
  s->savedWhiteFlip = static_cast<int16_t>(views[WHITE].flip);
  s->savedBlackFlip = static_cast<int16_t>(views[BLACK].flip);
  s->savedWhiteBucket = views[WHITE].bucket;
  s->savedBlackBucket = views[BLACK].bucket;

  kernels->activate(s->accumulator, H);
  s->whiteHalf = s->accumulator;
  s->blackHalf = s->accumulator + h;
  uint32_t sum = static_cast<uint32_t>(kernels->dot(s->whiteHalf, s->whiteOutput, h)) +
                 static_cast<uint32_t>(kernels->dot(s->blackHalf, s->blackOutput, h));
  int32_t S = static_cast<int32_t>(sum);
  float x = static_cast<float>(Net.outputScale) *
            (static_cast<float>(S) / static_cast<float>(Net.weightScale * Net.weightScale));
  float rounded = std::trunc(x + std::copysign(0.49999997f, x));
  if (rounded > 2500.0f) return 2500;
  if (rounded < -2500.0f) return -2500;
  return static_cast<int>(rounded);
}
