/*
 * Searches the positions of an EPD file one after another, scores the move found against the
 * expectations stored with each, and prints totals for the run. Each position is set up on the
 * game thread's shared board, the search leaves its outcome in Result and threadData[0], and the
 * scoring helpers then parse the expected moves on that same board. The board must therefore still
 * hold the searched position until scoring and writing are done. Best moves go to the output file,
 * and in book mode the near-best root moves are also written as new positions.
 */
#include "tools/suite.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/makemove.h"
#include "core/notation.h"
#include "base/output.h"
#include "base/settings.h"
#include "base/text_file.h"
#include "search/launcher.h"
#include "search/limits.h"
#include "search/result.h"
#include "search/root.h"
#include "search/thread.h"
#include "search/tt.h"
#include "tools/epd.h"

namespace {

constexpr int SUITE_LINE_SIZE = 511;
constexpr int SUITE_MIN_LENGTH = 10;
constexpr long long POINTS_LIMIT = 1000000;
constexpr const char CONTINUATIONS_FILE[] = "tmp_0.epd";

// strchr also finds the terminating zero, so without the test on c the end of the text would count
// as a separator.
bool IsSeparator(char c, const char* separators) { return c && std::strchr(separators, c); }

// Calls visit(word) for each word of text split at the given separators.
template <typename Visit>
void ForEachWord(const char* text, const char* separators, Visit visit) {
  // Characters past the 63rd are dropped but still consumed, so an overlong word is visited once,
  // shortened, and its tail does not turn up as a second word.
  char word[64];
  const char* s = text;
  while (*s) {
    while (*s && IsSeparator(*s, separators)) ++s;
    if (!*s) break;
    int n = 0;
    while (*s && !IsSeparator(*s, separators)) {
      if (n < static_cast<int>(sizeof word) - 1) word[n++] = *s;
      ++s;
    }
    word[n] = 0;
    visit(word);
  }
}

// Best-move test: "bm" words equal to the best move (each counts), or an "am"
// that the best move avoids.
int SolvedCount(Position* p, const EpdFields& f, Move best) {
  int solved = 0;
  // "am" is looked at only when there is no "bm". It needs at least one word that parses as a move
  // here, so a position with neither field, or with unreadable moves, scores 0.
  if (!f.bm[0]) {
    bool anyLegal = false, hit = false;
    ForEachWord(f.am, " ,;\"\n", [&](const char* word) {
      Move m;
      if (!ParseMoveOn(p, word, &m)) return;
      anyLegal = true;
      if (m == best) hit = true;
    });
    return anyLegal && !hit ? 1 : 0;
  }
  ForEachWord(f.bm, " ,;\"\n", [&](const char* word) {
    Move m;
    if (ParseMoveOn(p, word, &m) && m == best) ++solved;
  });
  return solved;
}

// Points test over the "c0" pairs "move=points"; adds to *points and *maximum.
void ScorePoints(Position* p, const EpdFields& f, Move best, long long* points, long long* maximum) {
  if (!std::strchr(f.c0, '=')) return;
  const char* s = f.c0;
  while (*s == ' ' || *s == '"') ++s;
  long long most = 0;
  // '=' is not a separator, so a pair arrives as one word. For "Nf3=10, e4=7" with e4 as the best
  // move, *points grows by 7 and *maximum by 10.
  ForEachWord(s, ", \"\n", [&](const char* word) {
    const char* equals = std::strchr(word, '=');
    if (!equals) return;
    long long value = 0;
    if (!ReadClampedInt(equals + 1, -POINTS_LIMIT, POINTS_LIMIT, &value)) value = 0;
    // most starts at 0, so a position whose values are all negative adds nothing to the maximum.
    if (value > most) most = value;
    char move[64];
    std::snprintf(move, sizeof move, "%.*s", static_cast<int>(equals - word), word);
    Move m;
    if (ParseMoveOn(p, move, &m) && m == best) *points += value;
  });
  *maximum += most;
}

// Writes the root moves within 100 of the best as positions after them.
void WriteContinuations(Position* p, FILE* out) {
  const SearchThread* searcher = threadData[0];
  if (!searcher || searcher->rootMoveCount == 0) return;
  int s0 = searcher->rootMoves[0].score;
  int lines = Settings.MultiPV < 1 ? 1 : Settings.MultiPV;
  char fen[FEN_BUFFER_SIZE];
  for (int i = 0; i < lines && i < searcher->rootMoveCount; ++i) {
    const MoveEntry& e = searcher->rootMoves[i];
    // With a best score of 35 a move at -65 is still written and one at -66 is not. Skipping
    // rather than stopping means the loop does not rely on the moves being sorted by score.
    if (!e.move || e.score < s0 - 100) continue;
    MakeMove(p, e.move);
    WriteFen(p, fen, 0);
    UnmakeMove(p);
    std::fprintf(out, "%s\n", fen);
  }
}

}  // namespace

