// Per-thread evaluation records kept in each search thread.
#pragma once

#include "core/types.h"
#include "eval/params.h"

enum AttackKind { ATT_ALL = 0, ATT_PAWN, ATT_KNIGHT, ATT_BISHOP, ATT_ROOK, ATT_QUEEN, ATT_KING, ATT_KINDS };

enum ReportGroup { GROUP_PAWNS, GROUP_KNIGHTS, GROUP_BISHOPS, GROUP_ROOKS, GROUP_QUEENS, GROUP_KING,
                   GROUP_PASSERS, GROUP_THREATS, GROUP_SPECIAL, GROUP_COUNT };

// Rebuilt by every hand-crafted evaluation.
struct EvalScratch {
  Bitboard att[2][ATT_KINDS];
  Bitboard dbl[2];
  Bitboard attPNB[2], attPNBR[2], attAll[2];
  Bitboard zone[2];
  int32_t danger[2];
  Bitboard outpost[2];
  Bitboard frontSpan[2], attackSpan[2];
  Bitboard passed, candidates;
  uint8_t wingFlip[2];
  ScorePair score[2];
  float phase;
  Bitboard hungSet, freeSet;
  ScorePair groups[GROUP_COUNT][2];
  float scale;  // endgame scale factor of the last call
};

constexpr int PAWN_HASH_SIZE = 8192;
struct PawnHashEntry {
  uint64_t key;
  ScorePair score[2];
};

constexpr int EVAL_CACHE_SIZE = 8192;
struct EvalCacheEntry {
  uint64_t key;
  int16_t score;
  uint32_t source;  // the evaluation that stored it: 0 hand-crafted, else 1 + NetworkGeneration
};

struct NnState;  // the network accumulator and cache, created on first use

// The evaluation's own state for one search thread.
struct EvalState {
  PawnHashEntry pawnHash[PAWN_HASH_SIZE];
  EvalCacheEntry evalCache[EVAL_CACHE_SIZE];
  EvalScratch scratch;
  NnState* network;     // accumulator and cache of the network evaluation
  int16_t evalPly;      // ply of the last call of the evaluation driver
  uint8_t reportFlag;   // the evaluation report wants group subtotals
  uint8_t toolSearch;   // an internal search (benchmark, analysis): no contempt
  uint64_t evalProbes, evalHits;
  uint64_t pawnProbes, pawnHits;
};
