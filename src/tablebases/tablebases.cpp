#include "tablebases/tablebases.h"

#include <dirent.h>
#include <limits.h>
#include <tbprobe.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "base/settings.h"
#include "tablebases/link_folder.h"
#include "tablebases/table_check.h"

int tbLargest = 0;

namespace {

// The prober maps its tables lazily and without locks: every probe goes through here.
std::mutex proberMutex;
bool linkFolderMade = false;

struct TableCounts {
  int wdl = 0, dtz = 0;
};

bool EndsWith(const std::string& name, const char* suffix) {
  size_t n = std::strlen(suffix);
  // The strict comparison refuses a name that is nothing but the suffix, such as ".rtbw".
  return name.size() > n && name.compare(name.size() - n, n, suffix) == 0;
}

// The prober is shown one folder of our own, holding links to the table files
// that passed the check: it never maps a damaged file, and it never sees the
// user's path text, whose empty parts it mishandles.

// Links the sound table files of the ";"- or ":"-separated folders; the first
// file of a name wins.
TableCounts LinkSoundTables(const std::string& path, const std::string& linkFolder) {
  TableCounts counts;
  std::set<std::string> seen;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find_first_of(";:", start);
    if (end == std::string::npos) end = path.size();
    std::string dir = path.substr(start, end - start);
    start = end + 1;
    DIR* d = dir.empty() ? nullptr : opendir(dir.c_str());
    if (!d) continue;
    while (dirent* entry = readdir(d)) {
      std::string name = entry->d_name;
      bool wdl = EndsWith(name, ".rtbw");
      if ((!wdl && !EndsWith(name, ".rtbz")) || seen.count(name)) continue;
      std::string file = dir + "/" + name;
      if (!TableFileIsSound(file, name)) {
        std::printf("info string bad tablebase file %s\n", file.c_str());
        continue;
      }
      char target[PATH_MAX];
      if (!realpath(file.c_str(), target) || symlink(target, (linkFolder + "/" + name).c_str()) != 0) continue;
      seen.insert(name);
      ++(wdl ? counts.wdl : counts.dtz);
    }
    closedir(d);
  }
  return counts;
}

int PieceCount(const Position* p) { return PopCount(Occupancy(p)); }

struct ProbeBoards {
  uint64_t white, black, kings, queens, rooks, bishops, knights, pawns;
};

ProbeBoards BoardsOf(const Position* p) {
  const Bitboard(*b)[8] = p->pieces;
  // The initialisers follow the field order of ProbeBoards; slot 0 of each colour supplies that
  // side's whole occupancy.
  return {b[WHITE][0],
          b[BLACK][0],
          b[WHITE][KING] | b[BLACK][KING],
          b[WHITE][QUEEN] | b[BLACK][QUEEN],
          b[WHITE][ROOK] | b[BLACK][ROOK],
          b[WHITE][BISHOP] | b[BLACK][BISHOP],
          b[WHITE][KNIGHT] | b[BLACK][KNIGHT],
          b[WHITE][PAWN] | b[BLACK][PAWN]};
}

// The prober takes 0 as no en passant square, which is unambiguous since a corner can never be
// one.
unsigned EpArgument(const Position* p) { return p->epSquare == NO_SQUARE ? 0 : p->epSquare; }

}  // namespace

void InitTablebases(const char* path) {
  bool empty = !path[0] || !std::strcmp(path, "<empty>");
  std::lock_guard<std::mutex> lock(proberMutex);
  if (empty && !linkFolderMade) return;  // nothing was ever loaded
  const std::string& linkFolder = LinkFolder();
  if (linkFolder.empty()) {
    std::printf("info string can't make a folder for the tablebase links\n");
    tbLargest = 0;
    return;
  }
  linkFolderMade = true;
  ClearLinkFolder();
  TableCounts counts = empty ? TableCounts{} : LinkSoundTables(path, linkFolder);
  // Initialising again replaces the tables (freeing them first is not safe with
  // this prober); an empty folder unloads them.
  tb_init(linkFolder.c_str());
  tbLargest = static_cast<int>(TB_LARGEST);
  if (!empty)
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
  // A damaged table can decode to any number: only loss .. win is a result.
  return result > TB_WIN ? -1 : static_cast<int>(result);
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
  if (result == TB_RESULT_FAILED || result == TB_RESULT_CHECKMATE || result == TB_RESULT_STALEMATE ||
      TB_GET_WDL(result) > TB_WIN)
    return MOVE_NONE;
  *wdl = static_cast<int>(TB_GET_WDL(result));
  static const uint16_t promotionFlags[5] = {0, FLAG_QUEEN, FLAG_ROOK, FLAG_BISHOP, FLAG_KNIGHT};
  unsigned promotes = TB_GET_PROMOTES(result);
  return EncodeMove(TB_GET_FROM(result), TB_GET_TO(result), promotes < 5 ? promotionFlags[promotes] : 0);
}
