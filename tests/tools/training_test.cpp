// The training record: the logistic and its inverse, the byte layout, decoding
// with its refusals, whole-file loading, and random record bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "frontend/engine_process.h"
#include "search/thread.h"
#include "tools/epd.h"
#include "tools/training.h"
#include "test_support.h"

namespace {

TEST(ScoreToProb, LogisticOfTheScore) {
  EXPECT_FLOAT_EQ(ScoreToProb(0), 0.5f);
  EXPECT_NEAR(ScoreToProb(100), 0.646, 0.0005);
  EXPECT_NEAR(ScoreToProb(-100), 1 - 0.646, 0.0005);
  EXPECT_NEAR(ScoreToProb(400), 0.917, 0.0005);
  EXPECT_LT(ScoreToProb(-3000), 0.2f);
}

TEST(ProbToResultScore, InverseOfTheLogisticWithItsLimits) {
  struct Case {
    float prob;
    int score;
  };
  const Case cases[] = {
      {0.000001f, -2302},            // a loss
      {0.999999f, 2300},             // a win
      {0.5f, 0},
      {ScoreToProb(150), 149},       // 149.99998 truncated
      {0.0f, -2302},                 // kept inside the range
      {1.0f, 2300},
      {std::nanf(""), -2302},        // never an undefined conversion
  };
  for (const Case& c : cases) EXPECT_EQ(ProbToResultScore(c.prob), c.score) << c.prob;
}

// Black to move, white king e1, rook h1, pawn d4 (just moved two squares), black
// pawn e4, black king e8; white may still castle king-side.
const char* const LayoutFen = "4k3/8/8/8/3Pp3/8/8/4K2R b K d3";

TEST(TrainingRecord, LayoutByteByByte) {
  Position* p = NewBoard(LayoutFen);
  ASSERT_EQ(p->epSquare, Sq("d3"));
  TrainingRecord r = EncodeTrainingRecord(p, 2300, -5, 4000);
  unsigned char expected[40] = {};
  expected[2] = 0x06;   // e1 (square 4, low half): white king
  expected[3] = 0x40;   // h1 (square 7, high half): white rook
  expected[13] = 0x10;  // d4 (square 27, high half): white pawn
  expected[14] = 0x09;  // e4 (square 28, low half): black pawn
  expected[30] = 0x0E;  // e8 (square 60, low half): black king
  expected[32] = 0x11;  // black to move, white king-side castling
  expected[33] = 19;    // d3
  expected[34] = 0xFC, expected[35] = 0x08;  // 2300
  expected[36] = 0xFB, expected[37] = 0xFF;  // -5
  expected[38] = 0xB8, expected[39] = 0x0B;  // 3000: sc is clamped
  unsigned char bytes[40];
  std::memcpy(bytes, &r, 40);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(bytes[i], expected[i]) << "byte " << i;
}

TEST(TrainingRecord, DecodesBackToThePositionAndTarget) {
  Position* p = NewBoard(LayoutFen);
  TrainingRecord r = EncodeTrainingRecord(p, 2300, -5, 100);
  Position* q = NewBoard("8/8/8/8/8/8/8/K6k w - -");
  float target = -1;
  ASSERT_EQ(DecodeTrainingRecord(&r, 0, q, &target), 1);
  EXPECT_EQ(BoardFen(q), LayoutFen);
  EXPECT_EQ(q->kingSquare[WHITE], Sq("e1"));
  EXPECT_EQ(q->castleRook[0], Sq("h1"));
  EXPECT_NEAR(target, 0.25 * ScoreToProb(2300) + 0.75 * ScoreToProb(100), 1e-6);
  EXPECT_EQ(q->material[WHITE], MaterialIncrement[ROOK] + MaterialIncrement[PAWN]);
}

// Records the engine cannot hold decode to 0; they are still set up as far as the
// codes go, so a converter can print them without crashing.
TEST(TrainingRecord, BoardsWithoutOneKingEachOrWithBadCodesDecodeToZero) {
  Position* p = NewBoard(LayoutFen);
  const TrainingRecord good = EncodeTrainingRecord(p, 0, 0, 0);
  struct Case {
    const char* name;
    int byte;
    uint8_t value;
  };
  const Case cases[] = {
      {"no black king", 30, 0x00},
      {"no white king", 2, 0x00},
      {"a second white king", 0, 0x06},
      {"unknown piece code 7", 20, 0x07},
      {"unknown piece code 8", 20, 0x80},
      {"unknown piece code 15", 20, 0x0F},
      {"side to move out of range", 32, 0x21},
  };
  for (const Case& c : cases) {
    TrainingRecord r = good;
    reinterpret_cast<uint8_t*>(&r)[c.byte] = c.value;
    Position* q = NewBoard("8/8/8/8/8/8/8/K6k w - -");
    float target = -1;
    EXPECT_EQ(DecodeTrainingRecord(&r, 0, q, &target), 0) << c.name;
    EXPECT_EQ(target, -1) << c.name;
    char fen[FEN_BUFFER_SIZE];
    WriteFen(q, fen, 0);
  }
  TrainingRecord r = good;
  r.epSquare = 200;  // an impossible square is dropped, not used as an index
  Position* q = NewBoard("8/8/8/8/8/8/8/K6k w - -");
  EXPECT_EQ(DecodeTrainingRecord(&r, 0, q, nullptr), 1);
  EXPECT_EQ(q->epSquare, NO_SQUARE);
}

TEST(TrainingRecord, RandomBytesDecodeWithoutHarm) {
  std::mt19937 random(4711);
  TrainingRecord records[64];
  Position* p = NewBoard("8/8/8/8/8/8/8/K6k w - -");
  for (int round = 0; round < 300; ++round) {
    auto* bytes = reinterpret_cast<uint8_t*>(records);
    for (size_t i = 0; i < sizeof records; ++i) bytes[i] = static_cast<uint8_t>(random());
    for (int i = 0; i < 64; ++i) {
      int sound = DecodeTrainingRecord(records, i, p, nullptr);
      char fen[FEN_BUFFER_SIZE];
      WriteFen(p, fen, 0);
      EXPECT_LT(std::strlen(fen), sizeof fen);
      if (sound) {
        EXPECT_EQ(PopCount(p->pieces[WHITE][KING]), 1);
        EXPECT_EQ(PopCount(p->pieces[BLACK][KING]), 1);
      }
    }
  }
}

TEST(TrainingRecordCount, OnlyCompleteRecordsCount) {
  struct Case {
    size_t bytes;
    int64_t count;
    size_t tail;
  };
  const Case cases[] = {{0, 0, 0}, {39, 0, 39}, {40, 1, 0}, {85, 2, 5}, {400, 10, 0}};
  for (const Case& c : cases) {
    size_t tail = 99;
    EXPECT_EQ(TrainingRecordCount(c.bytes, &tail), c.count) << c.bytes;
    EXPECT_EQ(tail, c.tail) << c.bytes;
  }
}

TEST(LoadTrainingData, ReadsWholeRecordsAndRefusesWhatItCannotRead) {
  ScratchDir dir;
  Position* p = NewBoard(LayoutFen);
  TrainingRecord r[2] = {EncodeTrainingRecord(p, 10, 20, 30), EncodeTrainingRecord(p, -10, -20, -30)};
  std::string bytes(reinterpret_cast<const char*>(r), sizeof r);
  WriteWholeFile(dir.File("two.bin"), bytes);
  WriteWholeFile(dir.File("cut.bin"), bytes + "12345");
  WriteWholeFile(dir.File("empty.bin"), "");
  WriteWholeFile(dir.File("two.dat"), bytes);

  ASSERT_EQ(LoadTrainingData(dir.File("two.bin").c_str()), 0);
  ASSERT_EQ(TrainingData.count, 2);
  EXPECT_EQ(TrainingData.records[1].sc, -30);
  ASSERT_EQ(LoadTrainingData(dir.File("cut.bin").c_str()), 0);
  EXPECT_EQ(TrainingData.count, 2);
  ASSERT_EQ(LoadTrainingData(dir.File("empty.bin").c_str()), 0);
  EXPECT_EQ(TrainingData.count, 0);
  EXPECT_EQ(LoadTrainingData(dir.File("missing.bin").c_str()), -1);
  EXPECT_EQ(LoadTrainingData(dir.File("two.dat").c_str()), -1);
  std::filesystem::create_directory(dir.File("folder.bin"));
  EXPECT_EQ(LoadTrainingData(dir.File("folder.bin").c_str()), -1);  // a directory holds no records
  EXPECT_EQ(TrainingData.count, 0);
  FreeTrainingData();
}

}  // namespace
