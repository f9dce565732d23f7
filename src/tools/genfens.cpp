/*
 * Produces random, roughly balanced openings from a one-line request. ParseOpeningRequest checks
 * the text and fills a request; GenerateOpenings then takes a base position, plays random moves,
 * drops finished games and repeats, and prints those whose search score lies inside the window.
 * One random state, started from the seed, feeds every draw, so adding, removing or reordering
 * draws changes the openings a seed gives. The work happens on the game thread's board, and the
 * search settings it changes stay changed.
 */
#include "tools/genfens.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/output.h"
#include "base/random.h"
#include "core/makemove.h"
#include "core/movegen.h"
#include "core/position.h"
#include "search/control.h"
#include "search/result.h"
#include "search/root.h"
#include "search/thread.h"
#include "search/tt.h"
#include "tools/training.h"

namespace {

const char RequestForm[] = "genfens N seed S book <None|FILE> [depth D] [window W] [plies P]";

// Attempts allowed per requested opening before the run gives up: a window or a
// book that cannot give enough distinct openings ends with a message, not a loop.
constexpr int64_t TRIES_PER_OPENING = 50;
// Gives small requests a fair chance: one opening may take 1,050 tries, and 100 openings 6,000.
constexpr int64_t BASE_TRIES = 1000;

// The closing NUL is treated as one more separator, so the last word is stored before the return.
// Empty text gives an empty list.
std::vector<std::string> SplitWords(const char* text) {
  std::vector<std::string> words;
  std::string word;
  for (const char* s = text;; ++s) {
    if (*s && *s != ' ' && *s != '\t' && *s != '\n' && *s != '\r') {
      word += *s;
      continue;
    }
    if (!word.empty()) words.push_back(word);
    word.clear();
    if (!*s) return words;
  }
}

// Digits only, no sign, within [low, high].
bool ReadWholeNumber(const std::string& word, unsigned long long low, unsigned long long high,
                     unsigned long long* out) {
  // Twenty digits are enough for 2^64 - 1; longer words are refused even if they are padded with
  // zeros.
  if (word.empty() || word.size() > 20) return false;
  for (char c : word)
    if (c < '0' || c > '9') return false;
  errno = 0;
  unsigned long long value = std::strtoull(word.c_str(), nullptr, 10);
  // The errno test is needed for the seed, whose upper bound is the largest 64-bit value: an
  // overflowing number saturates to exactly that and would pass the range check.
  if (errno == ERANGE || value < low || value > high) return false;
  *out = value;
  return true;
}

struct NumberSetting {
  const char* name;
  int low, high;
};

// Each name here needs its own branch in SettingField, which treats any name it doesn't test for
// as "plies".
const NumberSetting ExtraSettings[] = {{"depth", 1, 30}, {"window", 0, 5000}, {"plies", 0, 60}};

int* SettingField(OpeningRequest* r, const char* name) {
  if (!std::strcmp(name, "depth")) return &r->depth;
  if (!std::strcmp(name, "window")) return &r->window;
  return &r->plies;
}

// Returns false so that a caller can report and give up in one statement. A message longer than
// the buffer is cut.
bool Fail(char* error, int size, const std::string& message) {
  std::snprintf(error, static_cast<size_t>(size), "genfens: %s", message.c_str());
  return false;
}

// Plays `plies` random legal moves; false when the game ends on the way.
bool PlayRandomPlies(Position* p, int plies, uint64_t* state) {
  MoveEntry list[MAX_MOVES];
  Move legal[MAX_MOVES];
  for (int i = 0; i < plies; ++i) {
    GenerateAllMoves(p, list);
    int count = 0;
    // The generator also lists moves that break the rules, so each is tested before it joins the
    // draw.
    for (const MoveEntry* e = list; e->move != MOVE_LIST_END; ++e)
      if (IsLegal(p, p->sideToMove, e->move)) legal[count++] = e->move;
    // Mate or stalemate leaves nothing to draw from, and the modulo below would divide by zero.
    if (!count) return false;
    MakeMove(p, legal[NextRandom(state) % static_cast<uint64_t>(count)]);
  }
  return true;
}

// One thread, fixed depth, no output and no clock: the same score on every machine.
void SetUpBalanceSearch(int depth) {
  Settings.depthLimit = static_cast<int16_t>(depth);
  Settings.minDepth = 0;
  Settings.movesToGo = 1;
  Settings.moveTime = 100000.0f;
  Settings.nodeLimit = 1000000000000000ULL;
  Settings.softNodeLimit = 1000000000000000ULL;
  Settings.Threads = 1;
  Settings.MultiPV = 1;
  Settings.UCI_LimitStrength = 0;
  Settings.outputDelay = 99999.0f;
}

}  // namespace

