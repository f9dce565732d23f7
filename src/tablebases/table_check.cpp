#include "tablebases/table_check.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace {

constexpr uint32_t WDL_MAGIC = 0x5d23e871;
constexpr uint32_t DTZ_MAGIC = 0xa50c66d7;
constexpr int MAX_PIECES = 7;
constexpr int FILE_SLOTS = 4;  // pawn tables are split by the leading pawn's file, a to d
constexpr uint32_t LARGEST_WDL_VALUE = 4;  // stored win/draw/loss values run from 0 (loss) to 4 (win)

// Bits of the first byte of a compressed block set.
constexpr uint8_t SINGLE_VALUE = 0x80, MAPPED = 0x02, WIDE = 0x10;

struct Material {
  int pieces = 0;
  int pawns[2] = {0, 0};
  bool uniquePiece = false;  // some side has exactly one piece of a kind other than the king
  int kinds[2][7] = {};      // per side, by the file's piece numbers: 1 pawn .. 6 king
};

// The pieces a table lists are those of its name, the name's first side as
// numbers 1 to 6 (pawn .. king), the other side as 9 to 14. The prober takes
// each listed piece from the board by that colour, so a listed colour the board
// lacks leaves it an empty piece set.
bool PiecesMatch(const uint8_t* pieces, const Material& m) {
  int seen[2][7] = {};
  for (int k = 0; k < m.pieces; ++k) {
    int kind = pieces[k] & 7, side = pieces[k] >> 3;
    if (kind < 1 || kind > 6 || side > 1) return false;
    ++seen[side][kind];
  }
  for (int kind = 1; kind <= 6; ++kind)
    if (seen[0][kind] != m.kinds[0][kind] || seen[1][kind] != m.kinds[1][kind]) return false;
  return true;
}

bool ReadMaterial(const std::string& name, Material* m, bool* dtz) {
  size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  std::string suffix = name.substr(dot);
  if (suffix != ".rtbw" && suffix != ".rtbz") return false;
  *dtz = suffix == ".rtbz";
  std::string sides[2];
  size_t v = name.find('v');
  if (v == std::string::npos || v > dot) return false;
  sides[0] = name.substr(0, v);
  sides[1] = name.substr(v + 1, dot - v - 1);
  for (int s = 0; s < 2; ++s) {
    if (sides[s].empty() || sides[s][0] != 'K') return false;
    int count[128] = {};
    for (char c : sides[s]) {
      if (!std::strchr("KQRBNP", c)) return false;
      ++count[static_cast<unsigned char>(c)];
    }
    if (count['K'] != 1) return false;
    for (char c : {'Q', 'R', 'B', 'N', 'P'})
      if (count[static_cast<unsigned char>(c)] == 1) m->uniquePiece = true;
    m->pawns[s] = count['P'];
    const char* letters = "PNBRQK";
    for (int kind = 1; kind <= 6; ++kind) m->kinds[s][kind] = count[static_cast<unsigned char>(letters[kind - 1])];
    m->pieces += static_cast<int>(sides[s].size());
  }
  return m->pieces >= 3 && m->pieces <= MAX_PIECES;
}

uint64_t Binomial(int n, int k) {
  if (k < 0 || k > n) return 0;
  uint64_t r = 1;
  for (int i = 1; i <= k; ++i) r = r * static_cast<uint64_t>(n - k + i) / static_cast<uint64_t>(i);
  return r;
}

// Placements of `count` leading pawns with the leading one on file `file` (a..d):
// pawn squares a2..h7 are numbered 47 down to 0, edge files and low ranks first,
// and the leading pawn's number says how many squares the others may take.
uint64_t LeadingPawnPlacements(int count, int file) {
  uint64_t total = 0;
  for (int rank = 0; rank < 6; ++rank) {
    int number = 47 - 12 * file - 2 * rank;
    total += Binomial(number, count - 1);
  }
  return total;
}

// Reads bounded by the file's end.
struct Cursor {
  const uint8_t* base;
  size_t size;
  size_t at;
  bool ok = true;
  uint8_t Byte() {
    if (at >= size) return ok = false, 0;
    return base[at++];
  }
  uint32_t Little(int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= static_cast<uint32_t>(Byte()) << (8 * i);
    return v;
  }
  void Skip(uint64_t n) {
    if (n > size - (at < size ? at : size)) ok = false;
    else at += n;
  }
  void Align(size_t to) {
    size_t padded = (at + to - 1) / to * to;
    if (padded > size) ok = false;
    else at = padded;
  }
};

