// Elo difference and its 95% error bar from match results.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "match/elo.h"

// Checks the estimate from win, draw and loss counts, first as numbers, then at the extremes, then
// as printed text. For 60/0/40 the score is 0.6 and Elo is 400*log10(0.6/0.4) = 70.44. The error
// is half the Elo distance between the ends of the score interval: 0.6 +/- 1.96*0.049 gives about
// 0.504 and 0.696, or 2.8 and 143.9 Elo, hence 70.57.
TEST(MatchElo, KnownResults) {
  struct Case {
    int wins, draws, losses;
    double score, elo, error;
  };
  // Reference values worked out by hand from the logistic model.
  const Case cases[] = {
      {60, 0, 40, 0.6, 70.4365, 70.5712},
      {30, 60, 10, 0.6, 70.4365, 42.8012},  // same score, draws narrow the bar
      {7, 2, 3, 0.666667, 120.4120, 223.7211},
      {40, 0, 60, 0.4, -70.4365, 70.5712},
      {25, 50, 25, 0.5, 0.0, 48.4631},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.wins) + "/" + std::to_string(c.draws) + "/" + std::to_string(c.losses));
    EloEstimate e = EstimateElo(c.wins, c.draws, c.losses);
    EXPECT_EQ(e.games, c.wins + c.draws + c.losses);
    EXPECT_NEAR(e.score, c.score, 1e-6);
    EXPECT_NEAR(e.elo, c.elo, 1e-3);
    EXPECT_NEAR(e.error, c.error, 1e-3);
  }
}

TEST(MatchElo, UnboundedResults) {
  EloEstimate allWins = EstimateElo(10, 0, 0);
  EXPECT_TRUE(std::isinf(allWins.elo) && allWins.elo > 0);
  EXPECT_TRUE(std::isinf(allWins.error));
  EloEstimate allLosses = EstimateElo(0, 0, 5);
  EXPECT_TRUE(std::isinf(allLosses.elo) && allLosses.elo < 0);
  // Finite score, but the interval reaches 100%.
  EloEstimate few = EstimateElo(3, 0, 1);
  EXPECT_NEAR(few.elo, 190.8485, 1e-3);
  EXPECT_TRUE(std::isinf(few.error));
  // No games must not divide by zero: Elo stays 0 and the error is unbounded.
  EloEstimate none = EstimateElo(0, 0, 0);
  EXPECT_EQ(none.games, 0);
  EXPECT_EQ(none.elo, 0);
  EXPECT_TRUE(std::isinf(none.error));
}

TEST(MatchElo, ResultLine) {
  EXPECT_EQ(ResultLine("vorn", "peer", 60, 0, 40),
            "vorn vs peer: W 60 D 0 L 40, score 60.0%, Elo +70.4 +/- 70.6 (95%), 100 games");
  EXPECT_EQ(ResultLine("a", "b", 1, 2, 1), "a vs b: W 1 D 2 L 1, score 50.0%, Elo +0.0 +/- 296.6 (95%), 4 games");
  EXPECT_EQ(ResultLine("a", "b", 3, 0, 1), "a vs b: W 3 D 0 L 1, score 75.0%, Elo +190.8 +/- inf (95%), 4 games");
  // A single game is written "1 game", without the plural.
  EXPECT_EQ(ResultLine("a", "b", 0, 0, 1), "a vs b: W 0 D 0 L 1, score 0.0%, Elo -inf +/- inf (95%), 1 game");
}
