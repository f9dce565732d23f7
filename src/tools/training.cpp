/*
 * Converts labelled positions between EPD text and a binary file of fixed-size records, and holds
 * one loaded binary file in memory. On the way in, a position is set up on the game thread's
 * board, its labels are reconciled, and the packed record goes through a chunk buffer to disk. On
 * the way out, the whole file is loaded into TrainingData, and each record is unpacked onto the
 * same board and printed. Scores and winning probabilities are tied together by one logistic curve
 * and its inverse, so a game result can be stored as a score. TrainingData owns its memory, and
 * loading another file first releases the old one.
 */
#include "tools/training.h"

#include <sys/stat.h>
#include <time.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/output.h"
#include "base/settings.h"
#include "base/text_file.h"
#include "search/thread.h"
#include "tools/epd.h"

TrainingBuffer TrainingData;

namespace {

constexpr int EPD2BIN_LINE_SIZE = 254;
constexpr int EPD2BIN_MIN_LENGTH = 20;
constexpr int64_t CHUNK_RECORDS = 65536;

// Piece codes fill 1..6 for one colour and 9..14 for the other; of the remaining 4-bit values, 0
// is an empty square and 7, 8 and 15 mean nothing.
bool ValidCode(int code) { return (code >= 1 && code <= 6) || (code >= 9 && code <= 14); }

// An en-passant square behind an enemy pawn that could just have moved two squares.
bool PlausibleEp(const Position* p, int square) {
  // The value 64 for "none" fails the range test here. The rank tests below come before the pawn
  // lookup and keep its index on the board: with white to move, square 44 needs a black pawn on
  // 36.
  if (square < 0 || square >= 64 || p->squares[square]) return false;
  if (p->sideToMove == WHITE) return RankOf(square) == 5 && p->squares[square - 8] == PieceCode(BLACK, PAWN);
  return RankOf(square) == 2 && p->squares[square + 8] == PieceCode(WHITE, PAWN);
}

// "name" with its first `from` replaced by `to` (both 4 characters); false when absent
// or when the result does not fit.
bool ReplaceExtension(const char* name, const char* from, const char* to, char* out, size_t size) {
  // The match may lie anywhere in the name, and what follows it is kept. Since both extensions
  // have 4 characters the length does not change, so checking the length of the input is enough.
  const char* at = std::strstr(name, from);
  if (!at || std::strlen(name) + 1 > size) return false;
  std::strcpy(out, name);
  std::memcpy(out + (at - name), to, 4);
  return true;
}

}  // namespace

// Logistic curve: 0 gives 0.5, 400 gives about 0.917 and -400 about 0.083.
float ScoreToProb(float score) {
  float argument = -0.006f * score;
  return static_cast<float>(1.0 / (1.0 + std::exp(static_cast<double>(argument))));
}

// Inverts ScoreToProb; the factor is 1 / 0.006. Limiting prob first keeps the division and the
// logarithm finite, and it also means that a certain win or loss comes out near 2300 or -2300,
// well inside the final clamp.
int ProbToResultScore(float prob) {
  if (!(prob >= 0.000001f)) prob = 0.000001f;  // NaN lands here too
  if (prob > 0.999999f) prob = 0.999999f;
  double value = std::log(1.0 / static_cast<double>(prob) - 1.0) * -166.6666717529297;
  if (value < -3000.0) return -3000;
  if (value > 3000.0) return 3000;
  return static_cast<int>(value);
}

TrainingRecord EncodeTrainingRecord(const Position* p, int resultScore, int ce, int sc) {
  TrainingRecord r{};
  for (int i = 0; i < 32; ++i)
    r.board[i] = static_cast<uint8_t>((p->squares[2 * i] & 15) | ((p->squares[2 * i + 1] & 15) << 4));
  // Side 1 to move with all four castling rights is stored as 16 + 15 = 31.
  r.flags = static_cast<uint8_t>(p->sideToMove * 16 + (p->castlingRights & 15));
  r.epSquare = p->epSquare;
  r.resultScore = static_cast<int16_t>(resultScore);
  r.ce = static_cast<int16_t>(static_cast<uint16_t>(ce));
  r.sc = static_cast<int16_t>(sc < -3000 ? -3000 : sc > 3000 ? 3000 : sc);
  return r;
}

