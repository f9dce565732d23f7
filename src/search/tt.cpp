/*
 * Keeps search results in one block of 16-byte entries, split into a white-to-move and a
 * black-to-move half, and hands them back when a thread reaches the same position. Probe and Store
 * look at the same four-entry window, picked by the low key bits, and take no lock: a check word
 * ties score and move to the key, so a torn or foreign entry reads as a miss. Building a table
 * fills a copy of the global record TT, which replaces TT only once the memory is there. That swap
 * is unsynchronised, so no search may be running during it.
 */
#include "search/tt.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/attacks.h"
#include "core/movegen.h"
#include "core/zobrist.h"
#include "base/output.h"
#include "base/settings.h"
#include "search/thread.h"

TranspositionTable TT = {0, nullptr, {nullptr, nullptr}, ~0ULL, 0, 1, 0, 1, 0.0, 0};

namespace {

constexpr uint64_t ENTRIES_PER_MB = 65536;
// A window that starts at the last index of a half runs three entries further. With 1 MB a half
// has 32768 entries and its last window covers 32767 to 32770, which must land in spare entries
// and not in the black half or past the block.
constexpr uint64_t SPARE_ENTRIES = 8;
constexpr uint64_t SINGLE_THREAD_CLEAR_LIMIT = 1048576;

// An entry is read and written as two 8-byte words: the key word (keyLow, check),
// written last, and the data word. Torn pairs fail the check.
inline uint64_t* KeyWord(TTEntry* e) { return reinterpret_cast<uint64_t*>(e); }
inline uint64_t* DataWord(TTEntry* e) { return reinterpret_cast<uint64_t*>(e) + 1; }

// atomic_ref needs 8-byte alignment. The block starts on a page boundary and entries are 16 bytes,
// so both words of an entry have it.
inline uint64_t LoadWord(uint64_t* w) { return std::atomic_ref<uint64_t>(*w).load(std::memory_order_relaxed); }
inline void StoreWord(uint64_t* w, uint64_t v) { std::atomic_ref<uint64_t>(*w).store(v, std::memory_order_relaxed); }

struct EntryData {
  Move move;
  int16_t eval;
  int16_t score;
  int8_t depth;
  uint8_t boundAge;
};
static_assert(sizeof(EntryData) == 8, "entry data is one word");

inline EntryData UnpackData(uint64_t word) {
  EntryData d;
  std::memcpy(&d, &word, sizeof d);
  return d;
}
inline uint64_t PackData(const EntryData& d) {
  uint64_t word;
  std::memcpy(&word, &d, sizeof word);
  return word;
}
inline uint32_t LowKey(uint64_t word) { return static_cast<uint32_t>(word); }
inline uint32_t CheckOf(uint64_t word) { return static_cast<uint32_t>(word >> 32); }

// The offset 12000 keeps a negative score from borrowing out of the move's half: -50 becomes
// 11950. Since the upper key bits are mixed in, a match here together with keyLow covers the whole
// 64-bit key.
inline uint32_t CheckWord(int score, Move move, uint64_t key) {
  return (static_cast<uint32_t>(score + 12000) + (static_cast<uint32_t>(move) << 16)) ^ static_cast<uint32_t>(key >> 32);
}

inline int GenerationOf(uint8_t boundAge) { return boundAge & 31; }

struct ClearSlice {
  char* start;
  size_t bytes;
};

void* ClearSliceWorker(void* arg) {
  ClearSlice* slice = static_cast<ClearSlice*>(arg);
  std::memset(slice->start, 0, slice->bytes);
  return nullptr;
}

size_t BlockBytes() { return TT.memory ? (TT.entries + 2 * SPARE_ENTRIES) * sizeof(TTEntry) : 0; }

void ClearThreaded(int threads) {
  size_t total = BlockBytes();
  pthread_t workers[MAX_THREADS];
  ClearSlice slices[MAX_THREADS];
  char* base = reinterpret_cast<char*>(TT.memory);
  bool started[MAX_THREADS];
  for (int i = 0; i < threads; ++i) {
    // Each slice ends where the next begins, so rounding leaves no gap: 100 bytes over 3 threads
    // give 0-33, 33-66 and 66-100.
    size_t begin = total * i / threads, end = total * (i + 1) / threads;
    slices[i] = {base + begin, end - begin};
    started[i] = pthread_create(&workers[i], nullptr, ClearSliceWorker, &slices[i]) == 0;
  }
  // A slice whose thread could not be started is cleared here.
  for (int i = 0; i < threads; ++i)
    if (!started[i]) ClearSliceWorker(&slices[i]);
  // The workers read their slices from this stack frame, so the function may not return before
  // they have all ended.
  for (int i = 0; i < threads; ++i)
    if (started[i] && pthread_join(workers[i], nullptr) != 0) std::exit(-1);
}

bool IsPieceOfSide(int code, int side) { return code && ColourOf(code) == side; }

int PawnMoveFault(const Position* p, int side, int from, int to, Move move) {
  int up = side == WHITE ? 8 : -8;
  // Black's ranks are mirrored, so 1 is the starting rank and 6 the rank before promotion for both
  // sides: a black pawn on e7 has rank 6, and 6 ^ 7 = 1.
  int relativeRank = RankOf(from) ^ (side == WHITE ? 0 : 7);
  bool promotes = RankOf(to) == 0 || RankOf(to) == 7;
  if ((move & MOVE_FLAGS) ? relativeRank != 6 : promotes) return (move & MOVE_FLAGS) ? 6 : 7;
  if (to == from + up) return p->squares[to] ? 7 : 0;
  if (to == from + 2 * up)
    return relativeRank == 1 && !p->squares[to] && !p->squares[from + up] ? 0 : 7;
  if (PawnAttacks[side][from] & Bit(to)) {
    if (IsPieceOfSide(p->squares[to], side ^ 1)) return 0;
    // En passant: the target is empty and the captured pawn stands one step behind it. For white
    // taking on d6 (43) that is d5 (43 - 8 = 35).
    if (to == p->epSquare && !p->squares[to] && p->squares[to - up] == PieceCode(side ^ 1, PAWN)) return 0;
  }
  return 7;
}

void ReportIllegalHashMove(const Position* p, Move move, int code) {
  char fen[FEN_BUFFER_SIZE];
  WriteFen(p, fen, 1);
  // The FEN is written before the lock is taken, which keeps the spin short; holding it over both
  // lines keeps reports from different threads from interleaving.
  pthread_spin_lock(&threadDataLock);
  EmitLineF("info fen %s", fen);
  EmitLineF("info string illegal hash move: %s%s, flags= %x, code= %d\n\n", SquareNames[MoveFrom(move)],
            SquareNames[MoveTo(move)], move & MOVE_FLAGS, code);
  pthread_spin_unlock(&threadDataLock);
}

}  // namespace

