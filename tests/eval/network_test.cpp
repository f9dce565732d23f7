// Network files and loading, and inference checked against a plain reference
// computed here from the same weights.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/makemove.h"
#include "core/movegen.h"
#include "eval/evaluate.h"
#include "eval/network.h"
#include "eval/nn.h"
#include "base/settings.h"
#include "search/thread.h"
#include "test_support.h"

namespace {

// ---------------------------------------------------------------------------
// Network files written byte by byte.

struct NetSpec {
  const char* name;
  // The score is outputScale * sum / (weightScale * weightScale), so these two scales set how
  // large the results get; a weightLimit below 128 makes FileBytes store one byte per weight
  // instead of two.
  int16_t weightScale, weightLimit, outputScale;
  int16_t kingBucketsField;  // as stored: 1, 2 or a row count
  int16_t perspectiveFlag;   // as stored
  int16_t hiddenSize;
  int16_t outputBuckets;
  int32_t storedCount;       // as stored; the loader must ignore it
  int firstRange, outputRange, biasRange;  // weights drawn from -range..range
  uint32_t seed;
};

// The weights lie in one flat array: rows * h for the first layer, then eight blocks of H output
// weights, then H biases. With two king buckets and H = 64 that is 1536 * 32 + 8 * 64 + 64 =
// 49728.
struct TestNet {
  int16_t header[10];  // file order: tag, scale, limit, output scale, buckets, flag, hidden, res1, res2, outputs
  int32_t storedCount;
  int kingBuckets, H, h, rows;
  std::vector<int16_t> weights;

  int First(int row, int i) const { return weights[static_cast<size_t>(row) * h + i]; }
  // Within a bucket's block the first h weights belong to the side to move and the last h to its
  // opponent, whichever colours those are.
  int Output(int bucket, int j) const { return weights[static_cast<size_t>(rows) * h + bucket * H + j]; }
  // The first h biases start the white-perspective sums and the last h the black-perspective ones;
  // they do not depend on the side to move.
  int Bias(int j) const { return weights[static_cast<size_t>(rows) * h + 8 * H + j]; }
  bool Narrow() const { return header[2] < 128; }
};

// ExpectNetworkIs compares these header values unchanged, so they only have to be recognisable
// after a round trip. The negative one also covers the sign of a stored 16-bit field.
constexpr int16_t FORMAT_TAG = 777, RESERVED1 = 11, RESERVED2 = -3;

// Builds a network in memory that depends on the spec alone. Drawing by modulo from mt19937,
// instead of through a library distribution, gives the same weights for the same seed with every
// standard library.
TestNet MakeNet(const NetSpec& shape) {
  TestNet net;
  const int16_t header[10] = {FORMAT_TAG,       shape.weightScale,     shape.weightLimit, shape.outputScale,
                              shape.kingBucketsField, shape.perspectiveFlag, shape.hiddenSize, RESERVED1,
                              RESERVED2,        shape.outputBuckets};
  std::memcpy(net.header, header, sizeof header);
  net.storedCount = shape.storedCount;
  // Resolves both ways of storing the bucket count: 1 and 2 stand for themselves, while 768 / 768
  // = 1 and 1536 / 768 = 2 come from a row count.
  net.kingBuckets = shape.kingBucketsField > 767 ? shape.kingBucketsField / 768 : shape.kingBucketsField;
  net.H = shape.hiddenSize;
  net.h = shape.hiddenSize / 2;
  net.rows = net.kingBuckets * 768;
  size_t firstCount = static_cast<size_t>(net.rows) * net.h;
  net.weights.resize(firstCount + 9 * static_cast<size_t>(net.H));
  std::mt19937 rng(shape.seed);
  // The remainder is cast to int before the subtraction, since unsigned arithmetic would wrap. For
  // a range of 150 the remainder runs over 0..300 and the result over -150..150.
  auto draw = [&](int range) { return static_cast<int16_t>(static_cast<int>(rng() % (2 * range + 1)) - range); };
  for (size_t i = 0; i < net.weights.size(); ++i) {
    // The three ranges follow the layout of the array: the first layer, then eight output blocks,
    // then the biases at the end.
    int range = i < firstCount ? shape.firstRange : i < firstCount + 8 * net.H ? shape.outputRange : shape.biasRange;
    net.weights[i] = draw(range);
  }
  return net;
}

// Low byte first. The value is taken as int, so a negative one keeps its two's complement pattern:
// -3 becomes FD FF.
void Put16(std::vector<unsigned char>& bytes, int value) {
  bytes.push_back(static_cast<unsigned char>(value & 0xFF));
  bytes.push_back(static_cast<unsigned char>((value >> 8) & 0xFF));
}

// Produces 10 two-byte fields and a four-byte count, 24 bytes in all, followed by the weights. The
// width of the weights comes from header[2], so changing that field on a TestNet changes the
// length of its file too.
std::vector<unsigned char> FileBytes(const TestNet& net) {
  std::vector<unsigned char> bytes;
  for (int16_t field : net.header) Put16(bytes, field);
  // Unsigned, so that a negative count such as -5 is shifted as a plain bit pattern and comes out
  // as FB FF FF FF.
  uint32_t count = static_cast<uint32_t>(net.storedCount);
  for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<unsigned char>(count >> shift));
  for (int16_t w : net.weights) {
    if (net.Narrow()) bytes.push_back(static_cast<unsigned char>(static_cast<int8_t>(w)));
    else Put16(bytes, w);
  }
  return bytes;
}

// Owns a file on disk for its own lifetime. A copy would share the path and its destructor would
// remove the file under the other object, which is why the fixture keeps pointers to these.
struct TempFile {
  std::string path;
  TempFile() {
    char name[] = "/tmp/vorn-net-XXXXXX";
    // mkstemp creates the file as well as the name, so the name is taken at once. The descriptor
    // is not needed, because later writes open the file by its path.
    int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    path = name;
  }
  ~TempFile() { std::remove(path.c_str()); }
};

// The stream is flushed and closed on return, so the file is complete before a caller hands its
// path to the loader.
void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A file that can't be opened gives an empty vector, which then fails the caller's comparison.
std::vector<unsigned char> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Loads the network named `name` and returns what the loader printed.
std::string Load(const std::string& name) {
  std::snprintf(Settings.NN_File, sizeof Settings.NN_File, "%s", name.c_str());
  // The capture surrounds the load alone, so the returned text is the loader's own message and can
  // be compared as a whole.
  testing::internal::CaptureStdout();
  LoadNetwork();
  return testing::internal::GetCapturedStdout();
}

// Shape fields, views and weights of the network in force against `net`.
void ExpectNetworkIs(const TestNet& net, const std::string& context) {
  // A failed ASSERT leaves this helper only and not the calling test. Callers that go on to use
  // Net have to check for themselves that a network is loaded.
  ASSERT_TRUE(NetworkLoaded()) << context;
  EXPECT_EQ(Net.formatTag, net.header[0]) << context;
  EXPECT_EQ(Net.weightScale, net.header[1]) << context;
  EXPECT_EQ(Net.weightLimit, net.header[2]) << context;
  EXPECT_EQ(Net.outputScale, net.header[3]) << context;
  // This is the resolved bucket count, not the stored field: a file with 1536 in its header must
  // show 2 here.
  EXPECT_EQ(Net.kingBuckets, net.kingBuckets) << context;
  // The flag in force is 1 whatever the file says; the second entry of Networks stores 0.
  EXPECT_EQ(Net.perspectiveFlag, 1) << context;
  EXPECT_EQ(Net.hiddenSize, net.H) << context;
  EXPECT_EQ(Net.reserved1, net.header[7]) << context;
  EXPECT_EQ(Net.reserved2, net.header[8]) << context;
  EXPECT_EQ(Net.outputBuckets, net.header[9]) << context;
  // The count is worked out from the shape, as the specs store values such as 0, -5 and 123456789.
  // It is an ASSERT because the loop below reads Net.weights up to this many elements.
  ASSERT_EQ(Net.weightCount, static_cast<int32_t>(net.weights.size())) << context;
  EXPECT_EQ(Net.firstLayer, Net.weights) << context;
  EXPECT_EQ(Net.outputLayer - Net.weights, static_cast<ptrdiff_t>(net.rows) * net.h) << context;
  EXPECT_EQ(Net.biases - Net.weights, static_cast<ptrdiff_t>(net.rows) * net.h + 8 * net.H) << context;
  size_t wrong = 0, first = 0;
  for (size_t i = 0; i < net.weights.size(); ++i)
    if (Net.weights[i] != net.weights[i] && wrong++ == 0) first = i;
  EXPECT_EQ(wrong, 0u) << context << ": first differing weight " << first << " is " << Net.weights[first]
                       << ", file has " << net.weights[first];
}

