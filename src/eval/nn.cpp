#include "eval/nn.h"

#include <immintrin.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "eval/network.h"
#include "base/output.h"

namespace {

constexpr int TYPE_OFFSET[7] = {0, 64, 128, 192, 256, 320, 0};  // by piece type; the king is row 0
// A perspective's own pieces fill rows 0 to 383 of a bucket and the opponent's rows 384 to 767,
// six types of 64 squares each.
constexpr int OPPONENT_OFFSET = 384;

// The feature rows one evaluation applies to a half, in the order applied:
// row k is subtracted when subtract[k] is set, else added. Each piece of the
// saved and of the new placement gives at most one row, so 128 bounds a list.
constexpr int MAX_ROWS = 128;
struct RowList {
  const int16_t* rows[MAX_ROWS];
  bool subtract[MAX_ROWS];
  int count;
};

inline void PushRow(RowList* list, const int16_t* row, bool subtract) {
  list->rows[list->count] = row;
  list->subtract[list->count] = subtract;
  ++list->count;
}

// Vector kernels. Every variant computes exactly the same values.
//   update: to = from with the rows of `list` applied in order, as saturating
//   16-bit sums; returns the dot of the activated `to` with `output`, summed in
//   32 bits with wraparound. `to` may be `from`. n is a multiple of 16.
//   activate: the activation in place.
struct Kernels {
  int32_t (*update)(const int16_t* from, int16_t* to, const RowList* list, const int16_t* output, int n);
  void (*activate)(int16_t* acc, int n);
};

inline int16_t SaturateI16(int v) { return static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }
// Negative values are divided by 64 and rounded towards zero: -63 gives 0, -64 gives -1, and -128
// gives -65 >> 6 = -2.
inline int16_t ActivateI16(int16_t v) { return v < 0 ? static_cast<int16_t>((v + 63) >> 6) : v; }

// M values of a half from offset i; the sum wraps like the vector sums.
template <int M>
inline uint32_t UpdateChunkScalar(const int16_t* from, int16_t* to, const RowList* list, const int16_t* output, int i,
                                  uint32_t sum) {
  // The work happens in a local copy, so `to` may be `from`. Rows must keep their order because of
  // the saturation: 32000 + 1000 - 1000 ends at 31767, but 32000 - 1000 + 1000 ends at 32000.
  int16_t chunk[M];
  for (int j = 0; j < M; ++j) chunk[j] = from[i + j];
  for (int k = 0; k < list->count; ++k) {
    const int16_t* row = list->rows[k] + i;
    if (list->subtract[k]) {
      for (int j = 0; j < M; ++j) chunk[j] = SaturateI16(chunk[j] - row[j]);
    } else {
      for (int j = 0; j < M; ++j) chunk[j] = SaturateI16(chunk[j] + row[j]);
    }
  }
  for (int j = 0; j < M; ++j) {
    to[i + j] = chunk[j];
    sum += static_cast<uint32_t>(static_cast<int32_t>(ActivateI16(chunk[j])) * output[i + j]);
  }
  return sum;
}

constexpr int SCALAR_CHUNK = 128;

int32_t UpdateScalar(const int16_t* from, int16_t* to, const RowList* list, const int16_t* output, int n) {
  uint32_t sum = 0;
  int i = 0;
  // Full chunks first, then steps of 16: for n = 400, three chunks cover 384 values and one step
  // the rest. An n that is not a multiple of 16 would run past the end.
  for (; i + SCALAR_CHUNK <= n; i += SCALAR_CHUNK) sum = UpdateChunkScalar<SCALAR_CHUNK>(from, to, list, output, i, sum);
  for (; i < n; i += 16) sum = UpdateChunkScalar<16>(from, to, list, output, i, sum);
  return static_cast<int32_t>(sum);
}
void ActivateScalar(int16_t* acc, int n) {
  for (int i = 0; i < n; ++i) acc[i] = ActivateI16(acc[i]);
}

// For v >= 0, (v + 63) >> 6 is at most v (or wraps negative); for v < 0 it is at
// least v. The larger of the two is the activation.
__attribute__((target("avx2"))) inline __m256i ActivateVector(__m256i v) {
  // For 32767 the addition wraps to -32706 and the shift gives -512, so the maximum keeps 32767;
  // for -128 it picks -2.
  return _mm256_max_epi16(v, _mm256_srai_epi16(_mm256_add_epi16(v, _mm256_set1_epi16(63)), 6));
}

// R registers of a half from offset i: the rows applied, stored, activated and
// multiplied into `sum`.
template <int R>
__attribute__((target("avx2"))) inline __m256i UpdateBlockAvx2(const int16_t* from, int16_t* to, const RowList* list,
                                                                const int16_t* output, int i, __m256i sum) {
  __m256i v[R];
  for (int r = 0; r < R; ++r) v[r] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + i + 16 * r));
  for (int k = 0; k < list->count; ++k) {
    const int16_t* row = list->rows[k] + i;
    if (list->subtract[k]) {
      for (int r = 0; r < R; ++r)
        v[r] = _mm256_subs_epi16(v[r], _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 16 * r)));
    } else {
      for (int r = 0; r < R; ++r)
        v[r] = _mm256_adds_epi16(v[r], _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 16 * r)));
    }
  }
  for (int r = 0; r < R; ++r) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + i + 16 * r), v[r]);
    __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(output + i + 16 * r));
    // madd adds neighbouring products into eight 32-bit lanes. Wrapping addition does not depend
    // on grouping, so the lanes still add up to the scalar total.
    sum = _mm256_add_epi32(sum, _mm256_madd_epi16(ActivateVector(v[r]), w));
  }
  return sum;
}

