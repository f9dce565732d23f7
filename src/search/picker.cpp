/*
 * Hands out the pseudo-legal moves of a node one at a time, generating them in stages so that a
 * cutoff saves the later work. The stage and the options share one field of the ply's stack entry,
 * and each call resumes from there. A full-width node gives the hash move, good captures, then
 * quiets mixed with bad captures; a quiescence node gives captures and, on request, quiet checks.
 * Quiet scores come from the history, killer and reply tables, which the search feeds through the
 * reward and penalty functions at the end.
 */
#include "search/picker.h"

#include "core/movegen.h"
#include "core/see.h"

namespace {

// Both tables are indexed by the type of the captured piece. Good scores less the mover's type
// stay above GOOD_CAPTURE_FLOOR and the bad ones, at most 20, below it; that gap separates the two
// groups in STAGE_CAPTURES.
const int16_t GoodCaptureScore[6] = {210, 220, 230, 230, 240, 250};
const int16_t BadCaptureScore[6] = {2, 4, 12, 12, 16, 20};

constexpr int GOOD_CAPTURE_FLOOR = 150;  // stage 4 hands out only scores above this
constexpr int BAD_CAPTURE_SEE = -49;     // exchange results below this are bad captures
constexpr int LOW_SCORE = 2;             // at or below: the rest goes out in list order

enum Stage { STAGE_HASH, STAGE_TACTICAL, STAGE_QS_CAPTURES, STAGE_QS_CHECKS, STAGE_CAPTURES, STAGE_QUIETS,
             STAGE_SELECT, STAGE_IN_ORDER };

inline int StageOf(const StackEntry* st) { return st->pickStage & PICK_STAGE_MASK; }
inline void SetStage(StackEntry* st, int stage) {
  st->pickStage = static_cast<uint16_t>((st->pickStage & ~PICK_STAGE_MASK) | stage);
}

// The next ply builds its list right behind this marker, so a list that grows must be ended again
// before a move from it is handed out, or the child would overwrite its tail.
inline MoveEntry* Terminate(SearchThread* t, MoveEntry* end) {
  end->move = MOVE_LIST_END;
  t->stack[t->game.ply + 1].moveList = end + 1;
  return end;
}

inline MoveEntry* ListEnd(MoveEntry* from) {
  while (from->move != MOVE_LIST_END) ++from;
  return from;
}

// Swaps the highest-scored entry of [current, end) into current; the earliest wins ties.
inline MoveEntry* SelectBest(MoveEntry* current) {
  if (current->move == MOVE_LIST_END) return nullptr;
  MoveEntry* best = current;
  for (MoveEntry* e = current + 1; e->move != MOVE_LIST_END; ++e)
    if (e->score > best->score) best = e;
  if (best != current) {
    MoveEntry chosen = *best;
    *best = *current;
    *current = chosen;
  }
  return current;
}

void GenerateTactical(SearchThread* t, StackEntry* st, MoveEntry* at) {
  Position* p = &t->position;
  int side = p->sideToMove;
  bool fullWidth = st->pickStage & PICK_FULL_WIDTH;
  MoveEntry* end = GenerateCaptures(p, side, at, st->inCheck ? st->checker : NO_SQUARE);
  end = GeneratePromotions(p, side, fullWidth, end);
  end = GenerateSeventhRankPushes(p, side, end);
  Terminate(t, end);
  for (MoveEntry* e = at; e != end; ++e) {
    int victim = TypeOf(e->target), mover = TypeOf(e->piece);
    // Quiescence nodes skip the exchange test, so there every entry gets a good score: bigger
    // victim first, then the cheaper mover.
    if (fullWidth && SeeMove(p, side, MoveFrom(e->move), MoveTo(e->move)) < BAD_CAPTURE_SEE)
      e->score = BadCaptureScore[victim];
    else
      e->score = static_cast<int16_t>(GoodCaptureScore[victim] - mover);
  }
}

// The first match wins and bonuses do not add up: a first killer that is also the counter move
// gets 80. One ply back is the opponent's move, two plies back the side's own.
int QuietBonus(const SearchThread* t, const StackEntry* st, Move m) {
  int ply = t->game.ply;
  const MoveEntry* previous = ply >= 2 ? t->stack[ply - 1].currentMove : nullptr;
  const MoveEntry* ownPrevious = ply >= 3 ? t->stack[ply - 2].currentMove : nullptr;
  Move counter = 0, counter2 = 0, follow = 0;
  if (previous && previous->move) {
    counter = t->counterMove[OrderIndex(previous)];
    counter2 = t->counterMove2[OrderIndex(previous)];
  }
  if (ownPrevious && ownPrevious->move) follow = t->followUp[OrderIndex(ownPrevious)];
  if (st->inCheck) {
    if (m == st->evasionKiller) return 70;
    if (m == counter) return 65;
    if (m == counter2) return 60;
    return 0;
  }
  if (m == st->killer1) return 80;
  if (m == st->killer2) return 75;
  if (m == counter) return 65;
  if (m == counter2) return 60;
  if (m == follow) return 50;
  return 0;
}

void GenerateQuietMoves(SearchThread* t, StackEntry* st, MoveEntry* at) {
  Position* p = &t->position;
  MoveEntry* end = GenerateQuiets(p, p->sideToMove, at, st->inCheck ? st->checker : NO_SQUARE);
  Terminate(t, end);
  for (MoveEntry* e = at; e != end; ++e) {
    if (t->game.ply <= 1) {
      e->score = 0;
      continue;
    }
    // HISTORY_START gives 16384 * 80 / 262144 = 5 and a full history 80, so with the largest bonus
    // a quiet move reaches 160.
    int base = static_cast<int>(static_cast<int64_t>(t->history[OrderIndex(e)]) * 80 / HISTORY_MAX);
    e->score = static_cast<int16_t>(base + QuietBonus(t, st, e->move));
  }
}

}  // namespace

