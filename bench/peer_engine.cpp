/*
 * Runs another UCI engine as a child process and talks to it over two pipes, one for commands and
 * one for answers. StartPeer has to succeed before a perft or search is requested, and StopPeer
 * ends the child and collects it. Commands are buffered, so each request is flushed before its
 * answer is read. Reading blocks until the expected line arrives or the peer closes its output.
 */
#include "peer_engine.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "base/timer.h"

bool StartPeer(Peer* peer, const char* path) {
  if (access(path, X_OK) != 0) return false;
  int toPeer[2], fromPeer[2];
  if (pipe(toPeer) || pipe(fromPeer)) return false;
  peer->pid = fork();
  if (peer->pid == 0) {
    dup2(toPeer[0], 0);
    dup2(fromPeer[1], 1);
    // A child that kept the write end of its own input open would never see end of file there.
    close(toPeer[1]);
    close(fromPeer[0]);
    execl(path, path, static_cast<char*>(nullptr));
    _exit(127);
  }
  // The parent drops the child's ends. Otherwise fgets would wait forever after the peer has died,
  // because a write end would still be open here.
  close(toPeer[0]);
  close(fromPeer[1]);
  peer->in = fdopen(toPeer[1], "w");
  peer->out = fdopen(fromPeer[0], "r");
  std::fprintf(peer->in, "uci\nisready\n");
  std::fflush(peer->in);
  char line[4096];
  while (std::fgets(line, sizeof line, peer->out))
    if (!std::strncmp(line, "readyok", 7)) return true;
  return false;
}

double PeerPerft(Peer* peer, const char* fen, int depth, unsigned long long* nodes) {
  double start = MonotonicSeconds();
  std::fprintf(peer->in, "position fen %s\ngo perft %d\n", fen, depth);
  std::fflush(peer->in);
  char line[4096];
  *nodes = 0;
  while (std::fgets(line, sizeof line, peer->out)) {
    if (!std::strncmp(line, "Nodes searched:", 15)) {
      *nodes = std::strtoull(line + 15, nullptr, 10);
      break;
    }
  }
  return MonotonicSeconds() - start;
}

void StopPeer(Peer* peer) {
  // The pid is still -1 when no process was started, so callers may stop a peer they never got.
  if (peer->pid <= 0) return;
  std::fprintf(peer->in, "quit\n");
  std::fclose(peer->in);
  std::fclose(peer->out);
  waitpid(peer->pid, nullptr, 0);
}


double PeerSearch(Peer* peer, const char* fen, int depth, unsigned long long* nodes) {
  std::fprintf(peer->in, "ucinewgame\nposition fen %s\nisready\n", fen);
  std::fflush(peer->in);
  char line[8192];
  // Waiting for "readyok" keeps the time the peer needs to reset itself out of the measured
  // search.
  while (std::fgets(line, sizeof line, peer->out))
    if (!std::strncmp(line, "readyok", 7)) break;
  double start = MonotonicSeconds();
  std::fprintf(peer->in, "go depth %d\n", depth);
  std::fflush(peer->in);
  *nodes = 0;
  while (std::fgets(line, sizeof line, peer->out)) {
    // Each report overwrites the last, so the final count before "bestmove" stays. The 7 skips the
    // characters of " nodes ".
    if (const char* n = std::strstr(line, " nodes ")) *nodes = std::strtoull(n + 7, nullptr, 10);
    if (!std::strncmp(line, "bestmove", 8)) break;
  }
  return MonotonicSeconds() - start;
}

const char* PeerPath() {
  const char* env = std::getenv("PEER_ENGINE");
  return env ? env : "/usr/games/stockfish";
}
