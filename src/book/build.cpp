/*
 * Replays PGN games on the game thread's board and writes a PolyGlot book of the moves that scored
 * well enough. BuildBook reads line by line: tag lines go to ReadTag, move text to ReadMoveText,
 * which passes move tokens to TakeMove. Builder carries the shared state, and its GameState lasts
 * across lines because comments and variations can span them. Results gather in buckets chosen by
 * the top key bits, each sorted by key, and WritePosition turns each position's nodes into
 * records. The old book is replaced only after the whole PGN has been read.
 */
#include "book/build.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "book/book_entry.h"
#include "book/polyglot_key.h"
#include "core/makemove.h"
#include "core/notation.h"
#include "base/output.h"
#include "base/text_file.h"
#include "search/thread.h"
#include "tools/game_move.h"

namespace {

constexpr int LINE_CAPACITY = 1 << 16;

// One (position, move) pair with the results of the side that played it.
struct BookNode {
  uint64_t key;
  int32_t wins, losses, draws;
  Move move;          // in the engine's encoding
  uint16_t bookMove;  // the PolyGlot move field, fixed when the pair is first seen
};

// A growing array sorted by key; nodes of equal key stay in the order they were first seen. All
// zero bytes make a valid empty bucket.
struct Bucket {
  BookNode* nodes;
  int count, capacity;
};

struct GameState {
  bool usable;       // a result tag was read and no FEN tag
  bool fenTag;
  bool error;        // a move did not parse: the rest of the game is ignored
  bool inComment;
  int variationDepth;
  int plies;
  int result;        // white's view: 1, -1, 0
};

void FreeBuckets(Bucket* buckets) {
  for (int i = 0; i < BOOK_BUCKET_COUNT; ++i) std::free(buckets[i].nodes);
  std::free(buckets);
}

// The node of (key, move), inserted in key order after the key's other nodes; nullptr when out of memory.
BookNode* FindOrInsert(Bucket* b, uint64_t key, Move move, bool* inserted) {
  // With keys 3, 5, 5, 9 and key 5 the search ends at index 3; the scan below then walks back over
  // indices 2 and 1 looking for the move.
  int lo = 0, hi = b->count;  // first node with a larger key
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    if (b->nodes[mid].key <= key) lo = mid + 1;
    else hi = mid;
  }
  for (int i = lo - 1; i >= 0 && b->nodes[i].key == key; --i)
    if (b->nodes[i].move == move) {
      *inserted = false;
      return &b->nodes[i];
    }
  if (b->count == b->capacity) {
    int capacity = b->capacity ? 2 * b->capacity : 4;
    void* grown = std::realloc(b->nodes, capacity * sizeof(BookNode));
    // The old array still belongs to the bucket when realloc fails, so FreeBuckets can release it.
    if (!grown) return nullptr;
    b->nodes = static_cast<BookNode*>(grown);
    b->capacity = capacity;
  }
  std::memmove(b->nodes + lo + 1, b->nodes + lo, (b->count - lo) * sizeof(BookNode));
  ++b->count;
  BookNode* n = &b->nodes[lo];
  *n = BookNode{key, 0, 0, 0, move, 0};
  *inserted = true;
  // The pointer holds only until the next insertion into this bucket, which may move or shift the
  // nodes.
  return n;
}

bool IsDelimiter(char c) { return c == '{' || c == '}' || c == '(' || c == ')'; }
// The cast keeps bytes above 127, as in UTF-8 names, from turning negative and counting as blanks.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

bool IsResultToken(const char* t) {
  return !std::strcmp(t, "1-0") || !std::strcmp(t, "0-1") || !std::strcmp(t, "1/2-1/2") || !std::strcmp(t, "*");
}

// The move inside a token: from its first letter, or from a "0-" castling; "" when none.
const char* MoveText(const char* token) {
  // "12.Nf3" gives "Nf3", "1.0-0" gives "0-0" and a bare "12." gives "". A "0-1" result would pass
  // for castling, so callers must sift out result tokens first.
  for (const char* c = token; *c; ++c) {
    if (std::isalpha(static_cast<unsigned char>(*c))) return c;
    if (c[0] == '0' && c[1] == '-') return c;
  }
  return "";
}

struct Builder {
  Bucket* buckets;
  Position* board;
  GameState game;
  int games, pairs;
  bool outOfMemory;
};

