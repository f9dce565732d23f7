#include "frontend/console.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/output.h"
#include "base/settings.h"
#include "book/probe.h"
#include "core/attacks.h"
#include "core/legality.h"
#include "core/makemove.h"
#include "core/movegen.h"
#include "core/notation.h"
#include "core/see.h"
#include "eval/evaluate.h"
#include "frontend/driver.h"
#include "frontend/input.h"
#include "frontend/uci.h"
#include "search/control.h"
#include "search/limits.h"
#include "search/perft.h"
#include "search/result.h"
#include "search/root.h"
#include "search/strength.h"
#include "search/thread.h"
#include "search/tt.h"
#include "tools/epd.h"
#include "tools/pgn.h"

// Set by "mv", and by "." when it ends self-play; cleared when an analysis starts.
uint8_t consolePlayMove = 0;
uint8_t consoleSelfPlay = 0;

namespace {

constexpr int MAX_ARGUMENTS = 9;
constexpr int WORD_SIZE = 128;
constexpr int PV_MOVES = 76;
// Moves entered at the console stop short of the end of the game history, where
// the search still needs room for its own plies.
constexpr int HISTORY_LIMIT = HISTORY_SIZE - 100;
// Level times beyond this many seconds (some eleven days) are taken as this.
constexpr float LEVEL_TIME_LIMIT = 1e6f;
// Saved games keep their lines within this many characters.
constexpr size_t PGN_LINE_WIDTH = 79;

// The time control and book setting of the console's games: an analysis searches
// without them and gives them back when it ends.
struct TimeControl {
  uint8_t ownBook;
  int16_t depthLimit, movesToGo;
  float moveTime;
  float clock[2];
};
TimeControl beforeAnalysis;
bool analysing = false;

// The command and up to nine arguments. Words that were not typed are empty strings, so a helper
// may read word[1] to word[4] without looking at count.
struct ConsoleWords {
  char word[MAX_ARGUMENTS + 1][WORD_SIZE];
  int count;
};

void SplitWords(const char* line, ConsoleWords* w) {
  w->count = 0;
  const char* s = line;
  while (*s && w->count <= MAX_ARGUMENTS) {
    while (*s == ' ') ++s;
    if (!*s) break;
    int n = 0;
    while (s[n] && s[n] != ' ') ++n;
    // A word longer than 127 characters is cut, but the scan still moves past all of it, so its
    // tail does not become a word of its own.
    int kept = n < WORD_SIZE - 1 ? n : WORD_SIZE - 1;
    std::memcpy(w->word[w->count], s, kept);
    w->word[w->count][kept] = 0;
    ++w->count;
    s += n;
  }
  for (int i = w->count; i <= MAX_ARGUMENTS; ++i) w->word[i][0] = 0;
}

Position* Board() { return &gameThread->position; }

// A whole number typed at the console, clamped to low..high; text that is not a
// number reads as 0.
int ConsoleNumber(const char* text, int low, int high) {
  long long value = 0;
  ReadClampedInt(text, low, high, &value);
  return static_cast<int>(value < low ? low : value > high ? high : value);
}

// True when `m` is a legal move of the side to move, as the generator writes it.
bool LegalHere(Position* p, Move m) {
  gameThread->game.ply = 1;
  return IsLegalMoveHere(p, m);
}

// The game ends at the current position: nothing stored after it can be replayed.
void EndKnownGame() { gameThread->game.entries[gameThread->game.count].move = MOVE_NONE; }

// Sets the game board from FEN unless the board could not be played on.
bool SetBoardFromFen(const char* fen) {
  if (!ReadPlayableFen(Board(), fen, Board()->sideToMove)) {
    EmitLineF("info string invalid position %.100s", fen);
    return false;
  }
  gameThread->game.ply = 1;
  return true;
}

// A depth-0 search in this thread: fills the root evaluation and quiescence score
// that the evaluation report shows.
SearchThread* SearchRootOnly() {
  // The user's depth limit is put back after the search, so a report does not change later
  // searches.
  int16_t depth = Settings.depthLimit;
  Settings.depthLimit = 0;
  SearchInline();
  Settings.depthLimit = depth;
  ClearSearchMode();
  gameThread->game.ply = 1;
  // May be null, which EvaluationReport checks before printing.
  return threadData[0];
}

void EvaluationReport(int level) {
  const SearchThread* g = gameThread;
  int count = g->game.count;
  if (level == 1 && count > 0) {
    Move m = g->game.entries[count - 1].move;
    std::printf("last move was ");
    // With Black to move the last move was White's: one move played prints as "1." and two as
    // "1...", since (1 + 1) / 2 and (2 + 1) / 2 are both 1.
    if (g->position.sideToMove == BLACK)
      std::printf("%d. %s%s\n", (count + 1) / 2, SquareNames[MoveFrom(m)], SquareNames[MoveTo(m)]);
    else
      std::printf("%d... %s%s\n", (count + 1) / 2, SquareNames[MoveFrom(m)], SquareNames[MoveTo(m)]);
  }
  if (SearchThread* t = SearchRootOnly()) PrintEvalReport(&t->eval, &t->position, level);
}

void ShowBoard() {
  if (Settings.evalAfterMove) EvaluationReport(1);
  PrintBoard(Board());
}

void NewGame() {
  ReadFen(Board(), StartFen);
  gameThread->game.ply = 1;
  PrintBoard(Board());
  Limits.clock[WHITE] = Limits.clock[BLACK] = Settings.moveTime;
}

void Analyse(const ConsoleWords& w) {
  if (!analysing) {
    beforeAnalysis = {Settings.OwnBook, Settings.depthLimit, Settings.movesToGo, Settings.moveTime,
                      {Limits.clock[WHITE], Limits.clock[BLACK]}};
  }
  analysing = true;
  Settings.OwnBook = 0;
  Settings.moveTime = 99999.0f;
  Settings.depthLimit = static_cast<int16_t>(w.count > 1 ? ConsoleNumber(w.word[1], 0, 80) : 80);
  Settings.movesToGo = 1;
  if (TT.enabled <= 1) {
    TT.fill = 0;
    if (TT.enabled == 1) Clear();
  }
  consolePlayMove = consoleSelfPlay = 0;
  RequestSearch(false);
}

// Reads one line of a file into `line` (without its line end); false at the end.
// A line longer than the input allows is read to its end and comes back empty.
bool ReadFileLine(std::FILE* f, std::string* line) {
  line->clear();
  bool any = false, tooLong = false;
  int c;
  while ((c = std::fgetc(f)) != EOF) {
    any = true;
    if (c == '\n') break;
    if (line->size() < INPUT_LINE_LIMIT) line->push_back(static_cast<char>(c));
    else tooLong = true;
  }
  if (tooLong) line->clear();
  return any;
}

// True unless the file exists and is something other than a regular file (a
// device or a pipe could be read, or waited on, without end).
bool RegularOrMissing(const char* name) {
  struct stat info;
  if (stat(name, &info) != 0 || S_ISREG(info.st_mode)) return true;
  EmitLineF("info string can't read %s (not a regular file)", name);
  return false;
}

void GetTestPosition(const ConsoleWords& w) {
  std::string found;
  std::FILE* f = RegularOrMissing("test.epd") ? std::fopen("test.epd", "r") : nullptr;
  if (f) {
    std::string pattern = std::string("id \"") + w.word[1] + "\"";
    std::string line;
    while (w.count > 1 && ReadFileLine(f, &line)) {
      if (line.empty() || line[0] == ' ' || line[0] == ';') continue;
      if (line.find(pattern) == std::string::npos) continue;
      found = line.substr(0, 255);
      break;
    }
    std::fclose(f);
  }
  if (!found.empty() && found.back() == '\r') found.pop_back();
  EmitLine(found.c_str());
  if (found.size() > 8) SetBoardFromFen(found.c_str());
  PrintBoard(Board());
  Clear();
}

// Key of the position the last search started from (side to move included), 0 when none.
uint64_t LastSearchRoot() {
  const SearchThread* t = threadData[0];
  if (!t || t->position.sideToMove != Board()->sideToMove) return 0;
  return t->position.key;
}

void PrintStoredLine() {
  Position* p = Board();
  SearchThread* t = gameThread;
  std::string text;
  int made = 0;
  while (made < PV_MOVES && t->game.count < HISTORY_SIZE - 2 && !IsRuleDraw(p, 1)) {
    ProbeResult r{};
    bool stored = Probe(t, &r);
    // The root of a search is not stored in the table: its move is the last result's.
    if (!stored && made == 0 && LastSearchRoot() == p->key) r.move = Result.line[1];
    if (!LegalHere(p, r.move)) break;
    char coord[MOVE_TEXT_SIZE], san[MOVE_TEXT_SIZE], file[MOVE_TEXT_SIZE], rank[MOVE_TEXT_SIZE];
    MoveForms(p, r.move, coord, san, file, rank);
    if (made) text += ' ';
    text += san;
    MakeMove(p, r.move);
    ++made;
  }
  std::printf("PV: %s\n\n", text.c_str());
  PrintBoard(p);
  while (made--) UnmakeMove(p);
  t->game.ply = 1;
}

void TakeBack() {
  // At the start of the game nothing is undone and the board is only shown. ReplayNext later looks
  // for the undone move at entries[count].
  if (gameThread->game.count > 0) UnmakeMove(Board());
  gameThread->game.ply = 1;
  ShowBoard();
}

void ReplayNext() {
  SearchThread* t = gameThread;
  Position* p = Board();
  // The entry at count is the move that followed this position, if one is known; LegalHere decides
  // whether it still fits.
  Move m = t->game.entries[t->game.count].move;
  if (t->game.count < HISTORY_LIMIT && LegalHere(p, m)) {
    char text[MOVE_TEXT_SIZE];
    MoveToText(p, p->sideToMove, m, text);
    EmitLineF("%d%s move %s", t->game.count / 2 + 1, p->sideToMove == WHITE ? "." : "...", text);
    MakeMove(p, m);
    t->game.ply = 1;
  }
  ShowBoard();
}

void Jump(const ConsoleWords& w) {
  SearchThread* t = gameThread;
  Position* p = Board();
  int target = 2 * ConsoleNumber(w.word[1], 0, HISTORY_SIZE) - 2;
  while (t->game.count > 0) UnmakeMove(p);
  while (t->game.count < target && t->game.count < HISTORY_LIMIT &&
         LegalHere(p, t->game.entries[t->game.count].move))
    MakeMove(p, t->game.entries[t->game.count].move);
  t->game.ply = 1;
  PrintBoard(p);
}

// The result of the game on the board: mate, stalemate, the 50-move rule or a
// third occurrence end it; "*" while it goes on.
const char* GameResult(const Position* p) {
  if (CountLegalMoves(p) == 0) {
    if (CheckSquare(p, p->sideToMove) == NO_SQUARE) return "1/2-1/2";
    return p->sideToMove == WHITE ? "0-1" : "1-0";
  }
  return GameIsDrawn() ? "1/2-1/2" : "*";
}

// The move in standard algebraic notation, "#" marking mate.
std::string PgnMove(Position* p, Move m) {
  char coord[MOVE_TEXT_SIZE], san[MOVE_TEXT_SIZE], file[MOVE_TEXT_SIZE], rank[MOVE_TEXT_SIZE];
  MoveForms(p, m, coord, san, file, rank);
  // Castling is written with capital letters, as other programs read it.
  bool castling = TypeOf(p->squares[MoveFrom(m)]) == KING && (m & CASTLE_FLAGS);
  std::string text = castling ? file : san;
  if (!text.empty() && text.back() == '+') {
    MakeMove(p, m);
    if (CountLegalMoves(p) == 0) text.back() = '#';
    UnmakeMove(p);
  }
  return text;
}

// Movetext of numbered moves and the result, in lines of at most PGN_LINE_WIDTH.
struct MoveText {
  std::string done, line;
};

void AddToken(MoveText* text, const std::string& token) {
  if (!text->line.empty() && text->line.size() + 1 + token.size() > PGN_LINE_WIDTH) {
    text->done += text->line + "\n";
    text->line.clear();
  }
  if (!text->line.empty()) text->line += ' ';
  text->line += token;
}

// Appends the game to tmp.pgn as standard PGN: the seven tags (and where the game
// began when not at the initial position), an empty line, the movetext, the result.
void SaveGame() {
  std::FILE* f = std::fopen("tmp.pgn", "a");
  if (!f) {
    EmitLine("can't open tmp.pgn");
    return;
  }
  SearchThread* t = gameThread;
  Position* p = Board();
  int count = t->game.count;
  static Move moves[HISTORY_SIZE];
  for (int i = 0; i < count; ++i) moves[i] = t->game.entries[i].move;
  while (t->game.count > 0) UnmakeMove(p);
  char fen[FEN_BUFFER_SIZE];
  WriteFen(p, fen, 0);
  int startRule50 = p->rule50;
  MoveText text;
  int number = 1;
  for (int i = 0; i < count; ++i) {
    if (p->sideToMove == WHITE) AddToken(&text, std::to_string(number) + ".");
    else if (i == 0) AddToken(&text, std::to_string(number) + "...");
    AddToken(&text, PgnMove(p, moves[i]));
    if (p->sideToMove == BLACK) ++number;
    MakeMove(p, moves[i]);
  }
  const char* result = GameResult(p);
  AddToken(&text, result);
  std::fprintf(f, "[Event \"Unknown\"]\n[Site \"?\"]\n[Date \"????.??.??\"]\n[Round \"?\"]\n");
  std::fprintf(f, "[White \"?\"]\n[Black \"?\"]\n[Result \"%s\"]\n", result);
  // A game that did not start from the initial position records where it began.
  if (std::strncmp(fen, StartFen, std::strlen(StartFen)) != 0)
    std::fprintf(f, "[SetUp \"1\"]\n[FEN \"%s %d 1\"]\n", fen, startRule50);
  std::fprintf(f, "\n%s%s\n\n", text.done.c_str(), text.line.c_str());
  std::fclose(f);
  t->game.ply = 1;
}

void LoadGame(const ConsoleWords& w) {
  if (!RegularOrMissing(w.word[1])) {
    PrintBoard(Board());
    return;
  }
  // A game whose FEN the board cannot hold leaves the board as it was.
  static GameHistory savedGame;
  Position savedBoard = *Board();
  savedGame = gameThread->game;
  LoadPgnGame(w.word[1], w.word[2]);
  if (!IsPlayablePosition(Board())) {
    *Board() = savedBoard;
    gameThread->game = savedGame;
  }
  gameThread->game.ply = 1;
  EndKnownGame();
  PrintBoard(Board());
  Limits.clock[WHITE] = Limits.clock[BLACK] = Settings.moveTime;
}

// Board editor: pieces placed on a copy of the board, set up through FEN at the end.
void EditBoard() {
  std::printf("\n\n");
  EmitLine(".                    end edit");
  EmitLine("#                    clear board");
  EmitLine("w  Pa2 Pb2 Kc2       white, pieces");
  EmitLine("b  Pa7 Pb7 Kc7       black, pieces");
  const Position* p = Board();
  uint8_t squares[64];
  std::memcpy(squares, p->squares, sizeof squares);
  int side = p->sideToMove;
  int rule50 = p->rule50;
  std::string line;
  while (ReadInputLine(&line)) {
    if (line.size() > 76) line.resize(76);
    if (line == ".") {
      char placement[PLACEMENT_BUFFER_SIZE];
      WritePlacement(squares, placement);
      std::string fen = placement;
      fen += side == WHITE ? " w KQkq - " : " b KQkq - ";
      fen += std::to_string(rule50);
      SetBoardFromFen(fen.c_str());
      PrintBoard(Board());
      return;
    }
    if (line == "#") {
      std::memset(squares, 0, sizeof squares);
      rule50 = 0;
      continue;
    }
    ConsoleWords w;
    SplitWords(line.c_str(), &w);
    if (std::strcmp(w.word[0], "w") && std::strcmp(w.word[0], "b")) continue;
    side = w.word[0][0] == 'w' ? WHITE : BLACK;
    for (int i = 1; i < w.count; ++i) {
      const char* piece = w.word[i];
      if (std::strlen(piece) < 3 || piece[1] < 'a' || piece[1] > 'h' || piece[2] < '1' || piece[2] > '8') break;
      int square = (piece[1] - 'a') + 8 * (piece[2] - '1');
      squares[square] = 0;
      const char* type = std::strchr("pnbrqk", piece[0] | 0x20);
      if (type && *type) squares[square] = static_cast<uint8_t>(PieceCode(side, static_cast<int>(type - "pnbrqk") + 1));
    }
  }
  // The input ended inside the editor: the board stays as it was.
}

void Swap() {
  const Position* p = Board();
  Bitboard occ = Occupancy(p);
  for (Bitboard b = occ; b; b = ClearLowest(b)) {
    int s = LowestSquare(b);
    int code = p->squares[s];
    int attacker = ColourOf(code) ^ 1;
    // Pieces the other side does not attack have no exchange to show.
    if (LeastValuableAttacker(p, s, attacker, occ) == NO_SQUARE) continue;
    std::printf("sq= %s, swap1= %4d\n", SquareNames[s], SeeSwap(p, attacker, s, TypeOf(code), occ));
  }
}

void Reverse() {
  const Position* p = Board();
  uint8_t mirrored[64];
  for (int s = 0; s < 64; ++s) {
    int code = p->squares[s ^ 56];
    mirrored[s] = static_cast<uint8_t>(code ? code ^ BLACK_PIECE : 0);
  }
  char placement[PLACEMENT_BUFFER_SIZE];
  WritePlacement(mirrored, placement);
  std::string fen = placement;
  fen += p->sideToMove == WHITE ? " b - - " : " w - - ";
  fen += std::to_string(p->rule50);
  ReadFen(Board(), fen.c_str());
  gameThread->game.ply = 1;
  PrintBoard(Board());
}

// Seconds of a level, 0 for a negative time or one that is no number.
float LevelSeconds(double seconds) {
  if (!(seconds > 0)) return 0.0f;
  return seconds > LEVEL_TIME_LIMIT ? LEVEL_TIME_LIMIT : static_cast<float>(seconds);
}

// "5:00" is five minutes; a plain number is seconds.
float ReadTime(const char* text) {
  if (const char* colon = std::strchr(text, ':')) return LevelSeconds(std::atof(text) * 60 + std::atof(colon + 1));
  return LevelSeconds(std::atof(text));
}

void SetValue(const ConsoleWords& w) {
  char key[32] = {};
  std::memcpy(key, w.word[1], std::min<size_t>(std::strlen(w.word[1]), sizeof key - 1));
  const char* value = w.word[2];
  SettingsRecord& s = Settings;
  if (!std::strcmp(key, "hash")) {
    TT.enabled = static_cast<uint8_t>(std::atoi(value));
  } else if (!std::strcmp(key, "noise")) {
    s.outputDelay = static_cast<float>(std::atof(value));
  } else if (std::strstr(key, "multipv")) {
    s.MultiPV = static_cast<uint8_t>(std::atoi(value));
  } else if (!std::strcmp(key, "debug")) {
    s.evalAfterMove = static_cast<uint8_t>(std::atoi(value));
  } else if (!std::strcmp(key, "frc")) {
    s.UCI_Chess960 = static_cast<uint8_t>(std::atoi(value));
  } else if (!std::strcmp(key, "level")) {
    // Negative counts and times clamp to 0: the time split divides by the moves left.
    s.movesToGo = static_cast<int16_t>(ConsoleNumber(value, 0, 1000));
    s.moveTime = ReadTime(w.word[3]);
    Limits.clock[WHITE] = Limits.clock[BLACK] = s.moveTime;
    s.increment = LevelSeconds(std::atof(w.word[4]));
    EmitLineF("set level to %d moves in %0.2f seconds, inc %0.2f", s.movesToGo, s.moveTime, s.increment);
  } else if (!std::strcmp(key, "depth")) {
    s.depthLimit = static_cast<int16_t>(ConsoleNumber(value, 0, 80));
  } else if (!std::strcmp(key, "nodes")) {
    double nodes = std::atof(value);
    s.nodeLimit = nodes > 0 ? static_cast<uint64_t>(nodes > 1e18 ? 1e18 : nodes) : 0;
    s.depthLimit = 80;
  } else if (!std::strcmp(key, "target_nps")) {
    targetNps = static_cast<float>(std::atof(value));
    s.UCI_LimitStrength = 1;
    s.UCI_Elo = static_cast<int16_t>(StrengthElo(targetNps));
    EmitLineF("target_nps set to %.0f, Elo= %d", targetNps, s.UCI_Elo);
  } else if (!std::strcmp(key, "ss")) {
    if (std::atoi(value) == 1) {
      // The run's own state is not a setting: mode, quit request and calibration stay.
      SettingsRecord current = s;
      s = savedSettings;
      s.uciMode = current.uciMode;
      s.quitRequested = current.quitRequested;
      s.calibrationNps = current.calibrationNps;
      s.calibrationElo = current.calibrationElo;
      EmitLine("set default Settings");
    } else {
      s.staticDepth = 0;
      s.nullMoveDepth = 99;
      s.lmpDepth = 0;
      s.lmrDepth = 99;
      EmitLine("selectivity set to OFF");
    }
  } else {
    // The pruning depths index the margin tables; contempt has the option's range.
    constexpr int MARGIN_DEPTH = MARGIN_DEPTHS - 1;
    static const struct {
      const char* key;
      int16_t SettingsRecord::*field;
      int low, high;
    } fields[] = {{"NMP_depth", &SettingsRecord::nullMoveDepth, INT16_MIN, INT16_MAX},
                  {"SEP_depth", &SettingsRecord::staticDepth, 0, MARGIN_DEPTH},
                  {"FP_depth", &SettingsRecord::razorDepth, 0, MARGIN_DEPTH},
                  {"LMP_depth", &SettingsRecord::lmpDepth, INT16_MIN, INT16_MAX},
                  {"LMR_depth", &SettingsRecord::lmrDepth, INT16_MIN, INT16_MAX},
                  {"Selectivity", &SettingsRecord::Selectivity, INT16_MIN, INT16_MAX},
                  {"contempt", &SettingsRecord::Contempt, -CONTEMPT_LIMIT, CONTEMPT_LIMIT},
                  {"ponder", &SettingsRecord::Ponder, INT16_MIN, INT16_MAX}};
    for (const auto& f : fields) {
      if (std::strcmp(key, f.key)) continue;
      s.*f.field = static_cast<int16_t>(ConsoleNumber(value, f.low, f.high));
      EmitLineF("%s set to %d", key, s.*f.field);
    }
  }
}

void PlayMove(const char* word) {
  SearchThread* t = gameThread;
  Position* p = Board();
  char text[WORD_SIZE];
  std::snprintf(text, sizeof text, "%s", word);
  Move m = MOVE_NONE;
  // Tested before parsing, so a full history refuses even a legal move.
  if (t->game.count >= HISTORY_LIMIT) {
    EmitLine("info string the game is too long for more moves");
    return;
  }
  if (!ParseMove(text, &m)) {
    t->game.ply = 1;
    std::printf("invalid: %s\n", word);
    return;
  }
  EmitLineF("%d. move %s", t->game.count / 2 + 1, word);
  MakeMove(p, m);
  // A move entered by hand replaces the old continuation, which "]" could otherwise still replay.
  EndKnownGame();
  t->game.ply = 1;
  ShowBoard();
}

}  // namespace

