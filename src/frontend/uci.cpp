#include "frontend/uci.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/makemove.h"
#include "core/legality.h"
#include "core/movegen.h"
#include "frontend/options.h"
#include "base/output.h"
#include "base/settings.h"
#include "search/limits.h"
#include "search/thread.h"
#include "search/tt.h"

bool searchUntilStop = false;

namespace {

// In seconds, about 115 days, so CheckTime needs no special case for a search without a time
// limit.
constexpr float NO_TIME_LIMIT = 1e7f;
// FindNumber caps figures at 1e12, so a "nodes" argument stays below this value.
constexpr uint64_t NO_NODE_LIMIT = 1000000000000000ULL;
// History entries kept free for the moves of a search beyond the game's.
constexpr int SEARCH_HISTORY_ROOM = 100;

void SpinLine(const char* name, int value, int low, int high) {
  EmitLineF("option name %s type spin default %d min %d max %d", name, value, low, high);
}
void CheckLine(const char* name, int value) { EmitLineF("option name %s type check default %s", name, value ? "true" : "false"); }
void StringLine(const char* name, const char* value) { EmitLineF("option name %s type string default %s", name, value); }

void Identify() {
  const SettingsRecord& s = savedSettings;
  // With this set, CheckTime uses the moves left that "movestogo" gave instead of working them out
  // from the plies played.
  Settings.uciMode = 1;
  EmitLine("id name Vorn 7.04");
  EmitLine("id author Tamsorin");
  StringLine("ConfigFilePath", s.ConfigFilePath);
  SpinLine("Hash", Settings.Hash, 0, 32768);
  SpinLine("Threads", 1, 1, 160);
  EmitLine("option name Clear Hash type button");
  StringLine("NN_File", Settings.NN_File);
  CheckLine("Use_NN_eval", Settings.Use_NN_eval);
  CheckLine("OwnBook", s.OwnBook);
  StringLine("OwnBook_File", s.OwnBook_File);
  SpinLine("OwnBook_Depth", s.OwnBook_Depth, 0, 60);
  StringLine("OwnBook2_File", s.OwnBook2_File);
  SpinLine("OwnBook2_Depth", s.OwnBook2_Depth, 0, 60);
  SpinLine("OwnBook_Variety", s.OwnBook_Variety, 0, 100);
  StringLine("SyzygyPath", s.SyzygyPath);
  SpinLine("SyzygyProbeDepth6", s.SyzygyProbeDepth6, -5, 100);
  CheckLine("Log", s.Log);
  CheckLine("Ponder", s.Ponder);
  SpinLine("MultiPV", s.MultiPV, 1, 255);
  CheckLine("UCI_Chess960", Settings.UCI_Chess960);
  SpinLine("MoveOverhead", s.MoveOverhead, 0, 1000);
  CheckLine("UCI_LimitStrength", s.UCI_LimitStrength);
  int maxElo = static_cast<int>(Settings.calibrationElo);
  // A stored rating of 0 is replaced by the top of the range before it is printed as the default.
  if (savedSettings.UCI_Elo == 0) savedSettings.UCI_Elo = static_cast<int16_t>(maxElo);
  SpinLine("UCI_Elo", savedSettings.UCI_Elo, 1500, maxElo);
  EmitLine("option name UCI_Opponent type string default ");
  SpinLine("Contempt", s.Contempt, -150, 150);
  SpinLine("Selectivity", s.Selectivity, 0, 200);
  EmitLine("uciok");
}

// Splits at the keywords, not at spaces, so names of several words such as "Clear Hash" stay
// whole. In "name Hash value 64", n is 0 and v is 10: the name is the 4 characters from 5, the
// value starts at 16.
void ParseSetOption(const char* arguments) {
  std::string a = arguments;
  std::string name, value;
  size_t n = a.find("name");
  if (n != std::string::npos) {
    size_t v = a.find("value");
    if (v == std::string::npos) {
      // The size tests matter: substr throws when its start lies past the end, as it would for a
      // bare "name".
      name = a.size() > n + 5 ? a.substr(n + 5) : "";
    } else if (v > n + 1) {
      // The test on v keeps the unsigned length from wrapping below zero when the name is empty.
      name = v > n + 5 ? a.substr(n + 5, v - 1 - (n + 5)) : "";
      value = a.size() > v + 6 ? a.substr(v + 6) : "";
    } else {
      name = a.size() > n + 5 ? a.substr(n + 5) : "";
      value = a.size() > v + 6 ? a.substr(v + 6) : "";
    }
  }
  name = name.substr(0, 127);
  value = value.substr(0, 199);
  SetOption(name.c_str(), value.c_str());
  // Identify prints most defaults from this copy, so a later "uci" shows the option just set.
  savedSettings = Settings;
}

// Puts back a clock of 60 seconds a side without increment, and empties the game history and the
// search's stored results.
void NewGame() {
  Settings.movesToGo = 0;
  Settings.moveTime = 60.0f;
  Settings.increment = 0.0f;
  Limits.clock[WHITE] = Limits.clock[BLACK] = 60.0f;
  gameThread->game.count = 0;
  gameThread->game.dropped = 0;
  Clear();
  TT.generation = 0;
}

// The number after `keyword`, and whether the keyword is there.
bool FindNumber(const char* text, const char* keyword, double* value) {
  // A keyword at the very end of the text still counts as found: its token is empty, strtod gives
  // 0 and the result is true.
  const char* at = std::strstr(text, keyword);
  if (!at) return false;
  at += std::strlen(keyword);
  while (*at == ' ') ++at;
  char token[128];
  int i = 0;
  while (at[i] && at[i] != ' ' && i < 127) token[i] = at[i], ++i;
  token[i] = 0;
  // "inf", "nan" and huge figures read as 0 or at most a trillion, so every cast below is defined.
  double x = std::strtod(token, nullptr);
  *value = std::isfinite(x) ? std::clamp(x, -1e12, 1e12) : 0.0;
  return true;
}

void ParseSearchMoves(const char* arguments);

// Every "go" carries its own limits: a depth, node limit or increment lasts for that search only.
void ParseGo(const char* arguments) {
  SettingsRecord& s = Settings;
  int side = gameThread->position.sideToMove;
  double v;
  s.movesToGo = 0;
  s.depthLimit = 80;
  s.nodeLimit = NO_NODE_LIMIT;
  s.increment = 0;
  if (FindNumber(arguments, "wtime", &v)) Limits.clock[WHITE] = static_cast<float>(v > 0 ? v / 1000 : 0);
  if (FindNumber(arguments, "btime", &v)) Limits.clock[BLACK] = static_cast<float>(v > 0 ? v / 1000 : 0);
  if (FindNumber(arguments, "winc", &v) && side == WHITE) s.increment = static_cast<float>(v / 1000);
  if (FindNumber(arguments, "binc", &v) && side == BLACK) s.increment = static_cast<float>(v / 1000);
  // "movestogo 0" means none; fewer than one move left reads as one.
  if (FindNumber(arguments, "movestogo", &v) && v != 0) {
    s.movesToGo = 40;
    Limits.movesLeft = static_cast<int16_t>(v < 1 ? 1 : v > 10000 ? 10000 : v);
  }
  if (FindNumber(arguments, "depth", &v)) {
    s.depthLimit = static_cast<int16_t>(v > 80 ? 80 : v < 0 ? 0 : v);
    s.movesToGo = 1;
    s.moveTime = NO_TIME_LIMIT;
  }
  if (FindNumber(arguments, "nodes", &v)) {
    s.nodeLimit = v > 0 ? static_cast<uint64_t>(v) : 0;
    s.movesToGo = 1;
    s.moveTime = NO_TIME_LIMIT;
  }
  if (FindNumber(arguments, "movetime", &v)) {
    s.movesToGo = 1;
    s.moveTime = static_cast<float>(v / 1000);
    s.increment = 0;
  }
  searchUntilStop = std::strstr(arguments, "infinite") != nullptr;
  if (searchUntilStop) {
    s.moveTime = NO_TIME_LIMIT;
    s.increment = 0;
    s.depthLimit = 80;
    s.movesToGo = 1;
    s.nodeLimit = NO_NODE_LIMIT;
  }
  ParseSearchMoves(arguments);
  RequestSearch(std::strstr(arguments, "ponder") != nullptr);
}

// Two squares and an optional promotion letter, and nothing else.
bool MoveShaped(const char* token) {
  size_t length = std::strlen(token);
  if (length < 4 || length > 5) return false;
  for (int i = 0; i < 4; i += 2)
    if (token[i] < 'a' || token[i] > 'h' || token[i + 1] < '1' || token[i + 1] > '8') return false;
  return length == 4 || std::strchr("qrbn", token[4]);
}

// The legal move a protocol move token names here, or MOVE_NONE.
Move TokenMove(Position* p, const char* token) {
  if (!MoveShaped(token)) return MOVE_NONE;
  size_t length = std::strlen(token);
  int from = (token[0] - 'a') + 8 * (token[1] - '1');
  int to = (token[2] - 'a') + 8 * (token[3] - '1');
  int side = p->sideToMove;
  int mover = p->squares[from];
  uint16_t flags = 0;
  int backRank = side == WHITE ? 0 : 7;
  bool castling = TypeOf(mover) == KING && mover && ColourOf(mover) == side && RankOf(from) == backRank &&
                  RankOf(to) == backRank &&
                  (std::abs(FileOf(to) - FileOf(from)) > 1 || p->squares[to] == PieceCode(side, ROOK));
  if (castling) flags = to > from ? FLAG_CASTLE_KING : FLAG_CASTLE_QUEEN;
  if (length >= 5 && !castling) {
    switch (token[4]) {
      case 'q': flags |= FLAG_QUEEN; break;
      case 'n': flags |= FLAG_KNIGHT; break;
      case 'b': flags |= FLAG_BISHOP; break;
      case 'r': flags |= FLAG_ROOK; break;
      default: break;
    }
  }
  Move m = EncodeMove(from, to, flags);
  // Castling in king-to-rook form lands on the g- or c-file square.
  if (castling) m = EncodeMove(from, 8 * backRank + ((flags & FLAG_CASTLE_KING) ? 6 : 2), flags);
  // Only a move the generator would make is played: anything else would corrupt the board.
  return IsLegalMoveHere(p, m) ? m : MOVE_NONE;
}

// A protocol move token made on the board; false when it is not a legal move here.
bool PlayToken(Position* p, const char* token) {
  Move m = TokenMove(p, token);
  if (!m) return false;
  // A long game keeps only what repetition needs, leaving room for the search.
  GameHistory* game = &gameThread->game;
  // Positions before the last capture or pawn move cannot recur, so rule50 + 1 entries are enough:
  // a count of 12 keeps 13.
  if (game->count >= HISTORY_SIZE - SEARCH_HISTORY_ROOM) TrimGameHistory(game, std::min<int>(game->count, p->rule50 + 1));
  // If trimming could not free the room, the move is refused rather than eating into the space
  // kept for the search.
  if (game->count >= HISTORY_SIZE - SEARCH_HISTORY_ROOM) return false;
  MakeMove(p, m);
  return true;
}

// The legal moves listed after "searchmoves", up to the first token that is not one.
void ParseSearchMoves(const char* arguments) {
  searchMoveCount = 0;
  const char* at = std::strstr(arguments, "searchmoves");
  if (!at) return;
  at += std::strlen("searchmoves");
  Position* p = &gameThread->position;
  while (searchMoveCount < MAX_SEARCH_MOVES) {
    while (*at == ' ') ++at;
    char token[8];
    int n = 0;
    while (at[n] && at[n] != ' ' && n < 7) token[n] = at[n], ++n;
    token[n] = 0;
    // A well-formed but illegal move is passed over; anything else ends the list.
    if ((at[n] && at[n] != ' ') || !MoveShaped(token)) return;
    if (Move m = TokenMove(p, token)) searchMoves[searchMoveCount++] = m;
    at += n;
  }
}

}  // namespace

