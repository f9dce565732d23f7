// Re-labelling EPD positions by search: quieten, search, filter, write.
#include <cstdio>
#include <cstring>

#include "core/legality.h"
#include "core/makemove.h"
#include "core/movegen.h"
#include "base/output.h"
#include "base/settings.h"
#include "base/text_file.h"
#include "search/limits.h"
#include "search/result.h"
#include "search/root.h"
#include "search/thread.h"
#include "search/tt.h"
#include "tools/epd.h"
#include "tools/training.h"

namespace {

constexpr int RELABEL_LINE_SIZE = 512;
constexpr long long LABEL_LIMIT = 1000000;
constexpr int REOPEN_EVERY = 4096;

}  // namespace

// Keeps a position only if its result fits the searched score: a nearly lost score needs gr below
// 0.5, a nearly won one needs gr above 0.5. Draws where both scores lie within 20 of zero are
// dropped, for example gr 0.5, sc 15, rootEval -10.
bool KeepRelabelled(double gr, int sc, int rootEval, bool bestCaptures) {
  if (bestCaptures) return false;
  float prob = ScoreToProb(static_cast<float>(sc));
  if (prob < 0.1f) return gr < 0.5;
  if (gr <= 0.5 && prob > 0.9f) return false;
  bool quietDraw = gr == 0.5 && (rootEval < 0 ? -rootEval : rootEval) <= 20 && (sc < 0 ? -sc : sc) <= 20;
  return !quietDraw;
}

int MakeTrainingData(const char* epdName, const char* outName) {
  if (!std::strstr(epdName, ".epd") || !std::strstr(outName, ".epd")) {
    EmitLineF("info string input and output must be .epd files (%.140s, %.140s)", epdName, outName);
    return 1;
  }
  std::printf("infile= %s, outfile= %s\n", epdName, outName);
  FILE* in = OpenRegularFile(epdName, "r");
  if (!in) return 1;
  FILE* out = std::fopen(outName, "w");
  if (!out) {
    std::fclose(in);
    EmitLineF("info string can't open %.140s", outName);
    return 1;
  }
  Settings.outputDelay = 99999.0f;
  if (Settings.depthLimit < 3) TT.enabled = 0;
  Settings.calibrationNps = 10000000.0f;
  Settings.calibrationElo = 4000.0f;

  Position* p = &gameThread->position;
  char line[RELABEL_LINE_SIZE];
  EpdReader reader{in, line, RELABEL_LINE_SIZE, 1, 0};
  EpdFields f;
  long long written = 0;
  bool failed = false;
  while (!failed && !Settings.quitRequested && ReadEpdPosition(&reader, &f, p) >= 0) {
    long long value = 0;
    // A ce that is empty or does not parse counts as absent and is later replaced by the search
    // score.
    bool haveCe = f.ce[0] && ReadClampedInt(f.ce, -LABEL_LIMIT, LABEL_LIMIT, &value);
    int ce = haveCe ? static_cast<int>(value) : 0;
    double grText = 0.5;
    bool haveGr = f.gr[0] && ReadFiniteReal(f.gr, &grText);
    double gr = haveGr ? grText : 0.5;
    if (IsInCheck(p)) continue;

    // Quieten: play the best line of a shallow search.
    int16_t depthLimit = Settings.depthLimit;
    // The caller's depth is put back right after this search, because the labelling search below
    // depends on it.
    Settings.depthLimit = 2;
    SearchInline();
    ClearSearchMode();
    Settings.depthLimit = depthLimit;
    Move line2[LINE_SIZE_MOVES];
    std::memcpy(line2, Result.line, sizeof line2);
    for (int i = 1; i < LINE_SIZE_MOVES && line2[i] && IsLegalMoveHere(p, line2[i]); ++i) {
      MakeMove(p, line2[i]);
      // gr and ce are relative to the side to move, so each move flips them: 1.0 and 40 become 0.0
      // and -40, and a second move restores them.
      gr = 1.0 - gr;
      ce = -ce;
    }
    if (IsInCheck(p)) continue;

    SearchInline();
    ClearSearchMode();
    int sc = Result.score;
    int tb = Result.rootTbResult;
    // A tablebase result overrides the search score; a negative value leaves sc as searched.
    if (tb == 4) sc = 9000;
    else if (tb == 0) sc = -9000;
    else if (tb > 0) sc = 0;
    float prob = ScoreToProb(static_cast<float>(sc));
    // Filled in after the quietening moves because sc already belongs to the side now to move and
    // needs no flip.
    if (!haveCe) ce = sc;
    if (!haveGr) gr = prob;

    Move best = Result.line[1];
    if (!KeepRelabelled(gr, sc, Result.rootEval, best && IsCapture(p, best))) continue;

    char fen[FEN_BUFFER_SIZE];
    WriteFen(p, fen, 0);
    // Without a gr in the input the line carries only sc, even if a ce was given.
    if (haveGr) std::fprintf(out, "%s ce %d; sc %d; gr %0.1f;\n", fen, ce, sc, gr);
    else std::fprintf(out, "%s sc %d;\n", fen, sc);
    if (std::fflush(out) != 0) failed = true;
    if (written % REOPEN_EVERY == 0) {
      if (std::fclose(out) != 0) failed = true;
      out = std::fopen(outName, "a");
      if (!out) {
        failed = true;
        break;
      }
    }
    ++written;
  }
  // The error flag has to be read before fclose ends the stream's life.
  bool unreadable = std::ferror(in) != 0;
  std::fclose(in);
  if (out && std::fclose(out) != 0) failed = true;
  if (unreadable) EmitLineF("info string can't read %.140s", epdName);
  if (failed) EmitLineF("info string writing %.140s failed", outName);
  // A requested quit is no failure: the lines written so far stay and the status is 0.
  if (unreadable || failed) return 1;
  std::printf("wrote %lld positions to %s\n", written, outName);
  return 0;
}