int DecodeTrainingRecord(const TrainingRecord* records, int64_t index, Position* p, float* target) {
  const TrainingRecord& r = records[index];
  ClearBoard(p);
  if (p->history) ResetGameHistory(p->history);

  bool sound = true;
  int kings[2] = {0, 0};
  for (int sq = 0; sq < 64; ++sq) {
    // Even squares sit in the low half of a byte and odd ones in the high half: square 5 is byte
    // 2, shifted by 4.
    int code = (r.board[sq >> 1] >> (4 * (sq & 1))) & 15;
    if (!code) continue;
    if (!ValidCode(code)) {
      sound = false;
      continue;
    }
    int colour = ColourOf(code), type = TypeOf(code);
    p->squares[sq] = static_cast<uint8_t>(code);
    p->pieces[colour][type] |= Bit(sq);
    p->pieces[colour][0] |= Bit(sq);
    p->material[colour] += MaterialIncrement[type];
    if (type == KING) {
      p->kingSquare[colour] = static_cast<uint8_t>(sq);
      ++kings[colour];
    }
  }
  int side = r.flags >> 4;
  if (side > 1) sound = false;
  p->sideToMove = static_cast<uint8_t>(side & 1);
  // Must follow the board loop and the side to move, since PlausibleEp reads both. A stored square
  // that fails is dropped without making the record unsound.
  if (PlausibleEp(p, r.epSquare)) p->epSquare = r.epSquare;
  char castling[5];
  int n = 0;
  for (int i = 0; i < 4; ++i)
    if (r.flags & (1 << i)) castling[n++] = "KQkq"[i];
  castling[n] = 0;
  ReadCastling(p, castling);

  if (kings[WHITE] != 1 || kings[BLACK] != 1 || !sound) return 0;
  // A quarter game result, three quarters search score: a drawn game (0) with sc 400 gives 0.125 +
  // 0.688, about 0.81.
  if (target) *target = 0.25f * ScoreToProb(r.resultScore) + 0.75f * ScoreToProb(r.sc);
  return 1;
}

// For 100 bytes the count is 2 and the tail 20. The cap on the count does not affect the tail.
int64_t TrainingRecordCount(size_t bytes, size_t* tail) {
  *tail = bytes % sizeof(TrainingRecord);
  int64_t count = static_cast<int64_t>(bytes / sizeof(TrainingRecord));
  return count > MAX_TRAINING_RECORDS ? MAX_TRAINING_RECORDS : count;
}

int LoadTrainingData(const char* name) {
  // Releasing first and filling TrainingData only after a full read means that any failure leaves
  // the buffer empty, not half loaded.
  FreeTrainingData();
  if (!std::strstr(name, ".bin")) {
    EmitLineF("info string %.140s is not a .bin file", name);
    return -1;
  }
  FILE* file = OpenRegularFile(name, "rb");
  if (!file) return -1;
  struct stat info;
  if (fstat(fileno(file), &info) != 0) {
    std::fclose(file);
    EmitLineF("info string can't open %.140s", name);
    return -1;
  }
  size_t tail = 0;
  int64_t count = TrainingRecordCount(static_cast<size_t>(info.st_size), &tail);
  size_t bytes = static_cast<size_t>(count) * sizeof(TrainingRecord);
  // malloc(0) may return null, which would look like a failed allocation, so at least one byte is
  // requested.
  TrainingRecord* records = static_cast<TrainingRecord*>(std::malloc(bytes ? bytes : 1));
  if (!records) {
    std::fclose(file);
    EmitLineF("info string allocating %.0f Mbytes for training data failed", bytes / 1e6);
    return -1;
  }
  std::printf("allocated %.0f Mbytes for training data.\n", bytes / 1e6);
  std::srand(static_cast<unsigned>(time(nullptr)));
  if (gameThread) gameThread->randomState = static_cast<uint32_t>(std::rand()) * 12345u + 76543u;
  size_t got = std::fread(records, 1, bytes, file);
  std::fclose(file);
  if (got != bytes) {
    std::free(records);
    EmitLineF("info string reading %.140s failed", name);
    return -1;
  }
  if (tail) EmitLineF("info string %.140s ends with a partial record of %zu bytes; ignored", name, tail);
  TrainingData.records = records;
  TrainingData.count = count;
  std::printf("read %lld positions from %s.\n\n", static_cast<long long>(count), name);
  return 0;
}

void FreeTrainingData() {
  std::free(TrainingData.records);
  TrainingData.records = nullptr;
  TrainingData.count = 0;
}

