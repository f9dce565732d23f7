// The hand-crafted evaluation.
#pragma once

#include "core/position.h"
#include "eval/eval_types.h"

// Centipawns for the side to move of the position.
int EvalHce(EvalState* e, const Position* p);
