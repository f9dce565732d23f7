/*
 * Prepares the engine's global state for tests inside the test program, and gives them boards,
 * moves and keys to compare with the engine's own. InitChessForTests comes first, before a board
 * is used. NewBoard makes a search record, keeps it in a shared list and hands out the address of
 * its position; ThreadOf goes back from that address to the record, which is how GenerateAtPly
 * finds a move buffer. FreeTestBoards releases these records, so positions from NewBoard must not
 * be used after it.
 */
#include "test_support.h"

#include "core/movegen.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "core/attacks.h"
#include "core/zobrist.h"
#include "eval/evaluate.h"
#include "eval/network.h"
#include "eval/nn.h"
#include "eval/params.h"
#include "search/tt.h"
#include "base/output.h"
#include "base/settings.h"
#include "search/thread.h"

void InitChessForTests() {
  InitOutputLock();
  pthread_spin_init(&threadDataLock, PTHREAD_PROCESS_PRIVATE);
  InitAttackTables();
  InitKpkTable();
  GenerateZobristKeys();
  SetDefaultSettings(&Settings);
  // Has to follow SetDefaultSettings, which fills the same struct and could undo it.
  Settings.uciMode = 1;
  RegisterParams();
  LoadParamText();
  gameThread = CreateSearchThread(0);
  ReadFen(&gameThread->position, StartFen);
}

namespace {

std::vector<SearchThread*> boards;


bool IsDirectory(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

Position* NewBoard(const char* fen) {
  SearchThread* t = CreateSearchThread(1);
  boards.push_back(t);
  ReadFen(&t->position, fen);
  return &t->position;
}

// Matches by address, not by content: a copied Position is not found and gives nullptr, which
// GenerateAtPly does not check for.
SearchThread* ThreadOf(Position* p) {
  for (SearchThread* t : boards)
    if (&t->position == p) return t;
  if (gameThread && &gameThread->position == p) return gameThread;
  for (SearchThread* t : threadData)
    if (t && &t->position == p) return t;
  return nullptr;
}

MoveEntry* GenerateAtPly(Position* p) {
  SearchThread* t = ThreadOf(p);
  MoveEntry* first = t->stack[t->game.ply].moveList;
  MoveEntry* end = GenerateAllMoves(p, first);
  // The next ply's list begins one entry past end, so a list generated after MakeMove leaves this
  // one and its terminator intact while the caller still walks it.
  t->stack[t->game.ply + 1].moveList = end + 1;
  return first;
}

void FreeTestBoards() {
  for (SearchThread* t : boards) {
    ReleaseNnState(&t->eval);
    FreeSearchThread(t);
  }
  boards.clear();
  ReleaseNetworkStates();
  FreeNetwork();
  FreeTable();
  FreeAllSearchThreads();
}

std::string SharedDataDir() {
  std::vector<std::string> candidates;
  if (const char* env = std::getenv("VORN_SHARED_DIR")) candidates.push_back(env);
  candidates.push_back(std::string(VORN_SOURCE_DIR) + "/../shared");
  candidates.push_back("/work/shared");
  // The first candidate with a testdata folder wins, so a VORN_SHARED_DIR without one falls
  // through to the other two.
  for (const std::string& dir : candidates)
    if (IsDirectory(dir + "/testdata")) return dir;
  return "";
}

std::string BoardFen(const Position* p) {
  char fen[FEN_BUFFER_SIZE];
  WriteFen(p, fen, 0);
  return fen;
}

std::vector<PerftSuiteLine> ReadPerftSuite(const std::string& path) {
  std::vector<PerftSuiteLine> lines;
  std::ifstream in(path);
  std::string text;
  while (std::getline(in, text)) {
    size_t semicolon = text.find(';');
    if (semicolon == std::string::npos || semicolon == 0) continue;
    PerftSuiteLine line{text.substr(0, semicolon), {}};
    // Each 'D' after the first semicolon is tried as a depth and count: ";D1 20 ;D2 400" gives (1,
    // 20) and (2, 400). A 'D' without both numbers is passed over.
    for (size_t at = text.find('D', semicolon); at != std::string::npos; at = text.find('D', at + 1)) {
      int depth;
      unsigned long long count;
      if (std::sscanf(text.c_str() + at, "D%d %llu", &depth, &count) == 2) line.counts.push_back({depth, count});
    }
    if (!line.counts.empty()) lines.push_back(line);
  }
  return lines;
}

Bitboard Squares(const char* names) {
  Bitboard b = 0;
  std::istringstream in(names);
  std::string name;
  while (in >> name) b |= Bit(Sq(name.c_str()));
  return b;
}

uint64_t KeyFromScratch(const Position* p) {
  uint64_t key = 0;
  for (int s = 0; s < 64; ++s)
    if (p->squares[s]) key ^= PieceSquareKey(p->squares[s], s);
  if (p->epSquare != NO_SQUARE) key ^= EnPassantKey(p->epSquare);
  return key ^ CastlingKey(p->castlingRights);
}

uint64_t PawnKeyFromScratch(const Position* p) {
  uint64_t key = 0;
  for (int s = 0; s < 64; ++s)
    if (TypeOf(p->squares[s]) == PAWN) key ^= PieceSquareKey(p->squares[s], s);
  return key;
}

Move Mv(const char* text) {
  uint16_t flags = 0;
  // Tested first because "O-O-O" also contains "O-O".
  if (std::strstr(text, "O-O-O")) flags = FLAG_CASTLE_QUEEN;
  else if (std::strstr(text, "O-O")) flags = FLAG_CASTLE_KING;
  else if (std::strlen(text) >= 5) {
    switch (text[4]) {
      case 'q': flags = FLAG_QUEEN; break;
      case 'n': flags = FLAG_KNIGHT; break;
      case 'b': flags = FLAG_BISHOP; break;
      case 'r': flags = FLAG_ROOK; break;
      default: break;
    }
  }
  return EncodeMove(Sq(text), Sq(text + 2), flags);
}

std::string FenFromBoard(const char* board, bool whiteToMove) {
  static const char letters[] = " PNBRQK  pnbrqk";
  uint8_t codes[64];
  for (int s = 0; s < 64; ++s) {
    // The index in letters is the piece code: 'P' gives 1, 'K' 6, 'p' 9 and 'k' 14. A zero is
    // caught beforehand, since strchr would match it to the string's terminator and return 15.
    const char* at = board[s] ? std::strchr(letters + 1, board[s]) : nullptr;
    codes[s] = static_cast<uint8_t>(at ? at - letters : 0);
  }
  char placement[PLACEMENT_BUFFER_SIZE];
  WritePlacement(codes, placement);
  return std::string(placement) + (whiteToMove ? " w - - 0 1" : " b - - 0 1");
}