int EpdToTrainingData(const char* epdName) {
  char outName[FILE_NAME_SIZE + 8];
  if (!ReplaceExtension(epdName, ".epd", ".bin", outName, sizeof outName)) {
    EmitLineF("info string %.140s is not an .epd file", epdName);
    return 1;
  }
  FILE* in = OpenRegularFile(epdName, "r");
  if (!in) return 1;
  TrainingRecord* chunk = static_cast<TrainingRecord*>(std::malloc(CHUNK_RECORDS * sizeof(TrainingRecord)));
  if (!chunk) {
    std::fclose(in);
    EmitLine("info string allocating memory for training data failed");
    return 1;
  }
  FILE* out = std::fopen(outName, "wb");
  if (!out) {
    std::free(chunk);
    std::fclose(in);
    EmitLineF("info string can't open %.140s", outName);
    return 1;
  }
  std::printf("allocated %.0f Mbytes for training data.\n", CHUNK_RECORDS * sizeof(TrainingRecord) / 1e6);
  std::printf("reading positions from file %s.\n", epdName);

  Position* p = &gameThread->position;
  char line[EPD2BIN_LINE_SIZE];
  EpdReader reader{in, line, EPD2BIN_LINE_SIZE, EPD2BIN_MIN_LENGTH, 0};
  EpdFields f;
  int64_t held = 0, total = 0;
  bool writeFailed = false;
  while (total < MAX_TRAINING_RECORDS && ReadEpdPosition(&reader, &f, p) >= 0) {
    long long value = 0;
    bool haveCe = f.ce[0] != 0, haveSc = f.sc[0] != 0;
    if (!haveCe && !haveSc) continue;
    int ce = 0, sc = 0;
    if (haveCe) ce = ReadClampedInt(f.ce, INT32_MIN, INT32_MAX, &value) ? static_cast<int>(value) : 0;
    if (haveSc) sc = ReadClampedInt(f.sc, INT32_MIN, INT32_MAX, &value) ? static_cast<int>(value) : 0;
    // With only one of the two scores present it serves as both. A score that is present but
    // unreadable has become 0 and still counts as present.
    if (!haveCe) ce = sc;
    if (!haveSc) sc = ce;
    double gr = -1.0;
    if (!f.gr[0] || !ReadFiniteReal(f.gr, &gr)) gr = -1.0;
    // Negative stands for a missing or unreadable result, which is then replaced by the
    // probability that ce implies.
    if (gr < 0) gr = ScoreToProb(static_cast<float>(ce));
    int scClamped = sc < -3000 ? -3000 : sc > 3000 ? 3000 : sc;
    float prob = ScoreToProb(static_cast<float>(scClamped));
    if (gr > 1.0) gr = 1.0;  // keeps the narrowing to float defined
    float g = static_cast<float>(gr);
    // prob still comes from the search score here. A lost game whose score promised more than 0.8,
    // roughly 231 and up, is left out as contradictory; the next branch does the same for a won
    // game below about -231.
    if (g == 0.0f) {
      if (prob > 0.8f) continue;
      prob = 0.000001f;
    } else if (g == 1.0f) {
      if (prob < 0.2f) continue;
      prob = 0.999999f;
    } else {
      // For results in between, the game result replaces the score's probability, so a draw of 0.5
      // is stored as result score 0.
      prob = g < 0.000001f ? 0.000001f : g > 0.999999f ? 0.999999f : g;
    }
    chunk[held++] = EncodeTrainingRecord(p, ProbToResultScore(prob), ce, scClamped);
    ++total;
    // A full chunk is written and reused, so memory stays fixed however long the input is; the
    // remainder is written after the loop.
    if (held == CHUNK_RECORDS) {
      if (std::fwrite(chunk, sizeof(TrainingRecord), held, out) != static_cast<size_t>(held)) writeFailed = true;
      held = 0;
      if (writeFailed) break;
    }
  }
  if (!writeFailed && held && std::fwrite(chunk, sizeof(TrainingRecord), held, out) != static_cast<size_t>(held))
    writeFailed = true;
  std::printf("read %.0f positions.\n\n", static_cast<double>(total));
  bool unreadable = std::ferror(in) != 0;
  std::fclose(in);
  if (std::fclose(out) != 0) writeFailed = true;
  std::free(chunk);
  if (unreadable) EmitLineF("info string can't read %.140s", epdName);
  if (writeFailed) EmitLineF("info string writing %.140s failed", outName);
  if (unreadable || writeFailed) return 1;
  std::printf("stored %lld positions in %s.\n\n", static_cast<long long>(total), outName);
  return 0;
}

int TrainingDataToEpd(const char* binName) {
  char outName[PATH_SIZE + 8];
  if (!ReplaceExtension(binName, ".bin", ".epd", outName, sizeof outName)) {
    EmitLineF("info string %.140s is not a .bin file", binName);
    return 1;
  }
  if (LoadTrainingData(binName) != 0) return 1;
  // "x": an existing file (the EPD the records came from, say) is never replaced.
  FILE* out = std::fopen(outName, "wx");
  if (!out) {
    FreeTrainingData();
    if (errno == EEXIST) EmitLineF("info string %.140s exists; not overwritten (move it away first)", outName);
    else EmitLineF("info string can't open %.140s", outName);
    return 1;
  }
  Position* p = &gameThread->position;
  char fen[FEN_BUFFER_SIZE];
  for (int64_t i = 0; i < TrainingData.count; ++i) {
    // No target is requested because the labels are printed from the record itself. A board
    // reported as unsound is still written as far as it could be set up.
    DecodeTrainingRecord(TrainingData.records, i, p, nullptr);
    WriteFen(p, fen, 0);
    const TrainingRecord& r = TrainingData.records[i];
    // One decimal turns the stored result score back into the usual game results: about -2300
    // prints 0.0, 0 prints 0.5 and about 2300 prints 1.0. Values in between are rounded to a
    // tenth.
    std::fprintf(out, "%s ce %d; sc %d; gr %0.1f;\n", fen, r.ce, r.sc, ScoreToProb(r.resultScore));
  }
  bool failed = std::fclose(out) != 0;
  FreeTrainingData();
  if (failed) {
    EmitLineF("info string writing %.140s failed", outName);
    return 1;
  }
  return 0;
}