void TakeMove(Builder* b, const char* token) {
  GameState& g = b->game;
  const char* start = MoveText(token);
  if (!*start) return;
  char text[32];
  int n = 0;
  for (const char* c = start; *c && n < static_cast<int>(sizeof text) - 1; ++c)
    if (*c != '#' && *c != '!' && *c != '?') text[n++] = *c;
  text[n] = 0;

  Position* p = b->board;
  // Key, side and outcome belong to the position before the move, so they are taken before
  // MakeMove. With Black to move in a 1-0 game the outcome is -1, a loss for the mover.
  uint64_t key = PolyglotKey(p);
  int side = p->sideToMove;
  int outcome = side == WHITE ? g.result : -g.result;
  Move move;
  if (!ParseGameMove(p, text, &move)) {
    // Later moves would be replayed on the wrong board, so the game stops here; pairs already
    // counted from it stay.
    g.error = true;
    return;
  }
  bool inserted;
  // The shift by 50 leaves an index of 0..16383.
  BookNode* node = FindOrInsert(&b->buckets[key >> (64 - BOOK_BUCKET_BITS)], key, move, &inserted);
  if (!node) {
    b->outOfMemory = true;
    g.error = true;
    return;
  }
  if (inserted) {
    // The conversion looks up the moving piece on its origin square, so it too must come before
    // MakeMove.
    node->bookMove = ToPolyglotMove(p, move);
    ++b->pairs;
  }
  if (outcome > 0) ++node->wins;
  else if (outcome < 0) ++node->losses;
  else ++node->draws;
  ++g.plies;
  MakeMove(p, move);
}

void ReadMoveText(Builder* b, char* line) {
  GameState& g = b->game;
  char* s = line;
  while (*s && !g.error && g.plies < BOOK_BUILD_PLIES) {
    while (*s && IsBlank(*s)) ++s;
    if (!*s) break;
    char* token = s;
    char single[2] = {*s, 0};
    if (IsDelimiter(*s)) {
      ++s;
      // A delimiter can touch the next token, as in "(12.e4", so it is copied out; ending it in
      // place would overwrite the "1". Other tokens are ended in place and the byte is put back
      // afterwards.
      token = single;
    } else {
      while (*s && !IsBlank(*s) && !IsDelimiter(*s)) ++s;
    }
    char saved = *s;
    if (token != single) *s = 0;
    // Tested first, so that brackets and semicolons inside a brace comment have no effect.
    if (g.inComment) {
      if (token[0] == '}') g.inComment = false;
    } else if (token[0] == ';') {
      break;  // the rest of the line is a comment
    } else if (token[0] == '{') {
      g.inComment = true;
    } else if (token[0] == '(') {
      ++g.variationDepth;
    } else if (token[0] == ')') {
      if (g.variationDepth) --g.variationDepth;
    } else if (token[0] == '}') {
    } else if (!g.variationDepth && token[0] != '$' && !IsResultToken(token)) {
      TakeMove(b, token);
    }
    if (token != single) *s = saved;
  }
}

void StartGame(Builder* b) {
  ReadFen(b->board, StartFen);
  b->game = GameState{};
}

void ReadTag(Builder* b, const char* line) {
  GameState& g = b->game;
  if (std::strstr(line, "[FEN ")) {
    g.fenTag = true;
    g.usable = false;
  }
  if (const char* tag = std::strstr(line, "[Result ")) {
    // Counts games that are then skipped too, such as those with a FEN tag or an undecided result.
    ++b->games;
    if (b->games % 1024 == 0) {
      std::putchar('.');
      std::fflush(stdout);
    }
    // Because fenTag is remembered, the FEN tag rules the game out whether it comes before or
    // after the result.
    g.usable = !g.fenTag;
    if (std::strstr(tag, "1-0")) g.result = 1;
    else if (std::strstr(tag, "0-1")) g.result = -1;
    else if (std::strstr(tag, "1/2")) g.result = 0;
    else g.usable = false;
  }
}

struct Record {
  BookEntry entry;
  int order;
};

