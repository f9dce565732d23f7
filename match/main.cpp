// vorn-match: plays two UCI engines against each other (see -help).
#include <cstdio>
#include <string>

#include "match/board.h"
#include "match/config.h"
#include "match/elo.h"
#include "match/engine.h"
#include "match/match.h"

// The exit status is 0 for help or a completed match, 1 when the match cannot begin, 2 for a bad
// command line and 130 when the match was stopped.
int main(int argc, char** argv) {
  MatchConfig config;
  std::string error;
  ParseStatus status = ParseCommandLine(argc, argv, &config, &error);
  if (status == PARSE_HELP) {
    std::fputs(UsageText(), stdout);
    return 0;
  }
  if (status == PARSE_ERROR) {
    std::fprintf(stderr, "vorn-match: %s (see vorn-match -help)\n", error.c_str());
    return 2;
  }
  InitMatchCore();
  // Installed before RunMatch starts an engine, so that an interrupt kills the engines and the
  // games finished so far are still reported.
  InstallSignalHandlers();
  MatchResult result;
  if (!RunMatch(config, &result, &error)) {
    std::fprintf(stderr, "vorn-match: %s\n", error.c_str());
    return 1;
  }
  std::printf("%s%s\n", result.stopped ? "Stopped. " : "",
              ResultLine(config.engines[0].name, config.engines[1].name, result.wins, result.draws, result.losses)
                  .c_str());
  return result.stopped ? 130 : 0;
}