// ---------------------------------------------------------------------------
// The reference evaluation: 64-bit sums, no saturation, then the score in
// single precision.

struct Expected {
  std::vector<int64_t> pre[2];   // white-perspective and black-perspective sums before activation
  std::vector<int64_t> post[2];  // after activation
  // The bucket is the one selected by the larger of the two materials; the score is already
  // clamped to -2500..2500.
  int materialWhite, materialBlack, bucket, score;
  int64_t outputSum;             // before scaling, unwrapped
  float unclamped;               // the rounded score before the clamp
  bool fits16;                   // every sum stayed inside the 16-bit range
};

// Finds the king by scanning the squares instead of reading kingSquare, so the reference rests on
// the board alone. A piece code is colour * 8 + type.
int KingOf(const Position* p, int colour) {
  for (int s = 0; s < 64; ++s)
    if (p->squares[s] == colour * 8 + KING) return s;
  return 0;
}

// The first-layer row of a piece for one perspective of p.
int ReferenceRow(const TestNet& net, const Position* p, int persp, int colour, int type, int square) {
  // Indexed by piece type, pawn = 1 to king = 6. The king takes the first 64 rows of a block and
  // the queen the last, starting at 320.
  static const int typeRow[7] = {0, 64, 128, 192, 256, 320, 0};
  int king = KingOf(p, persp);
  // XOR with 56 reverses the ranks for Black, and XOR with 7 reverses the files when the king
  // stands on files a to d, so a perspective's own king always lands on files e to h. A white king
  // on d1 (3) gives 3 ^ 7 = 4, the square e1.
  int flip = (persp == BLACK ? 56 : 0) + (king % 8 < 4 ? 7 : 0);
  int rank = king / 8;
  // Home is the king's own three ranks: 1 to 3 for White, 6 to 8 for Black. Beyond them a network
  // with two buckets switches to its second set of 768 rows.
  bool home = persp == WHITE ? rank <= 2 : rank >= 5;
  int bucket = net.kingBuckets == 2 && !home ? 768 : 0;
  // With the white king on e1, a black pawn on e7 (52) has row 384 + 64 + 52 = 500 for White. With
  // the black king on d5, Black's own pawn on d7 (51) has row 768 + 64 + (51 ^ 63) = 844. The
  // largest row is 768 + 384 + 320 + 63 = 1535.
  return bucket + (colour == persp ? 0 : 384) + typeRow[type] + (square ^ flip);
}

// Everything after the sums: the activation, material, bucket and score.
void FinishReference(const TestNet& net, const Position* p, Expected* e) {
  // Needs pre filled for both perspectives and fills in everything else. The unclamped and the
  // saturating reference share it, so they differ only in how their sums came about.
  e->fits16 = true;
  for (int persp = 0; persp < 2; ++persp) {
    e->post[persp] = e->pre[persp];
    // Positive sums pass unchanged and negative ones are divided by 64. The division truncates
    // towards zero, so -63 becomes 0 and -64 becomes -1; an arithmetic shift would turn -63 into
    // -1.
    for (int64_t& v : e->post[persp]) {
      if (v < -32768 || v > 32767) e->fits16 = false;
      if (v < 0) v /= 64;
    }
  }
  int count[2][7] = {};
  for (int s = 0; s < 64; ++s)
    if (int code = p->squares[s]) ++count[code >> 3][code & 7];
  int material[2];
  for (int c = 0; c < 2; ++c) {
    // Pawns and kings count nothing. A queen counts 9 beside any other piece of its colour and 5
    // without one: rook and queen make 5 + 9 = 14, two queens alone make 10.
    int base = 3 * (count[c][KNIGHT] + count[c][BISHOP]) + 5 * count[c][ROOK];
    material[c] = base + (base ? 9 : 5) * count[c][QUEEN];
  }
  e->materialWhite = material[WHITE];
  e->materialBlack = material[BLACK];
  // The stronger side alone decides the bucket. With 14 against 0 the maximum is 14, which is
  // below 19 and at least 12, so bucket 1 is used.
  int m = std::max(material[WHITE], material[BLACK]);
  // A network without exactly five outputs uses output 0 for every position, whatever the
  // material.
  e->bucket = net.header[9] != 5 ? 0 : m >= 19 ? 0 : m >= 12 ? 1 : m >= 6 ? 2 : m >= 3 ? 3 : 4;
  // The side to move is multiplied by the first half of the bucket's weights and the other side by
  // the second half, so the same board can score differently when only the turn changes.
  int us = p->sideToMove;
  int64_t S = 0;
  for (int i = 0; i < net.h; ++i)
    S += e->post[us][i] * net.Output(e->bucket, i) + e->post[us ^ 1][i] * net.Output(e->bucket, net.h + i);
  e->outputSum = S;
  int scale = net.header[1];
  // With a scale of 512 and an output scale of 400, a sum of 262144 gives exactly 400. The
  // grouping of the operations matters: regrouping them in single precision could move a value
  // across a rounding boundary.
  float x = static_cast<float>(net.header[3]) * (static_cast<float>(S) / static_cast<float>(scale * scale));
  // Rounds to the nearest integer with halves away from zero: 2.5 + 0.49999997 becomes 3.0 in
  // single precision and so gives 3, and -2.5 gives -3.
  float r = x >= 0 ? std::floor(x + 0.49999997f) : std::ceil(x - 0.49999997f);
  e->unclamped = r;
  // The limits are applied while the value is still a float, so the conversion to int only sees
  // numbers that fit.
  e->score = r > 2500 ? 2500 : r < -2500 ? -2500 : static_cast<int>(r);
}

// Sums from nothing for each perspective: its biases plus one row per piece, kings included.
// Nothing is carried over between calls, so it is a yardstick for rebuilds and for incremental
// updates alike.
Expected ReferenceEval(const TestNet& net, const Position* p) {
  Expected e;
  for (int persp = 0; persp < 2; ++persp) {
    std::vector<int64_t> sum(net.h);
    for (int i = 0; i < net.h; ++i) sum[i] = net.Bias(persp * net.h + i);
    for (int s = 0; s < 64; ++s) {
      int code = p->squares[s];
      if (!code) continue;
      int row = ReferenceRow(net, p, persp, code >> 3, code & 7, s);
      for (int i = 0; i < net.h; ++i) sum[i] += net.First(row, i);
    }
    e.pre[persp] = sum;
  }
  FinishReference(net, p, &e);
  return e;
}

// The 16-bit value is widened for the comparison, so an expected sum outside that range counts as
// a difference instead of wrapping into a match. `got` must hold at least as many values as
// `want`.
std::string FirstDifference(const char* what, const int16_t* got, const std::vector<int64_t>& want) {
  for (size_t i = 0; i < want.size(); ++i)
    if (got[i] != want[i]) {
      std::ostringstream s;
      s << what << "[" << i << "] is " << got[i] << ", expected " << want[i];
      return s.str();
    }
  return "";
}