constexpr int AVX2_BLOCK = 8;  // registers

__attribute__((target("avx2"))) int32_t UpdateAvx2(const int16_t* from, int16_t* to, const RowList* list,
                                                   const int16_t* output, int n) {
  __m256i sum = _mm256_setzero_si256();
  int i = 0;
  for (; i + 16 * AVX2_BLOCK <= n; i += 16 * AVX2_BLOCK) sum = UpdateBlockAvx2<AVX2_BLOCK>(from, to, list, output, i, sum);
  for (; i < n; i += 16) sum = UpdateBlockAvx2<1>(from, to, list, output, i, sum);
  // Folds the eight lanes into one: upper half onto lower, then 0x4E swaps the 64-bit halves and
  // 0xB1 swaps neighbouring lanes.
  __m128i s = _mm_add_epi32(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4E));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0xB1));
  return _mm_cvtsi128_si32(s);
}
__attribute__((target("avx2"))) void ActivateAvx2(int16_t* acc, int n) {
  for (int i = 0; i < n; i += 16) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(acc + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(acc + i), ActivateVector(v));
  }
}

const Kernels ScalarKernels = {UpdateScalar, ActivateScalar};
const Kernels Avx2Kernels = {UpdateAvx2, ActivateAvx2};

bool CpuHasAvx2() { return __builtin_cpu_supports("avx2"); }

// A CPU without AVX2 cannot execute those kernels, so each assignment of this pointer asks
// CpuHasAvx2 first.
const Kernels* kernels = CpuHasAvx2() ? &Avx2Kernels : &ScalarKernels;

int16_t* AlignedBuffer(int count) {
  // aligned_alloc wants a multiple of the alignment: 100 values take 200 bytes, rounded up to 256.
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
  s->halves = AlignedBuffer(NN_STACK_SIZE * hiddenSize);
  if (!s->accumulator || !s->halves) {
    std::free(s->accumulator);
    std::free(s->halves);
    std::free(s);
    return nullptr;
  }
  for (int i = 0; i < NN_STACK_SIZE; ++i) {
    NnAccumulator* a = &s->stack[i];
    a->white = s->halves + static_cast<int64_t>(i) * hiddenSize;
    a->black = a->white + half;
    a->whiteFlip = a->blackFlip = -1;
  }
  s->savedWhite = s->stack[0].white;
  s->savedBlack = s->stack[0].black;
  s->savedWhiteFlip = s->savedBlackFlip = -1;
  return s;
}

// Gives a mask to XOR onto squares: 7 mirrors the files when the king stands on a to d, 56 turns
// the board for Black. A black king on c8 (58) gets mask 63 and lands on 5, which is f1.
int FlipOf(const Position* p, int perspective) {
  int queenWing = FileOf(p->kingSquare[perspective]) < 4 ? 7 : 0;
  return (perspective == WHITE ? 0 : 56) + queenWing;
}

// Returns a row offset, not an index: 0 while the king is on its own three nearest ranks, 768
// further up.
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
};

// A black pawn on e5 (square 36) seen by White with mask 0 in bucket 0 is row 384 + 64 + 36 = 484;
// seen by Black with mask 56 it is row 64 + 28 = 92.
inline const int16_t* FeatureRow(const Perspective& view, int perspective, int colour, int type, int square, int h) {
  int row = view.bucket + (colour == perspective ? 0 : OPPONENT_OFFSET) + TYPE_OFFSET[type] + (square ^ view.flip);
  return Net.firstLayer + static_cast<int64_t>(row) * h;
}

