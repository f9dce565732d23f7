/*
 * Searches the tree below the root by alpha-beta in negamax form: a score is from the view of the
 * side to move, and a child's is negated. SearchNode handles draws, table and tablebase cuts,
 * extensions and pruning, then passes the node to SearchMoves, or to Quiesce when no depth is
 * left; both make moves and call SearchNode for the other side. The three share the thread's stack
 * entry for the ply, so SearchNode fills in eval, checker and hash move before either runs. Once
 * stopSearch is up, moves are still unmade before zero is returned, so the board unwinds
 * correctly.
 */
#include "search/search.h"

#include <algorithm>

#include "core/attacks.h"
#include "core/makemove.h"
#include "core/movegen.h"
#include "core/see.h"
#include "eval/evaluate.h"
#include "base/settings.h"
#include "search/limits.h"
#include "search/picker.h"
#include "search/result.h"
#include "search/strength.h"
#include "search/thread.h"
#include "search/tt.h"
#include "tablebases/tablebases.h"

namespace {

constexpr int TB_SHIFT = 4000;
constexpr int TB_CONFIDENT = 4999;
constexpr int QUIET_CLASS_BITS = 0x3F;
constexpr uint16_t MAIN_SEARCH_PICK = PICK_HASH_FIRST | PICK_ALWAYS | PICK_FULL_WIDTH;

const MoveEntry NullMoveEntry = {MOVE_NONE, 0, 0, 0};

// Material packs a 4-bit count per piece type, with type 1 in bits 0..3, so type 3 is read after a
// shift of 8.
inline int Count(int32_t material, int type) { return (material >> (4 * (type - 1))) & 15; }

inline bool OnlyPawnsLeft(const Position* p, int side) { return (p->material[side] & ~15) == 0; }

void CopyLine(Move* to, const Move* from, int ply) {
  for (int i = ply;; ++i) {
    to[i] = from[i];
    if (!from[i] || i >= MAX_PLY) {
      to[i] = MOVE_NONE;
      break;
    }
  }
}

// Something the static-evaluation cut would overlook: an own piece that can be
// won, or an enemy pawn about to promote.
bool ThreatExists(const Position* p, int side, int eval, int beta) {
  Bitboard occ = Occupancy(p);
  int enemy = side ^ 1;
  for (Bitboard b = p->pieces[side][0]; b; b = ClearLowest(b)) {
    int s = LowestSquare(b);
    int type = TypeOf(p->squares[s]);
    // The cheap test comes first: with eval 250 and beta 100, losing a piece worth 100 still
    // leaves 150, so no exchange is computed for it.
    if (beta > eval - SeeValue[type] && beta > eval - SeeSwap(p, enemy, s, type, occ)) return true;
  }
  Bitboard advanced = p->pieces[enemy][PAWN] & (enemy == WHITE ? (RANK_6 | RANK_7) : (RANK_2 | RANK_3));
  int up = enemy == WHITE ? 8 : -8;
  for (Bitboard b = advanced; b; b = ClearLowest(b)) {
    int s = LowestSquare(b);
    if (!p->squares[s + up] && SeeMove(p, enemy, s, s + up) >= 0) return true;
  }
  return false;
}

// The result is from the side to move: 0 loss, 2 draw, 4 win. An eval of 120 becomes -3880, 30 or
// 4120; other values, such as -1 for no result, leave it alone.
int TbAdjustedEval(int eval, int tbResult) {
  switch (tbResult) {
    case 0: return eval - TB_SHIFT;
    case 2: return eval / 4;
    case 4: return eval + TB_SHIFT;
    default: return eval;
  }
}

// Generous gain estimate for the margin test in Quiesce. The 20000 lifts a check over that margin,
// and the XOR with 7 turns Black's rank index 1 into 6.
int QuiesceGain(const Position* p, int side, const MoveEntry* e) {
  static const int captureValue[8] = {0, 100, 350, 350, 550, 1060, 0, 0};
  int type = TypeOf(e->piece);
  bool check = GivesCheck(p, side, e->move);
  if (type == PAWN && (e->move & MOVE_FLAGS)) return check ? 20000 : 2000;
  if (check) return 20000;
  int relativeRank = RankOf(MoveTo(e->move)) ^ (side == WHITE ? 0 : 7);
  if (type == PAWN && relativeRank >= 6) return 2000;
  return captureValue[TypeOf(e->target)];
}

}  // namespace

