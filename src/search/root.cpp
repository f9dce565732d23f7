/*
 * Runs one thread's iterative deepening and turns its findings into the published result and
 * output lines. Deepen collects and orders the root moves, lets the tablebases thin them out, then
 * repeats SearchRoot at growing depth in a window around the last score. A new best line goes into
 * the thread's record and, on the main thread, through ReportBest into Result and PrintLine. The
 * threads share Result, stopSearch and the thread records; once stopSearch is raised, the loops
 * unwind and drop the interrupted score. If no line was published by then, the main thread answers
 * with the best-ordered root move.
 */
#include "search/root.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/makemove.h"
#include "core/movegen.h"
#include "core/notation.h"
#include "core/see.h"
#include "eval/evaluate.h"
#include "base/output.h"
#include "base/settings.h"
#include "base/timer.h"
#include "search/launcher.h"
#include "search/limits.h"
#include "search/picker.h"
#include "search/result.h"
#include "search/search.h"
#include "search/strength.h"
#include "search/thread.h"
#include "search/tt.h"
#include "tablebases/tablebases.h"

SearchResult Result;

namespace {

// Both tables are indexed by the victim's type. Good captures rank below the hash move's 255 but
// above the quiet moves; losing captures get scores near the bottom.
const int16_t GoodCaptureScore[6] = {210, 220, 230, 230, 240, 250};
const int16_t BadCaptureScore[6] = {2, 4, 12, 12, 16, 20};
constexpr int HISTORY_LIMIT_PLIES = 883;

double ElapsedSeconds() { return MonotonicSeconds() - Limits.start; }

// Castling geometry does not change along a line, so the root position serves every move.
void FormatLine(const Position* p, const Move* line, int most, int wrapEvery, char* out, size_t size) {
  out[0] = 0;
  size_t used = 0;
  int side = p->sideToMove;
  for (int i = 1; i <= most && line[i]; ++i) {
    char move[MOVE_TEXT_SIZE];
    MoveToCoord(p, side, line[i], move);
    side ^= 1;
    const char* separator = i == 1 ? "" : (wrapEvery && (i - 1) % wrapEvery == 0) ? "\n                              " : " ";
    int n = std::snprintf(out + used, size - used, "%s%s", separator, move);
    // snprintf returns the length it wanted to write, so a move that does not fit is cut off at
    // the end of the buffer, which stays terminated, and the loop ends before the offset can pass
    // the size.
    if (n < 0 || used + n >= size) break;
    used += n;
  }
}

void ScoreRootMoves(SearchThread* t, Move hashMove) {
  const Position* p = &t->position;
  int side = p->sideToMove;
  const StackEntry* st = &t->stack[1];
  for (int i = 0; i < t->rootMoveCount; ++i) {
    MoveEntry* e = &t->rootMoves[i];
    // A Chess960 castling king may land on its own rook or stay put: that is no capture.
    bool capture = e->target && ColourOf(e->target) != side;
    if (e->move == hashMove) {
      e->score = 255;
    } else if (capture || (TypeOf(e->piece) == PAWN && (e->move & MOVE_FLAGS))) {
      int victim = TypeOf(e->target);
      // An exchange loss of up to 49 still ranks as a good capture.
      bool bad = SeeMove(p, side, MoveFrom(e->move), MoveTo(e->move)) < -49;
      e->score = bad ? BadCaptureScore[victim] : static_cast<int16_t>(GoodCaptureScore[victim] - TypeOf(e->piece));
    } else {
      // A history value of HISTORY_MAX maps to 80 and the start value 16384 to 5, so on fresh
      // tables the first killer scores 85 and the second 80. These scores only order the first
      // pass; SearchRoot then replaces them.
      int score = t->history[OrderIndex(e)] * 80 / HISTORY_MAX;
      if (e->move == st->killer1) score += 80;
      else if (e->move == st->killer2) score += 75;
      e->score = static_cast<int16_t>(score);
    }
  }
}

bool Listed(Move m) {
  for (int i = 0; i < searchMoveCount; ++i)
    if (searchMoves[i] == m) return true;
  return false;
}

// Legal root moves into the thread's root list; returns their number. A restriction
// to some root moves keeps the listed ones, unless it names no legal move at all.
int CollectRootMoves(SearchThread* t) {
  Position* p = &t->position;
  t->game.ply = 1;
  t->rootMoveCount = 0;
  // The pseudo-legal list sits at the root ply's place in the move buffer.
  MoveEntry* list = t->stack[1].moveList;
  t->stack[2].moveList = GenerateAllMoves(p, list) + 1;
  int listed = 0;
  for (const MoveEntry* e = list; e->move != MOVE_LIST_END; ++e) {
    // The cap of 256 matches the size of the array of flags in FilterRootByTablebases and
    // MAX_MULTIPV, so a root index fits both.
    if (!IsLegal(p, p->sideToMove, e->move) || t->rootMoveCount >= 256) continue;
    t->rootMoves[t->rootMoveCount++] = *e;
    // Gathers the listed moves at the front: if A and B are unlisted and C is listed, C is
    // appended at index 2 and swapped with A, giving C B A. Cutting the count to the listed number
    // then leaves just those moves.
    if (Listed(e->move)) std::swap(t->rootMoves[listed++], t->rootMoves[t->rootMoveCount - 1]);
  }
  if (searchMoveCount > 0 && listed > 0) t->rootMoveCount = listed;
  return t->rootMoveCount;
}

void SetLine(SearchThread* t, Move first, const Move* rest) {
  t->bestLine[1] = first;
  t->bestMove = first;
  int i = 2;
  // Positions in a line are plies: the child search at ply 2 fills its line from index 2, so the
  // tail is copied to the same indices. Stopping at MAX_PLY leaves the last slot free for the
  // terminator.
  for (; i <= MAX_PLY && rest[i]; ++i) t->bestLine[i] = rest[i];
  t->bestLine[i] = MOVE_NONE;
  WakeLauncher();
}

// Removes the root moves that spoil the tablebase result, and reports what is
// kept. When every move would spoil it the tables contradict themselves (a
// damaged file): nothing is removed and false says the root result is not to be used.
bool FilterRootByTablebases(SearchThread* t, int rootResult) {
  Position* p = &t->position;
  bool spoils[256] = {};
  int kept = 0;
  for (int i = 0; i < t->rootMoveCount; ++i) {
    MakeMove(p, t->rootMoves[i].move);
    int after = ProbeWdl(p, MAX_PLY);
    UnmakeMove(p);
    // The probe after the move is from the opponent's side, so 4 - after turns it back. In a won
    // position (4), a move leaving the opponent a draw of 2 gives 4 - 2 = 2 and is dropped; one
    // leaving a loss of 0 gives 4 and stays. A failed probe is negative and never drops a move.
    spoils[i] = after >= 0 && 4 - after < rootResult;
    if (!spoils[i]) ++kept;
  }
  if (kept == 0) return false;
  static const char* const names[5] = {"LOSS", "DRAW", "DRAW", "DRAW", "WIN"};
  std::string text = std::string("info string TB result is ") + names[rootResult] + " with moves: ";
  for (int i = 0; i < t->rootMoveCount; ++i) {
    MoveEntry* e = &t->rootMoves[i];
    if (spoils[i]) {
      // A dropped move is blanked in place and rootMoveCount does not change, so loops over the
      // root list have to skip empty entries.
      e->move = MOVE_NONE;
      e->score = SCORE_NONE;
      continue;
    }
    if (text.size() + 5 <= 480) text += std::string(SquareNames[MoveFrom(e->move)]) + SquareNames[MoveTo(e->move)] + " ";
  }
  if (Settings.outputDelay < 99999.9f) EmitLine(text.c_str());
  return true;
}

// The prober's move at the root, published as the whole result; true when played.
bool PlayTablebaseMove(SearchThread* t) {
  Position* p = &t->position;
  if (p->rule50 < 10) return false;
  int wdl;
  Move m = ProbeRootMove(p, &wdl);
  if (!m) return false;
  for (int i = 0; i < t->rootMoveCount; ++i) {
    if (t->rootMoves[i].move != m) continue;
    Result.rootTbMove = m;
    t->bestLine[1] = m;
    t->bestLine[2] = MOVE_NONE;
    // 9800 stays under the 9900 at which ScoreText starts to write a mate, so a tablebase win is
    // shown in centipawns. The middle values 1 to 3 count as draws.
    t->bestScore = wdl == 4 ? 9800 : wdl == 0 ? -9800 : 0;
    t->completedDepth = t->iterationDepth = 99;
    t->selectiveDepth = 99;
    Result.selectiveDepth = 99;
    // The thread's depths must be set before this call, because ReportBest copies them. It clamps
    // 99 to 81, the last slot of the per-depth arrays. The stop flag follows once the result is in
    // place.
    ReportBest(t);
    Result.depth = 99;
    stopSearch = 1;
    return true;
  }
  return false;
}

// Picks the best-scored move of [from, count) into position `from`.
void SelectInto(SearchThread* t, int from) {
  MoveEntry* moves = t->rootMoves;
  int best = from;
  for (int i = from + 1; i < t->rootMoveCount; ++i)
    if (moves[i].score > moves[best].score) best = i;
  std::swap(moves[from], moves[best]);
}

bool HasPiecesAndPawns(const Position* p, int side) {
  // Both the low four bits and the bits above them must be nonzero; without that SearchRoot does
  // not reduce late quiet moves.
  int32_t m = p->material[side];
  return (m & 15) && (m & ~15);
}

// Searches the root moves of line `pvIndex` with the window (alpha, beta).
int SearchRoot(SearchThread* t, int pvIndex, int depth, int alpha, int beta, Move* bestLine, int* bestScore) {
  // Entries before pvIndex belong to lines already searched in this iteration and are left alone.
  // The returned score may lie outside the window, which tells Deepen to widen it. A line is
  // written even on a fail low, because the first score only has to beat SCORE_NONE.
  Position* p = &t->position;
  StackEntry* root = &t->stack[1];
  int side = p->sideToMove;
  int best = SCORE_NONE;
  int a = alpha;
  root->movesSearched = 0;
  Move line[LINE_SIZE_MOVES];
  int searchedUpTo = pvIndex;
  bool failedHigh = false;
  for (int k = pvIndex; k < t->rootMoveCount; ++k) {
    SelectInto(t, k);
    MoveEntry* e = &t->rootMoves[k];
    if (!e->move) continue;
    searchedUpTo = k + 1;
    root->currentMove = e;
    root->moveClass = static_cast<uint16_t>(MoveTraits(p, side, e));
    bool quiet = !(root->moveClass & 0x3F);
    // Counts searched moves instead of testing k, since k starts at pvIndex and blanked entries
    // are skipped.
    bool first = root->movesSearched == 0;
    int r = 0;
    if (depth >= 4 && quiet && root->movesSearched >= 3 && !root->inCheck && best > -9500 && HasPiecesAndPawns(p, side))
      r = 1;
    // When this holds, each root move gets the full window at depth 1 and so a score of its own
    // for the ordering, not just the first.
    bool fullAtDepthOne = depth == 1 && targetNps > 2000;
    if (t->threadIndex == 0 && first && Settings.uciMode && ElapsedSeconds() > 3.5 && ElapsedSeconds() > Settings.outputDelay &&
        pvIndex == 0) {
      SumCounters();
      double seconds = ElapsedSeconds();
      EmitLineF("info depth %d time %.0f nodes %.0f nps %.0f hashfull %.0f", depth, seconds * 1000,
                static_cast<double>(Result.nodes), Result.nodes / (seconds + 0.002), TT.fill * 1000);
    }
    int16_t scoreBefore = e->score;
    MakeMove(p, e->move);
    int score;
    if (first || (depth < 4 && fullAtDepthOne)) {
      // Full searches use alpha and not the raised a, so the scores stored for different moves
      // come from the same window and can be compared when sorting.
      score = -SearchNode(t, side ^ 1, 2, depth - 1, -beta, -alpha, NODE_PV, line);
      e->score = static_cast<int16_t>(std::max(alpha, score));
    } else {
      // A null-window search that fails low shows only that the move is no better than a, so it
      // keeps alpha - 1 and sorts behind moves with real scores. With a = 20 the child gets the
      // window (-21, -20); a result above 20 is searched again at unreduced depth with the full
      // window.
      e->score = static_cast<int16_t>(alpha - 1);
      score = -SearchNode(t, side ^ 1, 2, depth - r - 1, -a - 1, -a, NODE_CUT, line);
      if (score > a && !stopSearch) {
        score = -SearchNode(t, side ^ 1, 2, depth - 1, -beta, -alpha, NODE_PV, line);
        e->score = static_cast<int16_t>(std::max(alpha, score));
      }
    }
    // Comes before the stop test so that the thread's position is back at the root even when the
    // loop is left early. PrintLine also relies on this when it formats moves from the main
    // thread's position.
    UnmakeMove(p);
    if (stopSearch) {
      e->score = scoreBefore;  // the cut-short search says nothing about the move
      break;
    }
    ++root->movesSearched;
    if (score > best) {
      best = score;
      a = std::max(a, score);
      *bestScore = score;
      bestLine[1] = e->move;
      int i = 2;
      for (; i <= MAX_PLY && line[i]; ++i) bestLine[i] = line[i];
      bestLine[i] = MOVE_NONE;
      if (pvIndex == 0) {
        t->bestScore = score;
        SetLine(t, e->move, line);
        // The main thread publishes at once, so a stop later in the iteration still keeps the move
        // just found.
        if (t->threadIndex == 0) {
          t->iterationDepth = depth;
          ReportBest(t);
        }
      }
    }
    int state = best <= alpha ? 1 : best >= beta ? 2 : 0;
    // CheckTime reads this state, 1 for a fail low and 2 for a fail high, to allow more time. The
    // launcher is woken only when the value changes.
    if (t->rootState.exchange(state) != state && t->threadIndex == 0) WakeLauncher();
    if (state == 2) {
      failedHigh = true;
      break;
    }
  }
  // Moves not reached after a fail high still carry scores from an earlier pass, which may come
  // from another window. SCORE_NONE puts them behind the moves just searched.
  if (failedHigh)
    for (int k = searchedUpTo; k < t->rootMoveCount; ++k) t->rootMoves[k].score = SCORE_NONE;
  // Sorts the whole range, so this line's best move ends up at pvIndex, where the next line's
  // search and RankLine expect it.
  for (int k = pvIndex; k < t->rootMoveCount; ++k) SelectInto(t, k);
  return best;
}

// Worker threads search some depths ahead of the pack and shuffle their root order.
int WorkerDepth(SearchThread* t, int d) {
  const SearchThread* main = threadData[0];
  int mainDepth = main ? main->iterationDepth.load() : 0;
  // A worker more than two iterations ahead of the main thread keeps its depth and its move order.
  if (d > mainDepth + 2) return d;
  if (d > 5 && Settings.MultiPV == 1 && d < Settings.depthLimit) {
    int ahead = 0;
    for (int i = 0; i < Settings.Threads && i < MAX_THREADS; ++i)
      if (const SearchThread* other = threadData[i]; other && other->iterationDepth >= d) ++ahead;
    // With 12 threads at depth 8 or deeper, a worker about to start 8 takes 9 instead; with 36 it
    // takes 10. The depth limit is applied afterwards.
    if (ahead > 35) d += 2;
    else if (ahead > 11) d += 1;
  }
  d = std::min<int>(d, Settings.depthLimit);
  for (int i = 1; i < t->rootMoveCount; ++i) {
    // Lowers each move but the first by 0 to 14. The leading move therefore stays in front while
    // near-equal moves behind it change places.
    t->randomState = t->randomState * 12345u + 76543u;
    t->rootMoves[i].score = static_cast<int16_t>(t->rootMoves[i].score - static_cast<int>(t->randomState % 15));
  }
  return d;
}

bool IterationsOver(const SearchThread* t, int d) {
  // A quit during a search reaches the iterations through the stop flag.
  return stopSearch || t->bestScore >= 9999 - d || t->bestScore < d - 9999 ||
         d >= Settings.depthLimit || t->game.count + d > HISTORY_LIMIT_PLIES || d + 1 > MAX_PLY;
}

// The quiescence search looks at every move: its line is published only when a
// root move begins it (with "searchmoves" the root may hold fewer).
void PublishQuiescence(SearchThread* t, const Move* line, int score) {
  bool rootMove = false;
  for (int i = 0; i < t->rootMoveCount && line[1]; ++i) rootMove |= t->rootMoves[i].move == line[1];
  if (!rootMove) return;
  SetLine(t, line[1], line);
  t->bestScore = score;
  ReportBest(t);
}

}  // namespace

