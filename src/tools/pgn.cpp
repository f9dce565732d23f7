#include "tools/pgn.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/legality.h"
#include "core/makemove.h"
#include "core/notation.h"
#include "core/position.h"
#include "base/output.h"
#include "base/text_file.h"
#include "search/thread.h"
#include "tools/game_move.h"

namespace {

constexpr int SCAN_LINE_CAPACITY = 16384;
constexpr int SCAN_LAST_GAME_MINIMUM = 50;

struct Span {
  const char* start;
  size_t length;
};

// The cast matters: bytes above 127 would be negative as signed characters and would pass for
// blanks. Control characters and NUL do count as blanks.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }
bool IsLetter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// End of a token that starts at s (which is not blank); never beyond end.
const char* TokenEnd(const char* s, const char* end) {
  char open = *s;
  const char* c = s + 1;
  if (open == '{') {
    while (c < end && *c != '}') ++c;
  } else if (open == '"') {
    while (c < end && *c != '"') c += (*c == '\\' && c + 1 < end) ? 2 : 1;
  } else if (open == '[') {
    // A "]" inside the quoted value does not close the tag.
    bool quoted = false;
    while (c < end && (quoted || *c != ']')) {
      if (*c == '\\' && quoted && c + 1 < end) ++c;
      else if (*c == '"') quoted = !quoted;
      ++c;
    }
  } else if (open == '(') {
    // Brackets inside a comment of the variation do not count.
    int depth = 1;
    for (; c < end; ++c) {
      if (*c == '{') {
        while (c + 1 < end && c[1] != '}') ++c;
      } else if (*c == '(') {
        ++depth;
      } else if (*c == ')' && --depth == 0) {
        break;
      }
    }
  } else {
    while (c < end && !IsBlank(*c)) ++c;
    return c;
  }
  return c < end ? c + 1 : end;  // the closer belongs to the token
}

// The next token in [*cursor, end); an empty span at the end of the text.
Span NextToken(const char** cursor, const char* end) {
  const char* s = *cursor;
  while (s < end && IsBlank(*s)) ++s;
  if (s == end) {
    *cursor = end;
    return Span{end, 0};
  }
  const char* e = TokenEnd(s, end);
  *cursor = e;
  return Span{s, static_cast<size_t>(e - s)};
}

bool SpanContains(Span s, const char* word) {
  size_t n = std::strlen(word);
  // Adding n to i, rather than subtracting it from the unsigned length, keeps the test right when
  // the word is longer than the span.
  for (size_t i = 0; i + n <= s.length; ++i)
    if (!std::memcmp(s.start + i, word, n)) return true;
  return false;
}

// Copies a span into a NUL-terminated buffer of `capacity` bytes, cutting it.
void CopySpan(Span s, char* buffer, size_t capacity) {
  size_t n = s.length < capacity - 1 ? s.length : capacity - 1;
  std::memcpy(buffer, s.start, n);
  buffer[n] = 0;
}

int ClampToInt(long value, int low, int high) { return value < low ? low : value > high ? high : static_cast<int>(value); }

// Centipawns of the pawns text before the "/" of a move comment. A plain
// decimal ("+0.29", "-1.5", "12") is read digit by digit and rounded to the
// nearest centipawn (halves away from zero): through a binary fraction "+0.29"
// would come out 28. Other number forms ("1e2", "inf") go through strtod; text
// that is no number reads as 0. Clamped to -9000..9000.
int ReadPawns(const char* text) {
  const char* s = text;
  while (*s && IsBlank(*s)) ++s;  // NUL is below the blank too: the end of the text
  bool negative = *s == '-';
  if (*s == '-' || *s == '+') ++s;
  long cents = 0;
  int digits = 0;
  for (; IsDigit(*s); ++s, ++digits)
    if (cents <= PGN_EVAL_LIMIT) cents = cents * 10 + 100 * (*s - '0');
  if (*s == '.') {
    ++s;
    for (int place = 0; IsDigit(*s); ++s, ++place, ++digits) {
      if (place == 0) cents += 10 * (*s - '0');
      else if (place == 1) cents += *s - '0';
      else if (place == 2 && *s >= '5') cents += 1;
    }
  }
  if (digits && *s != 'e' && *s != 'E') {
    if (cents > PGN_EVAL_LIMIT) cents = PGN_EVAL_LIMIT;
    return static_cast<int>(negative ? -cents : cents);
  }
  double pawns = std::strtod(text, nullptr);
  if (std::isnan(pawns)) return 0;
  double limit = PGN_EVAL_LIMIT / 100.0;
  pawns = pawns > limit ? limit : pawns < -limit ? -limit : pawns;
  return static_cast<int>(std::lround(pawns * 100));
}

bool CommentIsBook(Span comment) { return SpanContains(comment, "book"); }

// The score of a move comment such as "{+0.35/12 1.2s}": "-M" / "+M" before the
// "/" is a mate, otherwise the pawns there. False for a comment with no "/" or
// less than 3 characters before it, and for a book move's.
bool ReadCommentScore(Span comment, int* score) {
  if (CommentIsBook(comment)) return false;
  const char* begin = comment.start;
  const char* slash = static_cast<const char*>(std::memchr(begin, '/', comment.length));
  if (!slash) return false;
  if (*begin == '{') ++begin;
  Span part{begin, slash > begin ? static_cast<size_t>(slash - begin) : 0};
  if (part.length < 3) return false;
  if (SpanContains(part, "-M")) *score = -PGN_MATE_EVAL;
  else if (SpanContains(part, "+M")) *score = PGN_MATE_EVAL;
  else {
    char number[64];
    CopySpan(part, number, sizeof number);
    *score = ReadPawns(number);
  }
  return true;
}

// Name and value of a tag token such as [Result "1-0"].
void ReadTag(Span tag, char* name, size_t nameSize, char* value, size_t valueSize) {
  const char* s = tag.start + 1;
  const char* end = tag.start + tag.length;
  // A tag cut off by the end of the text has no closing bracket, so it is removed only when
  // present.
  if (end > s && end[-1] == ']') --end;
  while (s < end && IsBlank(*s)) ++s;
  const char* nameStart = s;
  while (s < end && !IsBlank(*s)) ++s;
  CopySpan(Span{nameStart, static_cast<size_t>(s - nameStart)}, name, nameSize);
  // NextToken keeps a quoted value with blanks, such as a FEN, in one piece. The surrounding
  // quotes are stripped afterwards.
  Span v = NextToken(&s, end);
  if (v.length && v.start[0] == '"') {
    ++v.start, --v.length;
    if (v.length && v.start[v.length - 1] == '"') --v.length;
  }
  CopySpan(v, value, valueSize);
}

// Index of the move text in a token: after a move number such as "12." or
// "12...", at a letter or at a castling written with zeros; -1 when there is none.
int MoveStart(Span t) {
  size_t i = 0;
  // This must precede the digit branch, which would take the first zero for a move number and
  // reject the token for lacking a dot.
  if (t.length >= 3 && !std::memcmp(t.start, "0-0", 3)) return 0;
  if (IsDigit(t.start[0])) {
    while (i < t.length && IsDigit(t.start[i])) ++i;
    // "12.Nf3" gives 3 and "12...Nf6" gives 5. Results such as "1-0" and "1/2-1/2" stop here with
    // -1, since no dot follows the digits.
    if (i == t.length || t.start[i] != '.') return -1;
    while (i < t.length && t.start[i] == '.') ++i;
    if (i + 3 <= t.length && !std::memcmp(t.start + i, "0-0", 3)) return static_cast<int>(i);
  }
  return i < t.length && IsLetter(t.start[i]) ? static_cast<int>(i) : -1;
}

void StoreMove(PgnGame* g, Span t) {
  char* out = g->moves[g->plyCount];
  int n = 0;
  for (size_t i = 0; i < t.length && n < PGN_MOVE_SIZE - 1; ++i) {
    char c = t.start[i];
    if (c == '#' || c == '+' || c == '=' || c == '!' || c == '?') continue;
    out[n++] = c;
  }
  out[n] = 0;
  g->evals[g->plyCount] = 0;
  g->fromBook[g->plyCount] = 0;
  ++g->plyCount;
}

// Sets p to the game's start; a FEN the board cannot be played from leaves p as it was.
bool SetUpGame(const PgnGame* g, Position* p) {
  if (ReadPlayableFen(p, std::strlen(g->fen) >= 11 ? g->fen : StartFen, WHITE)) return true;
  EmitLineF("can't set up game #%d  %s", g->gameNumber, g->fen);
  return false;
}

// Cuts a ";" comment off a line of move text; inComment carries a "{" comment
// from line to line.
void CutLineComment(char* line, int* length, bool* inComment) {
  // A semicolon inside braces is ordinary text: "e4 {a;b} e5 ; x" is cut at the second one only.
  for (int i = 0; i < *length; ++i) {
    char c = line[i];
    if (*inComment) {
      if (c == '}') *inComment = false;
    } else if (c == '{') {
      *inComment = true;
    } else if (c == ';') {
      line[i] = 0;
      *length = i;
      return;
    }
  }
}

}  // namespace

