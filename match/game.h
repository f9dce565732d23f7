// One game between the two engines, refereed on our own board, and its PGN.
#pragma once

#include <string>
#include <vector>

#include "match/config.h"

enum Termination {
  TERM_NONE,
  TERM_CHECKMATE,
  TERM_STALEMATE,
  TERM_REPETITION,
  TERM_FIFTY_MOVES,
  TERM_MATERIAL,
  TERM_TIME,      // ran out of its clock
  TERM_ILLEGAL,   // sent a move that is not legal, or no move
  TERM_CRASH,     // exited, closed its output or could not be started
  TERM_HANG,      // no answer within the wait
  TERM_ABORTED,   // the match was stopped; the game does not count
};

struct MoveRecord {
  std::string coord;    // as sent to the engines
  std::string san;
  std::string comment;  // score/depth and time of the mover's reply
};

struct GameRecord {
  int round = 0;
  int white = 0;  // index of the engine with the white pieces
  std::string whiteName, blackName;
  std::string fen;  // the opening position; empty for the start position
  std::vector<MoveRecord> moves;
  std::string result = "*";
  Termination termination = TERM_NONE;
  std::string detail;  // closing comment of the movetext
  std::string date;    // YYYY.MM.DD at the start
};

const char* TerminationText(Termination t);
// Points of engine 0 (1, 0.5 or 0); -1 for an unfinished game.
double FirstEngineScore(const GameRecord& g);
// Comment for a reply: "+0.31/12 0.42s", "-M3/20 1.05s", "0.42s".
std::string ReplyComment(const std::string& infoLine, double seconds, std::string* lastScore);
std::string FormatPgn(const GameRecord& g, const MatchConfig& c);

// Plays game `round` (from 1) from `fen` ("" for the start position) with
// engine `white` as White; the engines are started for it and stopped after it.
GameRecord PlayGame(const MatchConfig& c, int round, const std::string& fen, int white);
