// A peer UCI engine driven through pipes, for side-by-side benchmarks.
#pragma once

#include <sys/types.h>

#include <cstdio>

struct Peer {
  pid_t pid = -1;
  FILE* in = nullptr;
  FILE* out = nullptr;
};

// Starts the engine at `path` and waits for it to be ready; false when it is not there.
bool StartPeer(Peer* peer, const char* path);
// Seconds the peer needs for "go perft", and its count.
double PeerPerft(Peer* peer, const char* fen, int depth, unsigned long long* nodes);
// Seconds and nodes of a fixed-depth search by the peer.
double PeerSearch(Peer* peer, const char* fen, int depth, unsigned long long* nodes);
void StopPeer(Peer* peer);
// The peer engine's path: $PEER_ENGINE or Debian's stockfish.
const char* PeerPath();