int HashMoveFault(const Position* p, Move move) {
  int side = p->sideToMove;
  int from = MoveFrom(move), to = MoveTo(move);
  int mover = p->squares[from];
  int type = TypeOf(mover);
  if (type < PAWN || type > KING) return 2;
  // Castling is settled completely in this branch, because the king's two-square step would fail
  // the KingAttacks test below. The target must be square 6 or 2 for white, 62 or 58 for black.
  if (type == KING && (move & CASTLE_FLAGS) && !(move & (FLAG_BISHOP | FLAG_ROOK))) {
    int index = CastleIndex(side, move);
    int backRank = side == WHITE ? 0 : 7;
    bool valid = RankOf(to) == backRank && (p->castlingRights & (1 << index)) &&
                 !(p->castlePath[index] & Occupancy(p)) && to == 8 * backRank + ((move & FLAG_CASTLE_KING) ? 6 : 2);
    return valid ? 0 : 12;
  }
  if (from == to) return 1;
  int victim = p->squares[to];
  if (TypeOf(victim) == KING) return 2;
  if (!IsPieceOfSide(mover, side)) return 3;
  if (IsPieceOfSide(victim, side)) return 4;
  if ((move & MOVE_FLAGS) && type != PAWN) return 6;
  if (type == PAWN) {
    uint16_t flags = move & MOVE_FLAGS;
    if (flags && flags != FLAG_QUEEN && flags != FLAG_KNIGHT && flags != FLAG_BISHOP && flags != FLAG_ROOK) return 6;
    if (int fault = PawnMoveFault(p, side, from, to, move)) return fault;
  }
  Bitboard occ = Occupancy(p);
  if (type == KNIGHT && !(KnightAttacks[from] & Bit(to))) return 8;
  if (type == BISHOP && !(BishopAttacks(from, occ) & Bit(to))) return 9;
  if (type == ROOK && !(RookAttacks(from, occ) & Bit(to))) return 10;
  if (type == QUEEN && !((BishopAttacks(from, occ) | RookAttacks(from, occ)) & Bit(to))) return 11;
  if (type == KING && !(KingAttacks[from] & Bit(to))) return 14;
  // The tests above establish that the piece can reach the square; what is left for IsLegal is the
  // position as a whole.
  return IsLegal(p, side, move) ? 0 : 14;
}

