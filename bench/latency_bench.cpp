// Answer times of the protocol, measured through pipes as a GUI sees them:
// "isready" during a search, "stop" to "bestmove", "go movetime 200" to
// "bestmove", "ponderhit" to "bestmove" after a finished ponder search, and
// "quit" during a search to the end of the engine's output; and how often the
// engine's threads give up the processor (sleeps and waits) while it searches;
// switches forced by other load on the machine are not counted.
// Run by hand on a quiet machine:
//   ./build/bench/latency_bench [engine] [samples]
// The engine defaults to the vorn binary of this build; with /usr/games/stockfish
// (or $PEER_ENGINE) installed the peer is measured in the same run.
#include <dirent.h>
#include <signal.h>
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
  std::vector<double> isready, stop, movetime, ponderhit, quit, switchesPerSecond;
};

// Voluntary context switches of all the process's threads so far, as the kernel counts them.
long long ContextSwitches(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/task", static_cast<int>(pid));
  DIR* tasks = opendir(path);
  if (!tasks) return 0;
  long long total = 0;
  while (dirent* task = readdir(tasks)) {
    if (task->d_name[0] == '.') continue;
    char file[384], line[256];
    std::snprintf(file, sizeof file, "%s/%s/status", path, task->d_name);
    FILE* status = std::fopen(file, "r");
    if (!status) continue;
    long long n;
    while (std::fgets(line, sizeof line, status))
      if (std::sscanf(line, "voluntary_ctxt_switches: %lld", &n) == 1) total += n;
    std::fclose(status);
  }
  closedir(tasks);
  return total;
}

void Measure(Peer* e, int samples, Figures* f) {
  for (int i = 0; i < samples; ++i) {
    Send(e, "ucinewgame");
    Send(e, "position startpos moves e2e4 e7e5 g1f3");
    Send(e, "isready");
    MsUntil(e, "readyok");
    Send(e, "go infinite");
    usleep(100 * 1000);
    long long switches = ContextSwitches(e->pid);
    double from = MonotonicSeconds();
    usleep(500 * 1000);
    f->switchesPerSecond.push_back((ContextSwitches(e->pid) - switches) / (MonotonicSeconds() - from));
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

// Milliseconds from "quit" during a search to the end of the engine's output.
double QuitDuringSearch(Peer* e) {
  Send(e, "position startpos");
  Send(e, "go infinite");
  usleep(100 * 1000);
  Send(e, "quit");
  double start = MonotonicSeconds();
  char line[16384];
  while (std::fgets(line, sizeof line, e->out)) {
  }
  return 1000.0 * (MonotonicSeconds() - start);
}

void Show(const char* what, std::vector<double> v, const std::vector<double>& peer, const char* unit = "ms") {
  if (v.empty()) return;
  std::sort(v.begin(), v.end());
  std::printf("%-28s median %7.1f %-3s max %7.1f %-3s", what, v[v.size() / 2], unit, v.back(), unit);
  if (!peer.empty()) {
    std::vector<double> p = peer;
    std::sort(p.begin(), p.end());
    std::printf("   peer median %7.1f %-3s max %7.1f %s", p[p.size() / 2], unit, p.back(), unit);
  }
  std::printf("\n");
}

// The figures of one engine, started afresh for the quit measurement.
bool MeasureEngine(const char* path, int samples, Figures* f) {
  Peer e;
  if (!StartPeer(&e, path)) return false;
  Measure(&e, samples, f);
  f->quit.push_back(QuitDuringSearch(&e));
  StopPeer(&e);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const char* engine = argc > 1 ? argv[1] : VORN_ENGINE_BINARY;
  int samples = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
  signal(SIGPIPE, SIG_IGN);  // an engine that has quit may still be sent "quit"
  Figures ours, theirs;
  if (!MeasureEngine(engine, samples, &ours)) {
    std::fprintf(stderr, "can't start %s\n", engine);
    return 1;
  }
  bool withPeer = MeasureEngine(PeerPath(), samples, &theirs);
  std::printf("%s, %d samples%s%s\n", engine, samples, withPeer ? "; peer " : "", withPeer ? PeerPath() : "");
  Show("isready during a search", ours.isready, theirs.isready);
  Show("stop to bestmove", ours.stop, theirs.stop);
  Show("go movetime 200 to bestmove", ours.movetime, theirs.movetime);
  Show("ponderhit to bestmove", ours.ponderhit, theirs.ponderhit);
  Show("quit during a search", ours.quit, theirs.quit);
  Show("waits/s while searching", ours.switchesPerSecond, theirs.switchesPerSecond, "/s");
  return 0;
}