// Evaluates t's position at `ply`; "" when everything the evaluation exposes
// matches `e`, else the first difference.
std::string CompareWith(const TestNet& net, const Expected& e, SearchThread* t, int ply) {
  // The ply is what lets the evaluation choose its path: at 1 and 2 it rebuilds, from 3 on it may
  // update earlier sums. Callers use this to pick which path they check.
  t->eval.evalPly = static_cast<int16_t>(ply);
  int score = EvaluateNetwork(&t->eval, &t->position);
  std::ostringstream s;
  if (score != e.score) {
    s << "score " << score << ", expected " << e.score;
    return s.str();
  }
  NnState* st = t->eval.network;
  if (!st) return "no network state";
  if (st->outputBucket != e.bucket || st->materialWhite != e.materialWhite || st->materialBlack != e.materialBlack) {
    s << "bucket/material " << st->outputBucket << "/" << st->materialWhite << "/" << st->materialBlack
      << ", expected " << e.bucket << "/" << e.materialWhite << "/" << e.materialBlack;
    return s.str();
  }
  // The reference sum is reduced modulo 2^32 first, as the state keeps only 32 bits of it: an
  // expected 2^31 would have to appear as -2^31.
  if (st->outputSum != static_cast<int32_t>(static_cast<uint32_t>(e.outputSum))) {
    s << "output sum " << st->outputSum << ", expected " << e.outputSum << " in 32 bits";
    return s.str();
  }
  const int16_t* bucketWeights = Net.outputLayer + e.bucket * net.H;
  // The two views swap with the turn: the white half uses the bucket's first h weights when White
  // is to move and the last h when Black is.
  bool whiteToMove = t->position.sideToMove == WHITE;
  if (st->whiteOutput != bucketWeights + (whiteToMove ? 0 : net.h) ||
      st->blackOutput != bucketWeights + (whiteToMove ? net.h : 0))
    return "output-weight views point at the wrong weights";
  // The activated halves are compared only after this call. The saved halves are held against the
  // sums before activation, because those are what a later update starts from.
  ActivateNetworkHalves(st);
  for (std::string d : {FirstDifference("white half", st->whiteHalf, e.post[WHITE]),
                        FirstDifference("black half", st->blackHalf, e.post[BLACK]),
                        FirstDifference("saved white", st->savedWhite, e.pre[WHITE]),
                        FirstDifference("saved black", st->savedBlack, e.pre[BLACK])})
    if (!d.empty()) return d;
  return "";
}

// As CompareWith, against the reference for t's position.
std::string CompareWithReference(const TestNet& net, SearchThread* t, int ply) {
  // The unclamped sums describe the evaluation only while they fit 16 bits, hence the separate
  // message. With first-layer weights up to 150 and biases up to 500, 32 pieces reach at most 32 *
  // 150 + 500 = 5300.
  Expected e = ReferenceEval(net, &t->position);
  if (!e.fits16) return "the test network leaves the 16-bit range here";
  return CompareWith(net, e, t, ply);
}

// ---------------------------------------------------------------------------
// Positions.

struct PlayedMove {
  // `played` is false when there was no legal move, that is at mate or stalemate; the other two
  // are then false as well.
  bool played, capture, promotion;
};

// Plays a random legal move on p, keeping the game history short.
PlayedMove PlayRandomMove(Position* p, std::mt19937& rng) {
  // The moves go into the buffer of the thread that holds p, so p must be the position inside a
  // SearchThread and not a loose copy.
  MoveEntry* list = ThreadOf(p)->moveBuffer;
  int side = p->sideToMove;
  // Each generator appends at the end returned by the one before, giving one contiguous list that
  // still has to be filtered with IsLegal.
  MoveEntry* end = GenerateCaptures(p, side, list, NO_SQUARE);
  end = GeneratePromotions(p, side, 1, end);
  end = GenerateSeventhRankPushes(p, side, end);
  end = GenerateQuiets(p, side, end, NO_SQUARE);
  std::vector<Move> legal;
  for (MoveEntry* e = list; e != end; ++e)
    if (IsLegal(p, side, e->move)) legal.push_back(e->move);
  if (legal.empty()) return {false, false, false};
  Move m = legal[rng() % legal.size()];
  int from = MoveFrom(m), to = MoveTo(m);
  // Must be read before MakeMove, which empties the square the pawn comes from.
  bool promotion = TypeOf(p->squares[from]) == PAWN && (RankOf(to) == 0 || RankOf(to) == 7);
  // Comparing the number of pieces before and after also counts en passant, where the target
  // square is empty and a look at it would miss the capture.
  int before = PopCount(Occupancy(p));
  MakeMove(p, m);
  ResetGameHistory(p->history);
  return {true, PopCount(Occupancy(p)) < before, promotion};
}

const char* const GameStarts[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "4k3/PPP5/8/8/8/8/5ppp/4K3 w - - 0 1",
    "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1",
};

// Returns the position after each move but not the start itself. A game without a legal move ends
// early, so six starts with 3 games of 80 plies give at most 1440 positions. The board is left
// wherever the last game stopped.
std::vector<std::string> RandomGameFens(Position* board, uint32_t seed, int gamesPerStart, int plies) {
  std::vector<std::string> fens;
  std::mt19937 rng(seed);
  for (const char* start : GameStarts)
    for (int g = 0; g < gamesPerStart; ++g) {
      ReadFen(board, start);
      for (int i = 0; i < plies && PlayRandomMove(board, rng).played; ++i) fens.push_back(BoardFen(board));
    }
  return fens;
}

// Positions where the wing transform, the king buckets or the material buckets turn.
const char* const EdgeFens[] = {
    "4k3/8/8/8/8/8/8/4K3 w - - 0 1",
    "3k4/8/8/8/8/8/8/3K4 b - - 0 1",
    "8/8/8/3k4/4K3/8/8/8 w - - 0 1",
    "8/8/3k4/8/8/4K3/8/8 b - - 0 1",
    "K7/8/8/8/8/8/8/7k w - - 0 1",
    "4k3/pppppppp/8/8/8/8/PPPPPPPP/4K3 w - - 0 1",
    "4k3/8/8/8/8/8/8/3QK3 b - - 0 1",
    "4k3/8/8/8/8/8/8/R2QK3 w - - 0 1",
    "2q1k3/8/8/8/8/8/8/R2QK2R b - - 0 1",
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1",
};

// Gives an empty list when the shared data folder or the file isn't there, so the tests still run
// on their other positions.
std::vector<std::string> SuiteFens() {
  std::vector<std::string> fens;
  std::string dir = SharedDataDir();
  if (dir.empty()) return fens;
  std::ifstream in(dir + "/testdata/perft/standard.epd");
  std::string line;
  // Only the text before the first semicolon is the position; lines without one are skipped.
  while (std::getline(in, line))
    if (line.find(';') != std::string::npos) fens.push_back(line.substr(0, line.find(';')));
  return fens;
}

// ---------------------------------------------------------------------------
// Networks used by the tests.

const NetSpec Networks[] = {
    // name                      scale limit  out  buckets flag hidden outs  stored     first out bias seed
    {"16-bit, two buckets",       512, 3000, 400,     2,    1,   64,    5,   49728,     150, 150, 500, 1},
    {"bucket field as row count", 512, 3000, 400,  1536,    0,   64,    5,       0,     150, 150, 500, 2},
    {"one bucket, output 0 only", 700, 3000, 300,     1,    1,   32,    1,      -5,     150, 150, 500, 3},
    {"one bucket as row count",   600, 3000, 400,   768,    1,   96,    5, 123456789,   120, 120, 400, 4},
    {"8-bit weights",             300,  100, 400,     2,    1,   64,    5,   49728,     100, 100, 100, 5},
};
// These refer to entries by index, so reordering the table changes which networks the tests get.
// Narrow has to stay the entry with a weight limit below 128.
const NetSpec& Wide = Networks[0];
const NetSpec& Narrow = Networks[4];
// Drives the sums into 16-bit saturation.
const NetSpec Saturating = {"saturating", 1500, 3000, 400, 2, 1, 64, 5, 0, 6000, 60, 20000, 9};

// The network, its file name and the chosen kernels are global. The fixture therefore remembers
// each record that may hold sums and puts the globals back after each test, so that no test
// depends on the one before.
class NetworkTest : public testing::Test {
 protected:
  std::vector<SearchThread*> records;
  // Held by pointer, since growing a vector of TempFile objects would copy and destroy them and so
  // delete the files.
  std::vector<TempFile*> files;

  SearchThread* Record(const char* fen = StartFen) {
    SearchThread* t = ThreadOf(NewBoard(fen));
    records.push_back(t);
    return t;
  }

  // Writes `bytes` to a fresh temporary file kept until the end of the test.
  std::string TempWith(const std::vector<unsigned char>& bytes) {
    files.push_back(new TempFile);
    WriteBytes(files.back()->path, bytes);
    return files.back()->path;
  }

  // Loads `net` from a file; the test's records drop their sums of the old network.
  std::string LoadNet(const TestNet& net) {
    // The sums saved in a record belong to the old weights and perhaps to another width, so they
    // are released after the load. Plain Load leaves the records alone, which some tests rely on.
    std::string out = Load(TempWith(FileBytes(net)));
    for (SearchThread* t : records) ReleaseNnState(&t->eval);
    return out;
  }

  // The records give up their states while the network is still loaded; only then do the files and
  // the network go. The last line undoes a switch to the scalar kernels.
  void TearDown() override {
    for (SearchThread* t : records) ReleaseNnState(&t->eval);
    for (TempFile* f : files) delete f;
    FreeNetwork();
    ReleaseNetworkStates();
    std::snprintf(Settings.NN_File, sizeof Settings.NN_File, "embedded");
    SelectNetworkKernels(true);
  }
};

