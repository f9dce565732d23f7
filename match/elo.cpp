/*
 * Turns win, draw and loss counts into a score, an Elo difference and a 95% margin. ResultLine
 * formats what EstimateElo computes, which in turn converts the score and both ends of its
 * interval through EloFromScore. Infinity stands for a value with no finite Elo.
 */
#include "match/elo.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace {

constexpr double Z95 = 1.959963984540054;
constexpr double INF = std::numeric_limits<double>::infinity();

std::string Signed(double value) {
  if (std::isinf(value)) return value > 0 ? "+inf" : "-inf";
  if (value == 0) value = 0;  // no "-0.0"
  char text[32];
  std::snprintf(text, sizeof text, "%+.1f", value);
  return text;
}

}  // namespace

double EloFromScore(double score) {
  if (score <= 0) return -INF;
  if (score >= 1) return INF;
  // A score of 0.5 gives 0 and 0.75 gives about +191.
  return -400.0 * std::log10(1.0 / score - 1.0);
}

EloEstimate EstimateElo(int wins, int draws, int losses) {
  EloEstimate e;
  e.games = wins + draws + losses;
  if (e.games == 0) {
    e.error = INF;
    return e;
  }
  double n = e.games;
  double s = (wins + 0.5 * draws) / n;
  // The mean squared distance of the single results 1, 0.5 and 0 from the average score.
  double variance = (wins * (1 - s) * (1 - s) + draws * (0.5 - s) * (0.5 - s) + losses * s * s) / n;
  double margin = Z95 * std::sqrt(variance / n);
  e.score = s;
  e.elo = EloFromScore(s);
  double low = s - margin, high = s + margin;
  // An interval touching 0 or 1 has an end without finite Elo.
  if (std::isinf(e.elo) || low <= 0 || high >= 1) e.error = INF;
  else e.error = (EloFromScore(high) - EloFromScore(low)) / 2;
  return e;
}

std::string ResultLine(const std::string& first, const std::string& second, int wins, int draws, int losses) {
  EloEstimate e = EstimateElo(wins, draws, losses);
  char text[512];
  // The + 1 skips the plus sign that Signed puts before the margin.
  std::snprintf(text, sizeof text, "%s vs %s: W %d D %d L %d, score %.1f%%, Elo %s +/- %s (95%%), %d game%s",
                first.c_str(), second.c_str(), wins, draws, losses, 100 * e.score, Signed(e.elo).c_str(),
                std::isinf(e.error) ? "inf" : Signed(e.error).c_str() + 1, e.games,
                e.games == 1 ? "" : "s");
  return text;
}
