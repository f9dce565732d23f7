// The search's static evaluation: special endgames, cache, network or
// hand-crafted score, contempt; and the evaluation reports.
#pragma once

#include "core/position.h"
#include "eval/eval_types.h"

constexpr int EVAL_IN_CHECK = -2500;

// Set by the root search: the side to move at the root and its quiescence score.
extern int rootSideToMove;
extern int rootQuiesceScore;

void InitKpkTable();
// 1 when the king-and-pawn position is won for the pawn side; squares seen from the
// pawn side (its pawn moving up the board), any file.
int KpkWon(int pawnSquare, int pawnSideToMove, int attackingKing, int defendingKing);

int Evaluate(EvalState* e, const Position* p, int side, int ply, int inCheck);

void PrintEvalReport(EvalState* e, const Position* p, int level);
void PrintNetworkTrace(EvalState* e, const Position* p);