namespace {

// A zero-filled block of `entries` plus the spare entries, or nullptr. The pages
// come from the kernel as they are first touched, already cleared.
TTEntry* MapBlock(uint64_t entries) {
  size_t bytes = (entries + 2 * SPARE_ENTRIES) * sizeof(TTEntry);
  void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) return nullptr;
  // Large pages where the system offers them: fewer address-translation misses on
  // the table's random probes.
  madvise(block, bytes, MADV_HUGEPAGE);
  return static_cast<TTEntry*>(block);
}

// `entries` must be the count the block was mapped with, as the length to unmap is worked out from
// it again.
void UnmapBlock(TTEntry* block, uint64_t entries) {
  if (block) munmap(block, (entries + 2 * SPARE_ENTRIES) * sizeof(TTEntry));
}

// Builds `table` for `mb` megabytes in a fresh block; false when there is no memory.
bool BuildTable(TranspositionTable* table, int mb) {
  if (mb < 0) mb = 0;
  uint64_t entries = static_cast<uint64_t>(mb) * ENTRIES_PER_MB;
  TTEntry* block = nullptr;
  if (entries) {
    block = MapBlock(entries);
    if (!block) return false;
  }
  // Nothing in `table` changes before this point, so a failed mapping leaves the caller's record
  // as it was.
  table->memory = block;
  table->entries = entries;
  table->sizeMb = mb;
  table->fill = 0.0;
  table->untouched = block != nullptr;
  if (block) {
    table->half[WHITE] = block;
    table->half[BLACK] = block + entries / 2 + SPARE_ENTRIES;
    uint64_t power = 1;
    while (power * 2 <= entries / 2) power *= 2;
    // The mask needs a power of two, so other sizes leave part of each half unindexed: 3 MB gives
    // 98304 entries per half, of which windows start only in the first 65536.
    table->mask = power - 1;
    table->enabled = 1;
  } else {
    table->half[WHITE] = table->half[BLACK] = nullptr;
    table->mask = ~0ULL;
    table->enabled = 0;
  }
  return true;
}

}  // namespace

bool Allocate(int mb) {
  GenerateZobristKeys();
  // Starting from a copy carries the generation and its direction over to the new table. The old
  // block is unmapped only after the new one exists, so for a moment both are mapped.
  TranspositionTable built = TT;
  if (!BuildTable(&built, mb)) return false;
  UnmapBlock(TT.memory, TT.entries);
  TT = built;
  EmitLineF("info string allocated %d Mbytes for hash table", TT.sizeMb);
  // A fresh block reads as zero: it is clear without being written.
  EmitLine("info string Cleared hash table");
  return true;
}

bool UseScratchTable(int mb, TranspositionTable* kept) {
  TranspositionTable scratch = TT;
  if (!BuildTable(&scratch, mb)) return false;
  *kept = TT;
  TT = scratch;
  return true;
}

// Drops the scratch block and brings back the whole record, generation included. Call it once per
// UseScratchTable: a second call would unmap the very block it puts back.
void RestoreTable(const TranspositionTable* kept) {
  UnmapBlock(TT.memory, TT.entries);
  TT = *kept;
}

void ResizeTable(int mb) {
  if (Allocate(mb)) return;
  EmitLineF("info string can't allocate %d Mbytes for hash table, keeping %d", mb, TT.sizeMb);
  Settings.Hash = TT.sizeMb;
}

// `enabled` and `sizeMb` keep their values; the null `memory` is what turns later probes, stores
// and clears into no-ops.
void FreeTable() {
  UnmapBlock(TT.memory, TT.entries);
  TT.memory = nullptr;
  TT.entries = 0;
  TT.half[WHITE] = TT.half[BLACK] = nullptr;
}

void Clear() {
  if (!TT.enabled || !TT.memory) return;
  int threads = Settings.Threads < 1 ? 1 : Settings.Threads > MAX_THREADS ? MAX_THREADS : Settings.Threads;
  if (TT.entries <= SINGLE_THREAD_CLEAR_LIMIT || threads == 1) std::memset(TT.memory, 0, BlockBytes());
  else ClearThreaded(threads);
  TT.fill = 0.0;
  TT.untouched = 0;
}

void ReadyTable() {
  if (TT.untouched) Clear();
}

// The generation runs 1, 2, .., 31, 30, .., 1, 2, ..: it turns at both ends without
// coming back to 0, the generation of an empty table.
void NewSearch() {
  if (TT.generation <= 1) TT.generationStep = 1;
  else if (TT.generation >= 31) TT.generationStep = -1;
  TT.generation += TT.generationStep;
}