char* PgnToken(char* text, char** rest) {
  const char* cursor = text;
  Span t = NextToken(&cursor, text + std::strlen(text));
  char* start = const_cast<char*>(t.start);
  // At the end of the text *rest stays on the final NUL, so a further call returns an empty token
  // rather than running past the string.
  char* end = start + t.length;
  *rest = *end ? end + 1 : end;
  *end = 0;
  return start;
}

int CommentEval(const char* comment) {
  int score = 0;
  return ReadCommentScore(Span{comment, std::strlen(comment)}, &score) ? score : 0;
}

int ParsePgnGameText(PgnGame* g, const char* text, size_t size) {
  ++g->gameNumber;
  g->result = 0;
  g->fen[0] = 0;
  g->plyCount = 0;
  const char* cursor = text;
  const char* end = text + size;
  int complete = 1;
  for (;;) {
    Span t = NextToken(&cursor, end);
    if (!t.length) break;
    char first = t.start[0];
    if (first == '[') {
      char name[32], value[PGN_FEN_SIZE + 28];
      ReadTag(t, name, sizeof name, value, sizeof value);
      if (!std::strcmp(name, "Result")) {
        g->result = std::strstr(value, "1-0") ? 1 : std::strstr(value, "0-1") ? -1 : 0;
      } else if (!std::strcmp(name, "FEN")) {
        size_t n = std::strlen(value) < sizeof g->fen - 1 ? std::strlen(value) : sizeof g->fen - 1;
        std::memcpy(g->fen, value, n);
        g->fen[n] = 0;
      } else if (!std::strcmp(name, "Termination")) {
        if (std::strstr(value, "unterminated") || std::strstr(value, "time forfeit") || std::strstr(value, "abandoned")) {
          complete = 0;
          break;
        }
      } else if (!std::strcmp(name, "Annotator")) {
        if (const char* e = std::strstr(value, "eval="))
          g->evalFlag = static_cast<int16_t>(ClampToInt(std::strtol(e + 5, nullptr, 10), INT16_MIN, INT16_MAX));
      }
    } else if (first == '{') {
      // A book move scores 0 and is marked; a later comment without a score
      // ("{White mates}") keeps the move's score.
      int score = 0;
      if (!g->plyCount) continue;
      bool book = CommentIsBook(t);
      if (book) g->fromBook[g->plyCount - 1] = 1;
      if (book || ReadCommentScore(t, &score)) g->evals[g->plyCount - 1] = static_cast<int16_t>(score);
    } else {
      int start = MoveStart(t);
      if (start < 0) continue;
      if (g->plyCount >= PGN_MOVES_TAKEN) break;
      StoreMove(g, Span{t.start + start, t.length - start});
    }
  }
  return complete;
}

