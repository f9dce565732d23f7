// Answer times of the protocol, measured through pipes as a GUI sees them:
// "isready" during a search, "stop" to "bestmove", "go movetime 200" to
// "bestmove", and "ponderhit" to "bestmove" after a finished ponder search.
// Run by hand on a quiet machine:
//   ./build/bench/latency_bench [engine] [samples]
// The engine defaults to the vorn binary of this build; with /usr/games/stockfish
// (or $PEER_ENGINE) installed the peer is measured in the same run.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/timer.h"
#include "peer_engine.h"

namespace {

void Send(Peer* e, const char* command) {
  std::fprintf(e->in, "%s\n", command);
  std::fflush(e->in);
}

// Milliseconds from now until a line starting with `prefix` arrives.
double MsUntil(Peer* e, const char* prefix) {
  double start = MonotonicSeconds();
  char line[16384];
  while (std::fgets(line, sizeof line, e->out))
    if (!std::strncmp(line, prefix, std::strlen(prefix))) break;
  return 1000.0 * (MonotonicSeconds() - start);
}

struct Figures {
  std::vector<double> isready, stop, movetime, ponderhit;
};

void Measure(Peer* e, int samples, Figures* f) {
  for (int i = 0; i < samples; ++i) {
    Send(e, "ucinewgame");
    Send(e, "position startpos moves e2e4 e7e5 g1f3");
    Send(e, "isready");
    MsUntil(e, "readyok");
    Send(e, "go infinite");
    usleep(100 * 1000);
    for (int k = 0; k < 5; ++k) {
      Send(e, "isready");
      f->isready.push_back(MsUntil(e, "readyok"));
      usleep(20 * 1000);
    }
    Send(e, "stop");
    f->stop.push_back(MsUntil(e, "bestmove"));

    Send(e, "position startpos moves d2d4 g8f6");
    Send(e, "go movetime 200");
    f->movetime.push_back(MsUntil(e, "bestmove"));

    Send(e, "position startpos moves d2d4");
    Send(e, "go ponder depth 3");
    usleep(300 * 1000);
    Send(e, "ponderhit");
    f->ponderhit.push_back(MsUntil(e, "bestmove"));
  }
}

void Show(const char* what, std::vector<double> v, const std::vector<double>& peer) {
  std::sort(v.begin(), v.end());
  std::printf("%-28s median %7.1f ms  max %7.1f ms", what, v[v.size() / 2], v.back());
  if (!peer.empty()) {
    std::vector<double> p = peer;
    std::sort(p.begin(), p.end());
    std::printf("   peer median %7.1f ms  max %7.1f ms", p[p.size() / 2], p.back());
  }
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  const char* engine = argc > 1 ? argv[1] : VORN_ENGINE_BINARY;
  int samples = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
  Peer vorn;
  if (!StartPeer(&vorn, engine)) {
    std::fprintf(stderr, "can't start %s\n", engine);
    return 1;
  }
  Figures ours, theirs;
  Measure(&vorn, samples, &ours);
  StopPeer(&vorn);
  Peer peer;
  bool withPeer = StartPeer(&peer, PeerPath());
  if (withPeer) {
    Measure(&peer, samples, &theirs);
    StopPeer(&peer);
  }
  std::printf("%s, %d samples%s%s\n", engine, samples, withPeer ? "; peer " : "", withPeer ? PeerPath() : "");
  Show("isready during a search", ours.isready, theirs.isready);
  Show("stop to bestmove", ours.stop, theirs.stop);
  Show("go movetime 200 to bestmove", ours.movetime, theirs.movetime);
  Show("ponderhit to bestmove", ours.ponderhit, theirs.ponderhit);
  return 0;
}
