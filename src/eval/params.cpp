/*
 * Holds the evaluation weights in one flat table and fills it from text. RegisterParams lays out
 * names and handles and must run first: until then paramCount is 0 and LoadParamText drops every
 * value. LoadParamText then stores values by their position in the text, using the names only to
 * choose how many pairs follow and to report disagreement.
 */
#include "eval/params.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

EvalParam EvalParams[PARAM_COUNT];
int paramCount = 0;
ParamHandles Params;

namespace {

const char* const ScalarNames[SCALAR_PARAM_COUNT] = {
    "mtl_pawn", "mtl_knight", "mtl_bishop", "mtl_rook", "mtl_queen", "bishop_pair", "knight_mobility",
    "bishop_mobility", "rook_mobility", "queen_mobility", "ppawn_base", "ppawn_mobile", "ppawn_free",
    "ppawn_connected", "ppawn_fkprox", "ppawn_ekprox", "ppawn_candidate", "pawn_isolated", "pawn_weak",
    "pawn_blocked", "pawn_doubled", "knight_outpost", "bishop_infiltration", "bishop_outpost", "bishop_rampawns",
    "rook_infiltration", "rook_openfile", "rook_7th", "pawn_shield", "enemy_checks", "king_danger1",
    "king_danger2", "king_trapped", "king_pawn_dist", "hung_pawn", "attacked_pawn", "hung_minor",
    "attacked_minor", "hung_major", "ppush_threat", "pinned_piece", "mtl_imbalance", "stm_bonus"};

const char* const TableNames[PST_COUNT] = {"PST_P1", "PST_P2", "PST_CP", "PST_DP", "PST_N",
                                           "PST_B",  "PST_R",  "PST_Q",  "PST_K"};

// Keeps the packed pair and the two floats in step; 335 and 335 pack to 335 * 65536 + 335 =
// 21954895.
void SetEntry(EvalParam* e, int mg, int eg) {
  e->pair = MakePair(mg, eg);
  e->mg = static_cast<float>(mg);
  e->eg = static_cast<float>(eg);
}

void Name(EvalParam* e, const char* name) { std::snprintf(e->name, sizeof e->name, "%s", name); }

bool IsRecordSeparator(char c) { return c == '\n' || c == '\r' || c == ' '; }
bool IsFieldSeparator(char c) { return c == ',' || c == '\n'; }

// Reads one field (decimal with optional sign; empty or missing reads as 0) and moves past it.
int ReadField(const char*& at) {
  if (!*at) return 0;
  int value = std::atoi(at);
  while (*at && !IsFieldSeparator(*at)) ++at;
  if (*at) ++at;
  return value;
}

}  // namespace

void RegisterParams() {
  EvalParam* e = EvalParams;
  std::memset(EvalParams, 0, sizeof EvalParams);
  // The handles are filled as if they were an array, so the members of ParamHandles must keep the
  // order of ScalarNames, and the table handles that of TableNames.
  EvalParam** scalarHandles = &Params.mtl_pawn;
  for (int i = 0; i < SCALAR_PARAM_COUNT; ++i, ++e) {
    Name(e, ScalarNames[i]);
    scalarHandles[i] = e;
  }
  EvalParam** tableHandles = &Params.PST_P1;
  for (int t = 0; t < PST_COUNT; ++t) {
    tableHandles[t] = e;
    for (int s = 0; s < 64; ++s, ++e) Name(e, TableNames[t]);
  }
  for (int i = 0; i < TTUNE_COUNT; ++i, ++e) Name(e, "ttune");
  // 43 scalars, 9 tables of 64 and 32 further entries make 651, which is PARAM_COUNT.
  paramCount = static_cast<int>(e - EvalParams);

  SetEntry(Params.mtl_pawn, 100, 100);
  SetEntry(Params.mtl_knight, 335, 335);
  SetEntry(Params.mtl_bishop, 335, 335);
  SetEntry(Params.mtl_rook, 535, 535);
  SetEntry(Params.mtl_queen, 1000, 1000);
}

void LoadParamText(const char* text) {
  std::string copy(text);
  const char* at = copy.c_str();
  int position = 0;
  while (*at) {
    while (IsRecordSeparator(*at)) ++at;
    const char* start = at;
    while (*at && !IsRecordSeparator(*at)) ++at;
    std::string token(start, at);
    // Skips short tokens, such as stray numbers, and those with "start" or parentheses.
    if (token.size() <= 4 || token.find("start") != std::string::npos || token.find_first_of("()") != std::string::npos)
      continue;
    std::string name = token.substr(0, token.find(','));
    int pairs = name.find("PST") != std::string::npos ? 64 : name.find("ttune") != std::string::npos ? 32 : 1;
    // The values follow the name and may run on across line ends.
    at = start + name.size();
    if (*at == ',') ++at;
    for (int i = 0; i < pairs; ++i) {
      int mg = ReadField(at);
      int eg = ReadField(at);
      // The first scalar's name rewinds to entry 0, so a text may hold several sets and the last
      // one wins.
      if (name == "mtl_pawn") position = 0;
      // Surplus values are still read, which keeps `at` in step with the text.
      if (position >= paramCount) continue;
      EvalParam* e = &EvalParams[position++];
      // A wrong name is only reported; the value is stored at this position all the same.
      if (name != e->name) std::printf("error %s  %s\n", name.c_str(), e->name);
      SetEntry(e, mg, eg);
    }
  }
}
