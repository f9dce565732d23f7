// Reading PGN games into a game record, and the PGN scan that writes EPD positions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

constexpr int PGN_MAX_MOVES = 600;
constexpr int PGN_MOVES_TAKEN = 591;  // later moves of a game are ignored
constexpr int PGN_MOVE_SIZE = 8;
constexpr int PGN_FEN_SIZE = 100;
constexpr int PGN_GAME_TEXT_LIMIT = 15800;
constexpr int PGN_EPD_PLY_LIMIT = 240;
constexpr int PGN_MATE_EVAL = 9900;
constexpr int PGN_EVAL_LIMIT = 9000;

// One game; the record is reused for every game of a run (zero it at the start).
struct PgnGame {
  int32_t gameNumber;  // games parsed so far in this run
  int16_t plyCount;
  int16_t result;      // 1 white won, -1 black won, 0 otherwise
  int16_t evalFlag;    // from an Annotator tag "eval=N"; kept for later games
  char fen[PGN_FEN_SIZE];
  char moves[PGN_MAX_MOVES][PGN_MOVE_SIZE];
  int16_t evals[PGN_MAX_MOVES];
  uint8_t fromBook[PGN_MAX_MOVES];  // 1: the move's comment says "book"
};

// Skips blanks and line ends at text, ends the token that starts there with a NUL
// and returns its start; *rest is where the next token may begin. A token
// starting with "{" runs to the next "}", "(" to its matching ")", "[" to the
// next "]", a double quote to the next double quote (closers included); any other
// token runs to the next blank.
char* PgnToken(char* text, char** rest);

// Evaluation in centipawns of a move comment such as "{+0.35/12 1.2s}": 0 for
// "book" or without "/", -9900 / +9900 for "-M" / "+M", else the pawns before the
// "/" read exactly, rounded to the nearest centipawn and clamped to -9000..9000
// (text that is no number reads as 0).
int CommentEval(const char* comment);

// Fills g from the whole text of one game (tags and move text), which is cut into
// tokens in place. Returns 0 when a Termination tag marks the game as incomplete
// ("unterminated", "time forfeit", "abandoned"): the game is to be skipped.
int ParsePgnGame(PgnGame* g, char* text);
// The same on size bytes that need not end with a NUL; NUL bytes read as blanks.
int ParsePgnGameText(PgnGame* g, const char* text, size_t size);

// Replays the game on the game board and writes one EPD line per position from
// the sixteenth ply on (fourth for a game from FEN), at most 240 plies. A position
// whose move came from a book carries no engine score: with scores on, it is
// left out.
void WriteGameAsEpd(PgnGame* g, FILE* out);

// The console's "load": sets the game board to the end of the first game of
// fileName that has a tag line containing searchText (at least 3 characters),
// replaying it from its FEN or the initial position. Prints "loading ...", a
// message for a move that does not parse, and "read %d games". A matching game
// that did not end on the board (abandoned, time forfeit) is skipped with a
// message. Returns 1 when a game was found and replayed (up to a move that does
// not parse), else 0. Only regular files are read.
int LoadPgnGame(const char* fileName, const char* searchText);

// The -scan_pgn tool: every game of pgnFile into EPD lines in epdFile. 0 on
// success; 1 after an "info string ..." line when a file cannot be opened or the
// names lack ".pgn" / ".epd".
int ScanPgn(const char* pgnFile, const char* epdFile);