using NetworkFile = NetworkTest;
using NetworkEval = NetworkTest;

// ---------------------------------------------------------------------------
// Loading.

TEST_F(NetworkFile, LoadsEachVariant) {
  // Between them the entries cover both ways of storing the buckets, both flags, one and two bytes
  // per weight, and stored counts that don't match the file.
  for (const NetSpec& shape : Networks) {
    TestNet net = MakeNet(shape);
    std::string path = TempWith(FileBytes(net));
    EXPECT_EQ(Load(path), "info string loaded " + path + "\n") << shape.name;
    ExpectNetworkIs(net, shape.name);
  }
}

TEST_F(NetworkFile, TrailingBytesAreIgnored) {
  TestNet net = MakeNet(Wide);
  std::vector<unsigned char> bytes = FileBytes(net);
  // Non-zero filler, so that reading it as weights would show.
  bytes.insert(bytes.end(), 1000, 0x5A);
  std::string path = TempWith(bytes);
  EXPECT_EQ(Load(path), "info string loaded " + path + "\n");
  ExpectNetworkIs(net, "trailing bytes");
}

TEST_F(NetworkFile, NarrowWeightsWidenWithSign) {
  TestNet net = MakeNet(Narrow);
  // Chosen for their bytes: -1 is stored as FF and -100 as 9C. Widened without the sign they would
  // come back as 255 and 156.
  const int16_t ends[] = {-1, -100, 100, 1, 0, -2};
  std::copy(std::begin(ends), std::end(ends), net.weights.begin());
  std::vector<unsigned char> bytes = FileBytes(net);
  // One byte per weight after the 24 bytes of header; the 16-bit networks need two.
  ASSERT_EQ(bytes.size(), 24 + net.weights.size());
  EXPECT_EQ(bytes[24], 0xFF);
  EXPECT_EQ(bytes[25], 0x9C);
  std::string path = TempWith(bytes);
  EXPECT_EQ(Load(path), "info string loaded " + path + "\n");
  ASSERT_TRUE(NetworkLoaded());
  for (size_t i = 0; i < std::size(ends); ++i) EXPECT_EQ(Net.weights[i], ends[i]) << "weight " << i;
  ExpectNetworkIs(net, "8-bit");
}

TEST_F(NetworkFile, WriteThenLoadGivesTheSameNetwork) {
  for (const NetSpec& shape : Networks) {
    TestNet net = MakeNet(shape);
    Load(TempWith(FileBytes(net)));
    ASSERT_TRUE(NetworkLoaded()) << shape.name;
    TempFile written;
    ASSERT_TRUE(WriteNetworkFile(written.path.c_str())) << shape.name;

    // The file holds the shape in force: resolved buckets, flag 1 and the true count.
    TestNet normal = net;
    // For the entry that stores 1536 buckets, flag 0 and count 0, the written header must hold 2,
    // 1 and 49728. The other fields, reserved ones included, come back as they were read.
    normal.header[4] = static_cast<int16_t>(net.kingBuckets);
    normal.header[5] = 1;
    normal.storedCount = static_cast<int32_t>(net.weights.size());
    EXPECT_TRUE(ReadBytes(written.path) == FileBytes(normal)) << shape.name << ": written file differs";

    // Loading the written file closes the circle: its contents are checked byte by byte above and
    // its effect on Net here.
    EXPECT_EQ(Load(written.path), "info string loaded " + written.path + "\n") << shape.name;
    ExpectNetworkIs(net, shape.name);
  }
}

// Neither marker can be mistaken for a real entry: no file has LONG_MAX bytes, and INT_MIN does
// not fit a 16-bit header field. That leaves 0 and negative scales free to be tested.
constexpr long WHOLE = LONG_MAX;
constexpr int KEEP = INT_MIN;

struct BadFile {
  const char* name;
  bool missing;
  int16_t kingBuckets, hiddenSize, weightLimit;  // written over the header of the good file
  long keep;     // bytes kept: WHOLE, a count, or when negative that many dropped from the end
  long padding;  // zero bytes appended, so that only the shape is at fault
  int weightScale = KEEP, outputScale = KEEP;  // written over the header when not KEEP
};

TEST_F(NetworkFile, BadFilesKeepThePreviousNetwork) {
  TestNet good = MakeNet(Wide);
  // The good network has 49728 weights, so these are 99456 and 49728 bytes. Padding of 4 * 99456
  // is ample for the larger shapes too: three buckets need 2304 * 32 + 576 = 74304 weights, or
  // 148608 bytes.
  const long weights16 = 2 * static_cast<long>(good.weights.size());
  const long weights8 = static_cast<long>(good.weights.size());
  const BadFile cases[] = {
      {"missing file", true, 2, 64, 3000, WHOLE, 0},
      {"empty file", false, 2, 64, 3000, 0, 0},
      {"header cut after 10 bytes", false, 2, 64, 3000, 10, 0},
      {"header cut after 23 bytes", false, 2, 64, 3000, 23, 0},
      {"header without weights", false, 2, 64, 3000, 24, 0},
      {"last weight byte missing", false, 2, 64, 3000, -1, 0},
      {"16-bit header over 8-bit weights", false, 2, 64, 3000, 24 + weights8, 0},
      {"8-bit weights one short", false, 2, 64, 100, 24 + weights8 - 1, 0},
      {"odd hidden size", false, 2, 65, 3000, WHOLE, 4 * weights16},
      {"half not a multiple of 16", false, 2, 48, 3000, WHOLE, 4 * weights16},
      {"three king buckets", false, 3, 64, 3000, WHOLE, 4 * weights16},
      {"three king buckets as rows", false, 2304, 64, 3000, WHOLE, 4 * weights16},
      {"no king buckets", false, 0, 64, 3000, WHOLE, 4 * weights16},
      {"weight scale 0", false, 2, 64, 3000, WHOLE, 0, 0, KEEP},
      {"negative weight scale", false, 2, 64, 3000, WHOLE, 0, -1500, KEEP},
      {"output scale 0", false, 2, 64, 3000, WHOLE, 0, KEEP, 0},
      {"negative output scale", false, 2, 64, 3000, WHOLE, 0, KEEP, -400},
  };
  SearchThread* t = Record("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1");
  for (const BadFile& c : cases) {
    // Each case starts again from the good network with the record's sums dropped. The evaluation
    // at ply 1 then builds fresh sums, which the check at ply 3 further down continues from.
    LoadNet(good);
    ExpectNetworkIs(good, "good file");
    EXPECT_EQ(CompareWithReference(good, t, 1), "") << "before: " << c.name;

    std::string path, expected;
    // Created for the missing-file case as well: its unique name with a suffix gives a path where
    // no file is expected.
    TempFile bad;
    if (c.missing) {
      path = bad.path + "-absent";
      expected = "info string can't open " + path + "\n";
    } else {
      TestNet shaped = good;
      shaped.header[2] = c.weightLimit;
      shaped.header[4] = c.kingBuckets;
      shaped.header[6] = c.hiddenSize;
      if (c.weightScale != KEEP) shaped.header[1] = static_cast<int16_t>(c.weightScale);
      if (c.outputScale != KEEP) shaped.header[3] = static_cast<int16_t>(c.outputScale);
      // The weights always come from the good file in 16 bits. Taking them from `shaped` would
      // write single bytes once the limit is 100, so only its 24 header bytes are copied over.
      std::vector<unsigned char> bytes = FileBytes(good);
      std::memcpy(bytes.data(), FileBytes(shaped).data(), 24);
      // A negative `keep` counts back from the end: 99480 bytes with -1 leave 99479, half a weight
      // short.
      if (c.keep != WHOLE) bytes.resize(c.keep >= 0 ? c.keep : bytes.size() + c.keep);
      bytes.insert(bytes.end(), c.padding, 0);
      path = bad.path;
      WriteBytes(path, bytes);
      expected = "info string invalid network file " + path + "\n";
    }
    // Calls Load and not LoadNet, so the record keeps the sums it had before the refused file.
    EXPECT_EQ(Load(path), expected) << c.name;
    ExpectNetworkIs(good, c.name);
    // The comparisons below index Net by the good network's shape, so they are skipped when that
    // shape is no longer in force; the mismatch is already reported.
    if (!NetworkLoaded() || Net.hiddenSize != good.H || Net.kingBuckets != good.kingBuckets) continue;
    // The order matters. Ply 3 can start from the sums made before the refused load and so shows
    // that they still fit the weights; a rebuild first would replace them.
    EXPECT_EQ(CompareWithReference(good, t, 3), "") << "after: " << c.name;
    EXPECT_EQ(CompareWithReference(good, t, 1), "") << "after: " << c.name;
  }
}

