// Fixed-depth search speed on middlegame positions, one thread. Run by hand:
//   ./build/bench/search_bench [depth]
// With /usr/games/stockfish (or $PEER_ENGINE) installed, the peer searches the
// same positions to the same depth in the same run and its speed is shown beside ours.
// "cpu s" is the processor time of the searching thread: on a shared machine it
// moves less than the wall time.
#include <time.h>

#include <cstdio>
#include <cstdlib>

#include "core/attacks.h"
#include "eval/evaluate.h"
#include "eval/params.h"
#include "base/output.h"
#include "base/settings.h"
#include "base/timer.h"
#include "peer_engine.h"
#include "search/result.h"
#include "search/root.h"
#include "search/thread.h"
#include "search/tt.h"

namespace {

// Each entry gives one row of the table, numbered from 1 in this order. The "all" row sums nodes
// and seconds, so a position with a large tree weighs more there than a small one.
const char* const Positions[] = {
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "rnb1k2r/1pq1bppp/p2p1n2/4p3/4P3/2N1BN2/PPP1BPPP/R2QK2R w KQkq - 0 1",
    "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP2BPPP/R2QKB1R w KQ - 0 8",
    "r2q1rk1/1b1nbppp/p2ppn2/1p6/3NP3/1BN1BP2/PPPQ2PP/2KR3R w - - 0 12",
    "2rq1rk1/pp1bppbp/3p1np1/4n3/3NP3/1BN1BP2/PPPQ2PP/2KR3R w - - 0 13",
    "r1b2rk1/2q1bppp/p2p1n2/np2p3/3PP3/5N1P/PPBN1PP1/R1BQR1K1 w - - 0 13",
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
    "3r1rk1/p1q2ppp/1pn1pn2/2b5/2P5/P1NBPN2/1B3PPP/2RQ1RK1 w - - 0 15",
};

// The clock runs only for the calling thread, so it measures a search only while that search runs
// on this same thread. A single reading means nothing; the caller subtracts two.
double ThreadCpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

}  // namespace

int main(int argc, char** argv) {
  int depth = argc > 1 ? std::atoi(argv[1]) : 12;
  InitOutputLock();
  pthread_spin_init(&threadDataLock, PTHREAD_PROCESS_PRIVATE);
  InitAttackTables();
  InitKpkTable();
  // Defaults go in before the single fields are set, here and further down, or they would
  // overwrite them.
  SetDefaultSettings(&Settings);
  Settings.uciMode = 1;
  RegisterParams();
  LoadParamText();
  Allocate(64);
  gameThread = CreateSearchThread(0);
  Settings.depthLimit = static_cast<int16_t>(depth);
  Settings.movesToGo = 1;
  // The time allowance is huge so that the depth limit, not the clock, ends each search.
  Settings.moveTime = 1e6f;
  Settings.outputDelay = 99999.0f;

  Peer peer;
  bool havePeer = StartPeer(&peer, PeerPath());
  // One thread, and the same table figure as passed to Allocate above, so that the two speeds can
  // be compared.
  if (havePeer) std::fprintf(peer.in, "setoption name Threads value 1\nsetoption name Hash value 64\n");
  else std::fprintf(stderr, "no peer engine at %s: own figures only\n", PeerPath());

  std::printf("%-3s %12s %9s %11s %9s %11s", "#", "nodes", "seconds", "nps", "cpu s", "cpu nps");
  if (havePeer) std::printf(" %12s %9s %11s", "peer nodes", "peer s", "peer nps");
  std::printf("\n");
  unsigned long long totalNodes = 0, peerNodesTotal = 0;
  double totalSeconds = 0, totalCpu = 0, peerSecondsTotal = 0;
  int index = 0;
  for (const char* fen : Positions) {
    ReadFen(&gameThread->position, fen);
    // The resets come before the clocks are read, so their cost stays out of the figures.
    Clear();
    TT.generation = 0;
    double start = MonotonicSeconds(), cpuStart = ThreadCpuSeconds();
    SearchInline();
    double seconds = MonotonicSeconds() - start, cpu = ThreadCpuSeconds() - cpuStart;
    // With one search thread, slot 0 holds the whole node count.
    unsigned long long nodes = threadData[0].load()->nodes;
    totalNodes += nodes;
    totalSeconds += seconds;
    totalCpu += cpu;
    std::printf("%-3d %12llu %9.3f %11.0f %9.3f %11.0f", ++index, nodes, seconds, nodes / seconds, cpu, nodes / cpu);
    if (havePeer) {
      unsigned long long peerNodes;
      double peerSeconds = PeerSearch(&peer, fen, depth, &peerNodes);
      peerNodesTotal += peerNodes;
      peerSecondsTotal += peerSeconds;
      std::printf(" %12llu %9.3f %11.0f", peerNodes, peerSeconds, peerNodes / peerSeconds);
    }
    std::printf("\n");
  }
  // The overall speed is total nodes over total seconds, not the mean of the rows: 1M nodes in 1 s
  // and 3M in 1.5 s give 1.6M nps, while the rows average 1.5M.
  std::printf("%-3s %12llu %9.3f %11.0f %9.3f %11.0f", "all", totalNodes, totalSeconds, totalNodes / totalSeconds, totalCpu,
              totalNodes / totalCpu);
  if (havePeer)
    std::printf(" %12llu %9.3f %11.0f\nspeed ratio (our nps / peer nps): %.2f; time ratio to depth %d (peer s / our s): %.2f",
                peerNodesTotal, peerSecondsTotal, peerNodesTotal / peerSecondsTotal,
                (totalNodes / totalSeconds) / (peerNodesTotal / peerSecondsTotal), depth, peerSecondsTotal / totalSeconds);
  std::printf("\n");
  // Reached with or without a peer, so StopPeer has to accept a Peer that was never started.
  StopPeer(&peer);
  FreeTable();
  FreeAllSearchThreads();
  return 0;
}