// Works on a local request and copies it out at the end, so a refused text leaves the caller's
// request untouched.
bool ParseOpeningRequest(const char* text, OpeningRequest* request, char* error, int errorSize) {
  std::vector<std::string> w = SplitWords(text);
  OpeningRequest r{};
  // The size test comes first because the other tests index up to word 4, and later code reads
  // word 5.
  if (w.size() < 6 || w[0] != "genfens" || w[2] != "seed" || w[4] != "book")
    return Fail(error, errorSize, std::string("expected \"") + RequestForm + "\"");
  unsigned long long value;
  if (!ReadWholeNumber(w[1], 1, MAX_GENFENS_COUNT, &value))
    return Fail(error, errorSize, "N must be a whole number from 1 to 1000000, not \"" + w[1] + "\"");
  r.count = static_cast<int64_t>(value);
  if (!ReadWholeNumber(w[3], 0, UINT64_MAX, &value))
    return Fail(error, errorSize, "the seed must be a whole number from 0 to 2^64 - 1, not \"" + w[3] + "\"");
  r.seed = value;
  // The book field stays empty for "None", which later code reads as "start from the initial
  // position". Since the text is split at blanks, a path can't contain any.
  if (w[5] != "None" && w[5] != "none") {
    if (w[5].size() >= sizeof r.book) return Fail(error, errorSize, "the book path is too long");
    CopyText(r.book, sizeof r.book, w[5].c_str(), sizeof r.book - 1);
  }
  r.depth = DEFAULT_GENFENS_DEPTH;
  r.window = DEFAULT_GENFENS_WINDOW;
  // Depends on the book, so it must follow the book's parsing.
  r.plies = r.book[0] ? DEFAULT_GENFENS_BOOK_PLIES : DEFAULT_GENFENS_START_PLIES;
  // Settings come as name and value pairs from word 6 on: with "depth 8" there, word 6 selects the
  // field and word 7 is its value. A repeated name overrides the earlier one.
  for (size_t i = 6; i < w.size(); i += 2) {
    const NumberSetting* setting = nullptr;
    for (const NumberSetting& s : ExtraSettings)
      if (w[i] == s.name) setting = &s;
    if (!setting)
      return Fail(error, errorSize, "unknown setting \"" + w[i] + "\" (known: depth D, window W, plies P)");
    if (i + 1 >= w.size() || !ReadWholeNumber(w[i + 1], setting->low, setting->high, &value))
      return Fail(error, errorSize,
                  w[i] + " needs a whole number from " + std::to_string(setting->low) + " to " +
                      std::to_string(setting->high));
    *SettingField(&r, setting->name) = static_cast<int>(value);
  }
  *request = r;
  return true;
}

int GenerateOpenings(const OpeningRequest& request) {
  std::vector<std::string> bases;
  if (request.book[0]) {
    if (!ReadOpeningPositions(request.book, &bases)) return 1;
    if (bases.empty()) {
      EmitLineF("info string genfens: %.140s holds no usable position", request.book);
      return 1;
    }
  } else {
    bases.push_back(StartFen);
  }
  SetUpBalanceSearch(request.depth);

  uint64_t state = request.seed;
  std::unordered_set<std::string> seen;
  const int64_t maxTries = BASE_TRIES + TRIES_PER_OPENING * request.count;
  int64_t found = 0;
  Position* p = &gameThread->position;
  // Every attempt costs a try, including those dropped by a continue below, so the loop is
  // bounded.
  for (int64_t tries = 0; found < request.count; ++tries) {
    if (tries == maxTries) {
      EmitLineF("info string genfens: found %lld of %lld openings in %lld tries; widen the window or add plies",
                static_cast<long long>(found), static_cast<long long>(request.count),
                static_cast<long long>(tries));
      return 1;
    }
    const std::string& base = bases[NextRandom(&state) % bases.size()];
    p->sideToMove = WHITE;
    ReadFen(p, base.c_str());
    // Must be read before the random moves change the side to move; the move number below needs
    // it.
    int startSide = p->sideToMove;
    // The random extra ply varies which side is to move in the result.
    int plies = request.plies + static_cast<int>(NextRandom(&state) & 1);
    if (!PlayRandomPlies(p, plies, &state) || RuleResult(p) != RULE_PLAY_ON) continue;
    char fen[FEN_BUFFER_SIZE];
    WriteFen(p, fen, 0);
    // The key has no move counters, so positions differing only in those count as repeats. It is
    // stored before the search, so a position rejected for its score isn't searched again.
    if (!seen.insert(fen).second) continue;
    char fullFen[FEN_BUFFER_SIZE + 16];
    // Counts from move 1 at the base position. Nine plies from White give 1 + 9 / 2 = 5; one ply
    // from Black gives 1 + 2 / 2 = 2.
    int fullMove = 1 + (plies + (startSide == BLACK ? 1 : 0)) / 2;
    std::snprintf(fullFen, sizeof fullFen, "%s %d %d", fen, p->rule50, fullMove);

    // Searched from the FEN alone, on an empty table, so that the score does not
    // depend on the openings found before it.
    ReadFen(p, fullFen);
    Clear();
    SearchInline();
    ClearSearchMode();
    int score = Result.score;
    // Both bounds are inclusive, so a window of 0 accepts just a score of exactly 0.
    if (score > request.window || score < -request.window) continue;
    EmitLineF("info string genfens %s", fullFen);
    ++found;
  }
  return 0;
}