struct BlockSet {
  uint8_t flags = 0;
  uint8_t singleValue = 0;  // the value of every position, with SINGLE_VALUE
  uint64_t tableSize = 0;
  uint64_t indexEntries = 0, blockLengths = 0, blocks = 0, blockSize = 0, span = 0;
  size_t lowestAt = 0, treeAt = 0, indexAt = 0, lengthsAt = 0;  // file offsets
  uint32_t symbols = 0;
  int shortest = 0, longest = 0;  // code lengths
};

uint32_t Little(const uint8_t* at, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= static_cast<uint32_t>(at[i]) << (8 * i);
  return v;
}

// Every pair symbol is made of two symbols that exist, no symbol contains
// itself (the prober expands them recursively), and every leaf holds a value
// of at most `largestValue`.
bool SymbolTreeIsSound(const uint8_t* base, const BlockSet& b, uint32_t largestValue) {
  constexpr uint32_t LEAF = 0xFFF;
  std::vector<uint8_t> state(b.symbols, 0);  // 0 unseen, 1 being expanded, 2 done
  std::vector<std::pair<uint32_t, int>> stack;
  for (uint32_t root = 0; root < b.symbols; ++root) {
    if (state[root]) continue;
    stack.assign(1, {root, 0});
    state[root] = 1;
    while (!stack.empty()) {
      auto& [sym, next] = stack.back();
      const uint8_t* lr = base + b.treeAt + 3 * static_cast<size_t>(sym);
      uint32_t left = lr[0] | ((lr[1] & 0xF) << 8), right = (lr[1] >> 4) | (lr[2] << 4);
      if (right == LEAF && left > largestValue) return false;
      if (right == LEAF || next == 2) {
        state[sym] = 2;
        stack.pop_back();
        continue;
      }
      uint32_t child = next++ == 0 ? left : right;
      if (child >= b.symbols || state[child] == 1) return false;
      if (state[child] == 0) {
        state[child] = 1;
        stack.push_back({child, 0});
      }
    }
  }
  return true;
}

// The codes of each length are read as symbol numbers counted from the lowest
// symbol of that length (a canonical code): every code must give a symbol that
// exists, and the lengths must make a code at all.
bool CodeLengthsAreSound(const uint8_t* base, const BlockSet& b) {
  int lengths = b.longest - b.shortest + 1;
  std::vector<uint64_t> first(static_cast<size_t>(lengths), 0);  // lowest code of each length, before the shift
  auto lowest = [&](int i) { return static_cast<uint64_t>(Little(base + b.lowestAt + 2 * static_cast<size_t>(i), 2)); };
  for (int i = lengths - 2; i >= 0; --i) {
    uint64_t sum = first[i + 1] + lowest(i);
    if (sum < lowest(i + 1)) return false;
    first[i] = (sum - lowest(i + 1)) / 2;
  }
  // Left-aligned in 64 bits, as the decoder compares them.
  std::vector<uint64_t> aligned(first.size());
  for (int i = 0; i < lengths; ++i) {
    int shift = 64 - i - b.shortest;
    if (first[i] >> (i + b.shortest)) return false;  // wider than its length
    aligned[i] = first[i] << shift;
    if (i > 0 && aligned[i] > aligned[i - 1]) return false;
  }
  for (int i = 0; i < lengths; ++i) {
    int shift = 64 - i - b.shortest;
    // Codes of length i run from aligned[i] up to the first code of the length before.
    uint64_t top = i == 0 ? ~0ULL : aligned[i - 1] - 1;
    if (i > 0 && aligned[i - 1] == aligned[i]) continue;  // no code of this length
    uint64_t count = ((top - aligned[i]) >> shift) + 1;
    if (lowest(i) + count > b.symbols) return false;
  }
  return true;
}

