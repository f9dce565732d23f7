// The whole match: openings, game scheduling over worker threads, PGN, totals.
#pragma once

#include <string>
#include <vector>

#include "match/config.h"
#include "match/game.h"

struct MatchResult {
  int wins = 0, draws = 0, losses = 0;  // of the first engine
  std::vector<GameRecord> games;        // finished games, by round
  bool stopped = false;                 // interrupted before the last game
};

// Plays the match; false with a message when it cannot begin (openings, PGN file).
bool RunMatch(const MatchConfig& c, MatchResult* result, std::string* error);