// The null-move and static cuts ask for 500: a lone rook gives 550 and passes, a minor with one
// pawn gives 435 and does not.
int MaterialWeight(const Position* p, int side) {
  int32_t m = p->material[side];
  return 1000 * Count(m, QUEEN) + 550 * Count(m, ROOK) + 335 * (Count(m, KNIGHT) + Count(m, BISHOP)) +
         100 * Count(m, PAWN);
}

int SearchNode(SearchThread* t, int side, int ply, int depth, int alpha, int beta, int nodeType, Move* pv) {
  Position* p = &t->position;
  StackEntry* st = &t->stack[ply];

  AddCount(t->nodes, 1);
  if (t->threadIndex == 0) {
    // Without the launcher watching the clock, the main thread looks at it itself.
    if (!launcherWatchesClock && (t->nodes & 1023) == 0) CheckTime();
    StrengthWait();
    // Node limits wait while rootState is 1, so a root window that failed low can be resolved
    // first.
    if (t->rootState != 1 &&
        (t->nodes >= Settings.nodeLimit || (t->nodes >= Settings.softNodeLimit && t->completedDepth >= Settings.minDepth)))
      stopSearch = 1;
  }
  if (stopSearch) return 0;
  if (ply > t->selectiveDepth) t->selectiveDepth = ply;
  if (depth >= 0) PrefetchWindow(p);

  st->alpha = static_cast<int16_t>(alpha);
  st->beta = static_cast<int16_t>(beta);
  st->nodeType = static_cast<int16_t>(nodeType);
  st->inCheck = 0;
  st->moveClass = 0;
  st->movesSearched = 0;
  st->hashMove = MOVE_NONE;
  st->improving = 0;
  st->tbResult = -1;
  st->checker = NO_SQUARE;
  StackEntry* next = st + 1;
  // Clearing the child's killers here, not this node's own, lets siblings share them without
  // inheriting any from another branch.
  next->killer1 = next->killer2 = next->evasionKiller = MOVE_NONE;
  // Until this node generates, a child (the null move) lists its moves where ours will go.
  next->moveList = st->moveList;
  pv[ply] = MOVE_NONE;

  // No line from here can beat mating on the next ply or do worse than being mated now: at ply 3
  // the window is cut to -9997..9996.
  alpha = std::max(alpha, ply - SCORE_MATE);
  beta = std::min(beta, SCORE_MATE - 1 - ply);
  if (alpha >= beta) return alpha;

  int checker = CheckSquare(p, side);
  st->checker = static_cast<uint8_t>(checker);
  st->inCheck = checker != NO_SQUARE;
  bool inCheck = st->inCheck;

  if (IsRuleDraw(p, ply)) return 0;
  if (ply > MAX_PLY - 1) return inCheck ? 0 : Evaluate(&t->eval, p, side, ply, 0);

  const StackEntry* parent = st - 1;
  // At most one extension applies. A check also lifts depth to at least 0, so -3 becomes 0, and
  // the node goes through SearchMoves, never Quiesce.
  if (inCheck) {
    depth = std::max(depth + 1, 0);
  } else if (OnlyPawnsLeft(p, side) && TypeOf(parent->currentMove->target) >= KNIGHT &&
             TypeOf(parent->currentMove->target) <= QUEEN) {
    ++depth;
  } else if ((parent->moveClass & TRAIT_PAWN_SEVENTH) && depth < 3) {
    ++depth;
  }
  st->depth = static_cast<int16_t>(depth);
  st->hashScore = SCORE_NONE;

  bool failLow = false, failHigh = false;
  int hashDepth = -99;
  int eval = SCORE_NONE;
  ProbeResult hit;
  if (depth >= 0 && Probe(t, &hit)) {
    int score = ScoreFromTable(hit.score, ply);
    // These flags are set whatever the stored depth; a hit too shallow to cut still steers
    // razoring and the null move below.
    failLow = score <= alpha && hit.bound != BOUND_LOWER;
    failHigh = score >= beta && hit.bound != BOUND_UPPER;
    // Close to the fifty-move limit a stored score may not hold: depth 12 with rule50 at 90 makes
    // 102, so the node is searched.
    if (nodeType != NODE_PV && hit.depth >= depth && hit.depth + p->rule50 <= 99) {
      if (hit.bound == BOUND_EXACT) return score;
      if (failLow) return alpha;
      if (failHigh) return beta;
    }
    eval = hit.eval;
    hashDepth = hit.depth;
    st->hashMove = hit.move;
    st->hashScore = static_cast<int16_t>(score);
  }

  int parentTb = parent->tbResult;
  int tb = -1;
  if (p->rule50 == 0 && parentTb < 0) {
    tb = ProbeWdl(p, depth);
  } else if (parentTb >= 0) {
    tb = ProbeWdl(p, TB_NO_DEPTH_LIMIT);
    // 4 - parentTb is the parent's result seen from this side. If the parent was a draw (2) and
    // this side now wins (4), the last move threw the draw away and is refuted.
    if (tb >= 0 && tb > 4 - parentTb) {
      AddCount(t->tbHits, 1);
      return beta;
    }
  }
  if (tb >= 0) {
    AddCount(t->tbHits, 1);
    st->tbResult = tb;
    // With beta above 4999 the search wants more than a known win, such as a mate, so it goes on.
    if (tb == 4 && beta <= TB_CONFIDENT) return beta;
    if (tb == 0 && alpha >= -TB_CONFIDENT) return alpha;
  }

  // An eval from the table already includes the tablebase shift, since st->eval is what gets
  // stored.
  if (eval == SCORE_NONE) eval = TbAdjustedEval(Evaluate(&t->eval, p, side, ply, inCheck), tb);
  st->eval = static_cast<int16_t>(eval);

  if (inCheck) {
    st->improving = 0;
    return SearchMoves(t, side, ply, depth, alpha, beta, nodeType, pv);
  }
  // Reads two plies up, the same side's previous turn, so ply must be at least 2.
  st->improving = eval > (st - 2)->eval;
  if (depth < 1) return Quiesce(t, side, ply, depth, alpha, beta, nodeType, pv);

  int internalDepth = -1;
  bool tryNull = true;
  if (depth <= razorDepth && alpha - razorMargin[depth] >= eval && !failHigh && alpha < 2000) {
    if (nodeType == NODE_PV) {
      internalDepth = depth / 2;
      tryNull = false;
    } else {
      int v = Quiesce(t, side, ply, depth - 1, alpha, beta, nodeType, pv);
      if (stopSearch) return 0;
      if (v <= alpha) return alpha;
    }
  }

  // Passing proves little when short of material, where having to move can itself be the problem,
  // and the last two moves must be real ones, so null moves do not follow each other.
  bool nullAllowed = tryNull && nodeType == NODE_CUT && eval > beta + 14 && !failLow &&
                     MaterialWeight(p, side) >= 500 && parent->currentMove->move != MOVE_NONE &&
                     (st - 2)->currentMove->move != MOVE_NONE;
  if (tryNull && depth <= staticDepth && eval >= beta + staticMargin[depth] && !failLow && beta >= -1999 &&
      MaterialWeight(p, side) >= 500 && nodeType == NODE_CUT) {
    if (!ThreatExists(p, side, eval, beta)) return beta;
    if (!(depth >= nullMoveDepth && eval > beta + 14)) {
      nullAllowed = false;
      internalDepth = depth / 4;
    }
  }
  if (nullAllowed && depth >= nullMoveDepth) {
    // Depth 12 gives R = 4 and a child depth of 7; the cap keeps the child at 0 or above, as at
    // depth 3, where R becomes 2.
    int R = depth >= 16 ? 5 : depth / 8 + 3;
    R = std::min(R, depth - 1);
    MakeNullMove(p);
    // The shared entry is const, so nothing may write through currentMove while it points here.
    st->currentMove = const_cast<MoveEntry*>(&NullMoveEntry);
    st->moveClass = 0;
    int v = -SearchNode(t, side ^ 1, ply + 1, depth - R - 1, -beta, -alpha, NODE_ALL, pv);
    UnmakeNullMove(p);
    if (stopSearch) return 0;
    if (v >= beta) {
      // A deeper fail-high is not taken on its word: the node is searched with depth cut by 5, so
      // 12 becomes 7.
      if (depth <= 5) return beta;
      depth -= 5;
    }
    internalDepth = depth / 4;
  }
  if (internalDepth < 0) internalDepth = nodeType == NODE_PV ? depth / 2 : depth / 4;

  // Without a deep enough table move, a shallower pass finds one to try first: a PV node at depth
  // 16 usually runs depth 8. Its score is dropped and only pv[ply] is kept.
  if (depth >= 4 && hashDepth < internalDepth) {
    SearchMoves(t, side, ply, internalDepth, alpha, beta, nodeType, pv);
    if (stopSearch) return 0;
    st->hashMove = pv[ply];
  }
  return SearchMoves(t, side, ply, depth, alpha, beta, nodeType, pv);
}

