// The engine's main loop: commands while idle, searches on request, the reports.
#pragma once

void GameDriver();

// True when the game position is drawn by the 50-move rule or a third occurrence.
bool GameIsDrawn();
