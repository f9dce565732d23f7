// The recursive search below the root, and quiescence.
#pragma once

#include "core/position.h"
#include "search/thread.h"

constexpr int SCORE_MATE = 10000;
constexpr int SCORE_NONE = -10001;
constexpr int SCORE_INFINITE = 10001;

enum NodeType { NODE_PV = 0, NODE_CUT = 1, NODE_ALL = -1 };

// Each returns 0 when the stop flag is up; callers then discard the value.
// `pv` is the parent's move array; a node writes its line from index ply on.
int SearchNode(SearchThread* t, int side, int ply, int depth, int alpha, int beta, int nodeType, Move* pv);
int SearchMoves(SearchThread* t, int side, int ply, int depth, int alpha, int beta, int nodeType, Move* pv);
int Quiesce(SearchThread* t, int side, int ply, int depth, int alpha, int beta, int nodeType, Move* pv);

// Material of a side for the pruning conditions (queens 1000, rooks 550, minors 335, pawns 100).
int MaterialWeight(const Position* p, int side);