// A device or a folder is refused at once instead of being read without end.
TEST_F(NetworkFile, FilesThatAreNotRegularAreRefused) {
  // Reading /dev/zero never reaches an end, and /tmp can be opened but holds no bytes to read.
  // Both must give the message for an invalid file and leave the loaded network in place.
  TestNet good = MakeNet(Wide);
  for (const char* path : {"/dev/zero", "/tmp"}) {
    LoadNet(good);
    EXPECT_EQ(Load(path), std::string("info string invalid network file ") + path + "\n");
    ExpectNetworkIs(good, path);
  }
}

TEST_F(NetworkFile, NewGivesTheBuiltInShape) {
  EXPECT_EQ(Load("new"), "creating new net...\n");
  ASSERT_TRUE(NetworkLoaded());
  EXPECT_EQ(Net.formatTag, 770);
  EXPECT_EQ(Net.weightScale, 1500);
  EXPECT_EQ(Net.weightLimit, 3000);
  EXPECT_EQ(Net.outputScale, 400);
  EXPECT_EQ(Net.kingBuckets, 2);
  EXPECT_EQ(Net.perspectiveFlag, 1);
  EXPECT_EQ(Net.hiddenSize, 2560);
  EXPECT_EQ(Net.reserved1, 0);
  EXPECT_EQ(Net.reserved2, 0);
  EXPECT_EQ(Net.outputBuckets, 5);
  // 1536 rows * 1280 = 1966080 first-layer weights, 8 * 2560 = 20480 output weights and 2560
  // biases add up to 1989120.
  EXPECT_EQ(Net.weightCount, 1989120);
  EXPECT_EQ(Net.outputLayer - Net.weights, 1966080);
  EXPECT_EQ(Net.biases - Net.weights, 1966080 + 20480);
}

TEST_F(NetworkFile, Embedded) {
  // A network is loaded first so that both outcomes can be seen: it must be replaced by the
  // embedded one or, in a build without one, be dropped. A refused file, by contrast, keeps the
  // network before it.
  LoadNet(MakeNet(Wide));
  ASSERT_TRUE(NetworkLoaded());
  std::string out = Load("embedded");
  if (EmbeddedNetworkSize <= static_cast<size_t>(NETWORK_NAME_SIZE)) {
    EXPECT_EQ(out, "info string no embedded network, using the hand-crafted evaluation\n");
    EXPECT_FALSE(NetworkLoaded());
  } else {
    EXPECT_EQ(out, "info string loaded embedded network\n");
    ASSERT_TRUE(NetworkLoaded());
    EXPECT_EQ(Net.hiddenSize, 2560);
    EXPECT_EQ(Net.kingBuckets, 2);
    EXPECT_EQ(Net.weightCount, 1989120);
  }
}

// ---------------------------------------------------------------------------
// Inference.

TEST_F(NetworkEval, MatchesTheReference) {
  SearchThread* board = Record();
  std::vector<std::string> fens = SuiteFens();
  for (const char* fen : EdgeFens) fens.push_back(fen);
  // The games need only a board and no network, so the list is made once and shared by all the
  // networks.
  std::vector<std::string> games = RandomGameFens(&board->position, 11, 3, 80);
  fens.insert(fens.end(), games.begin(), games.end());

  for (const NetSpec& shape : Networks) {
    TestNet net = MakeNet(shape);
    LoadNet(net);
    ASSERT_TRUE(NetworkLoaded()) << shape.name;
    // Made after the load, so the record starts without sums. Ply 1 then rebuilds each position,
    // keeping this loop apart from the incremental path.
    SearchThread* t = Record();
    int failures = 0;
    for (const std::string& fen : fens) {
      ReadFen(&t->position, fen.c_str());
      std::string d = CompareWithReference(net, t, 1);
      if (!d.empty() && ++failures <= 5) ADD_FAILURE() << shape.name << ", " << fen << ": " << d;
    }
    EXPECT_EQ(failures, 0) << shape.name << " over " << fens.size() << " positions";

    // The first evaluation of a record rebuilds whatever the ply.
    SearchThread* fresh = Record("8/8/8/4k3/8/8/8/R3K3 w Q - 0 1");
    // Ply 3 would allow an update, but a new record has nothing to update from and must fall back
    // to a rebuild.
    EXPECT_EQ(CompareWithReference(net, fresh, 3), "") << shape.name << ": first evaluation at ply 3";
  }
}

struct MaterialCase {
  const char* fen;
  int white, black, bucket;
};

TEST_F(NetworkEval, MaterialSelectsTheOutputBucket) {
  // The expected numbers are worked out by hand, so a mistake shared by the reference and the
  // evaluation would still show. They sit on both sides of each threshold: 19 and 18, 12 and 11, 6
  // and 5, 3 and 0.
  const MaterialCase cases[] = {
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 31, 31, 0},
      {"4k3/pppppppp/8/8/8/8/PPPPPPPP/4K3 w - - 0 1", 0, 0, 4},
      {"4k3/8/8/8/8/8/8/3QK3 w - - 0 1", 5, 0, 3},        // a lone queen counts 5
      {"4k3/8/8/8/8/8/8/R2QK3 w - - 0 1", 14, 0, 1},      // beside a rook it counts 9
      {"3qk3/8/8/8/8/8/8/R3K2R b - - 0 1", 10, 5, 2},
      {"r2qk2r/8/8/8/8/8/8/4K3 w - - 0 1", 0, 19, 0},
      {"4k3/8/8/8/8/8/8/RN1QK2N w - - 0 1", 20, 0, 0},
      {"4k3/8/8/8/8/8/8/NN1QK2N w - - 0 1", 18, 0, 1},
      {"4k3/8/8/8/8/8/8/N2QK3 b - - 0 1", 12, 0, 1},
      {"rn2k1n1/8/8/8/8/8/8/4K3 w - - 0 1", 0, 11, 2},
      {"4k3/8/8/8/8/8/8/1N2K1B1 w - - 0 1", 6, 0, 2},
      {"4k3/8/8/8/8/8/8/4K2R w - - 0 1", 5, 0, 3},
      {"4k1n1/8/8/8/8/8/8/4K3 w - - 0 1", 0, 3, 3},
      {"4k3/8/8/8/8/8/8/q3K3 w - - 0 1", 0, 5, 3},
  };
  TestNet net = MakeNet(Wide);
  LoadNet(net);
  ASSERT_TRUE(NetworkLoaded());
  SearchThread* t = Record();
  for (const MaterialCase& c : cases) {
    ReadFen(&t->position, c.fen);
    EXPECT_EQ(CompareWithReference(net, t, 1), "") << c.fen;
    ASSERT_NE(t->eval.network, nullptr);
    EXPECT_EQ(t->eval.network->materialWhite, c.white) << c.fen;
    EXPECT_EQ(t->eval.network->materialBlack, c.black) << c.fen;
    EXPECT_EQ(t->eval.network->outputBucket, c.bucket) << c.fen;
  }
}

struct PathCase {
  const char* name;
  const char* before;
  const char* after;
  int ply;
  bool incremental;
};

