// Elo difference from a match score under the logistic model.
#pragma once

#include <string>

struct EloEstimate {
  int games = 0;
  double score = 0.5;  // points per game of the first engine
  double elo = 0;      // +-infinity for a 100% or 0% score
  double error = 0;    // half-width of the 95% interval; infinity when it is unbounded
};

double EloFromScore(double score);
// The interval comes from the per-game score variance (draws narrow it).
EloEstimate EstimateElo(int wins, int draws, int losses);
// "vorn vs glaurung: W 3 D 4 L 1, score 62.5%, Elo +88.7 +/- 190.2 (95%), 8 games"
std::string ResultLine(const std::string& first, const std::string& second, int wins, int draws, int losses);
