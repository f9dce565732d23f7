/*
 * Referees one game between two engine processes on its own board and turns the record into PGN
 * text. PlayGame fills in the players, opening and date, then hands over to Referee, whose Play
 * loop sends the position, waits for a reply, charges the clock, checks the move and records it.
 * Each way out of Play has gone through End, directly or by Lose, Fault or EndByRules, so result,
 * termination and detail are set together. Stopping the engines and freeing the board is left to
 * PlayGame, which lets Play return early anywhere. FormatPgn works afterwards from the finished
 * record and the settings.
 */
#include "match/game.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sstream>

#include "match/board.h"
#include "match/engine.h"

namespace {

const char* ColourName(int side) { return side == WHITE ? "White" : "Black"; }

std::string Today() {
  std::time_t now = std::time(nullptr);
  std::tm local;
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%Y.%m.%d", &local);
  return text;
}

// Inside a quoted PGN tag value a quote or backslash needs a backslash before it: a"b becomes
// a\"b.
std::string Escape(const std::string& value) {
  std::string out;
  for (char c : value) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// Braces end a PGN comment early; keep them out of engine text.
std::string CommentSafe(const std::string& text) {
  std::string out;
  for (char c : text) out += (c == '{' || c == '}') ? '?' : c;
  return out;
}

// The loop leaves the sixth FEN field in `field`. Text that atoi does not read as a positive
// number counts as move 1.
int FullmoveOf(const std::string& fen) {
  std::istringstream in(fen);
  std::string field;
  for (int i = 0; i < 6 && in >> field; ++i) {
  }
  int n = std::atoi(field.c_str());
  return n > 0 ? n : 1;
}

// Appends words to the movetext, breaking lines before 80 columns.
struct Wrapper {
  std::string text;
  // Offset in `text` where the current line begins; the column is measured from here.
  size_t lineStart = 0;
  void Add(const std::string& words) {
    std::istringstream in(words);
    std::string word;
    while (in >> word) {
      size_t column = text.size() - lineStart;
      // The extra 1 is the blank before the word. At column 75 a three-letter word ends at 79 and
      // fits, a four-letter one would reach 80 and moves down. A word longer than a line is not
      // split, and the column test keeps it from leaving an empty line first.
      if (column > 0 && column + 1 + word.size() > 79) {
        text += '\n';
        lineStart = text.size();
      } else if (column > 0) {
        text += ' ';
      }
      text += word;
    }
  }
};

// The arrays here are indexed by colour, while config->engines is indexed by engine number;
// PlayGame does the mapping. `config`, `game` and `specs` are borrowed and must outlive the
// referee.
struct Referee {
  const MatchConfig* config;
  GameRecord* game;
  GameBoard board;
  EngineProcess engines[2];  // by colour
  const EngineSpec* specs[2];
  bool started[2] = {false, false};

  std::string Name(int side) const { return specs[side]->name; }

  // The detail is cleaned here because FormatPgn puts it between braces.
  void End(const char* result, Termination t, const std::string& detail) {
    game->result = result;
    game->termination = t;
    game->detail = CommentSafe(detail);
  }

  void Lose(int side, Termination t, const std::string& detail) {
    // Stopping the match kills the engines: that is no fault of theirs.
    if (StopRequested()) {
      End("*", TERM_ABORTED, "match stopped");
      return;
    }
    End(side == WHITE ? "0-1" : "1-0", t, Name(side) + " (" + ColourName(side) + ") " + detail);
  }

  // `when` completes the sentence, as in "did not answer with a move". An abort goes straight to
  // End, so no side is charged with it.
  void Fault(int side, EngineFault fault, const char* when) {
    if (fault == FAULT_ABORT) End("*", TERM_ABORTED, "match stopped");
    else if (fault == FAULT_CRASH) Lose(side, TERM_CRASH, std::string("disconnected ") + when);
    else Lose(side, TERM_HANG, std::string("did not answer ") + when);
  }

  bool EndByRules() {
    switch (BoardOutcome(&board)) {
      case OUTCOME_NONE: return false;
      case OUTCOME_CHECKMATE: {
        // The mated side is the one to move, so the winner is the other colour, mated ^ 1.
        int mated = BoardPosition(&board)->sideToMove;
        End(mated == WHITE ? "0-1" : "1-0", TERM_CHECKMATE, std::string(ColourName(mated ^ 1)) + " mates");
        return true;
      }
      case OUTCOME_STALEMATE: End("1/2-1/2", TERM_STALEMATE, "Stalemate"); return true;
      case OUTCOME_REPETITION: End("1/2-1/2", TERM_REPETITION, "Draw by threefold repetition"); return true;
      case OUTCOME_FIFTY_MOVES: End("1/2-1/2", TERM_FIFTY_MOVES, "Draw by the 50-move rule"); return true;
      case OUTCOME_MATERIAL: End("1/2-1/2", TERM_MATERIAL, "Draw by insufficient material"); return true;
    }
    return false;
  }

  bool StartBoth() {
    double timeout = config->timeoutSeconds;
    for (int side = 0; side < 2; ++side) {
      char label[96];
      std::snprintf(label, sizeof label, "[%d %s]", game->round, Name(side).c_str());
      if (!StartEngine(*specs[side], config->debug, label, &engines[side])) {
        Lose(side, TERM_CRASH, "could not be started");
        return false;
      }
      // Set before the handshake, so that StopBoth also ends an engine that started but failed to
      // answer.
      started[side] = true;
      EngineFault fault = UciHandshake(&engines[side], *specs[side], timeout);
      if (fault != FAULT_NONE) {
        Fault(side, fault, "at start-up");
        return false;
      }
    }
    for (int side = 0; side < 2; ++side) {
      EngineFault fault = UciNewGame(&engines[side], timeout);
      if (fault != FAULT_NONE) {
        Fault(side, fault, "to ucinewgame");
        return false;
      }
    }
    return true;
  }

  // Skips a side whose StartEngine failed or was never reached, so it can be called after any exit
  // from Play.
  void StopBoth() {
    for (int side = 0; side < 2; ++side)
      if (started[side]) StopEngine(&engines[side]);
  }

  // Clocks are kept in seconds and sent in milliseconds: 9.58 goes out as 9580. The remaining time
  // is raised to at least 1, since a clock can stand at zero after a late reply within the margin
  // when there is no increment.
  std::string GoCommand(const double clocks[2]) const {
    char text[160];
    if (config->limit == LIMIT_NODES) {
      std::snprintf(text, sizeof text, "go nodes %lld", config->nodes);
    } else if (config->limit == LIMIT_DEPTH) {
      std::snprintf(text, sizeof text, "go depth %d", config->depth);
    } else {
      std::snprintf(text, sizeof text, "go wtime %lld btime %lld winc %lld binc %lld",
                    std::max(1LL, std::llround(clocks[WHITE] * 1000)),
                    std::max(1LL, std::llround(clocks[BLACK] * 1000)),
                    std::llround(specs[WHITE]->incrementSeconds * 1000),
                    std::llround(specs[BLACK]->incrementSeconds * 1000));
    }
    return text;
  }

  void Play() {
    const std::string& fen = game->fen;
    if (!BoardSetup(&board, fen.empty() ? StartFen : fen.c_str())) {
      End("*", TERM_ABORTED, "out of memory");
      return;
    }
    // An opening that is already decided ends here, before any process is started.
    if (EndByRules()) return;
    if (!StartBoth()) return;

    double clocks[2] = {specs[WHITE]->baseSeconds, specs[BLACK]->baseSeconds};
    std::string position = fen.empty() ? "position startpos" : "position fen " + fen;
    // Grows by one blank and one move per ply. The engine gets the opening and the whole list each
    // turn, as in "position startpos moves e2e4 e7e5".
    std::string moves;
    std::string lastScore[2];
    for (;;) {
      int side = BoardPosition(&board)->sideToMove;
      EngineProcess* e = &engines[side];
      if (!SendLine(e, position + (moves.empty() ? "" : " moves" + moves)) || !SendLine(e, GoCommand(clocks))) {
        Lose(side, TERM_CRASH, "disconnected");
        return;
      }
      double start = NowSeconds();
      // This is the limit for a hang, not for a time loss. With 10 s left and a hang margin of
      // 1000 ms the wait is 11 s: a reply after 10.5 s is judged against the clock below, silence
      // up to 11 s is a hang.
      double wait = config->limit == LIMIT_TIME ? clocks[side] + config->hangMarginMs / 1000.0
                                                : config->timeoutSeconds;
      std::string line, lastInfo;
      EngineFault fault = FAULT_NONE;
      for (;;) {
        ReadStatus status = ReadLine(e, start + wait, &line);
        if (status != READ_LINE) {
          fault = status == READ_ABORTED ? FAULT_ABORT : status == READ_EOF ? FAULT_CRASH : FAULT_HANG;
          break;
        }
        // Later scored lines overwrite earlier ones, so the move comment shows the last score
        // before the reply. Info lines without a score are passed over.
        if (line.compare(0, 5, "info ") == 0 && line.find(" score ") != std::string::npos) lastInfo = line;
        if (line.compare(0, 8, "bestmove") == 0) break;
      }
      double elapsed = NowSeconds() - start;
      if (fault != FAULT_NONE) {
        Fault(side, fault, "with a move");
        return;
      }
      if (config->limit == LIMIT_TIME) {
        // Judged before the move is read, so a late reply loses even if its move is legal or would
        // have mated.
        if (elapsed > clocks[side] + config->timeMarginMs / 1000.0) {
          // `side ^ 1` is the opponent, who would otherwise be given the win.
          if (BareKing(BoardPosition(&board), side ^ 1)) {
            End("1/2-1/2", TERM_TIME,
                Name(side) + " (" + ColourName(side) + ") runs out of time; the opponent cannot mate");
          } else {
            char used[64];
            std::snprintf(used, sizeof used, "loses on time (%.3fs for %.3fs left)", elapsed, clocks[side]);
            Lose(side, TERM_TIME, used);
          }
          return;
        }
        // With 10 s left, 0.42 s used and an increment of 0.1 s the clock becomes 9.68 s. The
        // floor at zero matters for a reply that overran within the margin: the overrun is not
        // carried into the next move.
        clocks[side] = std::max(0.0, clocks[side] - elapsed) + specs[side]->incrementSeconds;
      }

      std::istringstream words(line);
      std::string word, text;
      // A reply of "bestmove" alone leaves `text` empty, and the parser is given that empty
      // string.
      words >> word >> text;
      Move move = MOVE_NONE;
      if (!BoardParseUci(&board, text, &move)) {
        Lose(side, TERM_ILLEGAL, "plays an illegal move: '" + text + "'");
        return;
      }
      // The coordinate and SAN texts are taken before BoardPlay, because both describe the move
      // from the position it is played in.
      MoveRecord record;
      record.coord = BoardCoord(&board, move);
      record.san = BoardSan(&board, move);
      record.comment = CommentSafe(ReplyComment(lastInfo, elapsed, &lastScore[side]));
      BoardPlay(&board, move);
      moves += " " + record.coord;
      game->moves.push_back(record);
      if (EndByRules()) return;
    }
  }
};

// Value after `key` in a blank-separated line, or "".
std::string After(const std::string& line, const char* key) {
  std::istringstream in(line);
  std::string word;
  while (in >> word)
    if (word == key) return (in >> word) ? word : "";
  return "";
}

}  // namespace

// TERM_NONE leaves the switch and gets the text after it, the value of a record that never reached
// End.
const char* TerminationText(Termination t) {
  switch (t) {
    case TERM_CHECKMATE: return "checkmate";
    case TERM_STALEMATE: return "stalemate";
    case TERM_REPETITION: return "threefold repetition";
    case TERM_FIFTY_MOVES: return "fifty-move rule";
    case TERM_MATERIAL: return "insufficient material";
    case TERM_TIME: return "time forfeit";
    case TERM_ILLEGAL: return "illegal move";
    case TERM_CRASH: return "crash";
    case TERM_HANG: return "hang";
    case TERM_ABORTED: return "aborted";
    case TERM_NONE: break;
  }
  return "unterminated";
}

// The result is first read as White's points, then turned round when engine 1 had White: "0-1"
// with white == 1 gives 1 - 0 = 1 for engine 0. A "*" result stays -1 and must not be added to a
// total.
double FirstEngineScore(const GameRecord& g) {
  double white = g.result == "1-0" ? 1 : g.result == "0-1" ? 0 : g.result == "1/2-1/2" ? 0.5 : -1;
  if (white < 0) return -1;
  return g.white == 0 ? white : 1 - white;
}

// A centipawn score wins over a mate score: cp -150 at depth 9 gives "-1.50/9". When the info line
// has no score, the mover's previous one is repeated from `lastScore`, which is updated in place;
// before the first score only the time is shown.
std::string ReplyComment(const std::string& info, double seconds, std::string* lastScore) {
  std::string score;
  std::string cp = After(info, "cp"), mate = After(info, "mate"), depth = After(info, "depth");
  char text[64];
  if (!cp.empty()) {
    std::snprintf(text, sizeof text, "%+.2f", std::atoi(cp.c_str()) / 100.0);
    score = text;
  } else if (!mate.empty()) {
    int n = std::atoi(mate.c_str());
    score = (n < 0 ? "-M" : "+M") + std::to_string(std::abs(n));
  }
  if (!score.empty() && !depth.empty()) score += "/" + depth;
  if (score.empty()) score = *lastScore;
  else *lastScore = score;
  std::snprintf(text, sizeof text, "%.2fs", seconds);
  return score.empty() ? std::string(text) : score + " " + text;
}

std::string FormatPgn(const GameRecord& g, const MatchConfig& c) {
  char host[256] = "?";
  // The last byte of `host` is withheld and stays zero, so even a name that fills the buffer is
  // terminated.
  if (gethostname(host, sizeof host - 1) != 0) host[0] = '?', host[1] = 0;
  std::string out;
  auto tag = [&](const char* name, const std::string& value) {
    out += std::string("[") + name + " \"" + Escape(value) + "\"]\n";
  };
  tag("Event", c.event);
  tag("Site", host);
  tag("Date", g.date);
  tag("Round", std::to_string(g.round));
  tag("White", g.whiteName);
  tag("Black", g.blackName);
  tag("Result", g.result);
  if (!g.fen.empty()) {
    tag("FEN", g.fen);
    tag("SetUp", "1");
  }
  // Equal clocks share one tag, taken from engine 0. Otherwise each colour gets its own, looked up
  // through g.white because the settings are ordered by engine.
  if (c.limit == LIMIT_TIME && !ClocksDiffer(c)) {
    tag("TimeControl", c.engines[0].tcText);
  } else if (c.limit == LIMIT_TIME) {
    tag("WhiteTimeControl", c.engines[g.white].tcText);
    tag("BlackTimeControl", c.engines[g.white ^ 1].tcText);
  }
  tag("PlyCount", std::to_string(g.moves.size()));
  tag("Termination", TerminationText(g.termination));
  out += '\n';

  Wrapper movetext;
  int number = g.fen.empty() ? 1 : FullmoveOf(g.fen);
  bool black = !g.fen.empty() && g.fen.find(" b ") != std::string::npos;
  // Starts true so that a game beginning with Black to move gets its number: from move 12 without
  // comments the text runs "12... Nf6 13. e4". After a comment Black's number is repeated too.
  bool afterComment = true;
  for (const MoveRecord& m : g.moves) {
    if (!black) movetext.Add(std::to_string(number) + ".");
    else if (afterComment) movetext.Add(std::to_string(number) + "...");
    movetext.Add(m.san);
    afterComment = !m.comment.empty();
    if (afterComment) movetext.Add("{" + m.comment + "}");
    if (black) ++number;
    black = !black;
  }
  if (!g.detail.empty()) movetext.Add("{" + g.detail + "}");
  movetext.Add(g.result);
  out += movetext.text + "\n\n";
  return out;
}

// StopBoth and BoardFree run however Play ended. The referee writes into the local `game`, which
// is complete before it is returned.
GameRecord PlayGame(const MatchConfig& c, int round, const std::string& fen, int white) {
  GameRecord game;
  game.round = round;
  game.white = white;
  game.whiteName = c.engines[white].name;
  game.blackName = c.engines[white ^ 1].name;
  game.fen = fen;
  game.date = Today();
  Referee referee;
  referee.config = &c;
  referee.game = &game;
  referee.specs[WHITE] = &c.engines[white];
  referee.specs[BLACK] = &c.engines[white ^ 1];
  referee.Play();
  referee.StopBoth();
  BoardFree(&referee.board);
  return game;
}