int AnalyzeEpd(const char* outputName, int bookMode) {
  const char* outName = outputName && outputName[0] ? outputName : "analysis.epd";
  FILE* in = OpenRegularFile(Settings.epdFile, "r");
  if (!in) return 1;
  FILE* out = std::fopen(outName, "w");
  FILE* continuations = std::fopen(CONTINUATIONS_FILE, "w");
  if (!out || !continuations) {
    std::fclose(in);
    if (out) std::fclose(out);
    if (continuations) std::fclose(continuations);
    EmitLineF("info string can't open %.140s", !out ? outName : CONTINUATIONS_FILE);
    return 1;
  }
  EmitLineF("Analyzing %.140s...", Settings.epdFile);
  if (Settings.depthLimit < 4) TT.enabled = 0;
  Settings.calibrationNps = 10000000.0f;
  Settings.calibrationElo = 4000.0f;

  Position* p = &gameThread->position;
  // An outputDelay of exactly 99999 silences the report on each position; the totals at the end
  // are printed regardless.
  bool verbose = Settings.outputDelay != 99999.0f;
  int n = 0, solved = 0;
  long long points = 0, maximum = 0;
  double totalTime = 0, totalNodes = 0, depthSum = 0, bfSum = 0;
  char line[SUITE_LINE_SIZE];
  EpdReader reader{in, line, SUITE_LINE_SIZE, SUITE_MIN_LENGTH, 0};
  EpdFields f;
  while (ReadEpdPosition(&reader, &f, p) >= 0) {
    ++n;
    if (verbose) {
      EmitLineF("pos= %d", n);
      EmitLine(line);
      PrintBoard(p);
    }
    Clear();
    LaunchSearch(MODE_INLINE, true);
    ClearSearchMode();
    SumCounters();

    double elapsed = Limits.elapsed;
    double nodes = static_cast<double>(Result.nodes);
    const SearchThread* searcher = threadData[0];
    int depth = searcher ? searcher->completedDepth.load() : 0;
    totalTime += elapsed;
    totalNodes += nodes;
    depthSum += depth;
    double bf = 2.0;
    // The branching factor is the fourth root of the node growth over four depths: 81000 nodes at
    // depth 10 against 1000 at depth 6 gives 3. Shallow searches and missing counts keep the
    // default of 2, so they still weigh in the average.
    if (depth > 5 && depth < LINE_SIZE_MOVES) {
      double now = static_cast<double>(Result.depthNodes[depth]), before = static_cast<double>(Result.depthNodes[depth - 4]);
      if (now > 0 && before > 0) bf = std::pow(now / before, 0.25);
    }
    bfSum += bf;

    Move best = Result.line[1];
    int score = Result.score;
    solved += SolvedCount(p, f, best);
    ScorePoints(p, f, best, &points, &maximum);
    if (verbose) {
      char text[MOVE_TEXT_SIZE] = "none";
      if (best) MoveToText(p, p->sideToMove, best, text);
      // The added 0.002 seconds keeps the rate finite when the elapsed time is 0.
      EmitLineF("move= %s, time= %0.3f, score= %d, nodes= %0.0f, %0.0fK nps\n", text, elapsed, score, nodes,
                nodes / (elapsed + 0.002) / 1000);
    }
    if (best) {
      char coord[MOVE_TEXT_SIZE];
      MoveToCoord(p, p->sideToMove, best, coord);
      std::fprintf(out, "%s bm %s; ce %d;\n", f.position, coord, score);
    }
    if (bookMode == 1) WriteContinuations(p, continuations);
    // Tested after scoring, so the position during which the quit came is still counted in n and
    // the totals.
    if (Settings.quitRequested) break;
  }
  EmitLineF("%d / %d correct best moves", solved, n);
  EmitLineF("total nodes= %0.0f", totalNodes);
  EmitLineF("total time= %0.2f seconds", totalTime);
  EmitLineF("avg depth= %0.1f", n ? depthSum / n : 0.0);
  EmitLineF("avg nodes= %0.1f", n ? static_cast<double>(static_cast<unsigned long long>(totalNodes) / n) : 0.0);
  EmitLineF("node_rate= %0.0f", totalNodes / (totalTime + 0.001));
  EmitLineF("avg bf= %0.2f", n ? bfSum / n : 0.0);
  EmitLineF("score= %lld / %lld", points, maximum);
  EmitLine("");
  // Has to be read before fclose, after which the stream may no longer be used.
  bool unreadable = std::ferror(in) != 0;
  std::fclose(in);
  // A full disk shows only when the buffered lines are written out.
  bool outFailed = std::fclose(out) != 0;
  bool continuationsFailed = std::fclose(continuations) != 0;
  if (unreadable) EmitLineF("info string can't read %.140s", Settings.epdFile);
  if (outFailed) EmitLineF("info string writing %.140s failed", outName);
  if (continuationsFailed) EmitLineF("info string writing %s failed", CONTINUATIONS_FILE);
  return unreadable || outFailed || continuationsFailed ? 1 : 0;
}
