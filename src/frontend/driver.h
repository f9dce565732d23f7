// The engine's main loop: commands while idle, searches on request, the reports.
#pragma once

#include "core/types.h"

void GameDriver();

// Games this long get no book moves, whatever the book depths say.
constexpr int BOOK_PLY_LIMIT = 80;

// A book move for the game position from the main book (while fewer than
// OwnBook_Depth plies were played) or else the second book (OwnBook2_Depth), that
// neither passes the 50-move limit nor repeats the position a third time;
// MOVE_NONE when the books have none.
Move FindBookMove();

// True when the game position is drawn by the 50-move rule or a third occurrence.
bool GameIsDrawn();
