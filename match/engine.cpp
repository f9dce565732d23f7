/*
 * Runs each engine as a child process in its own process group and talks to it by lines over two
 * pipes. StartEngine forks and enters the group in runningEngines, SendLine and ReadLine carry the
 * traffic, the Uci functions build their handshakes on WaitForWord, and StopEngine ends and reaps
 * the process. The signal handler works through the atomic table and stopFlag: it kills the
 * groups, and ReadLine sees the flag within about 100 ms.
 */
#include "match/engine.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

constexpr int MAX_SLOTS = 1024;
std::atomic<pid_t> runningEngines[MAX_SLOTS];
std::atomic<int> stopFlag{0};

void KillAllEngines() {
  for (auto& slot : runningEngines) {
    pid_t pid = slot.load();
    if (pid > 0) kill(-pid, SIGKILL);
  }
}

void OnSignal(int) {
  // exchange returns the old flag, so the first signal goes on to kill the engines and a later one
  // exits. The handler may use nothing but async-signal-safe calls and lock-free atomics.
  if (stopFlag.exchange(1)) _exit(130);
  KillAllEngines();
}

// Worker threads start engines at the same time, so a free slot is claimed by compare-and-exchange
// from 0. A full table gives -1, which StopEngine checks for.
int TakeSlot(pid_t pid) {
  for (int i = 0; i < MAX_SLOTS; ++i) {
    pid_t expected = 0;
    if (runningEngines[i].compare_exchange_strong(expected, pid)) return i;
  }
  return -1;
}

bool WriteAll(int fd, const char* data, size_t size) {
  while (size) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// WNOWAIT leaves a dead child unreaped, so its pid stays reserved until StopEngine is done with
// it. A child still running leaves si_pid at 0, and a failing waitid counts as exited.
bool Exited(pid_t pid) {
  siginfo_t info;
  std::memset(&info, 0, sizeof info);
  if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return true;
  return info.si_pid == pid;
}

// The word must end at a blank or at the end of the line: "readyok" and " readyok x" match,
// "readyokay" does not.
bool FirstWordIs(const std::string& line, const char* word) {
  size_t start = line.find_first_not_of(" \t");
  if (start == std::string::npos) return false;
  size_t length = std::strlen(word);
  if (line.compare(start, length, word) != 0) return false;
  size_t end = start + length;
  return end == line.size() || line[end] == ' ' || line[end] == '\t';
}

}  // namespace

double NowSeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void InstallSignalHandlers() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

bool StopRequested() { return stopFlag.load() != 0; }

