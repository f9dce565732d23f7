// The match settings and the command line that sets them.
#pragma once

#include <cstdint>
#include <string>

#include "match/engine.h"

enum LimitKind { LIMIT_NONE, LIMIT_TIME, LIMIT_NODES, LIMIT_DEPTH };

struct MatchConfig {
  EngineSpec engines[2];
  int games = 2;
  int concurrency = 1;
  bool repeat = true;          // each opening twice, colours swapped
  LimitKind limit = LIMIT_NONE;
  double baseSeconds = 0;      // clock at the start of the game
  double incrementSeconds = 0;
  long long nodes = 0;
  int depth = 0;
  std::string tcText;          // -tc as given, for the PGN
  std::string openingsFile;    // empty: the start position
  bool randomOrder = false;
  uint64_t seed = 1;
  std::string pgnFile;
  std::string event = "vorn-match";
  int timeMarginMs = 0;        // late replies within this are not a time loss
  int hangMarginMs = 1000;     // after the clock plus this, the engine is taken as hung
  int timeoutSeconds = 60;     // reply limit for nodes/depth moves and for start-up
  bool debug = false;          // echo engine traffic and stderr
  bool quiet = false;          // no per-game lines
};

enum ParseStatus { PARSE_OK, PARSE_HELP, PARSE_ERROR };

ParseStatus ParseCommandLine(int argc, const char* const* argv, MatchConfig* config, std::string* error);
// "10+0.1", "60", "0.5+0.05": seconds.
bool ParseTimeControl(const std::string& text, double* base, double* increment);
// Whether the two engines play on different clocks (a tc= of their own).
bool ClocksDiffer(const MatchConfig& c);
const char* UsageText();