// The prober finds a position's block from the index entry of its span and
// walks the block lengths from there: the walk must stay among the blocks and
// end in one that exists.
bool BlockIndexIsSound(const uint8_t* base, const BlockSet& b) {
  if (b.blocks == 0) return b.tableSize == 0;
  auto length = [&](uint64_t block) { return Little(base + b.lengthsAt + 2 * block, 2); };
  for (uint64_t k = 0; k < b.indexEntries; ++k) {
    uint32_t block = Little(base + b.indexAt + 6 * k, 4);
    int64_t offset = Little(base + b.indexAt + 6 * k + 4, 2);
    // The last entries may point into the padding after the real blocks.
    if (block >= b.blockLengths) return false;
    uint64_t first = k * b.span, last = std::min(first + b.span, b.tableSize) - 1;
    for (uint64_t index : {first, last}) {
      int64_t at = offset + static_cast<int64_t>(index % b.span) - static_cast<int64_t>(b.span / 2);
      int64_t current = block;
      while (at < 0) {
        if (--current < 0) return false;
        at += length(static_cast<uint64_t>(current)) + 1;
      }
      while (at > length(static_cast<uint64_t>(current))) {
        at -= length(static_cast<uint64_t>(current)) + 1;
        if (static_cast<uint64_t>(++current) >= b.blockLengths) return false;
      }
      if (static_cast<uint64_t>(current) >= b.blocks) return false;
    }
  }
  return true;
}

// Position count the groups of one encoding give, from the piece codes of one side.
bool TableSize(const uint8_t* pieces, int n, const int order[2], const Material& m, int file, bool pawns,
               uint64_t* size) {
  int length[MAX_PIECES + 1] = {};
  int groups = 0;
  int firstLength = pawns ? 0 : m.uniquePiece ? 3 : 2;
  length[0] = 1;
  for (int i = 1; i < n; ++i) {
    if (--firstLength > 0 || pieces[i] == pieces[i - 1]) ++length[groups];
    else length[++groups] = 1;
  }
  ++groups;
  bool bothPawns = pawns && m.pawns[0] && m.pawns[1];
  int next = bothPawns ? 2 : 1;
  int freeSquares = 64 - length[0] - (bothPawns ? length[1] : 0);
  uint64_t index = 1;
  bool leadSeen = false;
  for (int k = 0; next < groups || k == order[0] || k == order[1]; ++k) {
    if (k > 16) return false;
    if (k == order[0]) {
      leadSeen = true;
      if (pawns) {
        if (length[0] > 5) return false;
        index *= LeadingPawnPlacements(length[0], file);
      } else {
        index *= m.uniquePiece ? 31332 : 462;
      }
    } else if (k == order[1]) {
      index *= Binomial(48 - length[0], length[1]);
    } else {
      index *= Binomial(freeSquares, length[next]);
      freeSquares -= length[next];
      ++next;
    }
  }
  *size = index;
  return leadSeen && index > 0;
}

void ReadBlockSetHeader(Cursor* c, BlockSet* b) {
  b->flags = c->Byte();
  if (b->flags & SINGLE_VALUE) {
    b->singleValue = c->Byte();
    return;
  }
  int blockLog = c->Byte(), spanLog = c->Byte();
  int padding = c->Byte();
  b->blocks = c->Little(4);
  int longest = c->Byte(), shortest = c->Byte();
  if (blockLog > 30 || spanLog > 30 || shortest < 1 || longest < shortest || longest > 32) {
    c->ok = false;
    return;
  }
  b->blockSize = 1ULL << blockLog;
  b->span = 1ULL << spanLog;
  b->indexEntries = (b->tableSize + b->span - 1) / b->span;
  b->blockLengths = b->blocks + static_cast<uint64_t>(padding);
  b->shortest = shortest;
  b->longest = longest;
  b->lowestAt = c->at;
  c->Skip(2ULL * static_cast<uint64_t>(longest - shortest + 1));
  b->symbols = c->Little(2);
  b->treeAt = c->at;
  c->Skip(3ULL * b->symbols + (b->symbols & 1));
}