// The saved halves are shifted after the first evaluation: an incremental update
// carries the shift into the result, a rebuild does not.
TEST_F(NetworkEval, ChoosesBetweenUpdateAndRebuild) {
  const char* pawns = "4k3/pppppppp/8/8/8/8/PPPPPPPP/4K3 w - - 0 1";
  // An update needs ply 3 or more, at most six changed squares for each colour, and both kings
  // staying on their wing and in their bucket. Three pawns advancing change six squares, three
  // left and three entered; dropping one more pawn makes seven. The limit applies per colour, so
  // six of each still update.
  const PathCase cases[] = {
      {"same position at ply 3", pawns, pawns, 3, true},
      {"same position at ply 2", pawns, pawns, 2, false},
      {"same position at ply 1", pawns, pawns, 1, false},
      {"side to move only", pawns, "4k3/pppppppp/8/8/8/8/PPPPPPPP/4K3 b - - 0 1", 3, true},
      {"six white squares", pawns, "4k3/pppppppp/8/8/8/PPP5/3PPPPP/4K3 w - - 0 1", 3, true},
      {"seven white squares", pawns, "4k3/pppppppp/8/8/8/PPP5/3PPPP1/4K3 w - - 0 1", 3, false},
      {"six black squares", pawns, "4k3/3ppppp/ppp5/8/8/8/PPPPPPPP/4K3 w - - 0 1", 3, true},
      {"seven black squares", pawns, "4k3/3pppp1/ppp5/8/8/8/PPPPPPPP/4K3 w - - 0 1", 3, false},
      {"six of each colour", pawns, "4k3/3ppppp/ppp5/8/8/PPP5/3PPPPP/4K3 w - - 0 1", 3, true},
      {"capture and promotion", "1n2k3/P7/8/8/8/8/8/4K3 w - - 0 1", "1Q2k3/8/8/8/8/8/8/4K3 b - - 0 1", 3, true},
      {"white king e1 to d1", "4k3/8/8/8/8/8/8/4K3 w - - 0 1", "4k3/8/8/8/8/8/8/3K4 b - - 0 1", 3, false},
      {"white king e1 to f1", "4k3/8/8/8/8/8/8/4K3 w - - 0 1", "4k3/8/8/8/8/8/8/5K2 b - - 0 1", 3, true},
      {"white king e2 to e3", "4k3/8/8/8/8/8/4K3/8 w - - 0 1", "4k3/8/8/8/8/4K3/8/8 b - - 0 1", 3, true},
      {"white king e3 to e4", "4k3/8/8/8/8/4K3/8/8 w - - 0 1", "4k3/8/8/8/4K3/8/8/8 b - - 0 1", 3, false},
      {"black king e8 to d8", "4k3/8/8/8/8/8/8/4K3 b - - 0 1", "3k4/8/8/8/8/8/8/4K3 w - - 0 1", 3, false},
      {"black king e8 to h8", "4k3/8/8/8/8/8/8/4K3 b - - 0 1", "7k/8/8/8/8/8/8/4K3 w - - 0 1", 3, true},
      {"black king e7 to e6", "8/4k3/8/8/8/8/8/4K3 b - - 0 1", "8/8/4k3/8/8/8/8/4K3 w - - 0 1", 3, true},
      {"black king e6 to e5", "8/8/4k3/8/8/8/8/4K3 b - - 0 1", "8/8/8/4k3/8/8/8/4K3 w - - 0 1", 3, false},
  };
  constexpr int SHIFT = 100;
  TestNet net = MakeNet(Wide);
  LoadNet(net);
  ASSERT_TRUE(NetworkLoaded());
  SearchThread* t = Record();
  for (const PathCase& c : cases) {
    ReadFen(&t->position, c.before);
    // Ply 1 rebuilds, which clears the shift left by the case before and makes the saved sums
    // exactly those of the `before` position.
    ASSERT_EQ(CompareWithReference(net, t, 1), "") << c.name;
    for (int i = 0; i < net.h; ++i) {
      // Sums of this network stay within 5300, so adding 100 can't reach the 16-bit limits and
      // passes through an update unchanged.
      t->eval.network->savedWhite[i] += SHIFT;
      t->eval.network->savedBlack[i] += SHIFT;
    }
    ReadFen(&t->position, c.after);
    t->eval.evalPly = static_cast<int16_t>(c.ply);
    // The score is ignored, since the shift spoils it on purpose; only the saved sums tell which
    // path was taken.
    EvaluateNetwork(&t->eval, &t->position);
    Expected e = ReferenceEval(net, &t->position);
    int shift = c.incremental ? SHIFT : 0;
    int wrong = 0;
    for (int i = 0; i < net.h; ++i)
      wrong += (t->eval.network->savedWhite[i] != e.pre[WHITE][i] + shift) + (t->eval.network->savedBlack[i] != e.pre[BLACK][i] + shift);
    EXPECT_EQ(wrong, 0) << c.name << ": expected " << (c.incremental ? "an incremental update" : "a rebuild");
  }
}

// The parent's halves are shifted after its evaluation and another position is
// evaluated in between: the child carries the shift when it is updated from the
// parent's entry rather than from the last evaluation.
TEST_F(NetworkEval, UpdatesFromTheNearestAncestor) {
  struct AncestorCase {
    const char* name;
    const char* between;  // evaluated after the parent, before the child
    int betweenPly;
    bool fromParent;
  };
  const char* parent = "r3k2r/pppq1ppp/2n1bn2/3pp3/3PP3/2N1BN2/PPPQ1PPP/R3K2R w KQkq - 0 1";
  // Differs from the parent in three entries, a white pawn gone from e4, one new on e5 and a black
  // pawn gone from e5. With the kings unmoved that is well within the limits of an update.
  const char* child = "r3k2r/pppq1ppp/2n1bn2/3pP3/3P4/2N1BN2/PPPQ1PPP/R3K2R b KQkq - 0 1";
  // In the first two cases the evaluation in between has nothing to do with the child, so the
  // parent's entry must still be found and used. In the last the child's own exact sums are the
  // most recent ones, and no shift may appear.
  const AncestorCase cases[] = {
      {"unrelated position at the child's ply", "4k3/8/8/8/8/8/8/4K3 w - - 0 1", 4, true},
      {"unrelated position deeper", "4k3/8/8/8/8/8/8/4K3 w - - 0 1", 9, true},
      {"the child itself, rebuilt at ply 1", child, 1, false},
  };
  constexpr int SHIFT = 100;
  TestNet net = MakeNet(Wide);
  LoadNet(net);
  ASSERT_TRUE(NetworkLoaded());
  for (const AncestorCase& c : cases) {
    SearchThread* t = Record();  // no shifted entries from the case before
    ReadFen(&t->position, parent);
    // The record is new, so this rebuilds even at ply 3 and leaves an entry for the parent at that
    // ply, one above the child's.
    ASSERT_EQ(CompareWithReference(net, t, 3), "") << c.name;
    for (int i = 0; i < net.h; ++i) {
      t->eval.network->savedWhite[i] += SHIFT;
      t->eval.network->savedBlack[i] += SHIFT;
    }
    ReadFen(&t->position, c.between);
    t->eval.evalPly = static_cast<int16_t>(c.betweenPly);
    EvaluateNetwork(&t->eval, &t->position);
    ReadFen(&t->position, child);
    t->eval.evalPly = 4;
    EvaluateNetwork(&t->eval, &t->position);
    Expected e = ReferenceEval(net, &t->position);
    // The shift was added to the parent's sums only, so finding it in the child shows where the
    // update started.
    int shift = c.fromParent ? SHIFT : 0;
    int wrong = 0;
    for (int i = 0; i < net.h; ++i)
      wrong += (t->eval.network->savedWhite[i] != e.pre[WHITE][i] + shift) + (t->eval.network->savedBlack[i] != e.pre[BLACK][i] + shift);
    EXPECT_EQ(wrong, 0) << c.name << ": expected an update from " << (c.fromParent ? "the parent" : "the last evaluation");
  }
}

