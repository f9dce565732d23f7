// Book benchmark: builds a book from a PGN file with "vorn -mkbook" and with the
// peer "polyglot make-book" (time and peak memory of each, as child processes),
// then times probes of the built book.
//   book_bench GAMES.pgn [PROBES]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "base/settings.h"
#include "book/book_entry.h"
#include "book/polyglot_key.h"
#include "book/probe.h"
#include "core/attacks.h"
#include "core/zobrist.h"
#include "search/thread.h"

namespace {

// The defaults are what Run returns when fork or wait4 fails. A status of -1 together with ran
// true means that the child started and was ended by a signal.
struct ChildRun {
  bool ran = false;
  double seconds = 0;
  long peakKb = 0;
  int status = -1;
};

ChildRun Run(const std::vector<std::string>& args, const std::string& directory) {
  ChildRun r;
  // Text still buffered at the fork would exist in both processes, and the child's freopen would
  // write it out a second time.
  std::fflush(stdout);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    // From here to execv the code runs in the child. Each failure ends in 127, the value the
    // parent reads as "did not run", and _exit leaves the stdio buffers copied from the parent
    // unwritten.
    if (chdir(directory.c_str()) != 0) _exit(127);
    if (!freopen("/dev/null", "w", stdout)) _exit(127);
    std::vector<char*> argv;
    // The pointers refer to the strings in args, which stay alive until execv replaces the
    // process. execv needs the closing null pointer and does not search PATH, so the first
    // argument has to be a path.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  if (pid < 0) return r;
  int status = 0;
  struct rusage usage;
  // wait4 reports the usage of this one child. getrusage with RUSAGE_CHILDREN would give the
  // largest peak of all children so far, and a big first run would hide a smaller second one.
  if (wait4(pid, &status, 0, &usage) < 0) return r;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.peakKb = usage.ru_maxrss;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.ran = r.status != 127;
  return r;
}

// Gives the size in bytes, or -1 when the file can't be opened.
long FileSize(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return -1;
  std::fseek(f, 0, SEEK_END);
  long size = std::ftell(f);
  std::fclose(f);
  return size;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s GAMES.pgn [PROBES]\n", argv[0]);
    return 1;
  }
  std::string pgn = argv[1];
  // The child changes to the scratch directory before it opens the games, so a relative path has
  // to be made absolute here: "games.pgn" started from /work becomes "/work/games.pgn".
  if (pgn[0] != '/') {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd)) pgn = std::string(cwd) + "/" + pgn;
  }
  int probes = argc > 2 ? std::atoi(argv[2]) : 100000;
  // mkdtemp writes the final name over the X's, so this must be a writable array and not a string
  // literal.
  char scratch[] = "/tmp/book_bench_XXXXXX";
  if (!mkdtemp(scratch)) return 1;
  std::string dir = scratch;

  // A 1 MB hash table, so that the peak shows the builder's own memory.
  ChildRun ours = Run({VORN_BINARY, "-hash", "1", "-mkbook", pgn}, dir);
  // The builder gets no output name. Its book appears in the directory it runs in, which is why
  // Run is given dir.
  std::string book = dir + "/tmp_book.bin";
  long records = FileSize(book) / BOOK_ENTRY_SIZE;
  std::printf("vorn -hash 1 -mkbook      %8.2f s  peak %7ld KB  %ld records  (status %d)\n", ours.seconds, ours.peakKb,
              records, ours.status);
  const char* polyglot = std::getenv("PEER_POLYGLOT") ? std::getenv("PEER_POLYGLOT") : "/usr/games/polyglot";
  ChildRun peer = Run({polyglot, "make-book", "-pgn", pgn, "-bin", dir + "/peer.bin", "-max-ply", "36", "-min-game", "5"},
                      dir);
  // A peer that is missing or exits with an error only costs the comparison; the probe timings
  // below still run.
  if (peer.ran && peer.status == 0) {
    std::printf("polyglot make-book (peer) %8.2f s  peak %7ld KB  %ld records\n", peer.seconds, peer.peakKb,
                FileSize(dir + "/peer.bin") / BOOK_ENTRY_SIZE);
    // Both ratios have our figure below the line, so above 1 is in our favour: 3.0 s for the peer
    // and 1.5 s for us print 2.00.
    std::printf("ratio = peer seconds / our seconds = %.2f; peer memory / ours = %.2f\n", peer.seconds / ours.seconds,
                static_cast<double>(peer.peakKb) / ours.peakKb);
  } else {
    std::printf("polyglot make-book (peer) not run (install polyglot or set PEER_POLYGLOT)\n");
  }
  // With no records the key list would be empty, and the modulo by keys.size() below would divide
  // by zero.
  if (records <= 0) return 1;

  // Probes by bisection on disk: keys of the book and keys it lacks.
  std::vector<uint64_t> keys;
  FILE* f = std::fopen(book.c_str(), "rb");
  unsigned char bytes[BOOK_ENTRY_SIZE];
  // One key is stored per record, so a position with three book moves is in the list three times
  // and is drawn three times as often.
  while (f && std::fread(bytes, 1, BOOK_ENTRY_SIZE, f) == BOOK_ENTRY_SIZE) {
    BookEntry e;
    DecodeBookEntry(bytes, &e);
    keys.push_back(e.key);
  }
  if (f) std::fclose(f);
  // The fixed seed makes every run on the same book probe the same keys in the same order.
  std::mt19937_64 random(1);
  BookEntry found[BOOK_MAX_CANDIDATES];
  long hits = 0;
  auto start = std::chrono::steady_clock::now();
  // Each probe adds 1 at most, however many records it finds.
  for (int i = 0; i < probes; ++i) hits += FindBookRecords(book.c_str(), keys[random() % keys.size()], found) > 0;
  double present = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  start = std::chrono::steady_clock::now();
  // A random 64-bit key is almost surely not in the book. If every stored key is found, hits
  // therefore ends at about probes, not twice that.
  for (int i = 0; i < probes; ++i) hits += FindBookRecords(book.c_str(), random(), found) > 0;
  double absent = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Seconds per probe times 1e6 gives microseconds: 0.5 s for 100000 probes prints as 5.0 us.
  std::printf("probe (open, bisect, close): %.1f us for a key in the book, %.1f us for one not in it (%d each, %ld found)\n",
              present / probes * 1e6, absent / probes * 1e6, probes, hits);

  // A whole ProbeBook at the start position, quiet, legality test included.
  InitAttackTables();
  GenerateZobristKeys();
  SetDefaultSettings(&Settings);
  Settings.uciMode = 0;
  Settings.outputDelay = 99999.0f;
  gameThread = CreateSearchThread(0);
  ReadFen(&gameThread->position, StartFen);
  SetBookRandomState(1);
  int moves = 0;
  start = std::chrono::steady_clock::now();
  for (int i = 0; i < probes; ++i) moves += ProbeBook(&gameThread->position, book.c_str()) != MOVE_NONE;
  double whole = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("ProbeBook at the start position: %.1f us (%d of %d gave a move)\n", whole / probes * 1e6, moves, probes);
  // rmdir removes only an empty directory, so both files go first. Without a peer run the second
  // remove just fails, and its result is ignored.
  std::remove(book.c_str());
  std::remove((dir + "/peer.bin").c_str());
  rmdir(dir.c_str());
  return 0;
}