int SearchMoves(SearchThread* t, int side, int ply, int depth, int alpha, int beta, int nodeType, Move* pv) {
  Position* p = &t->position;
  StackEntry* st = &t->stack[ply];
  pv[ply] = MOVE_NONE;
  int best = SCORE_NONE;
  Move bestMove = MOVE_NONE;
  // alpha rises in the loop, so the bound type at the end needs the starting value.
  int nodeAlpha = alpha;
  st->alpha = static_cast<int16_t>(alpha);
  st->beta = static_cast<int16_t>(beta);
  st->movesSearched = 0;
  StartPicking(st, MAIN_SEARCH_PICK, st->checker, st->hashMove);
  bool inCheck = st->inCheck;
  int d1 = 2 * std::max(depth, 1) + 1;
  int dc = std::min(depth, 30);
  Move line[LINE_SIZE_MOVES];

  while (MoveEntry* e = NextMove(t)) {
    Move m = e->move;
    // The hash move is served from the start of the list; meeting it again further on is a
    // duplicate.
    if (m == st->hashMove && e != st->moveList) continue;
    if (!IsLegal(p, side, m)) continue;
    int traits = MoveTraits(p, side, e);
    // Must be set before the recursion, because the child reads it for its pawn extension.
    st->moveClass = static_cast<uint16_t>(traits);
    bool quiet = !(traits & QUIET_CLASS_BITS);

    // The exchange test is asked for at most once per move.
    int notLosing = -1;
    // The first call has to come before MakeMove, since the test reads the board as it stands
    // before the move.
    auto exchangeHolds = [&] { return notLosing < 0 ? (notLosing = SeeNotLosing(p, m)) : notLosing; };
    bool fullWindow = false;
    // In check the first legal evasion is always searched: a side with a reply is not mated.
    bool mayPrune = !(inCheck && st->movesSearched == 0);
    if (mayPrune && depth <= lmpDepth && nodeType != NODE_PV && alpha >= -9499) {
      if (quiet) {
        // At depth 3, d1 is 7; an improving node and a move score of 32 give 2 + 7 + 3 = 12 moves
        // before quiet ones are skipped.
        int limit = e->score / 16 + d1 + (st->improving ? 3 : 0);
        if (st->movesSearched >= limit || !exchangeHolds()) continue;
      } else if (depth <= 1) {
        if (e->score < 200 && !exchangeHolds()) continue;
        if (depth < lmrDepth) fullWindow = true;
      }
    }

    int R = 0;
    if (depth >= lmrDepth) {
      int moveNumber = std::min<int>(st->movesSearched, 30);
      R = nodeType == NODE_PV ? reductionPV[dc][moveNumber] : reductionNonPV[dc][moveNumber];
      if (!quiet && (e->score > 199 || st->movesSearched < 4 || nodeType == NODE_PV)) R = 0;
      if (!exchangeHolds()) ++R;
      R = std::min(R, dc - 1);
    }

    MakeMove(p, m);
    int score;
    if (st->movesSearched == 0 || depth <= 1 || fullWindow) {
      score = -SearchNode(t, side ^ 1, ply + 1, depth - 1, -beta, -alpha, -nodeType, line);
    } else {
      // Later moves only have to be shown no better than alpha, which a one-point window at
      // reduced depth does cheaply; one that beats alpha is searched again at depth - 1.
      score = -SearchNode(t, side ^ 1, ply + 1, depth - R - 1, -alpha - 1, -alpha, NODE_CUT, line);
      if (score > alpha && !stopSearch)
        score = -SearchNode(t, side ^ 1, ply + 1, depth - 1, -beta, -alpha, nodeType == NODE_PV ? NODE_PV : NODE_ALL, line);
    }
    UnmakeMove(p);
    if (stopSearch) return 0;
    ++st->movesSearched;

    // This has to run before alpha is raised below, or a move that improved it would count as a
    // failure.
    if (!e->target && depth >= 1) {
      if (score > alpha) RewardQuietMove(t, ply, e, depth, inCheck);
      else PenaliseQuietMove(t, e, depth);
    }
    if (score > best) {
      best = score;
      bestMove = m;
      // Recorded even when the score stays under alpha, so the shallower pass in SearchNode still
      // gets a move.
      pv[ply] = m;
      pv[ply + 1] = MOVE_NONE;
      if (score > alpha) {
        if (score >= beta) break;
        if (ply < MAX_PLY) CopyLine(pv, line, ply + 1);
        alpha = score;
      }
    }
  }

  // Adding ply makes quicker mates score worse for the loser: mated at ply 5 is -9995, at ply 7
  // -9993.
  if (!bestMove) best = inCheck ? ply - SCORE_MATE : 0;
  if (depth >= 0 && bestMove) {
    int bound = best <= nodeAlpha ? BOUND_UPPER : best >= beta ? BOUND_LOWER : BOUND_EXACT;
    Store(p, ply, depth, bestMove, st->eval, best, bound);
  }
  return best;
}