void ResetSearchResult() {
  // The line is 0-terminated, so clearing its first entry empties it. IterativeDeepening tests
  // this entry to see whether anything was published.
  Result.line[1] = MOVE_NONE;
  Result.score = 0;
  Result.depth = 0;
  Result.changeDepth = 0;
  Result.iterationDepth = 0;
  Result.selectiveDepth = 0;
  for (int i = 0; i < LINE_SIZE_MOVES; ++i) {
    Result.depthScore[i] = SCORE_NONE;
    Result.depthMove[i] = MOVE_NONE;
    Result.depthNodes[i] = 0;
  }
  // No result has to be -1, because 0 already stands for a loss.
  Result.rootTbResult = -1;
  Result.rootTbMove = MOVE_NONE;
  Result.singleReply = false;
  Result.nodes = Result.tbHits = 0;
}

void SumCounters() {
  uint64_t nodes = 0, tbHits = 0;
  for (int i = 0; i < MAX_THREADS; ++i) {
    const SearchThread* t = threadData[i];
    // A worker is counted once it has completed depth 2, so the totals can jump when one passes
    // that point. The main thread counts from the start.
    if (!t || (i > 0 && t->completedDepth < 2)) continue;
    nodes += t->nodes;
    tbHits += t->tbHits;
  }
  Result.nodes = nodes;
  Result.tbHits = tbHits;
  if (const SearchThread* main = threadData[0]) Result.selectiveDepth = main->selectiveDepth;
}