// One record follows a game at ply 3; a second record rebuilds every position.
TEST_F(NetworkEval, UpdatesMatchRebuildsAlongGames) {
  TestNet net = MakeNet(Wide);
  LoadNet(net);
  ASSERT_TRUE(NetworkLoaded());
  SearchThread* follow = Record();
  SearchThread* rebuild = Record();
  std::mt19937 rng(2024);
  int failures = 0, evaluations = 0, flips = 0, buckets = 0, captures = 0, promotions = 0;
  for (const char* start : GameStarts)
    for (int game = 0; game < 6; ++game) {
      Position* p = &follow->position;
      ReadFen(p, start);
      // ReadFen jumps to an unrelated position, so a rebuild gives the game a clean starting point
      // before the evaluations at ply 3.
      follow->eval.evalPly = 1;
      EvaluateNetwork(&follow->eval, &follow->position);
      bool over = false;
      for (int ply = 0; ply < 120 && !over; ++ply) {
        // Several moves between evaluations now and then, as the search does.
        int moves = 1 + static_cast<int>(rng() % 3 == 0) * static_cast<int>(rng() % 3);
        // Kept from before the moves, to tell afterwards whether a king changed wing or crossed a
        // bucket boundary, the changes that force a rebuild.
        uint8_t kings[2] = {p->kingSquare[WHITE], p->kingSquare[BLACK]};
        for (int m = 0; m < moves && !over; ++m) {
          PlayedMove played = PlayRandomMove(p, rng);
          over = !played.played;
          captures += played.capture;
          promotions += played.promotion;
        }
        for (int c = 0; c < 2; ++c) {
          flips += (FileOf(kings[c]) < 4) != (FileOf(p->kingSquare[c]) < 4);
          buckets += (RankOf(kings[c]) <= 2) != (RankOf(p->kingSquare[c]) <= 2) ||
                     (RankOf(kings[c]) >= 5) != (RankOf(p->kingSquare[c]) >= 5);
        }
        std::string d = CompareWithReference(net, follow, 3);
        rebuild->position = follow->position;
        // The copied position still points to the other record's game history, so the pointer is
        // turned to this record's own.
        rebuild->position.history = &rebuild->game;
        std::string r = CompareWithReference(net, rebuild, 1);
        ++evaluations;
        if ((!d.empty() || !r.empty()) && ++failures <= 5)
          ADD_FAILURE() << BoardFen(p) << ": update: " << d << "; rebuild: " << r;
      }
    }
  EXPECT_EQ(failures, 0) << "over " << evaluations << " evaluations";
  // These counts guard the test itself: without wing changes, bucket changes, captures and
  // promotions in the games, agreement would say little.
  EXPECT_GT(flips, 0);
  EXPECT_GT(buckets, 0);
  EXPECT_GT(captures, 0);
  EXPECT_GT(promotions, 0);
}

// Compares two records' last evaluations; "" when they agree.
std::string CompareStates(const SearchThread* a, const SearchThread* b, int h) {
  // Both records must have been through ActivateNetworkHalves after their last evaluation, as the
  // activated halves are compared too.
  const NnState* x = a->eval.network;
  const NnState* y = b->eval.network;
  if (!x || !y) return "no network state";
  if (x->outputSum != y->outputSum) return "output sums differ";
  for (int i = 0; i < h; ++i)
    if (x->whiteHalf[i] != y->whiteHalf[i] || x->blackHalf[i] != y->blackHalf[i] || x->savedWhite[i] != y->savedWhite[i] ||
        x->savedBlack[i] != y->savedBlack[i])
      return "halves differ at " + std::to_string(i);
  return "";
}

TEST_F(NetworkEval, KernelsAgree) {
  SelectNetworkKernels(false);
  EXPECT_FALSE(NetworkKernelsUseAvx2());
  // True only asks for AVX2; whether it is in use has to be read back, and without it there is
  // nothing to compare.
  SelectNetworkKernels(true);
  if (!NetworkKernelsUseAvx2()) GTEST_SKIP() << "no AVX2 on this machine";

  for (const NetSpec& shape : {Wide, Saturating}) {
    LoadNet(MakeNet(shape));
    ASSERT_TRUE(NetworkLoaded()) << shape.name;
    int h = Net.hiddenSize / 2;
    // Index 0 evaluates at ply 3 and may update, index 1 at ply 1 and always rebuilds. Keeping a
    // pair per kernel means that no kernel continues from sums made by the other.
    SearchThread* scalar[2] = {Record(), Record()};  // following the game, rebuilding
    SearchThread* avx2[2] = {Record(), Record()};
    std::mt19937 rng(77);
    int failures = 0, saturated = 0;
    for (const char* start : GameStarts)
      for (int game = 0; game < 3; ++game) {
        Position* p = &scalar[0]->position;
        ReadFen(p, start);
        for (int ply = 0; ply < 100 && PlayRandomMove(p, rng).played; ++ply) {
          int scores[2][2];
          for (int kind = 0; kind < 2; ++kind) {
            // The choice is global, so it is made before each pair runs.
            SelectNetworkKernels(kind == 1);
            SearchThread* const* pair = kind ? avx2 : scalar;
            for (int path = 0; path < 2; ++path) {
              pair[path]->position = *p;
              pair[path]->position.history = &pair[path]->game;
              pair[path]->eval.evalPly = static_cast<int16_t>(path == 0 ? 3 : 1);
              scores[kind][path] = EvaluateNetwork(&pair[path]->eval, &pair[path]->position);
              // Runs while the same kernel is still selected, so the activation is compared
              // between the kernels as well as the sums.
              ActivateNetworkHalves(pair[path]->eval.network);
            }
          }
          for (int path = 0; path < 2; ++path) {
            std::string d = CompareStates(scalar[path], avx2[path], h);
            if ((scores[0][path] != scores[1][path] || !d.empty()) && ++failures <= 5)
              ADD_FAILURE() << shape.name << ", " << BoardFen(p) << (path ? " rebuild" : " update") << ": scalar "
                            << scores[0][path] << ", avx2 " << scores[1][path] << " " << d;
          }
          for (int i = 0; i < h; ++i)
            saturated += std::abs(scalar[1]->eval.network->savedWhite[i]) >= 32767;
        }
      }
    EXPECT_EQ(failures, 0) << shape.name;
    // Only the saturating spec, with its range of 6000, gets here. It must reach the limits at
    // least once, or the agreement would not cover clamping.
    if (shape.firstRange > 1000) {
      EXPECT_GT(saturated, 0) << "the saturating network did not saturate";
    }
  }
}

// One piece's row added to or subtracted from the 16-bit sums.
struct Step {
  // With clamping the order of the steps matters: from 32000, adding 6000 gives 32767 and then
  // subtracting 6000 gives 26767, while subtracting first gives 26000 and then 32000 again.
  int colour, type, square;
  bool subtract;
};

// A rebuild's steps: by colour, then type, then square; or by type first.
std::vector<Step> RebuildSteps(const Position* p, bool typeFirst) {
  std::vector<Step> steps;
  // The two flags swap the loops: 2 colours by 6 types, or 6 types by 2 colours. Squares run
  // upwards in either order.
  for (int outer = 0; outer < (typeFirst ? 6 : 2); ++outer)
    for (int inner = 0; inner < (typeFirst ? 2 : 6); ++inner) {
      int colour = typeFirst ? inner : outer, type = PAWN + (typeFirst ? outer : inner);
      for (int s = 0; s < 64; ++s)
        if (p->squares[s] == colour * 8 + type) steps.push_back({colour, type, s, false});
    }
  return steps;
}

// An update's steps from `before` to `after`: by type, then colour, a colour's
// removals before its additions, each by square; or every removal first.
std::vector<Step> UpdateSteps(const Position* before, const Position* after, bool removalsFirst) {
  std::vector<Step> removals, additions, steps;
  for (int type = PAWN; type <= KING; ++type)
    for (int colour = 0; colour < 2; ++colour) {
      int code = colour * 8 + type;
      for (int s = 0; s < 64; ++s) {
        // A capture gives a removal for the captured piece and an addition for the capturing one
        // on the same square, in different groups, since the codes differ.
        if (before->squares[s] == code && after->squares[s] != code) removals.push_back({colour, type, s, true});
        if (after->squares[s] == code && before->squares[s] != code) additions.push_back({colour, type, s, false});
      }
      // By default each group of one type and colour is flushed before the next. With
      // `removalsFirst` the lists keep growing over all the groups and are joined once after the
      // loops.
      if (removalsFirst) continue;
      steps.insert(steps.end(), removals.begin(), removals.end());
      steps.insert(steps.end(), additions.begin(), additions.end());
      removals.clear();
      additions.clear();
    }
  // In the default order both lists are already empty here, so nothing is added twice.
  steps.insert(steps.end(), removals.begin(), removals.end());
  steps.insert(steps.end(), additions.begin(), additions.end());
  return steps;
}

// The reference with sums clamped to 16 bits after every step: from the biases
// by the rebuild steps, or from `previous` (the reference of `before`) by the
// update steps. `otherOrder` takes the alternative order of the steps.
Expected SaturatedReference(const TestNet& net, const Position* p, const Expected* previous, const Position* before,
                            bool otherOrder) {
  Expected e;
  // Without `previous` this is a rebuild and `before` is not read, so both may be null.
  std::vector<Step> steps = previous ? UpdateSteps(before, p, otherOrder) : RebuildSteps(p, otherOrder);
  for (int persp = 0; persp < 2; ++persp) {
    std::vector<int64_t> sums(net.h);
    for (int i = 0; i < net.h; ++i) sums[i] = previous ? previous->pre[persp][i] : net.Bias(persp * net.h + i);
    for (const Step& step : steps) {
      // Removed pieces also take their rows from the new position. That is right only while the
      // kings keep wing and bucket, so callers check SameRows before asking for an update.
      int row = ReferenceRow(net, p, persp, step.colour, step.type, step.square);
      for (int i = 0; i < net.h; ++i)
        sums[i] = std::clamp<int64_t>(sums[i] + (step.subtract ? -1 : 1) * net.First(row, i), -32768, 32767);
    }
    e.pre[persp] = sums;
  }
  FinishReference(net, p, &e);
  return e;
}

