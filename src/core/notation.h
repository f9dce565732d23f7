// Writing moves as text and reading them back.
#pragma once

#include "core/position.h"

constexpr int MOVE_TEXT_SIZE = 16;

void MoveToCoord(const Position* p, int side, Move move, char* buffer);
void MoveToText(const Position* p, int side, Move move, char* buffer);

// Coordinate, algebraic, file-letter and rank-digit forms of a move of the side
// to move; each buffer needs MOVE_TEXT_SIZE bytes.
void MoveForms(const Position* p, Move move, char* coord, char* san, char* fileForm, char* rankForm);

// Parses text against the game position; 1 and the move when exactly one legal
// move has a form equal to it, else 0.
int ParseMoveOn(Position* p, const char* text, Move* out);