void ScoreText(int score, char* buffer, int size) {
  if (score >= 9900) std::snprintf(buffer, size, "mate %d", (SCORE_MATE - score) / 2);
  else if (score < -9900) std::snprintf(buffer, size, "mate -%d", (score + SCORE_INFINITE) / 2);
  else std::snprintf(buffer, size, "cp %d", score);
}

void PrintLine(int threadIndex, int pvIndex, int depth, int score, const Move* line) {
  // Refreshes the totals ahead of the early returns, so Result is current even when nothing is
  // printed.
  SumCounters();
  double seconds = ElapsedSeconds();
  if (Settings.outputDelay >= 99999.0f) return;
  if (seconds < Settings.outputDelay && !stopSearch) return;
  if (depth == 0 || !line[1]) return;
  // The table is sampled only above depth 6; shallower lines show a fill of 0.
  TT.fill = 0;
  if (depth > 6) Hashfull();
  const SearchThread* main = threadData[0];
  const Position* p = main ? &main->position : &gameThread->position;
  char moves[1200];
  if (Settings.uciMode) {
    FormatLine(p, line, MAX_PLY, 0, moves, sizeof moves);
    char score_[32], multipv[24] = "";
    ScoreText(score, score_, sizeof score_);
    if (Settings.MultiPV > 1) std::snprintf(multipv, sizeof multipv, "multipv %d ", pvIndex);
    // The speed stays 0 for the first 18 ms or so, when dividing by such a short time would give a
    // meaningless figure.
    double nps = seconds + 0.002 > 0.02 ? Result.nodes / (seconds + 0.002) : 0;
    char text[1600];
    std::snprintf(text, sizeof text,
                  "info %s%sdepth %d seldepth %d score %s time %.0f nodes %.0f nps %.0f tbhits %.0f hashfull %.0f pv %s",
                  multipv, "", depth, Result.selectiveDepth - 1, score_, seconds * 1000, static_cast<double>(Result.nodes),
                  nps, static_cast<double>(Result.tbHits), TT.fill * 1000, moves);
    EmitLine(text);
    return;
  }
  bool running = !stopSearch;
  FormatLine(p, line, running ? 8 : 32, 8, moves, sizeof moves);
  char text[1600];
  std::snprintf(text, sizeof text, "%02d] %02d%c %5.1f %7.0fK %5d  %s", threadIndex, depth, pvIndex == 0 ? ' ' : '.',
                seconds, Result.nodes / 1000.0, score, moves);
  if (threadIndex == 0 && pvIndex == Settings.MultiPV) std::strncat(text, "\n", sizeof text - std::strlen(text) - 1);
  EmitLine(text);
}

