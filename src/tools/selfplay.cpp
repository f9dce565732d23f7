// Self-play generation of labelled training positions.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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

constexpr int MAX_OPENING_LINES = 199001;
constexpr int OPENING_LINE_SIZE = 512;
// Games in a row that record nothing before the run gives up instead of looping.
constexpr int MAX_EMPTY_GAMES = 1000;

struct RecordedPly {
  std::string text;  // "FEN ce N;"
  int side;
};

}  // namespace

// Tries each candidate on the game thread's shared board, so whatever position that board held is
// lost. Good entries are appended to *positions, which is not emptied first.
bool ReadOpeningPositions(const char* name, std::vector<std::string>* positions) {
  FILE* file = std::fopen(name, "r");
  if (!file) {
    EmitLineF("info string can't open %.140s", name);
    return false;
  }
  char line[OPENING_LINE_SIZE];
  EpdFields f;
  bool cut;
  int length;
  // n counts blank and comment lines too, so the numbers in the messages are those of the file.
  for (int n = 1; n <= MAX_OPENING_LINES && (length = ReadTextLine(file, line, sizeof line, &cut)) >= 0; ++n) {
    if (length == 0 || line[0] == '#') continue;
    ParseEpd(line, static_cast<size_t>(length), &f);
    Position* p = &gameThread->position;
    if (cut || !SetUpEpdPosition(p, f.position)) {
      EmitLineF("info string invalid position in line %d", n);
      continue;
    }
    if (!HasLegalMove(p)) {
      EmitLineF("info string line %d: no legal move in this position", n);
      continue;
    }
    positions->push_back(f.position);
  }
  std::fclose(file);
  return true;
}

int RuleResult(Position* p) {
  if (IsRuleDraw(p, 1)) return RULE_DRAW;  // as at the root: 50 moves, or the third time
  if (!HasLegalMove(p)) return IsInCheck(p) ? RULE_MATED : RULE_DRAW;
  return RULE_PLAY_ON;
}

namespace {

// Plays one game from `fen`, appending its recorded plies; the result of each
// colour goes to result[].
int PlayGame(const char* fen, std::vector<RecordedPly>* plies, float result[2]) {
  Position* p = &gameThread->position;
  p->sideToMove = WHITE;
  ReadFen(p, fen);
  Clear();
  // A draw until shown otherwise: a rule draw, a search without a move and a stop with a score
  // inside -400..400 all leave these halves in place.
  result[WHITE] = result[BLACK] = 0.5f;
  int average = 0;
  int played = 0;
  char text[FEN_BUFFER_SIZE + 32];
  for (;;) {
    int side = p->sideToMove;
    int rule = RuleResult(p);
    if (rule == RULE_MATED) {
      result[side] = 0.0f;
      result[side ^ 1] = 1.0f;
    }
    if (rule != RULE_PLAY_ON) break;
    SearchInline();
    ClearSearchMode();
    int s = Result.score;
    Move m = Result.line[1];
    if (!m) break;  // no move from the search: score the game a draw
    // t is the size of this score plus half of the previous t, so one huge score or a few large
    // ones in a row end the game. With 1200 at every ply t is 1200, 1800, then 2100, which passes
    // 2001 on the third.
    int t = (s < 0 ? -s : s) + average;
    average = t / 2;
    bool drawish = p->rule50 > 13 && (t <= 5 || (t < 102 && p->rule50 > 49));
    const SearchThread* searcher = threadData[0];
    // Captures, checks and positions where the quiescence score beats the static one by more than
    // 29 are played but not recorded. This has to run before MakeMove, since the FEN and the score
    // belong to the position just searched.
    if (searcher && searcher->completedDepth > 1 && !IsCapture(p, m) && !IsInCheck(p) &&
        Result.rootQuiesceScore <= Result.rootEval + 29) {
      char fenText[FEN_BUFFER_SIZE];
      WriteFen(p, fenText, 0);
      std::snprintf(text, sizeof text, "%s ce %d;", fenText, s);
      plies->push_back(RecordedPly{text, side});
    }
    MakeMove(p, m);
    ++played;
    bool bareKings = p->material[WHITE] == 0 && p->material[BLACK] == 0;
    // The ply limit ends a game after 250 moves by either side together. s is the view of the side
    // that has just moved, hence result[side] although the board has already passed the turn.
    if (t > 2001 || drawish || played > 249 || bareKings) {
      if (s > 400) {
        result[side] = 1.0f;
        result[side ^ 1] = 0.0f;
      } else if (s < -400) {
        result[side] = 0.0f;
        result[side ^ 1] = 1.0f;
      }
      break;
    }
  }
  return played;
}

}  // namespace

int GenerateTrainingData(const GenerationSetup& setup) {
  std::vector<std::string> openings;
  if (!ReadOpeningPositions(setup.openingsName, &openings)) return 1;
  if (openings.empty()) {
    EmitLineF("info string %.140s holds no usable position", setup.openingsName);
    return 1;
  }
  FILE* out = std::fopen(setup.outName, "w");
  if (!out) {
    EmitLineF("info string can't open %.140s", setup.outName);
    return 1;
  }
  Settings.MultiPV = 1;
  Settings.minDepth = static_cast<int16_t>(setup.minDepth);

  uint32_t state = setup.seed;
  int64_t recorded = 0, games = 0;
  std::vector<RecordedPly> plies;
  bool writeFailed = false;
  int emptyGames = 0;
  while (recorded < setup.positions && !Settings.quitRequested) {
    if (emptyGames == MAX_EMPTY_GAMES) {
      std::printf("\n");
      EmitLineF("info string %d games in a row recorded no position; stopping", MAX_EMPTY_GAMES);
      std::fclose(out);
      return 1;
    }
    // Wraps modulo 2^32 and depends on the seed alone. Seed 0 gives 76543 first, which picks entry
    // 3 of 10 openings.
    state = state * 12345u + 76543u;
    const std::string& fen = openings[state % openings.size()];
    plies.clear();
    float result[2];
    int played = PlayGame(fen.c_str(), &plies, result);
    // The outcome is known only when the game is over, so its plies wait in memory and each then
    // gets the result of the side that was to move in it.
    for (const RecordedPly& r : plies) std::fprintf(out, "%s gr %0.1f;\n", r.text.c_str(), result[r.side]);
    // Flushing per game brings a write error to light before another game is played.
    if (std::fflush(out) != 0) {
      writeFailed = true;
      break;
    }
    // The target is tested between games, so the last game is kept whole: 90 recorded of 100
    // wanted plus a game of 40 ends at 130.
    recorded += static_cast<int64_t>(plies.size());
    emptyGames = plies.empty() ? emptyGames + 1 : 0;
    ++games;
    std::fputs(played < 2 ? "?" : ".", stdout);
  }
  if (std::fclose(out) != 0) writeFailed = true;
  std::printf("\n");
  if (writeFailed) {
    EmitLineF("info string writing %.140s failed", setup.outName);
    return 1;
  }
  EmitLineF("info string wrote %lld positions of %lld games to %.140s", static_cast<long long>(recorded),
            static_cast<long long>(games), setup.outName);
  return 0;
}