int ParsePgnGame(PgnGame* g, char* text) { return ParsePgnGameText(g, text, std::strlen(text)); }

// Makes the game's move of ply i on p; false after a move that does not parse (reported).
bool PlayGameMove(const PgnGame* g, Position* p, int i) {
  Move move;
  if (!ParseGameMove(p, g->moves[i], &move)) {
    char fen[FEN_BUFFER_SIZE];
    WriteFen(p, fen, 1);
    EmitLineF("can't parse move %d. %s in game #%d  %s", i / 2 + 1, g->moves[i], g->gameNumber, fen);
    return false;
  }
  MakeMove(p, move);
  return true;
}

// Replays the stored moves on p, up to a move that does not parse.
void ReplayMoves(const PgnGame* g, Position* p) {
  for (int i = 0; i < g->plyCount; ++i)
    if (!PlayGameMove(g, p, i)) return;
}

void WriteGameAsEpd(PgnGame* g, FILE* out) {
  Position* p = &gameThread->position;
  if (!SetUpGame(g, p)) return;
  float whiteScore = g->result == 1 ? 1.0f : g->result == -1 ? 0.0f : 0.5f;
  int skip = std::strlen(g->fen) >= 11 ? 4 : 16;
  for (int i = 0; i < PGN_EPD_PLY_LIMIT; ++i) {
    bool bookMove = i < g->plyCount && g->fromBook[i];
    if (i >= skip && !(bookMove && g->evalFlag == 0)) {
      char fen[FEN_BUFFER_SIZE];
      WriteFen(p, fen, 0);
      if (g->evalFlag == 0)
        std::fprintf(out, "%s ce %d; gr %0.1f;\n", fen, i < g->plyCount ? g->evals[i] : 0,
                     p->sideToMove == WHITE ? whiteScore : 1.0f - whiteScore);
      else
        std::fprintf(out, "%s\n", fen);
    }
    if (i >= g->plyCount || !PlayGameMove(g, p, i)) break;
  }
}

