// Training data: the 40-byte position record, the in-memory record buffer, and
// the tools that generate and convert labelled positions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/position.h"

// One training position, little-endian, 40 bytes.
struct TrainingRecord {
  uint8_t board[32];    // byte i: square 2i in the low 4 bits, 2i + 1 in the high 4 bits
  uint8_t flags;        // low 4 bits castling rights, high 4 bits side to move
  uint8_t epSquare;     // 64 none
  int16_t resultScore;  // the game result as a score (inverse of ScoreToProb)
  int16_t ce;
  int16_t sc;           // clamped to -3000..3000
};
static_assert(sizeof(TrainingRecord) == 40, "training records are 40 bytes");

// Records read from a file, process-wide.
struct TrainingBuffer {
  TrainingRecord* records;
  int64_t count;
};
extern TrainingBuffer TrainingData;

constexpr int64_t MAX_TRAINING_RECORDS = 449999999;

float ScoreToProb(float score);
// The score whose ScoreToProb is prob (prob kept inside 0.000001..0.999999), clamped to -3000..3000.
int ProbToResultScore(float prob);

// The record of a position with its labels.
TrainingRecord EncodeTrainingRecord(const Position* p, int resultScore, int ce, int sc);

// Sets up `p` from the record (keys are not computed). Returns 1 and the training
// target, or 0 when the record is not a board the engine can hold (no king of a
// colour, two kings, an unknown piece code or side): such a board is still set up
// as far as its codes allow.
int DecodeTrainingRecord(const TrainingRecord* records, int64_t index, Position* p, float* target);

// Records of a whole buffer: complete records only. Reports a trailing partial
// record through *tail (its size in bytes).
int64_t TrainingRecordCount(size_t bytes, size_t* tail);

// Reads a whole ".bin" file into TrainingData; 0, or -1 (with a message) when the
// name lacks ".bin", the file cannot be read or holds no complete record.
int LoadTrainingData(const char* name);
void FreeTrainingData();

// The tools; each returns the process exit status.
int EpdToTrainingData(const char* epdName);
int TrainingDataToEpd(const char* binName);
int MakeTrainingData(const char* epdName, const char* outName);

// How a self-play game stands before the side to move searches: it goes on, it
// is drawn (50 moves, the position for the third time, stalemate), or the side
// to move is mated.
enum RuleOutcome { RULE_PLAY_ON, RULE_DRAW, RULE_MATED };
int RuleResult(Position* p);

// Whether -mktraindata writes a searched position: not when the best move
// captures, when the result contradicts a clear score, or for a quiet draw.
bool KeepRelabelled(double gr, int sc, int rootEval, bool bestCaptures);

// The start positions of an openings file (EPD lines, at most 199001 of them);
// boards the search cannot hold and games already over are reported and left out.
// False, with a message, when the file cannot be opened.
bool ReadOpeningPositions(const char* name, std::vector<std::string>* positions);

struct GenerationSetup {
  const char* outName;
  const char* openingsName;  // "mybook_2mv.epd"
  int64_t positions;
  uint32_t seed;
  int minDepth;  // depth every label search completes before its soft node limit counts
};
constexpr int DEFAULT_GENERATION_MIN_DEPTH = 7;
int GenerateTrainingData(const GenerationSetup& setup);
