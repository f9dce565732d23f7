/*
 * Spreads the games of a match over worker threads and gathers their results. The openings and the
 * PGN file are settled first, because only they can make RunMatch return false. Each worker then
 * draws game numbers from a shared counter, plays without holding the lock and takes it to record
 * the outcome. PGN games are written in the order they finish, while the list in the result is
 * sorted by round after the threads are joined.
 */
#include "match/match.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>

#include "match/elo.h"
#include "match/engine.h"
#include "match/openings.h"

bool RunMatch(const MatchConfig& c, MatchResult* result, std::string* error) {
  std::vector<std::string> openings;
  if (c.openingsFile.empty()) {
    openings.push_back("");
  } else {
    std::vector<std::string> warnings;
    if (!LoadOpenings(c.openingsFile, &openings, &warnings, error)) return false;
    for (const std::string& w : warnings) std::fprintf(stderr, "%s: skipped %s\n", c.openingsFile.c_str(), w.c_str());
  }
  std::vector<int> order = OpeningOrder(static_cast<int>(openings.size()), c.randomOrder, c.seed);

  FILE* pgn = nullptr;
  if (!c.pgnFile.empty()) {
    pgn = std::fopen(c.pgnFile.c_str(), "w");
    if (!pgn) {
      *error = "cannot write PGN file '" + c.pgnFile + "'";
      return false;
    }
  }

  std::atomic<int> next{0};
  std::mutex lock;
  const std::string& first = c.engines[0].name;
  const std::string& second = c.engines[1].name;

  auto worker = [&]() {
    for (;;) {
      int index = next.fetch_add(1);
      if (index >= c.games || StopRequested()) return;
      // With repeat and 3 openings, indexes 6 and 7 both give slot 0 and differ in who has White,
      // so a pair shares its opening. Without repeat, index 7 gives slot 1.
      int slot = (c.repeat ? index / 2 : index) % static_cast<int>(openings.size());
      GameRecord game = PlayGame(c, index + 1, openings[order[slot]], index % 2);
      double points = FirstEngineScore(game);
      // One lock covers totals, PGN and console, so the score printed with a game includes that
      // game and the lines do not mix.
      std::lock_guard<std::mutex> guard(lock);
      if (game.termination == TERM_ABORTED || points < 0) {
        result->stopped = true;
        // An aborted game is neither counted nor written to the PGN.
        continue;
      }
      if (points == 1) ++result->wins;
      else if (points == 0) ++result->losses;
      else ++result->draws;
      if (pgn) {
        std::string text = FormatPgn(game, c);
        std::fwrite(text.data(), 1, text.size(), pgn);
        std::fflush(pgn);
      }
      if (!c.quiet) {
        std::printf("Game %d/%d: %s - %s %s (%s); %s\n", game.round, c.games, game.whiteName.c_str(),
                    game.blackName.c_str(), game.result.c_str(), TerminationText(game.termination),
                    ResultLine(first, second, result->wins, result->draws, result->losses).c_str());
        std::fflush(stdout);
      }
      result->games.push_back(std::move(game));
    }
  };

  int threads = std::min(c.concurrency, c.games);
  std::vector<std::thread> pool;
  for (int i = 0; i < threads; ++i) pool.emplace_back(worker);
  for (std::thread& t : pool) t.join();
  if (pgn) std::fclose(pgn);
  if (StopRequested()) result->stopped = true;
  std::sort(result->games.begin(), result->games.end(),
            [](const GameRecord& a, const GameRecord& b) { return a.round < b.round; });
  return true;
}