inline void PushPiece(RowList lists[2], const Perspective views[2], int colour, int type, int square, int h,
                      bool subtract) {
  for (int perspective = WHITE; perspective <= BLACK; ++perspective)
    PushRow(&lists[perspective], FeatureRow(views[perspective], perspective, colour, type, square, h), subtract);
}

// Every piece of p added to the biases: by colour, then type, then square.
void RebuildRows(const Position* p, const Perspective views[2], int h, RowList lists[2]) {
  lists[WHITE].count = lists[BLACK].count = 0;
  for (int colour = WHITE; colour <= BLACK; ++colour)
    for (int type = PAWN; type <= KING; ++type)
      for (Bitboard b = p->pieces[colour][type]; b; b = ClearLowest(b))
        PushPiece(lists, views, colour, type, LowestSquare(b), h, false);
}

// From the saved placement to p's: by type, then colour; a colour's removed
// pieces before its added ones, each by square.
void UpdateRows(const Bitboard* saved, const Position* p, const Perspective views[2], int h, RowList lists[2]) {
  lists[WHITE].count = lists[BLACK].count = 0;
  for (int type = PAWN; type <= KING; ++type) {
    for (int colour = WHITE; colour <= BLACK; ++colour) {
      Bitboard before = saved[7 * colour + type], now = p->pieces[colour][type];
      // Only squares that differ give rows. A white knight going from g1 to f3 and taking a pawn
      // gives three: the pawn subtracted, then the knight subtracted on g1 and added on f3.
      for (Bitboard b = before & ~now; b; b = ClearLowest(b)) PushPiece(lists, views, colour, type, LowestSquare(b), h, true);
      for (Bitboard b = now & ~before; b; b = ClearLowest(b)) PushPiece(lists, views, colour, type, LowestSquare(b), h, false);
    }
  }
}

// Reads four-bit counts from bits 4, 8, 12 and 16. Counts of 2, 2, 2 and 1 give 12 + 10 + 9 = 31;
// a queen with none of the others beside it counts 5, not 9.
int MaterialSum(int32_t material) {
  int minorsAndRooks = 3 * (((material >> 4) & 15) + ((material >> 8) & 15)) + 5 * ((material >> 12) & 15);
  int queens = (material >> 16) & 15;
  return minorsAndRooks + (minorsAndRooks ? 9 : 5) * queens;
}

int OutputBucket(int m) {
  if (Net.outputBuckets != 5) return 0;
  return m >= 19 ? 0 : m >= 12 ? 1 : m >= 6 ? 2 : m >= 3 ? 3 : 4;
}

// Rows an update from `a` to p applies; -1 when `a` cannot be updated to p: other
// perspectives, or seven or more squares of a colour changed.
int UpdateCost(const NnAccumulator* a, const Position* p, const Perspective views[2]) {
  if (a->whiteFlip != views[WHITE].flip || a->blackFlip != views[BLACK].flip || a->whiteBucket != views[WHITE].bucket ||
      a->blackBucket != views[BLACK].bucket)
    return -1;
  if (PopCount(a->pieces[0] ^ p->pieces[WHITE][0]) >= 7 || PopCount(a->pieces[7] ^ p->pieces[BLACK][0]) >= 7) return -1;
  int rows = 0;
  for (int colour = WHITE; colour <= BLACK; ++colour)
    for (int type = PAWN; type <= KING; ++type) rows += PopCount(a->pieces[7 * colour + type] ^ p->pieces[colour][type]);
  return rows;
}

constexpr int ANCESTORS_TRIED = 3;
// Plies 1 and 2 are rebuilt; walks that set up a new position start there, so
// their entries often belong to another walk and are not tried as ancestors.
constexpr int FIRST_ANCESTOR_PLY = 3;

// The computed accumulator nearest to p: the last evaluation, or one of the plies
// just above when it needs fewer rows; nullptr when none can be updated to p.
const NnAccumulator* NearestSource(const NnState* s, int ply, const Position* p, const Perspective views[2]) {
  const NnAccumulator* last = &s->stack[s->lastIndex];
  const NnAccumulator* best = nullptr;
  int bestRows = UpdateCost(last, p, views);
  if (bestRows >= 0) best = last;
  for (int q = ply - 1; q >= FIRST_ANCESTOR_PLY && q >= ply - ANCESTORS_TRIED && bestRows != 0; --q) {
    const NnAccumulator* a = &s->stack[q];
    if (a == last) continue;
    int rows = UpdateCost(a, p, views);
    if (rows >= 0 && (!best || rows < bestRows)) {
      best = a;
      bestRows = rows;
    }
  }
  return best;
}

