/*
 * Finds the records of a position in a book file and picks one at random by weight. ProbeBook
 * computes the key, FindRecords bisects the file on disk, AdjustBookWeights applies the variety
 * setting and ChooseBookRecord maps a random draw to a record. The file must be sorted by key. The
 * random state is shared by all probes and is seeded from the clock at first use unless
 * SetBookRandomState was called before.
 */
#include "book/probe.h"

#include <time.h>

#include <cstdio>
#include <cstring>

#include "book/book_entry.h"
#include "book/polyglot_key.h"
#include "core/movegen.h"
#include "base/output.h"
#include "base/settings.h"

namespace {

uint32_t randomState = 0;
bool randomSeeded = false;

uint32_t NextRandom() {
  // Unsigned arithmetic wraps at 32 bits. From state 0 the next value is 76543, which ProbeBook
  // turns into a draw of 543 out of 1000.
  randomState = randomState * 12345u + 76543u;
  return randomState;
}

bool ReadRecord(FILE* f, long long index, BookEntry* e) {
  unsigned char bytes[BOOK_ENTRY_SIZE];
  if (fseeko(f, static_cast<off_t>(index) * BOOK_ENTRY_SIZE, SEEK_SET) != 0) return false;
  if (std::fread(bytes, 1, BOOK_ENTRY_SIZE, f) != BOOK_ENTRY_SIZE) return false;
  DecodeBookEntry(bytes, e);
  return true;
}

// Records of `key`, in file order; their count (0 when the key is absent).
int FindRecords(FILE* f, uint64_t key, BookEntry* found) {
  if (fseeko(f, 0, SEEK_END) != 0) return 0;
  off_t size = ftello(f);
  if (size < BOOK_ENTRY_SIZE) return 0;
  long long last = size / BOOK_ENTRY_SIZE - 1;  // a trailing partial record is ignored
  BookEntry remembered;
  if (!ReadRecord(f, last, &remembered)) return 0;
  // Records up to lo have smaller keys, and remembered is always record hi. For key 5 among 3, 5,
  // 5, 9, hi goes 3, 1 and lo ends at 0, so the first 5 is found.
  long long lo = -1, hi = last;
  while (hi - lo > 1) {
    long long mid = (lo + hi) / 2;
    BookEntry e;
    if (!ReadRecord(f, mid, &e)) return 0;
    if (key <= e.key) {
      hi = mid;
      remembered = e;
    } else {
      lo = mid;
    }
  }
  if (remembered.key != key) return 0;
  int count = 0;
  found[count++] = remembered;
  // The last bisection read may have been elsewhere, so the file is placed just after record hi
  // before reading on.
  if (fseeko(f, static_cast<off_t>(hi + 1) * BOOK_ENTRY_SIZE, SEEK_SET) != 0) return count;
  unsigned char bytes[BOOK_ENTRY_SIZE];
  while (count < BOOK_MAX_CANDIDATES && std::fread(bytes, 1, BOOK_ENTRY_SIZE, f) == BOOK_ENTRY_SIZE) {
    BookEntry e;
    DecodeBookEntry(bytes, &e);
    if (e.key != key) break;
    found[count++] = e;
  }
  return count;
}

void FieldSquares(uint16_t field, char* text) {
  // The squares are printed as stored, so castling appears as e1h1.
  std::snprintf(text, 8, "%s%s", SquareNames[(field >> 6) & 63], SquareNames[field & 63]);
}

}  // namespace

// out must have room for BOOK_MAX_CANDIDATES records.
int FindBookRecords(const char* fileName, uint64_t key, BookEntry* out) {
  if (!fileName || !fileName[0]) return 0;
  FILE* f = std::fopen(fileName, "rb");
  if (!f) return 0;
  int count = FindRecords(f, key, out);
  std::fclose(f);
  return count;
}