bool SameSums(const Expected& a, const Expected& b) { return a.pre[WHITE] == b.pre[WHITE] && a.pre[BLACK] == b.pre[BLACK]; }

// Whether the pieces keep their rows from a to b: the kings stay on their wings
// and in their buckets.
bool SameRows(const TestNet& net, const Position* a, const Position* b) {
  // One fixed piece on square 0 serves as a probe, because its row moves with the flip and the
  // bucket: for White it is 64 with the king on e1, 71 on d1 and 832 on e4.
  for (int persp = 0; persp < 2; ++persp)
    if (ReferenceRow(net, a, persp, WHITE, PAWN, 0) != ReferenceRow(net, b, persp, WHITE, PAWN, 0)) return false;
  return true;
}

// With the sums at the 16-bit bounds the order of the steps shows in the result.
TEST_F(NetworkEval, SaturatedSumsKeepTheirOrder) {
  TestNet net = MakeNet(Saturating);
  LoadNet(net);
  ASSERT_TRUE(NetworkLoaded());
  int failures = 0, updates = 0, updateOrderShows = 0, rebuildOrderShows = 0;
  for (bool avx2 : {false, true}) {
    SelectNetworkKernels(avx2);
    SearchThread* follow = Record();
    SearchThread* rebuild = Record();
    // The same seed for both settings, so both play the same games.
    std::mt19937 rng(303);
    for (const char* start : GameStarts)
      for (int game = 0; game < 3; ++game) {
        Position* p = &follow->position;
        ReadFen(p, start);
        Expected last = SaturatedReference(net, p, nullptr, nullptr, false);
        std::string d = CompareWith(net, last, follow, 1);
        if (!d.empty() && ++failures <= 5) ADD_FAILURE() << start << ": " << d;
        for (int ply = 0; ply < 100; ++ply) {
          // A copy for its squares only, which is all that UpdateSteps and SameRows read.
          Position before = *p;
          if (!PlayRandomMove(p, rng).played) break;
          Expected rebuilt = SaturatedReference(net, p, nullptr, nullptr, false);
          rebuildOrderShows += !SameSums(rebuilt, SaturatedReference(net, p, nullptr, nullptr, true));
          Expected expected = rebuilt;
          // A single move changes few squares: castling touches four of one colour, below the
          // limit of six. So whenever the rows stay the same an update is expected, and otherwise
          // a rebuild.
          if (SameRows(net, &before, p)) {
            ++updates;
            expected = SaturatedReference(net, p, &last, &before, false);
            updateOrderShows += !SameSums(expected, SaturatedReference(net, p, &last, &before, true));
          }
          std::string u = CompareWith(net, expected, follow, 3);
          rebuild->position = *p;
          rebuild->position.history = &rebuild->game;
          std::string r = CompareWith(net, rebuilt, rebuild, 1);
          if ((!u.empty() || !r.empty()) && ++failures <= 5)
            ADD_FAILURE() << (avx2 ? "avx2, " : "scalar, ") << BoardFen(p) << ": update: " << u << "; rebuild: " << r;
          // Clamped sums depend on the path that led to them, so the next update has to start from
          // what the following record holds and not from the rebuilt sums.
          last = expected;
        }
      }
  }
  EXPECT_EQ(failures, 0);
  EXPECT_GT(updates, 0);
  // Counts the updates where the alternative order gives other sums. Without any, a wrong order
  // would pass unnoticed.
  EXPECT_GT(updateOrderShows, 0) << "no update where the order of the steps matters";
  EXPECT_GT(rebuildOrderShows, 0) << "no rebuild where the order of the steps matters";
}

TEST_F(NetworkEval, ScoreIsClamped) {
  // Raw scores of a few thousand centipawns, on both sides of the limits.
  const NetSpec loud = {"large output weights", 600, 3000, 400, 2, 1, 64, 5, 0, 150, 2000, 500, 21};
  TestNet net = MakeNet(loud);
  LoadNet(net);
  ASSERT_TRUE(NetworkLoaded());
  SearchThread* board = Record();
  SearchThread* t = Record();
  std::vector<std::string> fens = RandomGameFens(&board->position, 5, 3, 80);
  int failures = 0, top = 0, bottom = 0, inside = 0;
  for (const std::string& fen : fens) {
    ReadFen(&t->position, fen.c_str());
    // Uses the score before the clamp, to tell results that really lie inside the limits from
    // those pushed onto them.
    inside += std::abs(ReferenceEval(net, &t->position).unclamped) < 2500;
    std::string d = CompareWithReference(net, t, 1);
    // Evaluated again because the comparison returns only text; the ply is still 1, so this is
    // another rebuild.
    int score = EvaluateNetwork(&t->eval, &t->position);
    EXPECT_TRUE(score >= -2500 && score <= 2500) << fen << ": " << score;
    top += score == 2500;
    bottom += score == -2500;
    if (!d.empty() && ++failures <= 5) ADD_FAILURE() << fen << ": " << d;
  }
  EXPECT_EQ(failures, 0);
  // The games must reach both limits and the range between them, or part of the clamp would go
  // unchecked.
  EXPECT_GT(top, 0);
  EXPECT_GT(bottom, 0);
  EXPECT_GT(inside, 0);
}

// The console's network trace shows the activated halves of its own position.
TEST_F(NetworkEval, TraceShowsTheActivatedHalves) {
  TestNet net = MakeNet(Wide);
  LoadNet(net);
  ASSERT_TRUE(NetworkLoaded());
  SearchThread* t = Record();
  for (const char* fen : EdgeFens) {
    ReadFen(&t->position, fen);
    // From the second position on the record holds sums of the one before, and ply 3 allows an
    // update; the trace must still show the position it is given.
    t->eval.evalPly = 3;
    Expected e = ReferenceEval(net, &t->position);
    ASSERT_TRUE(e.fits16) << fen;
    // The extremes run over both halves together and after the activation, so a negative sum
    // counts with its value divided by 64.
    int64_t lo = e.post[WHITE][0], hi = lo;
    for (int persp = 0; persp < 2; ++persp)
      for (int64_t v : e.post[persp]) {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
      }
    testing::internal::CaptureStdout();
    PrintNetworkTrace(&t->eval, &t->position);
    // Pushes buffered output into the capture before it is read back.
    std::fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("output node= " + std::to_string(e.bucket) + "\n"), std::string::npos) << fen << "\n" << out;
    EXPECT_NE(out.find(" hmin= " + std::to_string(lo) + ", hmax= " + std::to_string(hi) + "\n"), std::string::npos)
        << fen << "\n" << out;
  }
}

// Loading a network drops the engine threads' sums and buffers of the old one.
TEST_F(NetworkEval, ReloadDropsTheOldSums) {
  TestNet first = MakeNet(Wide);
  // Twice the width and one bucket instead of two, so neither the size of the saved halves nor the
  // row numbers match the first network.
  TestNet second = MakeNet({"wider, one bucket", 400, 3000, 400, 1, 1, 128, 5, 0, 150, 150, 500, 31});
  ReadFen(&gameThread->position, "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1");
  // LoadNet releases only the records of the fixture, and gameThread isn't one of them. Its old
  // sums can therefore go only through the loading itself.
  LoadNet(first);
  EXPECT_EQ(CompareWithReference(first, gameThread, 1), "");
  EXPECT_EQ(CompareWithReference(first, gameThread, 3), "");
  LoadNet(second);
  ASSERT_TRUE(NetworkLoaded());
  // The position hasn't changed and ply 3 allows an update, so leftover sums would be taken over
  // as they are. A match with the reference means they were rebuilt from the new weights.
  EXPECT_EQ(CompareWithReference(second, gameThread, 3), "");
  LoadNet(first);
  EXPECT_EQ(CompareWithReference(first, gameThread, 3), "");
  // gameThread is shared with the rest of the program, so it goes back to the start position.
  ReadFen(&gameThread->position, StartFen);
}

}  // namespace
