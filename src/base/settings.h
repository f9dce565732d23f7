// Every user-adjustable value, with its defaults, and the saved copy.
#pragma once

#include <cstdint>

// The name the engine gives in its greeting, "id name" and reports.
extern const char EngineName[];

constexpr int PATH_SIZE = 144;
constexpr int FILE_NAME_SIZE = 150;

// Contempt is kept within -CONTEMPT_LIMIT..CONTEMPT_LIMIT centipawns.
constexpr int CONTEMPT_LIMIT = 150;

struct SettingsRecord {
  uint8_t quitRequested;
  float outputDelay;
  float learningRate;
  int64_t trainPositions;
  int32_t minibatchSize;
  float trainWeight;
  uint8_t numa;
  uint8_t traceLevel;
  uint8_t evalAfterMove;
  char epdFile[FILE_NAME_SIZE];
  char pgnFile[FILE_NAME_SIZE];
  char outputFile[FILE_NAME_SIZE];
  uint64_t tagKey;
  uint8_t uciMode;
  float calibrationNps;
  float calibrationElo;
  uint64_t softNodeLimit;
  uint64_t nodeLimit;
  int16_t minDepth;
  int16_t depthLimit;
  int16_t movesToGo;
  float moveTime;
  float increment;
  int32_t Hash;
  int16_t Threads;
  uint8_t Use_NN_eval;
  int16_t MoveOverhead;
  int16_t Ponder;
  uint8_t UCI_Chess960;
  uint8_t MultiPV;
  uint8_t UCI_LimitStrength;
  int16_t UCI_Elo;
  uint8_t Log;
  uint8_t OwnBook;
  uint8_t OwnBook_Variety;
  uint8_t OwnBook_Depth;
  uint8_t OwnBook2_Depth;
  char NN_File[FILE_NAME_SIZE];
  char ConfigFilePath[PATH_SIZE];
  char OwnBook_File[PATH_SIZE];
  char OwnBook2_File[PATH_SIZE];
  char SyzygyPath[PATH_SIZE];
  int8_t SyzygyProbeDepth6;
  int8_t syzygyProbeDepth7;
  int16_t opponentElo;
  int16_t Contempt;
  int16_t Selectivity;
  int16_t contempt2;
  int16_t staticDepth;
  int16_t nullMoveDepth;
  int16_t razorDepth;
  int16_t lmpDepth;
  int16_t lmrDepth;
};

extern SettingsRecord Settings;
extern SettingsRecord savedSettings;

// Jobs chosen by the command-line switches.
enum ToolMode {
  TOOL_ENGINE = 1,
  TOOL_ANALYSE_EPD = 2,
  TOOL_SCAN_PGN = 3,
  TOOL_BENCHMARK = 5,
  TOOL_MAKE_BOOK = 6,
  TOOL_NONE = 7,
  TOOL_TRAIN = 8,
  TOOL_TRAIN2 = 9,
  TOOL_CONVERT_TRAINING = 10,
  TOOL_GENERATE_TRAINING = 11,
  TOOL_EPD_TO_TRAINING = 12,
  TOOL_TRAINING_TO_EPD = 13,
  TOOL_PRUNE_NETWORK = 14,
  TOOL_BOOK_ANALYSIS = 15,
  TOOL_GENFENS = 16,
};

void SetDefaultSettings(SettingsRecord* s);

// The strength curve, Elo(n) = a + b ln n - c (ln n)^2 for a search speed of n nodes per
// second on one thread, fitted to games against an anchor engine (README, "Limited strength").
constexpr double STRENGTH_A = 1349.9;
constexpr double STRENGTH_B = 5.20;
constexpr double STRENGTH_C = -5.858;
// The curve's speeds hold for moves planned at this many seconds (about the average move
// at 10 s + 0.1 s, where the curve was fitted); a move planned longer or shorter searches
// at a speed scaled to the same node count, so the strength holds at other time controls.
constexpr double STRENGTH_REFERENCE_MOVE_SECONDS = 0.25;
// The speed range the curve is used over; it rises across the whole range.
constexpr double STRENGTH_MIN_NPS = 25.0;
constexpr double STRENGTH_MAX_NPS = 1e7;

// Elo figure for a search speed of n nodes per second; speeds outside the curve's range
// take the figure of the nearest end.
double StrengthElo(double nodesPerSecond);

// Copies at most `limit` characters of text into a field of `capacity` bytes.
void CopyText(char* field, int capacity, const char* text, int limit);