void ReportBest(SearchThread* t) {
  // Has to run before the copy below overwrites the old line. The first report of a search counts
  // as a change too, since the line was emptied; CheckTime gives extra time for a recent change.
  if (t->bestLine[1] != Result.line[1]) Result.changeDepth = t->iterationDepth.load();
  Result.bestMove = t->bestLine[1];
  int i = 1;
  for (; i <= MAX_PLY && t->bestLine[i]; ++i) Result.line[i] = t->bestLine[i];
  Result.line[i] = MOVE_NONE;
  int score = t->bestScore, depth = t->iterationDepth;
  Result.score = score;
  Result.depth = depth;
  int d = std::clamp(depth, 0, LINE_SIZE_MOVES - 1);
  Result.depthScore[d] = score;
  Result.depthMove[d] = t->bestLine[1];
  // With several lines RankLine does the printing, because only it knows their numbers.
  if (depth >= 2 && Settings.MultiPV == 1) PrintLine(0, 0, depth, score, Result.line);
}

namespace {

// Line i of iteration d joins the lines before it, which stand best first. The
// lines are searched one after another, so a later one can score higher than an
// earlier one: it moves up (an equal score stays behind), the root list's first
// entries follow, the lines from its place on are printed again under their new
// numbers, and one that reaches the top is the best line.
void RankLine(SearchThread* t, int i, int d, int score, const Move* line, Move (*lines)[LINE_SIZE_MOVES],
              int* lastLineScore) {
  int place = i;
  for (; place > 0 && Result.lineScore[place - 1] < score; --place) {
    std::memcpy(lines[place], lines[place - 1], sizeof lines[place]);
    Result.lineMove[place] = Result.lineMove[place - 1];
    Result.lineScore[place] = lastLineScore[place] = Result.lineScore[place - 1];
    std::swap(t->rootMoves[place], t->rootMoves[place - 1]);
  }
  std::memcpy(lines[place], line, sizeof lines[place]);
  Result.lineMove[place] = line[1];
  Result.lineScore[place] = lastLineScore[place] = score;
  if (place == 0 && i > 0) {
    t->bestScore = score;
    SetLine(t, line[1], line);
    ReportBest(t);
  }
  for (int k = place; k <= i; ++k) PrintLine(0, k + 1, d, Result.lineScore[k], lines[k]);
}

// The legal move that a search without a result answers: the best-ordered root move.
void PublishFallbackMove(SearchThread* t, bool ordered) {
  // The search was stopped before the root moves were scored, so the ordering is made up for here.
  if (!ordered) {
    ProbeResult hit;
    ScoreRootMoves(t, Probe(t, &hit) ? hit.move : MOVE_NONE);
  }
  int best = -1;
  for (int i = 0; i < t->rootMoveCount; ++i)
    if (t->rootMoves[i].move && (best < 0 || t->rootMoves[i].score > t->rootMoves[best].score)) best = i;
  if (best < 0) return;
  t->bestLine[1] = t->bestMove = t->rootMoves[best].move;
  t->bestLine[2] = MOVE_NONE;
  t->bestScore = Result.rootQuiesceScore;
  ReportBest(t);
}

void Deepen(int index, bool* ordered) {
  SearchThread* t = threadData[index];
  Position* p = &t->position;
  int side = p->sideToMove;
  bool main = index == 0;

  ResetOrderingTables(t);
  t->nodes = 0;
  StackEntry* root = &t->stack[1];
  root->nodeType = NODE_PV;
  root->alpha = SCORE_NONE;
  root->beta = SCORE_INFINITE;
  root->hashMove = MOVE_NONE;
  root->movesSearched = 0;
  root->improving = 0;
  root->tbResult = -1;
  int checker = CheckSquare(p, side);
  root->checker = static_cast<uint8_t>(checker);
  root->inCheck = checker != NO_SQUARE;
  int eval = Evaluate(&t->eval, p, side, 1, root->inCheck);
  root->eval = static_cast<int16_t>(eval);
  // The ply before the root belongs to the other side, so it gets the root evaluation with its
  // sign reversed.
  t->stack[0].eval = static_cast<int16_t>(-eval);
  t->stack[0].tbResult = -1;
  t->stack[2].killer1 = t->stack[2].killer2 = t->stack[2].evasionKiller = MOVE_NONE;

  int count = CollectRootMoves(t);
  Move line[LINE_SIZE_MOVES] = {};
  if (main) {
    Result.rootTbResult = -1;
    Result.score = eval;
    Result.rootEval = eval;
    Result.rootQuiesceScore = eval;
    rootQuiesceScore = eval;
    // No legal move means mate when in check and stalemate otherwise. The empty line is reported
    // with that score, and the fallback later finds nothing to play either.
    if (!count) {
      t->bestScore = root->inCheck ? -9999 : 0;
      t->bestLine[1] = MOVE_NONE;
      t->iterationDepth = 1;
      ReportBest(t);
      stopSearch = 1;
      return;
    }
    if (!root->inCheck) {
      int q = Quiesce(t, side, 1, 0, SCORE_NONE, SCORE_INFINITE, NODE_PV, line);
      Result.rootQuiesceScore = rootQuiesceScore = q;
      if (Settings.depthLimit < 1) {
        t->iterationDepth = 0;
        PublishQuiescence(t, line, q);
        stopSearch = 1;
        return;
      }
    } else if (Settings.depthLimit < 1) {
      // In check there is no quiescence line to publish, so a search of depth 0 ends without one
      // and IterativeDeepening supplies the best-ordered move.
      stopSearch = 1;
      return;
    }
  }
  if (stopSearch) return;

  ProbeResult hit;
  Move hashMove = Probe(t, &hit) ? hit.move : MOVE_NONE;
  ScoreRootMoves(t, hashMove);
  *ordered = true;
  if (main) {
    // Uses the count taken before the tablebase filter, so a move that is merely the last one kept
    // does not count as a single reply.
    Result.singleReply = count == 1;
    int rootResult = ProbeWdl(p, MAX_PLY);
    if (rootResult >= 0 && FilterRootByTablebases(t, rootResult)) Result.rootTbResult = rootResult;
    if (PlayTablebaseMove(t)) return;
  }
  root->tbResult = Result.rootTbResult;

  t->bestScore = eval;
  // Each thread's own last score of every line centres its next aspiration window.
  int lastLineScore[MAX_MULTIPV];
  for (int& s : lastLineScore) s = eval;
  // The main thread's lines of the current iteration, best first.
  Move iterationLines[MAX_MULTIPV][LINE_SIZE_MOVES];
  for (int d = 1;; ++d) {
    if (main) {
      t->iterationDepth = d;
      Result.iterationDepth = d;
      WakeLauncher();
    } else {
      d = WorkerDepth(t, d);
      t->iterationDepth = d;
    }
    int lines = std::max<int>(1, Settings.MultiPV);
    for (int i = 0; i < lines && i < count; ++i) {
      t->rootState = 0;
      int s = i == 0 ? t->bestScore.load() : lastLineScore[i];
      // For s = 32 at depth 2 the half-width is 2 + 25 + 50 = 77, a window of -45 to 109; from
      // depth 7 on it is 27. Depth 1 has no earlier search score to trust and uses the full
      // window.
      int delta = std::abs(s) / 16 + 25 + (d < 7 ? 70 - 10 * d : 0);
      int alpha = d < 2 ? SCORE_NONE : s - delta, beta = d < 2 ? SCORE_INFINITE : s + delta;
      Move lineMoves[LINE_SIZE_MOVES] = {};
      int lineScore = SCORE_NONE;
      for (int attempt = 0; attempt < 20; ++attempt) {
        if (alpha < -8000) alpha = SCORE_NONE;
        if (beta > 8000) beta = SCORE_INFINITE;
        root->alpha = static_cast<int16_t>(alpha);
        root->beta = static_cast<int16_t>(beta);
        int best = SearchRoot(t, i, d, alpha, beta, lineMoves, &lineScore);
        if (alpha < best && best < beta) break;
        if (stopSearch) break;
        // Moves only the bound that failed, at least by delta, then doubles delta: a fail low at
        // -45 with best -60 retries from -122 and the next step is 154. Past 8000 either way the
        // bound is opened fully, which makes room for mate scores.
        if (best <= alpha) alpha = std::min(alpha - delta, best);
        else beta = std::max(beta + delta, best);
        delta *= 2;
      }
      // Leaves before the score of an interrupted line is stored or ranked.
      if (stopSearch) break;
      lastLineScore[i] = lineScore;
      if (main && Settings.MultiPV > 1) RankLine(t, i, d, lineScore, lineMoves, iterationLines, lastLineScore);
    }
    // Each thread adds its running node count to the same entry, and the plain addition needs the
    // lock.
    pthread_spin_lock(&threadDataLock);
    Result.depthNodes[std::min(d, LINE_SIZE_MOVES - 1)] += t->nodes;
    pthread_spin_unlock(&threadDataLock);
    if (!stopSearch) {
      // Set only after an uninterrupted iteration, because SumCounters and the clock's worker
      // comparison take it as proof of finished work.
      t->completedDepth = d;
      WakeLauncher();
      if (main) {
        Result.lastIterationTime = static_cast<float>(ElapsedSeconds());
        Result.lastIterationDepth = d;
      }
    }
    if (IterationsOver(t, d)) break;
  }
  // Tells the workers to stop as well, since the main thread's result is the one that is played.
  if (main) stopSearch = 1;
}

}  // namespace

void IterativeDeepening(int index) {
  bool ordered = false;
  Deepen(index, &ordered);
  // A search that ends without a line still answers a legal move when there is one.
  if (index == 0 && !Result.line[1]) PublishFallbackMove(threadData[index], ordered);
  if (index == 0) stopSearch = 1;
}

void SearchInline() {
  // The mode has to be set before PrepareSearch, whose CheckTime call treats the clock limits as
  // active only in a searching mode.
  StartSearchMode(MODE_INLINE);
  PrepareSearch();
  if (InitThreadData(0) < 0) return;
  if (Settings.Threads >= 1) IterativeDeepening(0);
  FinishSearchMode();
  Limits.elapsed = static_cast<float>(ElapsedSeconds());
}
