#include "frontend/driver.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "book/probe.h"
#include "core/makemove.h"
#include "core/notation.h"
#include "frontend/console.h"
#include "frontend/input.h"
#include "base/output.h"
#include "base/settings.h"
#include "base/timer.h"
#include "frontend/uci.h"
#include "search/launcher.h"
#include "search/limits.h"
#include "search/result.h"
#include "search/root.h"
#include "search/thread.h"
#include "search/tt.h"

namespace {

// While idle only input changes anything; the wait is bounded all the same.
constexpr int INPUT_WAIT_MS = 100;

// The answer Report took from Result, kept for the statistics line and for PlayConsoleMove.
// HandleGoRequest resets it, so an old move is not played after a new request.
struct LastSearch {
  Move best, ponder;
  int score;
};
LastSearch last;
Move bookMove;  // the move last played from a book, 0 after a search

void SetStartPosition() { ReadFen(&gameThread->position, StartFen); }

void ReportConsoleStatistics(const char* bestText) {
  SumCounters();
  double elapsed = Limits.elapsed;
  double nodes = static_cast<double>(Result.nodes);
  int d = Result.lastIterationDepth;
  // Growth per iteration, as the fourth root of the node ratio over four iterations: 160000 nodes
  // against 10000 gives 16^0.25 = 2. The preset 2.0 stays for depths up to 5 or a zero count,
  // which also avoids dividing by zero.
  double ebf = 2.0;
  if (d > 5 && Result.depthNodes[d] && Result.depthNodes[d - 4])
    ebf = std::pow(static_cast<double>(Result.depthNodes[d]) / Result.depthNodes[d - 4], 0.25);
  EmitLineF("move= %s, time= %0.3f, score= %d, nodes= %0.0f, nps= %0.0fK ebf= %0.2f", bestText, elapsed, last.score,
            nodes, nodes / (elapsed + 0.002) / 1000, ebf);
  uint64_t probes[3] = {0, 0, 0}, hits[3] = {0, 0, 0}, tbHits = 0;
  for (const SearchThread* t : threadData) {
    if (!t) continue;
    probes[0] += t->ttProbes, hits[0] += t->ttHits;
    probes[1] += t->eval.pawnProbes, hits[1] += t->eval.pawnHits;
    probes[2] += t->eval.evalProbes, hits[2] += t->eval.evalHits;
    tbHits += t->tbHits;
  }
  // The 1 added to each probe count keeps the rate defined when there were no probes: 50 hits in
  // 99 probes print as 50.0%.
  EmitLineF("Hash fill= %.1f%%, Hash hits: main= %0.1f%%, pawn= %0.1f%%, eval= %0.1f%%, TB=%0.0fK", Hashfull() / 10.0,
            hits[0] * 100.0 / (probes[0] + 1), hits[1] * 100.0 / (probes[1] + 1), hits[2] * 100.0 / (probes[2] + 1),
            tbHits / 1000.0);
  EmitLine("");
}

// The console's "mv" and "self": the move found is played; in self-play the other
// side searches next. "mv" plays one move only.
void PlayConsoleMove() {
  SearchThread* t = gameThread;
  Position* p = &t->position;
  // Cleared before the early return as well, so one "mv" is used up even when no move can be
  // played.
  consolePlayMove = 0;
  // The game history keeps room for the plies of the next search.
  if (last.best == MOVE_NONE || t->game.count >= HISTORY_SIZE - 100) {
    if (last.best) EmitLine("info string the game is too long for more moves");
    consoleSelfPlay = 0;
    return;
  }
  MakeMove(p, last.best);
  t->game.entries[t->game.count].move = MOVE_NONE;
  t->game.ply = 1;
  PrintBoard(p);
  if (consoleSelfPlay) RequestSearch(false);
}

void Report() {
  ClearSearchMode();
  last.best = Result.line[1];
  last.ponder = last.best ? Result.line[2] : MOVE_NONE;
  last.score = Result.score;
  Position* p = &gameThread->position;
  int side = p->sideToMove;
  char best[MOVE_TEXT_SIZE] = "null", ponder[MOVE_TEXT_SIZE] = "";
  if (last.best) MoveToCoord(p, side, last.best, best);
  if (last.ponder) MoveToCoord(p, side ^ 1, last.ponder, ponder);
  if (Settings.uciMode) {
    if (Limits.elapsed < 0.006f && Limits.clock[side] > 1.0f) SleepMilliseconds(1);
    if (last.ponder) EmitLineF("bestmove %s ponder %s", best, ponder);
    else EmitLineF("bestmove %s", best);
  } else {
    ReportConsoleStatistics(best);
  }
  Limits.clock[side] += Settings.increment - Limits.elapsed;
  if (Settings.movesToGo > 1 && PliesPlayed(&gameThread->game) % (2 * Settings.movesToGo) < 2)
    Limits.clock[side] = Settings.moveTime;
  if (!Settings.uciMode) EndConsoleSearch();
  if (consolePlayMove || consoleSelfPlay) PlayConsoleMove();
}

// A ponder or infinite search that has ended by itself still holds its answer until the GUI asks.
bool HoldingAnswer() {
  return ((SearchMode() & MODE_PONDERING) || (searchUntilStop && Settings.uciMode)) && !(SearchMode() & MODE_STOP) &&
         !Settings.quitRequested;
}

void HandleGoRequest() {
  uint16_t request = SearchMode();
  if (GameIsDrawn()) {
    EmitLine("info string Draw!");
    // A GUI waits for its move: in protocol mode the engine still searches and answers.
    if (!Settings.uciMode) {
      consolePlayMove = consoleSelfPlay = 0;
      ClearSearchMode();
      EndConsoleSearch();
      return;
    }
  }
  last = LastSearch{};
  Result.line[1] = MOVE_NONE;
  bookMove = MOVE_NONE;
  if (!(request & MODE_GO_PONDER)) {
    if (Move move = FindBookMove()) {
      char text[MOVE_TEXT_SIZE];
      MoveToText(&gameThread->position, gameThread->position.sideToMove, move, text);
      EmitLineF("%.14s book move is %.16s", Settings.uciMode ? "info string" : "", text);
      // No search ran: the report shows none of the last one's counts.
      ClearSearchCounters();
      Result.line[1] = move;
      Result.line[2] = MOVE_NONE;
      Result.score = 0;
      Limits.elapsed = 0.0f;
      stopSearch = 1;
      bookMove = move;
      ClearSearchMode();
      FinishSearchMode();
      return;
    }
  }
  LaunchSearch((request & MODE_GO_PONDER) ? MODE_PONDERING : MODE_SEARCHING, true);
  while (HoldingAnswer())
    if (!ReadCommand() && HoldingAnswer()) WaitForInput(INPUT_WAIT_MS);
  FinishSearchMode();
}

}  // namespace