int64_t AdjustBookWeights(const uint16_t* weights, int count, int variety, int64_t* adjusted) {
  int64_t total = 0;
  for (int i = 0; i < count; ++i) total += weights[i];
  int64_t sum = 0;
  if (count <= 0 || total == 0) {
    for (int i = 0; i < count; ++i) adjusted[i] = 0;
    return 0;
  }
  // The offset is a share of the first weight. Weights 60 and 40 become 6000 and 4000 at variety
  // 25, 10500 and 8500 at 100, and 4500 and 2500 at 0: higher values even out the chances.
  int64_t offset = static_cast<int64_t>((variety - 25) * static_cast<double>(weights[0]) * 0.01);
  for (int i = 0; i < count; ++i) {
    int64_t a = weights[i] ? (weights[i] + offset) * 10000 / total : 0;
    // Below variety 25 a small weight can turn negative; it is raised to 0 so that the running
    // total never falls.
    adjusted[i] = a < 0 ? 0 : a;
    sum += adjusted[i];
  }
  return sum;
}

int ChooseBookRecord(const uint16_t* weights, const int64_t* adjusted, int count, int64_t r) {
  int choice = -1;
  int64_t running = 0;
  for (int i = 0; i < count; ++i) {
    if (!weights[i]) continue;
    // With adjusted weights 6000 and 4000, r = 6000 still picks the first record and r = 6001 the
    // second.
    if (choice < 0 || running < r) choice = i;
    running += adjusted[i];
  }
  return choice;
}

void SetBookRandomState(uint32_t state) {
  randomState = state;
  randomSeeded = true;
}

uint32_t BookRandomState() { return randomState; }

Move ProbeBook(const Position* p, const char* fileName) {
  if (!fileName || !fileName[0]) return MOVE_NONE;
  FILE* f = std::fopen(fileName, "rb");
  if (!f) return MOVE_NONE;
  if (!randomSeeded) SetBookRandomState(static_cast<uint32_t>(time(nullptr)));

  BookEntry records[BOOK_MAX_CANDIDATES];
  int count = FindRecords(f, PolyglotKey(p), records);
  std::fclose(f);
  if (!count) return MOVE_NONE;

  uint16_t weights[BOOK_MAX_CANDIDATES];
  int64_t total = 0;
  for (int i = 0; i < count; ++i) total += weights[i] = records[i].weight;
  if (!total) return MOVE_NONE;
  int64_t adjusted[BOOK_MAX_CANDIDATES];
  int64_t sum = AdjustBookWeights(weights, count, Settings.OwnBook_Variety, adjusted);
  // The draw has 1000 steps and stays below the sum: 700 of 1000 with sum 10000 gives r = 7000.
  int64_t r = static_cast<int64_t>((NextRandom() % 1000) * 0.001 * static_cast<double>(sum));
  int choice = ChooseBookRecord(weights, adjusted, count, r);
  if (choice < 0) return MOVE_NONE;

  bool console = !Settings.uciMode;
  // Silences only the console lines; in UCI mode the list is still sent.
  bool quiet = Settings.outputDelay >= 9999.0f;
  char list[32 + BOOK_MAX_CANDIDATES * 6] = "info string ( book moves are: ";
  for (int i = 0; i < count; ++i) {
    if (!weights[i]) continue;
    char squares[8];
    FieldSquares(records[i].move, squares);
    if (console) {
      if (!quiet)
        EmitLineF("  %s  cnt= %5d, weight= %5.2f%% -> %5.2f%%", squares, weights[i], weights[i] * 100.0 / total,
                  sum ? adjusted[i] * 100.0 / sum : 0.0);
    } else {
      std::strcat(squares, " ");
      std::strcat(list, squares);
    }
  }

  // If the chosen record is not a legal move the result is MOVE_NONE; no other record is tried.
  Move move = FromPolyglotMove(p, records[choice].move);
  char chosen[8];
  FieldSquares(records[choice].move, chosen);
  if (console) {
    if (!quiet) EmitLineF("selecting %s", chosen);
  } else {
    std::strcat(list, " )");
    // A long list can exceed LINE_SIZE, and EmitLine, unlike EmitLineF, does not cut it.
    EmitLine(list);
  }
  return move;
}