// Writes the records of one position (nodes [first, last)); returns how many.
int WritePosition(const BookNode* first, const BookNode* last, FILE* out) {
  // Ample room: no chess position has more than 218 legal moves.
  Record records[512];
  int kept = 0;
  int best = 0;
  for (const BookNode* n = first; n != last && kept < 512; ++n) {
    // At least 5 wins and draws are needed, and more of them than losses. 3 wins and 1 draw are
    // dropped; 6 wins, 3 losses and 1 draw pass with a score of 24 - 6 + 1 = 19.
    if (n->wins + n->draws <= std::max(n->losses, 4)) continue;
    int score = 4 * n->wins - 2 * n->losses + n->draws;
    best = std::max(best, score);
    records[kept].entry = BookEntry{n->key, n->bookMove, 0, 0};
    records[kept].order = score;  // the score, until the weight is known
    ++kept;
  }
  // Scales down only, so weights fit 16 bits and keep their proportions: a best score of 120000
  // gives factor 0.5, and a score of 30000 becomes 15000.
  double factor = best > 0 ? std::min(static_cast<double>(BOOK_MAX_WEIGHT) / best, 1.0) : 1.0;
  for (int i = 0; i < kept; ++i) {
    int score = records[i].order;
    // A losing balance is kept with weight 0: listed, never chosen.
    records[i].entry.weight = score > 0 ? static_cast<uint16_t>(static_cast<int>(score * factor)) : 0;
    records[i].order = i;
  }
  // Being stable, the sort leaves moves of equal weight in first-seen order.
  std::stable_sort(records, records + kept,
                   [](const Record& a, const Record& b) { return a.entry.weight > b.entry.weight; });
  for (int i = 0; i < kept; ++i) {
    unsigned char bytes[BOOK_ENTRY_SIZE];
    EncodeBookEntry(&records[i].entry, bytes);
    std::fwrite(bytes, 1, BOOK_ENTRY_SIZE, out);
  }
  return kept;
}

}  // namespace

int BuildBook(const char* pgnFile, const char* bookFile, BookBuildReport* report) {
  if (report) *report = BookBuildReport{0, 0, 0};
  EmitLineF(" Creating file %s from games in %s", bookFile, pgnFile);
  FILE* in = OpenRegularFile(pgnFile, "rb");
  if (!in) return 1;
  Builder b{};
  b.buckets = static_cast<Bucket*>(std::calloc(BOOK_BUCKET_COUNT, sizeof(Bucket)));
  char* line = static_cast<char*>(std::malloc(LINE_CAPACITY));
  if (!b.buckets || !line) {
    std::fclose(in);
    std::free(line);
    if (b.buckets) FreeBuckets(b.buckets);
    EmitLine("info string out of memory");
    return 1;
  }
  // The position the game board held before is lost.
  b.board = &gameThread->position;
  StartGame(&b);

  bool afterTags = false;
  bool cut;
  while (!b.outOfMemory && ReadTextLine(in, line, LINE_CAPACITY, &cut) >= 0) {
    const char* first = line;
    while (*first == ' ' || *first == '\t') ++first;
    if (*first == '[') {
      if (!afterTags) StartGame(&b);  // the first tag line of a game
      afterTags = true;
      ReadTag(&b, first);
      continue;
    }
    afterTags = false;
    // Inside a brace comment such a line must still be read, since it may hold the closing brace.
    if (!b.game.inComment && (*first == ';' || *first == '%')) continue;
    if (b.game.usable && !b.game.error && b.game.plies < BOOK_BUILD_PLIES) ReadMoveText(&b, line);
  }
  // ReadTextLine returns -1 for a read error as well as for the end of the file; only the stream's
  // error flag tells them apart, and it must be read before fclose.
  bool unreadable = std::ferror(in) != 0;  // a directory, for one
  std::fclose(in);
  std::free(line);
  if (unreadable) {
    FreeBuckets(b.buckets);
    EmitLineF("info string can't read %s", pgnFile);
    return 1;
  }
  if (b.outOfMemory) {
    FreeBuckets(b.buckets);
    EmitLine("info string out of memory");
    return 1;
  }

  std::printf("\nwriting book file ...\n");
  std::remove(bookFile);
  FILE* out = std::fopen(bookFile, "wb");
  if (!out) {
    FreeBuckets(b.buckets);
    EmitLineF("info string can't open %s", bookFile);
    return 1;
  }
  int records = 0;
  // Ascending buckets with sorted nodes give a file sorted by key, which lookup by bisection
  // depends on.
  for (int i = 0; i < BOOK_BUCKET_COUNT; ++i) {
    const Bucket& bucket = b.buckets[i];
    for (int start = 0; start < bucket.count;) {
      int end = start + 1;
      while (end < bucket.count && bucket.nodes[end].key == bucket.nodes[start].key) ++end;
      records += WritePosition(bucket.nodes + start, bucket.nodes + end, out);
      start = end;
    }
  }
  bool failed = std::ferror(out) != 0;
  // Buffered bytes may be written only at closing, so a full disk can first show up here.
  failed |= std::fclose(out) != 0;
  FreeBuckets(b.buckets);
  if (failed) {
    EmitLineF("info string can't write %s", bookFile);
    return 1;
  }
  std::printf("\nngames= %d, nmoves= %d\n", b.games, b.pairs);
  std::printf("book contains %d moves\n", records);
  std::printf("done\n");
  if (report) *report = BookBuildReport{b.games, b.pairs, records};
  return 0;
}