bool CheckLayout(const uint8_t* base, size_t size, const Material& m, bool dtz) {
  Cursor c{base, size, 0};
  if (c.Little(4) != (dtz ? DTZ_MAGIC : WDL_MAGIC)) return false;
  uint8_t flags = c.Byte();
  bool pawns = flags & 2;
  if (pawns != (m.pawns[0] + m.pawns[1] > 0)) return false;
  int sides = !dtz && (flags & 1) ? 2 : 1;
  int slots = pawns ? FILE_SLOTS : 1;
  // The side with pawns, or with fewer of them when both have some, leads.
  Material lead = m;
  if (m.pawns[0] == 0 || (m.pawns[1] && m.pawns[1] < m.pawns[0])) std::swap(lead.pawns[0], lead.pawns[1]);
  bool bothPawns = pawns && lead.pawns[0] && lead.pawns[1];

  BlockSet sets[FILE_SLOTS][2];
  for (int f = 0; f < slots; ++f) {
    uint8_t orderBytes[2] = {c.Byte(), static_cast<uint8_t>(bothPawns ? c.Byte() : 0xFF)};
    uint8_t pieces[2][MAX_PIECES];
    for (int k = 0; k < m.pieces; ++k) {
      uint8_t b = c.Byte();
      pieces[0][k] = b & 0xF;
      pieces[1][k] = b >> 4;
    }
    if (!c.ok) return false;
    for (int s = 0; s < sides; ++s) {
      if (!PiecesMatch(pieces[s], m)) return false;
      int order[2] = {s ? orderBytes[0] >> 4 : orderBytes[0] & 0xF, s ? orderBytes[1] >> 4 : orderBytes[1] & 0xF};
      if (!TableSize(pieces[s], m.pieces, order, lead, f, pawns, &sets[f][s].tableSize)) return false;
    }
  }
  c.Align(2);
  for (int f = 0; f < slots; ++f)
    for (int s = 0; s < sides; ++s) ReadBlockSetHeader(&c, &sets[f][s]);
  if (dtz) {
    for (int f = 0; f < slots; ++f) {
      if (!(sets[f][0].flags & MAPPED)) continue;
      if (sets[f][0].flags & WIDE) {
        c.Align(2);
        for (int i = 0; i < 4; ++i) c.Skip(2ULL * c.Little(2));
      } else {
        for (int i = 0; i < 4; ++i) c.Skip(c.Byte());
      }
    }
    c.Align(2);
  }
  for (int f = 0; f < slots; ++f)
    for (int s = 0; s < sides; ++s) {
      sets[f][s].indexAt = c.at;
      c.Skip(6 * sets[f][s].indexEntries);
    }
  for (int f = 0; f < slots; ++f)
    for (int s = 0; s < sides; ++s) {
      sets[f][s].lengthsAt = c.at;
      c.Skip(2 * sets[f][s].blockLengths);
    }
  if (!c.ok) return false;
  // Distance-to-zero values are bounded by the table's value maps, not here.
  uint32_t largestValue = dtz ? 0xFFF : LARGEST_WDL_VALUE;
  for (int f = 0; f < slots; ++f)
    for (int s = 0; s < sides; ++s) {
      const BlockSet& b = sets[f][s];
      if (b.flags & SINGLE_VALUE) {
        if (b.singleValue > largestValue) return false;
        continue;
      }
      if (b.blocks > b.blockLengths || !SymbolTreeIsSound(base, b, largestValue) || !CodeLengthsAreSound(base, b) ||
          !BlockIndexIsSound(base, b))
        return false;
    }
  for (int f = 0; f < slots; ++f)
    for (int s = 0; s < sides; ++s) {
      if (sets[f][s].flags & SINGLE_VALUE) continue;
      c.Align(64);
      if (sets[f][s].blockSize && sets[f][s].blocks > (size - c.at) / sets[f][s].blockSize) return false;
      c.Skip(sets[f][s].blocks * sets[f][s].blockSize);
    }
  // The blocks are padded to 64 bytes and a 16-byte checksum ends the file.
  c.Align(64);
  return c.ok && size - c.at == 16;
}

}  // namespace

bool TableFileIsSound(const std::string& path, const std::string& name) {
  Material m;
  bool dtz = false;
  if (!ReadMaterial(name, &m, &dtz)) return false;
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  struct stat info;
  bool sound = false;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= 8) {
    size_t size = static_cast<size_t>(info.st_size);
    void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map != MAP_FAILED) {
      sound = CheckLayout(static_cast<const uint8_t*>(map), size, m, dtz);
      munmap(map, size);
    }
  }
  close(fd);
  return sound;
}
