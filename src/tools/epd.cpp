/*
 * Turns EPD text into a position, operand fields and numbers. ReadEpdPosition pulls lines from a
 * file, filters them, has ParseEpd split each one, and sets the board from the position part until
 * one is accepted. ParseEpd cuts the line at blanks and semicolons and hands each known operation
 * to StoreOperand, which fits it into a fixed-size field. The parsing works on pointer ranges
 * inside the caller's line and leaves that line unchanged.
 */
#include "tools/epd.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/output.h"
#include "base/text_file.h"
#include "core/legality.h"
#include "core/movegen.h"

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t'; }
bool IsLineEnd(char c) { return c == 0 || c == '\n' || c == '\r'; }

// Copies [from, to) into field, cut to its capacity, with runs of blanks made one
// space and blanks at both ends dropped.
void StoreOperand(char* field, size_t capacity, const char* from, const char* to) {
  while (from < to && IsSpace(*from)) ++from;
  while (to > from && IsSpace(to[-1])) --to;
  size_t used = 0;
  bool blank = false;
  // A run of blanks is only remembered here and written as one space when the next character
  // arrives: "Nf3   Qd5" becomes "Nf3 Qd5". Text that doesn't fit is dropped.
  for (const char* s = from; s < to && used + 1 < capacity; ++s) {
    if (IsSpace(*s)) {
      blank = true;
      continue;
    }
    if (blank) {
      field[used++] = ' ';
      blank = false;
      // The space may have taken the last free byte, and one must remain for the closing NUL.
      if (used + 1 >= capacity) break;
    }
    field[used++] = *s;
  }
  field[used] = 0;
}

// The opcode is a slice of the line with no NUL after it, hence the explicit length. An unknown
// opcode gives nullptr, and the caller skips that operation.
char* FieldOf(EpdFields* out, const char* opcode, size_t length, size_t* capacity) {
  struct Slot {
    const char* name;
    char* field;
    size_t capacity;
  };
  const Slot slots[] = {
      {"bm", out->bm, sizeof out->bm}, {"am", out->am, sizeof out->am}, {"ce", out->ce, sizeof out->ce},
      {"sc", out->sc, sizeof out->sc}, {"gr", out->gr, sizeof out->gr}, {"id", out->id, sizeof out->id},
      {"c0", out->c0, sizeof out->c0},
  };
  for (const Slot& slot : slots) {
    if (length == 2 && opcode[0] == slot.name[0] && opcode[1] == slot.name[1]) {
      *capacity = slot.capacity;
      return slot.field;
    }
  }
  return nullptr;
}

}  // namespace

int ParseEpd(const char* line, size_t length, EpdFields* out) {
  // Operations missing from the line must read as empty strings, even when the caller reuses the
  // struct.
  std::memset(out, 0, sizeof *out);
  // The effective end: the first NUL or line feed, or `length`.
  const char* end = line;
  const char* limit = line + length;
  while (end < limit && !IsLineEnd(*end)) ++end;

  // The position: up to the fourth blank.
  const char* s = line;
  int blanks = 0;
  while (s < end) {
    // Blanks are counted singly, so two in a row count as two. In "... w - - bm Nf3;" the fourth
    // blank is the one before "bm".
    if (IsSpace(*s) && ++blanks == 4) break;
    ++s;
  }
  size_t n = static_cast<size_t>(s - line);
  // Longer position text is cut to 127 characters, leaving room for the NUL.
  if (n > sizeof out->position - 1) n = sizeof out->position - 1;
  std::memcpy(out->position, line, n);
  out->position[n] = 0;

  // Move counters of a full FEN.
  while (s < end && (IsSpace(*s) || (*s >= '0' && *s <= '9'))) ++s;

  while (s < end) {
    while (s < end && IsSpace(*s)) ++s;
    if (s == end) break;
    const char* close = s;
    while (close < end && *close != ';') ++close;
    if (close == end) break;  // no closing ";"
    const char* from = s;
    const char* to = close;
    while (to > from && IsSpace(to[-1])) --to;
    if (from == to) break;  // an empty operation
    const char* opEnd = from;
    while (opEnd < to && !IsSpace(*opEnd)) ++opEnd;
    size_t capacity = 0;
    // The operand runs from the end of the opcode to the last non-blank before the semicolon; an
    // opcode standing alone stores an empty string.
    if (char* field = FieldOf(out, from, static_cast<size_t>(opEnd - from), &capacity))
      StoreOperand(field, capacity, opEnd, to);
    // Stepping past the semicolon makes every round advance, so the loop ends.
    s = close + 1;
  }
  return 1;
}

int ParseEpd(const char* line, EpdFields* out) { return ParseEpd(line, std::strlen(line), out); }

bool ReadClampedInt(const char* text, long long low, long long high, long long* out) {
  while (IsSpace(*text)) ++text;
  const char* digits = text;
  if (*digits == '+' || *digits == '-') ++digits;
  // Rejects text without a digit before strtoll sees it. Whatever follows the digits is ignored:
  // "12abc" reads as 12.
  if (*digits < '0' || *digits > '9') return false;
  errno = 0;
  char* rest = nullptr;
  long long value = std::strtoll(text, &rest, 10);
  // strtoll saturates on overflow, which the clamp below then bounds.
  if (value < low) value = low;
  if (value > high) value = high;
  *out = value;
  return true;
}

bool ReadFiniteReal(const char* text, double* out) {
  char* rest = nullptr;
  double value = std::strtod(text, &rest);
  // Text too large for a double comes back from strtod as infinity and is refused here too.
  if (rest == text || !std::isfinite(value)) return false;
  *out = value;
  return true;
}

bool SetUpEpdPosition(Position* p, const char* fen) { return ReadPlayableFen(p, fen, WHITE); }

// The fields are filled before the board is tried, so they describe the returned position only
// when the result isn't -1.
int ReadEpdPosition(EpdReader* r, EpdFields* fields, Position* p) {
  int length;
  bool cut;
  while ((length = ReadTextLine(r->file, r->line, r->size, &cut)) >= 0) {
    // Counted before any filtering, so that messages give the line's real place in the file.
    ++r->lineNumber;
    if (cut) {
      EmitLineF("info string line %lld is longer than %d characters; skipped", r->lineNumber, r->size - 1);
      continue;
    }
    char first = r->line[0];
    if (length < r->minLength || first == ' ' || first == '\t' || first == '#' || first == ';') continue;
    ParseEpd(r->line, static_cast<size_t>(length), fields);
    if (SetUpEpdPosition(p, fields->position)) return length;
    EmitLineF("info string invalid position in line %lld", r->lineNumber);
  }
  return -1;
}