void StartPicking(StackEntry* st, uint16_t options, int checker, Move hashMove) {
  st->pickStage = options & ~PICK_STAGE_MASK;
  st->checker = static_cast<uint8_t>(checker);
  st->inCheck = checker != NO_SQUARE;
  st->hashMove = hashMove;
}

MoveEntry* NextMove(SearchThread* t) {
  Position* p = &t->position;
  StackEntry* st = &t->stack[t->game.ply];
  if (StageOf(st) == STAGE_HASH) {
    SetStage(st, STAGE_TACTICAL);
    st->currentMove = st->moveList;
    if ((st->pickStage & PICK_HASH_FIRST) && st->hashMove) {
      MoveEntry* e = st->moveList;
      e->move = st->hashMove;
      e->score = 255;
      e->piece = p->squares[MoveFrom(e->move)];
      e->target = p->squares[MoveTo(e->move)];
      Terminate(t, e + 1);
      return e;
    }
  } else {
    // The entry handed out last sits at currentMove, so this steps past it. After a nullptr that
    // would step over the end marker, so callers must not ask again before StartPicking.
    ++st->currentMove;
  }

  for (;;) {
    switch (StageOf(st)) {
      case STAGE_TACTICAL:
        GenerateTactical(t, st, st->currentMove);
        SetStage(st, (st->pickStage & PICK_FULL_WIDTH) ? STAGE_CAPTURES : STAGE_QS_CAPTURES);
        break;
      case STAGE_QS_CAPTURES:
        if (MoveEntry* e = SelectBest(st->currentMove)) return e;
        SetStage(st, STAGE_QS_CHECKS);
        break;
      case STAGE_QS_CHECKS: {
        if (!(st->pickStage & PICK_QUIET_CHECKS)) return nullptr;
        // The captures are used up, so currentMove stands on the end marker and the checks are
        // written over it.
        MoveEntry* end = GenerateQuietChecks(p, p->sideToMove, st->currentMove);
        for (MoveEntry* e = st->currentMove; e != end; ++e) e->score = 100;
        Terminate(t, end);
        SetStage(st, STAGE_IN_ORDER);
        break;
      }
      case STAGE_CAPTURES: {
        MoveEntry* e = SelectBest(st->currentMove);
        if (e && e->score > GOOD_CAPTURE_FLOOR) return e;
        SetStage(st, STAGE_QUIETS);
        break;
      }
      case STAGE_QUIETS:
        // Captures at or below the floor are still waiting from currentMove on. The quiets are
        // appended behind them, and STAGE_SELECT then picks from both together.
        GenerateQuietMoves(t, st, ListEnd(st->currentMove));
        SetStage(st, STAGE_SELECT);
        break;
      case STAGE_SELECT: {
        MoveEntry* e = SelectBest(st->currentMove);
        if (!e) return nullptr;
        // This was the best entry left, so the others score no higher and need no further scans.
        if (e->score <= LOW_SCORE) SetStage(st, STAGE_IN_ORDER);
        return e;
      }
      case STAGE_IN_ORDER:
        return st->currentMove->move == MOVE_LIST_END ? nullptr : st->currentMove;
      default:
        return nullptr;
    }
  }
}

void ResetOrderingTables(SearchThread* t) {
  for (int& h : t->history) h = HISTORY_START;
  for (int i = 0; i < ORDER_TABLE_SIZE; ++i) t->counterMove[i] = t->counterMove2[i] = t->followUp[i] = MOVE_NONE;
  for (StackEntry& st : t->stack) st.hashMove = st.killer1 = st.killer2 = st.evasionKiller = MOVE_NONE;
}

void PenaliseQuietMove(SearchThread* t, const MoveEntry* entry, int depth) {
  int d = depth < 16 ? depth : 16;
  int& h = t->history[OrderIndex(entry)];
  // The loss is proportional to the value: at depth 8, 16384 drops by 8 * 16384 / 512 = 256.
  h -= d * h / 512;
}

void RewardQuietMove(SearchThread* t, int ply, const MoveEntry* entry, int depth, bool inCheck) {
  int d = depth < 16 ? depth : 16;
  int& h = t->history[OrderIndex(entry)];
  // The gain is a share of the distance to HISTORY_MAX, so the value cannot pass it: at depth 8,
  // 16384 grows by 8 * 245760 / 256 = 7680.
  h += d * (HISTORY_MAX - h) / 256;
  StackEntry* st = &t->stack[ply];
  Move m = entry->move;
  if (!inCheck) {
    // Shifting only for a new move keeps the two killers different; the counter moves below follow
    // the same rule.
    if (st->killer1 != m) {
      st->killer2 = st->killer1;
      st->killer1 = m;
    }
  } else {
    st->evasionKiller = m;
  }
  const MoveEntry* previous = ply >= 2 ? t->stack[ply - 1].currentMove : nullptr;
  if (!previous || !previous->move) return;
  int j = OrderIndex(previous);
  if (t->counterMove[j] != m) {
    t->counterMove2[j] = t->counterMove[j];
    t->counterMove[j] = m;
  }
  const MoveEntry* ownPrevious = ply >= 3 ? t->stack[ply - 2].currentMove : nullptr;
  if (ownPrevious && ownPrevious->move) t->followUp[OrderIndex(ownPrevious)] = m;
}