bool StartEngine(const EngineSpec& setup, bool debug, const std::string& label, EngineProcess* e) {
  // Writing to an engine that has gone must fail with EPIPE, not kill us.
  signal(SIGPIPE, SIG_IGN);
  e->label = label;
  e->debug = debug;
  e->pending.clear();

  // argv is built before the fork, since allocating in the child of a threaded process could
  // deadlock. Its pointers aim into words, which must not change until exec.
  std::vector<std::string> words{setup.cmd};
  words.insert(words.end(), setup.args.begin(), setup.args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const char* dir = setup.dir.empty() ? nullptr : setup.dir.c_str();

  int toChild[2], fromChild[2];
  // Close-on-exec keeps engines started by other threads from inheriting these ends; a stray copy
  // of the write end would hide the end of file when this engine dies. The dup2 copies in the
  // child do not carry the flag.
  if (pipe2(toChild, O_CLOEXEC) != 0) return false;
  if (pipe2(fromChild, O_CLOEXEC) != 0) {
    close(toChild[0]);
    close(toChild[1]);
    return false;
  }
  int devNull = debug ? -1 : open("/dev/null", O_WRONLY | O_CLOEXEC);
  pid_t parent = getpid();

  pid_t pid = fork();
  if (pid == 0) {
    // Only async-signal-safe calls from here to exec.
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl took effect, no death signal would come, so the child
    // compares parents and leaves.
    if (getppid() != parent) _exit(126);
    struct sigaction deflt;
    std::memset(&deflt, 0, sizeof deflt);
    deflt.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &deflt, nullptr);
    dup2(toChild[0], 0);
    dup2(fromChild[1], 1);
    if (devNull >= 0) dup2(devNull, 2);
    if (dir && chdir(dir) != 0) _exit(126);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(toChild[0]);
  close(fromChild[1]);
  if (devNull >= 0) close(devNull);
  if (pid < 0) {
    close(toChild[1]);
    close(fromChild[0]);
    return false;
  }
  setpgid(pid, pid);  // also done by the child; whichever runs first wins
  e->pid = pid;
  e->toEngine = toChild[1];
  e->fromEngine = fromChild[0];
  e->slot = TakeSlot(pid);
  return true;
}

bool SendLine(EngineProcess* e, const std::string& line) {
  if (e->toEngine < 0) return false;
  if (e->debug) std::fprintf(stderr, "%s < %s\n", e->label.c_str(), line.c_str());
  std::string text = line + "\n";
  return WriteAll(e->toEngine, text.data(), text.size());
}

ReadStatus ReadLine(EngineProcess* e, double deadline, std::string* line) {
  for (;;) {
    // Buffered lines are handed out before the stop flag and the deadline are looked at, so one
    // read holding three lines serves three calls.
    size_t end = e->pending.find('\n');
    if (end != std::string::npos) {
      line->assign(e->pending, 0, end);
      e->pending.erase(0, end + 1);
      if (!line->empty() && line->back() == '\r') line->pop_back();
      if (e->debug) std::fprintf(stderr, "%s > %s\n", e->label.c_str(), line->c_str());
      return READ_LINE;
    }
    if (StopRequested()) return READ_ABORTED;
    if (e->fromEngine < 0) return READ_EOF;
    double left = deadline - NowSeconds();
    if (left <= 0) return READ_TIMEOUT;
    // Short slices so that a stop request is seen soon.
    int wait = left > 0.1 ? 100 : static_cast<int>(left * 1000) + 1;
    pollfd request{e->fromEngine, POLLIN, 0};
    // The wait is 100 ms when 0.25 s are left and 1 ms when 0.0004 s are left; it is never 0, so
    // the loop does not spin.
    int ready = poll(&request, 1, wait);
    if (ready < 0 && errno != EINTR) return READ_EOF;
    if (ready <= 0) continue;
    char buffer[4096];
    ssize_t n = read(e->fromEngine, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return READ_EOF;
    e->pending.append(buffer, static_cast<size_t>(n));
  }
}

void StopEngine(EngineProcess* e) {
  if (e->pid <= 0) return;
  if (e->toEngine >= 0) {
    SendLine(e, "quit");
    close(e->toEngine);
    e->toEngine = -1;
  }
  double giveUp = NowSeconds() + 1.0;
  while (!Exited(e->pid) && NowSeconds() < giveUp) usleep(5000);
  // The leader is not reaped yet, so its group id cannot have been reused.
  kill(-e->pid, SIGKILL);
  kill(e->pid, SIGKILL);
  // The slot is cleared before waitpid frees the pid; in the other order a signal could kill an
  // unrelated process group that got the same number.
  if (e->slot >= 0) runningEngines[e->slot].store(0);
  e->slot = -1;
  while (waitpid(e->pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  e->pid = -1;
  if (e->fromEngine >= 0) close(e->fromEngine);
  e->fromEngine = -1;
}

EngineFault WaitForWord(EngineProcess* e, const char* word, double deadline, std::string* line) {
  std::string text;
  for (;;) {
    ReadStatus status = ReadLine(e, deadline, &text);
    if (status == READ_ABORTED) return FAULT_ABORT;
    if (status == READ_EOF) return FAULT_CRASH;
    if (status == READ_TIMEOUT) return FAULT_HANG;
    if (FirstWordIs(text, word)) {
      if (line) *line = text;
      return FAULT_NONE;
    }
  }
}

// Options go out after uciok, and the closing isready holds us until the engine has worked through
// them. Each of the two waits gets the full timeout, so 10 s can come to 20 s in all.
EngineFault UciHandshake(EngineProcess* e, const EngineSpec& setup, double timeoutSeconds) {
  if (!SendLine(e, "uci")) return FAULT_CRASH;
  EngineFault fault = WaitForWord(e, "uciok", NowSeconds() + timeoutSeconds, nullptr);
  if (fault != FAULT_NONE) return fault;
  for (const auto& option : setup.options)
    if (!SendLine(e, "setoption name " + option.first + " value " + option.second)) return FAULT_CRASH;
  if (!SendLine(e, "isready")) return FAULT_CRASH;
  return WaitForWord(e, "readyok", NowSeconds() + timeoutSeconds, nullptr);
}

EngineFault UciNewGame(EngineProcess* e, double timeoutSeconds) {
  if (!SendLine(e, "ucinewgame") || !SendLine(e, "isready")) return FAULT_CRASH;
  return WaitForWord(e, "readyok", NowSeconds() + timeoutSeconds, nullptr);
}
