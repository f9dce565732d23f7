// Quiet positions a few random moves away from those of self-play games,
// labelled with the hand-crafted static score. A network first learns from many
// of these what the hand-crafted evaluation already knows, then from the search
// labels what it does not.
//   walk_positions IN.epd OUT.bin WALKS SEED [DEPTH [NET]]
// With DEPTH the label is instead the score of a search to that depth, cheap
// next to the self-play searches and free of their tactical blind spots; with
// NET that search evaluates with the network file NET.
// Each position of IN is kept itself and followed by WALKS walks of 1-4 random
// legal moves. A position is written when the side to move is not in check and
// has no promotion, no en-passant capture and no capture that wins material by
// exchange, as a training record whose result, ce and search score are all the
// static score (or the search score).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/makemove.h"
#include "core/movegen.h"
#include "core/see.h"
#include "eval/hce.h"
#include "eval/network.h"
#include "search/control.h"
#include "search/result.h"
#include "search/root.h"
#include "search/thread.h"
#include "search/tt.h"
#include "tools/epd.h"
#include "tools/training.h"
#include "tool_setup.h"

namespace {

constexpr int TEXT_LINE_SIZE = 512;
constexpr int MAX_WALK = 4;
constexpr int SCORE_LIMIT = 3000;

uint64_t rng;
int labelDepth = 0;  // 0: the static score
uint32_t Random(uint32_t n) {
  rng ^= rng << 13;
  rng ^= rng >> 7;
  rng ^= rng << 17;
  return static_cast<uint32_t>(rng % n);
}

int LegalMoves(Position* p, Move* out) {
  MoveEntry list[MAX_MOVES];
  GenerateAllMoves(p, list);
  int n = 0;
  for (const MoveEntry* e = list; e->move != MOVE_LIST_END; ++e)
    if (IsLegal(p, p->sideToMove, e->move)) out[n++] = e->move;
  return n;
}

// No check, no promotion or en-passant capture, and no capture that gains material by exchange.
bool IsQuiet(Position* p, const Move* moves, int n) {
  int side = p->sideToMove;
  if (CheckSquare(p, side) != NO_SQUARE) return false;
  for (int i = 0; i < n; ++i) {
    int from = MoveFrom(moves[i]), to = MoveTo(moves[i]);
    bool pawn = TypeOf(p->squares[from]) == PAWN;
    // The exchange count sees no victim on an en-passant square: such a capture counts as gaining.
    if (pawn && (to == p->epSquare || RankOf(to) == 0 || RankOf(to) == 7)) return false;
    if (p->squares[to] && SeeMove(p, side, from, to) > 0) return false;
  }
  return true;
}

bool Write(FILE* out, SearchThread* t, Move* moves) {
  Position* p = &t->position;
  int n = LegalMoves(p, moves);
  if (n == 0 || !IsQuiet(p, moves, n)) return true;
  int score;
  if (labelDepth > 0) {
    SearchInline();
    ClearSearchMode();
    score = Result.score;
  } else {
    t->eval.evalPly = 1;
    score = EvalHce(&t->eval, p);
  }
  score = score < -SCORE_LIMIT ? -SCORE_LIMIT : score > SCORE_LIMIT ? SCORE_LIMIT : score;
  TrainingRecord r = EncodeTrainingRecord(p, score, score, score);
  return std::fwrite(&r, sizeof r, 1, out) == 1;
}

// Searches evaluate with the network file at path from here on.
bool UseNetworkFile(const char* path) {
  if (std::strlen(path) >= sizeof Settings.NN_File) return false;
  std::strcpy(Settings.NN_File, path);
  LoadNetwork();
  Settings.Use_NN_eval = 1;
  return NetworkLoaded();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5 || argc > 7) {
    std::fprintf(stderr, "usage: walk_positions IN.epd OUT.bin WALKS SEED [DEPTH [NET]]\n");
    return 2;
  }
  labelDepth = argc >= 6 ? std::atoi(argv[5]) : 0;
  if (argc == 7 && labelDepth <= 0) {
    std::fprintf(stderr, "walk_positions: a network labels only searched walks; give a DEPTH above 0\n");
    return 2;
  }
  int walks = std::atoi(argv[3]);
  rng = 0x9E3779B97F4A7C15ULL ^ static_cast<uint64_t>(std::strtoull(argv[4], nullptr, 10));
  if (!rng) rng = 1;
  if (!SetUpForTool()) return 1;
  if (labelDepth > 0 && !SetUpSearchForTool(labelDepth)) return 1;
  if (argc == 7 && !UseNetworkFile(argv[6])) {
    std::fprintf(stderr, "walk_positions: can't load the network %s\n", argv[6]);
    return 1;
  }
  FILE* in = std::fopen(argv[1], "r");
  FILE* out = std::fopen(argv[2], "wb");
  if (!in || !out) {
    std::fprintf(stderr, "walk_positions: can't open %s\n", in ? argv[2] : argv[1]);
    return 1;
  }
  SearchThread* t = gameThread;
  Position* p = &t->position;
  char line[TEXT_LINE_SIZE];
  EpdFields f;
  Move moves[MAX_MOVES];
  long long read = 0;
  bool ok = true;
  while (ok && std::fgets(line, sizeof line, in)) {
    ParseEpd(line, &f);
    if (!SetUpEpdPosition(p, f.position)) continue;
    ++read;
    ok = Write(out, t, moves);
    for (int w = 0; ok && w < walks; ++w) {
      SetUpEpdPosition(p, f.position);
      int length = 1 + static_cast<int>(Random(MAX_WALK));
      bool moved = true;
      for (int i = 0; i < length && moved; ++i) {
        int n = LegalMoves(p, moves);
        moved = n > 0;
        if (moved) MakeMove(p, moves[Random(static_cast<uint32_t>(n))]);
      }
      if (moved) ok = Write(out, t, moves);
    }
  }
  if (std::fclose(out) != 0) ok = false;
  std::fclose(in);
  std::fprintf(stderr, "walk_positions: %lld positions read%s\n", read, ok ? "" : ", writing failed");
  return ok ? 0 : 1;
}