void ShowSearchTables() {
  // A running search reads the tables: they are shown as it built them, and
  // line by line, so that its own lines come between and not inside them.
  if (!SearchMode()) BuildSearchTables();
  for (const auto& [name, margins] : {std::pair{"FP_margins= ", razorMargin}, std::pair{"SEP_margins= ", staticMargin}}) {
    char line[LINE_SIZE];
    int used = std::snprintf(line, sizeof line, "%s", name);
    for (int d = 1; d < 8; ++d) used += std::snprintf(line + used, sizeof line - used, " %d", margins[d]);
    EmitLine(line);
  }
  EmitLineF("NMP_depth= %d", nullMoveDepth);
  EmitLineF("LMR_depth= %d", lmrDepth);
  EmitLine("LMR table:");
  for (auto* table : {reductionPV, reductionNonPV}) {
    for (int d = 3; d < 32; ++d) {
      char line[LINE_SIZE];
      int used = std::snprintf(line, sizeof line, "%2d  ", d);
      for (int m = 0; m < 32; ++m) used += std::snprintf(line + used, sizeof line - used, "%d ", table[d][m]);
      EmitLine(line);
    }
    EmitLine("");
    EmitLine("");
  }
}

bool SetUpPosition(const char* arguments) {
  // The whole text is kept: a long game's move list runs to many thousands of characters.
  std::string text = arguments;
  std::string moves;
  bool hasMoves = false;
  if (size_t at = text.find("moves"); at != std::string::npos) {
    hasMoves = true;
    moves = text.substr(at + 5);
    text.resize(at > 0 ? at - 1 : 0);
  }
  Position* p = &gameThread->position;
  if (text.find("startpos") != std::string::npos) {
    ReadFen(p, StartFen);
  } else if (size_t at = text.find("fen"); at != std::string::npos) {
    // The FEN starts after the word and any blanks.
    size_t start = text.find_first_not_of(' ', at + 3);
    std::string fenText = start == std::string::npos ? "" : text.substr(start);
    const char* fen = fenText.c_str();
    if (!ReadPlayableFen(p, fen, p->sideToMove)) {
      EmitLineF("info string invalid position %.100s", fen);
      return false;
    }
  } else {
    return true;
  }
  bool accepted = true;
  if (hasMoves) {
    for (char* token = std::strtok(moves.data(), " "); token; token = std::strtok(nullptr, " ")) {
      gameThread->game.ply = 1;
      if (!PlayToken(p, token)) {
        EmitLineF("info string illegal move %.20s", token);
        accepted = false;
        break;
      }
    }
    gameThread->game.entries[gameThread->game.count].move = MOVE_NONE;
  }
  gameThread->game.ply = 1;
  return accepted;
}