void EndConsoleSearch() {
  if (!analysing) return;
  analysing = false;
  Settings.OwnBook = beforeAnalysis.ownBook;
  Settings.depthLimit = beforeAnalysis.depthLimit;
  Settings.movesToGo = beforeAnalysis.movesToGo;
  Settings.moveTime = beforeAnalysis.moveTime;
  Limits.clock[WHITE] = beforeAnalysis.clock[WHITE];
  Limits.clock[BLACK] = beforeAnalysis.clock[BLACK];
}

void HandleConsoleCommand(const char* line) {
  ConsoleWords w;
  SplitWords(line, &w);
  if (!w.count) return;
  const char* command = w.word[0];
  // Handled ahead of the SearchMode test below, as is ".", because both must work while a search
  // is running.
  if (!std::strcmp(command, "quit")) {
    Settings.quitRequested = 1;
    stopSearch = 1;
    return;
  }
  if (!std::strcmp(command, ".")) {
    stopSearch = 1;
    // Self-play ends with the move of the search it stopped.
    if (consoleSelfPlay) consolePlayMove = 1;
    consoleSelfPlay = 0;
    return;
  }
  if (SearchMode()) return;

  auto is = [command](const char* name) { return !std::strcmp(command, name); };
  if (is("new")) {
    NewGame();
  } else if (is("fen")) {
    // The FEN is taken from the raw line, since SplitWords would break it up at its spaces. The
    // command word itself makes sure the text is found.
    const char* text = std::strstr(line, "fen");
    text += 3;
    if (*text) ++text;
    if (SetBoardFromFen(text)) PrintBoard(Board());
  } else if (is("mv")) {
    Settings.OwnBook = 1;
    consolePlayMove = 1;
    RequestSearch(false);
  } else if (is("go") || is("an")) {
    Analyse(w);
  } else if (is("bd")) {
    ShowBoard();
  } else if (is("self")) {
    consoleSelfPlay = 1;
    Settings.Ponder = 0;
    RequestSearch(false);
  } else if (is("get")) {
    GetTestPosition(w);
  } else if (is("pv")) {
    PrintStoredLine();
  } else if (is("trace")) {
    Settings.traceLevel = static_cast<uint8_t>(std::atoi(w.word[1]));
  } else if (is("ev")) {
    EvaluationReport(1);
  } else if (is("ev2")) {
    // Prints what thread 0 evaluated last and runs no search of its own, unlike "ev" and "sp".
    if (InitThreadData(0) >= 0) {
      SearchThread* t = threadData[0];
      PrintNetworkTrace(&t->eval, &t->position);
    }
  } else if (is("sp")) {
    EvaluationReport(2);
  } else if (is("lmr")) {
    ShowSearchTables();
  } else if (is("undo") || is("[")) {
    TakeBack();
  } else if (is("]")) {
    ReplayNext();
  } else if (is("load")) {
    LoadGame(w);
  } else if (is("save")) {
    SaveGame();
  } else if (is("jump")) {
    Jump(w);
  } else if (is("edit")) {
    EditBoard();
  } else if (is("book")) {
    // Each probe prints its candidates; the move it chooses is not played.
    ProbeBook(Board(), Settings.OwnBook_File);
    EmitLine("");
    ProbeBook(Board(), Settings.OwnBook2_File);
    EmitLine("");
  } else if (is("tag")) {
    Settings.tagKey = Board()->key;
  } else if (is("perft")) {
    PerftCommand(w.word[1]);
  } else if (is("swap")) {
    Swap();
  } else if (is("reverse")) {
    Reverse();
  } else if (is("set")) {
    SetValue(w);
  } else if (is("move")) {
    PlayMove(w.word[1]);
  } else {
    // A move can be typed without "move" in front; a mistyped command therefore ends up as an
    // "invalid" message.
    PlayMove(command);
  }
}