Move FindBookMove() {
  const SettingsRecord& s = Settings;
  // Plies since the game began: a long game's history keeps only its last entries.
  int plies = PliesPlayed(&gameThread->game);
  if (!s.OwnBook || plies >= BOOK_PLY_LIMIT) return MOVE_NONE;
  Position* p = &gameThread->position;
  Move move = MOVE_NONE;
  if (plies < s.OwnBook_Depth) move = ProbeBook(p, s.OwnBook_File);
  if (!move && plies < s.OwnBook2_Depth) move = ProbeBook(p, s.OwnBook2_File);
  if (!move) return MOVE_NONE;
  MakeMove(p, move);
  bool rejected = GameIsDrawn();
  UnmakeMove(p);
  return rejected ? MOVE_NONE : move;
}

bool GameIsDrawn() { return IsRuleDraw(&gameThread->position, 1); }

void GameDriver() {
  SetStartPosition();
  if (!Settings.uciMode) PrintBoard(&gameThread->position);
  Settings.quitRequested = 0;
  stopSearch = 0;
  ClearSearchMode();
  while (!Settings.quitRequested) {
    uint16_t mode = SearchMode();
    if (mode & (MODE_GO | MODE_GO_PONDER)) {
      HandleGoRequest();
      continue;
    }
    if (mode & MODE_FINISHED) Report();
    if (!(SearchMode() & MODE_EVENTS)) {
      bool more = ReadCommand();
      if (Settings.quitRequested) break;
      if (!more && !(SearchMode() & MODE_EVENTS)) WaitForInput(INPUT_WAIT_MS);
    }
  }
  if (SearchMode() & MODE_FINISHED) Report();
}