void HandleUciCommand(const char* input) {
  // Lines of any length the input poll passes on are taken whole.
  std::string text = input;
  text = text.substr(0, text.find('\n'));
  const char* line = text.c_str();
  if (!line[0]) return;
  LogLine(("CMD: " + text).c_str());

  const char* at = line;
  while (*at == ' ') ++at;
  char command[128];
  int n = 0;
  while (at[n] && at[n] != ' ' && at[n] != '\r' && at[n] != '\n' && n < 127) command[n] = at[n], ++n;
  command[n] = 0;
  const char* arguments = at + n;
  if (*arguments) ++arguments;

  if (!std::strcmp(command, "uci")) return Identify();
  if (!std::strcmp(command, "isready")) {
    // Idle, the table's memory is taken up now rather than in the first search.
    if (!SearchMode()) ReadyTable();
    return EmitLine("readyok");
  }
  if (!std::strcmp(command, "debug")) return;
  if (!std::strcmp(command, "_show")) return ShowSearchTables();
  if (!std::strcmp(command, "ponderhit")) {
    PonderHit();
    return;
  }
  if (!std::strcmp(command, "stop")) {
    if (RequestStop()) stopSearch = 1;
    return;
  }
  if (!std::strcmp(command, "quit")) {
    Settings.quitRequested = 1;
    return;
  }
  bool searchCommand = !std::strcmp(command, "setoption") || !std::strcmp(command, "ucinewgame") ||
                       !std::strcmp(command, "position") || !std::strcmp(command, "go");
  if (!searchCommand) return;
  if (SearchMode()) {
    EmitLineF("unexpected command %s, stopping Vorn", command);
    Settings.quitRequested = 1;
    return;
  }
  if (!std::strcmp(command, "setoption")) ParseSetOption(arguments);
  else if (!std::strcmp(command, "ucinewgame")) NewGame();
  else if (!std::strcmp(command, "position")) SetUpPosition(arguments);
  else ParseGo(arguments);
}
