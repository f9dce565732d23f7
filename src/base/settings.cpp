/*
 * Holds the two global settings records, both zero until written, and supplies the defaults, the
 * bounded text copy and the speed-to-Elo curve that go with them.
 */
#include "base/settings.h"

#include <cmath>
#include <cstring>

const char EngineName[] = "Vorn 7.04";

SettingsRecord Settings;
SettingsRecord savedSettings;

void CopyText(char* field, int capacity, const char* text, int limit) {
  int n = 0;
  // One byte is kept for the terminator: capacity 150 with limit 200 copies at most 149
  // characters. The capacity must be at least 1.
  int most = limit < capacity - 1 ? limit : capacity - 1;
  while (n < most && text[n]) {
    field[n] = text[n];
    ++n;
  }
  field[n] = 0;
}

void SetDefaultSettings(SettingsRecord* s) {
  // Fields not assigned below stay 0, so a new field with any other default needs its own line.
  std::memset(s, 0, sizeof *s);
  s->outputDelay = 0.0f;
  s->learningRate = 0.001f;
  s->trainPositions = 400000000;
  s->minibatchSize = 3000;
  std::strcpy(s->outputFile, "tmp0.epd");
  s->uciMode = 0;  // start-up switches to 1 after taking the saved copy
  s->softNodeLimit = 1000000000000000ULL;
  s->nodeLimit = 1000000000000000ULL;
  s->minDepth = 80;
  s->depthLimit = 80;
  s->movesToGo = 1;
  s->moveTime = 5.0f;
  s->increment = 0.0f;
  s->Hash = 64;
  s->Threads = 1;
  s->Use_NN_eval = 1;
  s->MoveOverhead = 50;
  s->MultiPV = 1;
  s->OwnBook = 1;
  s->OwnBook_Variety = 25;
  s->OwnBook_Depth = 24;
  std::strcpy(s->NN_File, "embedded");
  std::strcpy(s->OwnBook_File, "vorn_book.bin");
  s->SyzygyProbeDepth6 = 1;
  s->syzygyProbeDepth7 = 7;
  s->Selectivity = 100;
  s->contempt2 = 15;
  s->staticDepth = 3;
  s->nullMoveDepth = 3;
  s->razorDepth = 4;
  s->lmpDepth = 6;
  s->lmrDepth = 3;
}

double StrengthElo(double nodesPerSecond) {
  double n = nodesPerSecond < STRENGTH_MIN_NPS ? STRENGTH_MIN_NPS
             : nodesPerSecond > STRENGTH_MAX_NPS ? STRENGTH_MAX_NPS
                                                 : nodesPerSecond;
  double l = std::log(n);
  // STRENGTH_C is negative, so the squared term adds: 25 nodes per second or fewer give about
  // 1427.
  return STRENGTH_A + STRENGTH_B * l - STRENGTH_C * l * l;
}
