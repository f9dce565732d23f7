#include "tablebases/tablebases.h"

#include <dirent.h>
#include <tbprobe.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "base/settings.h"

int tbLargest = 0;

namespace {

// The prober maps its tables lazily and without locks: every probe goes through here.
std::mutex proberMutex;

struct TableCounts {
  int wdl = 0, dtz = 0;
};

bool EndsWith(const std::string& name, const char* suffix) {
  size_t n = std::strlen(suffix);
  return name.size() > n && name.compare(name.size() - n, n, suffix) == 0;
}

TableCounts CountTableFiles(const std::string& path) {
  TableCounts counts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(';', start);
    if (end == std::string::npos) end = path.size();
    std::string dir = path.substr(start, end - start);
    if (DIR* d = dir.empty() ? nullptr : opendir(dir.c_str())) {
      while (dirent* entry = readdir(d)) {
        std::string name = entry->d_name;
        if (EndsWith(name, ".rtbw")) ++counts.wdl;
        else if (EndsWith(name, ".rtbz")) ++counts.dtz;
      }
      closedir(d);
    }
    start = end + 1;
  }
  return counts;
}

int PieceCount(const Position* p) { return PopCount(Occupancy(p)); }

struct ProbeBoards {
  uint64_t white, black, kings, queens, rooks, bishops, knights, pawns;
};

ProbeBoards BoardsOf(const Position* p) {
  const Bitboard(*b)[8] = p->pieces;
  return {b[WHITE][0],
          b[BLACK][0],
          b[WHITE][KING] | b[BLACK][KING],
          b[WHITE][QUEEN] | b[BLACK][QUEEN],
          b[WHITE][ROOK] | b[BLACK][ROOK],
          b[WHITE][BISHOP] | b[BLACK][BISHOP],
          b[WHITE][KNIGHT] | b[BLACK][KNIGHT],
          b[WHITE][PAWN] | b[BLACK][PAWN]};
}

unsigned EpArgument(const Position* p) { return p->epSquare == NO_SQUARE ? 0 : p->epSquare; }

}  // namespace

void InitTablebases(const char* path) {
  if (!path[0] || !std::strcmp(path, "<empty>")) return;
  std::lock_guard<std::mutex> lock(proberMutex);
  // The prober splits its directory list on ':'. Initialising again replaces the
  // tables; freeing them first is not safe with this prober.
  std::string directories = path;
  for (char& c : directories)
    if (c == ';') c = ':';
  tb_init(directories.c_str());
  tbLargest = static_cast<int>(TB_LARGEST);
  TableCounts counts = tbLargest ? CountTableFiles(path) : TableCounts{};
  std::printf("info string Found %d WDL, %d DTM and %d DTZ tablebase files. Largest %d-men\n", counts.wdl, 0,
              counts.dtz, tbLargest);
  std::fflush(stdout);
}

int ProbeWdl(const Position* p, int depth) {
  if (p->castlingRights || !tbLargest) return -1;
  int n = PieceCount(p);
  if (n > tbLargest) return -1;
  if (n > 5 && depth < Settings.SyzygyProbeDepth6) return -1;
  if (n >= 7 && depth < Settings.syzygyProbeDepth7) return -1;
  ProbeBoards b = BoardsOf(p);
  unsigned result;
  {
    std::lock_guard<std::mutex> lock(proberMutex);
    result = tb_probe_wdl(b.white, b.black, b.kings, b.queens, b.rooks, b.bishops, b.knights, b.pawns, 0, 0,
                          EpArgument(p), p->sideToMove == WHITE);
  }
  return result == TB_RESULT_FAILED ? -1 : static_cast<int>(result);
}

Move ProbeRootMove(const Position* p, int* wdl) {
  *wdl = -1;
  if (p->castlingRights || !tbLargest || PieceCount(p) > tbLargest) return MOVE_NONE;
  ProbeBoards b = BoardsOf(p);
  static unsigned alternatives[TB_MAX_MOVES];
  unsigned result;
  {
    std::lock_guard<std::mutex> lock(proberMutex);
    result = tb_probe_root(b.white, b.black, b.kings, b.queens, b.rooks, b.bishops, b.knights, b.pawns, p->rule50, 0,
                           EpArgument(p), p->sideToMove == WHITE, alternatives);
  }
  if (result == TB_RESULT_FAILED || result == TB_RESULT_CHECKMATE || result == TB_RESULT_STALEMATE) return MOVE_NONE;
  *wdl = static_cast<int>(TB_GET_WDL(result));
  static const uint16_t promotionFlags[5] = {0, FLAG_QUEEN, FLAG_ROOK, FLAG_BISHOP, FLAG_KNIGHT};
  unsigned promotes = TB_GET_PROMOTES(result);
  return EncodeMove(TB_GET_FROM(result), TB_GET_TO(result), promotes < 5 ? promotionFlags[promotes] : 0);
}