// Whether a rebuild of the position gives the sums the update saved.
bool RebuildMatches(const Position* p, const Perspective views[2], const NnState* s, int h) {
  static int16_t* scratch = nullptr;
  static int scratchSize = 0;
  // The buffer is kept between calls and only grows. If it cannot be had, the check reports a
  // match, so lack of memory is not counted as a mismatch.
  if (scratchSize < 2 * h) {
    std::free(scratch);
    scratch = AlignedBuffer(2 * h);
    scratchSize = scratch ? 2 * h : 0;
    if (!scratch) return true;
  }
  RowList lists[2];
  RebuildRows(p, views, h, lists);
  kernels->update(Net.biases, scratch, &lists[WHITE], s->whiteOutput, h);
  kernels->update(Net.biases + h, scratch + h, &lists[BLACK], s->blackOutput, h);
  return !std::memcmp(scratch, s->savedWhite, h * sizeof(int16_t)) &&
         !std::memcmp(scratch + h, s->savedBlack, h * sizeof(int16_t));
}

}  // namespace

bool networkVerifyUpdates = false;
uint64_t networkUpdatesVerified = 0, networkUpdateMismatches = 0;

void SelectNetworkKernels(bool useAvx2) { kernels = useAvx2 && CpuHasAvx2() ? &Avx2Kernels : &ScalarKernels; }
bool NetworkKernelsUseAvx2() { return kernels == &Avx2Kernels; }

void ReleaseNnState(EvalState* e) {
  if (!e || !e->network) return;
  std::free(e->network->accumulator);
  std::free(e->network->halves);
  std::free(e->network);
  e->network = nullptr;
}

void ActivateNetworkHalves(NnState* s) {
  int h = s->hiddenSize / 2;
  // Works on copies, because the next incremental update needs the saved halves as they were
  // before activation.
  std::memcpy(s->accumulator, s->savedWhite, h * sizeof(int16_t));
  std::memcpy(s->accumulator + h, s->savedBlack, h * sizeof(int16_t));
  kernels->activate(s->accumulator, 2 * h);
  s->whiteHalf = s->accumulator;
  s->blackHalf = s->accumulator + h;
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

  Perspective views[2] = {{FlipOf(p, WHITE), BucketOf(p, WHITE)}, {FlipOf(p, BLACK), BucketOf(p, BLACK)}};
  int ply = e->evalPly < 0 ? 0 : e->evalPly >= NN_STACK_SIZE ? NN_STACK_SIZE - 1 : e->evalPly;
  NnAccumulator* target = &s->stack[ply];
  const NnAccumulator* source = e->evalPly > 2 ? NearestSource(s, ply, p, views) : nullptr;
  RowList lists[2];
  const int16_t* fromWhite = Net.biases;
  const int16_t* fromBlack = Net.biases + h;
  if (source) {
    UpdateRows(source->pieces, p, views, h, lists);
    fromWhite = source->white;
    fromBlack = source->black;
  } else {
    RebuildRows(p, views, h, lists);
  }
  uint32_t sum = static_cast<uint32_t>(kernels->update(fromWhite, target->white, &lists[WHITE], s->whiteOutput, h)) +
                 static_cast<uint32_t>(kernels->update(fromBlack, target->black, &lists[BLACK], s->blackOutput, h));
  for (int colour = WHITE; colour <= BLACK; ++colour)
    for (int type = 0; type <= KING; ++type) target->pieces[7 * colour + type] = p->pieces[colour][type];
  target->whiteFlip = static_cast<int16_t>(views[WHITE].flip);
  target->blackFlip = static_cast<int16_t>(views[BLACK].flip);
  target->whiteBucket = views[WHITE].bucket;
  target->blackBucket = views[BLACK].bucket;
  s->lastIndex = ply;
  s->savedWhite = target->white;
  s->savedBlack = target->black;
  s->savedWhiteFlip = target->whiteFlip;
  s->savedBlackFlip = target->blackFlip;
  s->savedWhiteBucket = target->whiteBucket;
  s->savedBlackBucket = target->blackBucket;
  s->whiteHalf = s->blackHalf = nullptr;
  if (source && networkVerifyUpdates) {
    ++networkUpdatesVerified;
    if (!RebuildMatches(p, views, s, h)) ++networkUpdateMismatches;
  }

  int32_t S = static_cast<int32_t>(sum);
  s->outputSum = S;
  float x = static_cast<float>(Net.outputScale) *
            (static_cast<float>(S) / static_cast<float>(Net.weightScale * Net.weightScale));
  float rounded = std::trunc(x + std::copysign(0.49999997f, x));
  if (rounded > 2500.0f) return 2500;
  if (rounded < -2500.0f) return -2500;
  return static_cast<int>(rounded);
}