// Expects st->eval to be set and the side not in check, as it may decline all captures and stand
// on that eval.
int Quiesce(SearchThread* t, int side, int ply, int depth, int alpha, int beta, int nodeType, Move* pv) {
  Position* p = &t->position;
  StackEntry* st = &t->stack[ply];
  int standPat = st->eval;
  if (standPat >= beta) return beta;
  int best = standPat;
  int a = std::max(alpha, standPat);
  int32_t enemy = p->material[side ^ 1];
  int enemyPieces = Count(enemy, KNIGHT) + Count(enemy, BISHOP) + Count(enemy, ROOK) + Count(enemy, QUEEN);
  int margin = enemyPieces > 2 ? (depth > 0 ? 500 : 150) : 1500;

  st->alpha = static_cast<int16_t>(a);
  st->beta = static_cast<int16_t>(beta);
  st->movesSearched = 0;
  StartPicking(st, depth < 0 ? PICK_ALWAYS : PICK_ALWAYS | PICK_QUIET_CHECKS, NO_SQUARE, MOVE_NONE);
  Move line[LINE_SIZE_MOVES];
  Move bestMove = MOVE_NONE;

  while (MoveEntry* e = NextMove(t)) {
    Move m = e->move;
    // With standPat 100, a at 400 and margin 150, a pawn reaches 200 and is skipped, while a
    // knight reaches 450 and is tried.
    if (QuiesceGain(p, side, e) + standPat <= a - margin) continue;
    if (!SeeNotLosing(p, m)) continue;
    if (!IsLegal(p, side, m)) continue;
    st->moveClass = static_cast<uint16_t>(MoveTraits(p, side, e));
    MakeMove(p, m);
    int score = -SearchNode(t, side ^ 1, ply + 1, depth - 1, -beta, -a, -nodeType, line);
    UnmakeMove(p);
    if (stopSearch) return 0;
    ++st->movesSearched;
    if (score > a) {
      best = std::max(best, score);
      bestMove = m;
      pv[ply] = m;
      pv[ply + 1] = MOVE_NONE;
      if (best >= beta) break;
      if (ply + 1 <= MAX_PLY) CopyLine(pv, line, ply + 1);
    }
  }
  if (best < beta) return best;
  if (depth >= 0) Store(p, ply, 0, bestMove, st->eval, best, BOUND_LOWER);
  return best;
}