int LoadPgnGame(const char* fileName, const char* searchText) {
  std::printf("loading %s, tag %s\n", fileName, searchText);
  if (!std::strstr(fileName, ".pgn") || std::strlen(searchText) < 3) return 0;
  FILE* in = OpenRegularFile(fileName, "rb");
  if (!in) return 0;
  PgnGame* g = static_cast<PgnGame*>(std::calloc(1, sizeof(PgnGame)));
  char* line = static_cast<char*>(std::malloc(SCAN_LINE_CAPACITY));
  char* text = static_cast<char*>(std::malloc(PGN_GAME_TEXT_LIMIT));
  int loaded = 0;
  if (g && line && text) {
    // The tag lines of the current game are kept until one of them matches, so
    // that a FEN tag before the matching tag is not lost. A matching game that
    // did not end on the board is passed over for the next one that matches.
    int used = 0, length, gameInFile = 0;
    bool cut;
    bool found = false, lastWasTag = false, done = false;
    auto take = [&]() {
      if (used <= 20) return false;
      if (!ParsePgnGameText(g, text, used)) {
        EmitLineF("info string game %d of %s is unfinished (abandoned, time forfeit or unterminated); skipped",
                  gameInFile, fileName);
        return false;
      }
      Position* p = &gameThread->position;
      if (SetUpGame(g, p)) {
        ReplayMoves(g, p);
        loaded = 1;
      }
      return true;
    };
    while (!done && (length = ReadTextLine(in, line, SCAN_LINE_CAPACITY, &cut)) >= 0) {
      bool tag = line[0] == '[';
      if (tag && !lastWasTag) {
        if (found && take()) done = true;  // the next game
        found = false;
        used = 0;
        ++gameInFile;
      }
      lastWasTag = tag;
      if (done || (!found && !tag)) continue;
      if (tag && !found && std::strstr(line, searchText)) found = true;
      if (used + length + 1 < PGN_GAME_TEXT_LIMIT) {
        std::memcpy(text + used, line, length);
        used += length;
        text[used++] = ' ';
      }
    }
    if (!done && found) take();
    std::printf("read %d games\n\n", g->gameNumber);
  }
  std::fclose(in);
  std::free(g), std::free(line), std::free(text);
  return loaded;
}

int ScanPgn(const char* pgnFile, const char* epdFile) {
  if (!std::strstr(pgnFile, ".pgn") || !std::strstr(epdFile, ".epd")) {
    EmitLineF("info string -scan_pgn needs a .pgn input and an .epd output, not %s and %s", pgnFile, epdFile);
    return 1;
  }
  FILE* in = OpenRegularFile(pgnFile, "rb");
  if (!in) return 1;
  FILE* out = std::fopen(epdFile, "w");
  if (!out) {
    std::fclose(in);
    EmitLineF("info string can't open %s", epdFile);
    return 1;
  }
  PgnGame* g = static_cast<PgnGame*>(std::calloc(1, sizeof(PgnGame)));
  char* line = static_cast<char*>(std::malloc(SCAN_LINE_CAPACITY));
  char* text = static_cast<char*>(std::malloc(PGN_GAME_TEXT_LIMIT));
  if (!g || !line || !text) {
    std::free(g), std::free(line), std::free(text);
    std::fclose(in), std::fclose(out);
    EmitLine("info string out of memory");
    return 1;
  }
  auto flush = [&](int used) {
    if (ParsePgnGameText(g, text, used)) WriteGameAsEpd(g, out);
  };
  int used = 0;    // characters collected
  long count = 0;  // characters offered, left-out lines included
  bool seenTag = false, lastWasTag = false, inComment = false;
  int length;
  bool cut;
  while ((length = ReadTextLine(in, line, SCAN_LINE_CAPACITY, &cut)) >= 0) {
    bool tag = line[0] == '[';
    if (tag && !lastWasTag && seenTag) {
      flush(used);
      used = 0, count = 0, inComment = false;
    }
    seenTag |= tag;
    lastWasTag = tag;
    if (!tag) {
      if (!inComment && (line[0] == ';' || line[0] == '%')) continue;
      CutLineComment(line, &length, &inComment);
    }
    if (count + length + 1 < PGN_GAME_TEXT_LIMIT) {
      std::memcpy(text + used, line, length);
      used += length;
      text[used++] = ' ';
    }
    count += length + 1;
  }
  if (used > SCAN_LAST_GAME_MINIMUM) flush(used);
  std::fputc('\n', out);
  bool unreadable = std::ferror(in) != 0;  // a directory, for one
  bool failed = std::ferror(out) != 0;
  failed |= std::fclose(out) != 0;
  std::fclose(in);
  if (unreadable) EmitLineF("info string can't read %s", pgnFile);
  std::printf("read %d games\n\n", g->gameNumber);
  std::free(g), std::free(line), std::free(text);
  if (failed) EmitLineF("info string can't write %s", epdFile);
  return failed || unreadable ? 1 : 0;
}