int Hashfull() {
  if (!TT.memory || TT.entries < 3000) return 0;
  int current = 0;
  // Samples the first 1000 white-to-move entries and counts those of the current generation, so
  // results left from earlier searches do not count as full.
  for (int i = 0; i < 1000; ++i)
    if (GenerationOf(UnpackData(LoadWord(DataWord(TT.half[WHITE] + i))).boundAge) == TT.generation) ++current;
  TT.fill = current * 0.001;
  return static_cast<int>(TT.fill * 1000 + 0.5);
}

bool Probe(SearchThread* t, ProbeResult* out) {
  if (!TT.enabled || !TT.memory) return false;
  const Position* p = &t->position;
  ++t->ttProbes;
  uint32_t low = static_cast<uint32_t>(p->key);
  TTEntry* window = TT.half[p->sideToMove] + (p->key & TT.mask);
  TTEntry* e = nullptr;
  for (int i = 0; i < 4 && !e; ++i)
    if (LowKey(LoadWord(KeyWord(window + i))) == low) e = window + i;
  if (!e) return false;

  EntryData d = UnpackData(LoadWord(DataWord(e)));
  // An entry from another search loses two plies of depth the first time it is met and then counts
  // as current. Depth and generation are outside the check word, so the key word can stay as it
  // is.
  if (GenerationOf(d.boundAge) != TT.generation) {
    d.depth = static_cast<int8_t>(d.depth - 2);
    d.boundAge = static_cast<uint8_t>((d.boundAge & 0xE0) | TT.generation);
    StoreWord(DataWord(e), PackData(d));
  }
  // The key word is read again after the data, since another thread may have replaced the entry
  // after the window scan.
  uint64_t keyWord = LoadWord(KeyWord(e));
  if (LowKey(keyWord) != low || CheckOf(keyWord) != CheckWord(d.score, d.move, p->key)) return false;

  if (d.move) {
    if (int code = HashMoveFault(p, d.move)) {
      // Clearing the move also spoils the check word: the entry is never hit again.
      Move bad = d.move;
      d.move = MOVE_NONE;
      StoreWord(DataWord(e), PackData(d));
      ReportIllegalHashMove(p, bad, code);
      return false;
    }
  }
  ++t->ttHits;
  out->score = d.score;
  out->eval = d.eval;
  out->depth = d.depth;
  out->move = d.move;
  out->bound = d.boundAge >> 5;
  return true;
}

void Store(const Position* p, int ply, int depth, Move move, int eval, int score, int bound) {
  if (!TT.enabled || !TT.memory || move == MOVE_NONE) return;
  // Mate scores are stored as distance from this node, not from the root: 9990 at ply 3 is stored
  // as 9993, and ScoreFromTable at ply 5 turns it into 9988.
  if (score < -MATE_BOUND) score -= ply;
  else if (score >= MATE_BOUND) score += ply;

  uint32_t low = static_cast<uint32_t>(p->key);
  TTEntry* window = TT.half[p->sideToMove] + (p->key & TT.mask);
  TTEntry* target = nullptr;
  for (int i = 0; i < 4 && !target; ++i) {
    if (LowKey(LoadWord(KeyWord(window + i))) != low) continue;
    // A result for the same position stays if it is more than two plies deeper: depth 10 survives
    // a new depth 7 but gives way to depth 8.
    if (UnpackData(LoadWord(DataWord(window + i))).depth > depth + 2) return;
    target = window + i;
  }
  if (!target) {
    // Without a matching key, the last of entries 1 to 3 from another generation is replaced. If
    // all three are current, the first entry goes, whatever its depth.
    target = window;
    for (int i = 1; i < 4; ++i)
      if (GenerationOf(UnpackData(LoadWord(DataWord(window + i))).boundAge) != TT.generation) target = window + i;
  }
  // An exact bound in generation 5 packs to 3 * 32 + 5 = 101; 101 >> 5 gives back 3 and 101 & 31
  // gives 5.
  EntryData d{move, static_cast<int16_t>(eval), static_cast<int16_t>(score), static_cast<int8_t>(depth),
              static_cast<uint8_t>(bound * 32 + TT.generation)};
  StoreWord(DataWord(target), PackData(d));
  uint64_t keyWord = low | (static_cast<uint64_t>(CheckWord(score, move, p->key)) << 32);
  StoreWord(KeyWord(target), keyWord);
}
