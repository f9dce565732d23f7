// Named middle-game / end-game weights of the hand-crafted evaluation.
#pragma once

#include <cstdint>

// A middle-game and an end-game value in one integer: eg x 65536 + mg.
typedef int32_t ScorePair;

inline constexpr ScorePair MakePair(int mg, int eg) { return static_cast<ScorePair>(eg * 65536 + mg); }
inline constexpr int PairMg(ScorePair s) { return static_cast<int16_t>(static_cast<uint32_t>(s) & 0xFFFF); }
inline constexpr int PairEg(ScorePair s) { return (s - PairMg(s)) / 65536; }

struct EvalParam {
  ScorePair pair;
  float mg;
  float eg;
  char name[24];
};

constexpr int PARAM_COUNT = 651;
constexpr int SCALAR_PARAM_COUNT = 43;
constexpr int PST_COUNT = 9;
constexpr int TTUNE_COUNT = 32;

extern EvalParam EvalParams[PARAM_COUNT];
extern int paramCount;

// Handles to the scalar weights, in table order.
struct ParamHandles {
  EvalParam *mtl_pawn, *mtl_knight, *mtl_bishop, *mtl_rook, *mtl_queen, *bishop_pair;
  EvalParam *knight_mobility, *bishop_mobility, *rook_mobility, *queen_mobility;
  EvalParam *ppawn_base, *ppawn_mobile, *ppawn_free, *ppawn_connected, *ppawn_fkprox, *ppawn_ekprox,
      *ppawn_candidate;
  EvalParam *pawn_isolated, *pawn_weak, *pawn_blocked, *pawn_doubled;
  EvalParam *knight_outpost, *bishop_infiltration, *bishop_outpost, *bishop_rampawns;
  EvalParam *rook_infiltration, *rook_openfile, *rook_7th;
  EvalParam *pawn_shield, *enemy_checks, *king_danger1, *king_danger2, *king_trapped, *king_pawn_dist;
  EvalParam *hung_pawn, *attacked_pawn, *hung_minor, *attacked_minor, *hung_major, *ppush_threat, *pinned_piece;
  EvalParam *mtl_imbalance, *stm_bonus;
  // First entries (square a1) of the piece-square tables.
  EvalParam *PST_P1, *PST_P2, *PST_CP, *PST_DP, *PST_N, *PST_B, *PST_R, *PST_Q, *PST_K;
};
extern ParamHandles Params;

extern const char ParamText[];

void RegisterParams();
void LoadParamText(const char* text = ParamText);
