// Perft speed on fixed positions, side by side with stockfish's "go perft" when
// /usr/games/stockfish (or $PEER_ENGINE) is installed. Run by hand:
//   ./build/bench/perft_bench [depth-offset]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/attacks.h"
#include "search/perft.h"
#include "base/output.h"
#include "base/settings.h"
#include "base/timer.h"
#include "search/tt.h"
#include "peer_engine.h"

namespace {

// The depth is the one used at offset 0; the command line shifts it for all positions together.
struct BenchPosition {
  const char* name;
  const char* fen;
  int depth;
};

const BenchPosition Positions[] = {
    {"start", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 6},
    {"kiwipete", "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", 5},
    {"cpw-3", "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", 7},
    {"cpw-4", "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1", 5},
};

}  // namespace

int main(int argc, char** argv) {
  int offset = argc > 1 ? std::atoi(argv[1]) : 0;
  InitOutputLock();
  InitAttackTables();
  SetDefaultSettings(&Settings);
  Settings.uciMode = 1;
  Allocate(1);
  gameThread = CreateSearchThread(0);

  const char* peerPath = PeerPath();
  Peer peer;
  bool havePeer = StartPeer(&peer, peerPath);
  if (!havePeer) std::fprintf(stderr, "no peer engine at %s: own figures only\n", peerPath);

  double ownTotal = 0, peerTotal = 0;
  unsigned long long ownNodes = 0;
  std::printf("%-10s %5s %12s %9s %11s", "position", "depth", "nodes", "seconds", "nps");
  if (havePeer) std::printf(" %9s %11s %7s", "peer s", "peer nps", "ratio");
  std::printf("\n");
  for (const BenchPosition& bp : Positions) {
    // The depth never falls below 1: the start position with offset -7 would give 6 - 7 = -1 and
    // runs at depth 1.
    int depth = bp.depth + offset < 1 ? 1 : bp.depth + offset;
    ReadFen(&gameThread->position, bp.fen);
    // Perft is called directly, without a search around it, so its starting state is set by hand.
    // It begins at ply 1, hence the game ply of 1 and the move list of stack[1] at the start of
    // the move buffer.
    gameThread->game.ply = 1;
    gameThread->stack[1].moveList = gameThread->moveBuffer;
    // Perft leaves its count in this counter, so it must be cleared for each position.
    gameThread->nodes = 0;
    double start = MonotonicSeconds();
    Perft(gameThread, gameThread->position.sideToMove, 1, depth);
    double seconds = MonotonicSeconds() - start;
    unsigned long long nodes = gameThread->nodes;
    ownTotal += seconds;
    ownNodes += nodes;
    std::printf("%-10s %5d %12llu %9.3f %11.0f", bp.name, depth, nodes, seconds, nodes / seconds);
    if (havePeer) {
      unsigned long long peerNodes;
      // The time includes the trip through the pipes, which weighs most at small depths. A peer
      // that stops answering leaves the count at 0, and the row is then marked as differing.
      double peerSeconds = PeerPerft(&peer, bp.fen, depth, &peerNodes);
      peerTotal += peerSeconds;
      // Peer seconds over our seconds: 3.0 s against 2.0 s prints 1.50.
      std::printf(" %9.3f %11.0f %7.2f%s", peerSeconds, peerNodes / peerSeconds, peerSeconds / seconds,
                  peerNodes == nodes ? "" : "  COUNT DIFFERS");
    }
    std::printf("\n");
  }
  std::printf("%-10s %5s %12llu %9.3f %11.0f", "total", "", ownNodes, ownTotal, ownNodes / ownTotal);
  // Our node total serves for the peer's speed as well, since both count the same tree. If a row
  // says COUNT DIFFERS, this figure is off too.
  if (havePeer) std::printf(" %9.3f %11.0f %7.2f", peerTotal, ownNodes / peerTotal, peerTotal / ownTotal);
  std::printf("\nratio = ours / peer in speed (peer seconds / our seconds); above 1 means faster than the peer\n");
  // Does nothing when no peer was started, because the pid then still has its default.
  StopPeer(&peer);
  FreeTable();
  FreeAllSearchThreads();
  return 0;
}
