#include "search/launcher.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdlib>

#include "base/output.h"
#include "base/settings.h"
#include "base/timer.h"
#include "search/limits.h"
#include "search/result.h"
#include "search/root.h"
#include "search/strength.h"
#include "search/thread.h"

namespace {

// Written by the search threads, read by the launcher's wait; -1 when the
// descriptor could not be had (the launcher then looks every millisecond).
const int wakeDescriptor = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);

void* MainSearchThread(void*) {
  if (InitThreadData(0) < 0) std::exit(-1);
  IterativeDeepening(0);
  FinishSearchMode();
  WakeLauncher();
  return nullptr;
}

void* WorkerThread(void* arg) {
  int index = static_cast<int>(reinterpret_cast<intptr_t>(arg));
  // Without a record this worker stays out; the others search on.
  if (InitThreadData(index) < 0) {
    EmitLineF("info string no memory for search thread %d", index);
    return nullptr;
  }
  if (Result.rootTbResult < 0) IterativeDeepening(index);
  return nullptr;
}

// Workers started per pass of the launcher's loop, so that a large count does not
// hold up the clock and the input.
constexpr int STARTS_PER_PASS = 4;

// The longest the launcher waits without looking at the clock: a safety net for
// a change of the time targets that nothing signals.
constexpr double LONGEST_WAIT = 0.05;
constexpr double SHORTEST_WAIT = 0.0005;

int ThreadCount() { return Settings.Threads < 1 ? 1 : Settings.Threads > MAX_THREADS ? MAX_THREADS : Settings.Threads; }

// Waits up to `seconds` for a wake from the search or, when `withInput`, for
// input to read.
void WaitForEvent(double seconds, bool withInput) {
  if (wakeDescriptor < 0) {
    SleepMilliseconds(1);
    return;
  }
  pollfd fds[2] = {{wakeDescriptor, POLLIN, 0}, {inputDescriptor, POLLIN, 0}};
  int count = withInput && inputDescriptor >= 0 ? 2 : 1;
  timespec timeout{static_cast<time_t>(seconds), static_cast<long>((seconds - static_cast<time_t>(seconds)) * 1e9)};
  if (ppoll(fds, count, &timeout, nullptr) > 0 && (fds[0].revents & POLLIN)) {
    uint64_t wakes;
    if (read(wakeDescriptor, &wakes, sizeof wakes) < 0) return;  // another reader took them
  }
}

}  // namespace

bool (*inputPoll)() = nullptr;
int inputDescriptor = -1;

void WakeLauncher() {
  if (wakeDescriptor < 0 || !launcherWatchesClock) return;
  uint64_t one = 1;
  if (write(wakeDescriptor, &one, sizeof one) < 0) return;  // the counter is full: a wake is pending anyway
}

void LaunchSearch(uint16_t mode, bool threaded) {
  StartSearchMode(mode);
  PrepareSearch();
  if (!threaded) {
    if (InitThreadData(0) < 0) std::exit(-1);
    if (Settings.Threads >= 1) IterativeDeepening(0);
    FinishSearchMode();
  } else {
    pthread_attr_t detached;
    pthread_attr_init(&detached);
    pthread_attr_setdetachstate(&detached, PTHREAD_CREATE_DETACHED);
    pthread_t mainThread;
    // Thread stacks hold the per-ply move lines of a deep search.
    pthread_attr_setstacksize(&detached, 16 << 20);
    launcherWatchesClock = true;
    int created = pthread_create(&mainThread, &detached, MainSearchThread, nullptr);
    pthread_attr_destroy(&detached);
    if (created != 0) {
      launcherWatchesClock = false;
      return;
    }

    // The clock and the input are served from the start; the workers join in once
    // the main thread has begun its first iteration.
    int threads = LimitedThreadCount(ThreadCount());
    int started = 1;
    pthread_t workers[MAX_THREADS];
    pthread_attr_t joinable;
    pthread_attr_init(&joinable);
    pthread_attr_setstacksize(&joinable, 16 << 20);
    while (!(SearchMode() & MODE_FINISHED) && !Settings.quitRequested) {
      double clockLeft = CheckTime();
      // Tool searches (benchmark, analysis) run without reading commands.
      bool readInput = inputPoll && !(SearchMode() & (MODE_STOP | MODE_INLINE));
      if (readInput && inputPoll()) continue;  // another line is waiting
      if (started < threads && Result.iterationDepth >= 1 && !stopSearch) {
        for (int n = 0; n < STARTS_PER_PASS && started < threads; ++n, ++started) {
          void* index = reinterpret_cast<void*>(static_cast<intptr_t>(started));
          if (pthread_create(&workers[started], &joinable, WorkerThread, index) != 0) {
            EmitLineF("info string could not start search thread %d, searching on %d threads", started, started);
            threads = started;
            break;
          }
        }
        if (started < threads) continue;
      }
      if ((SearchMode() & MODE_FINISHED) || Settings.quitRequested) break;
      // Half the gap to the nearest limit: the target comes closer as the clock runs.
      double wait = clockLeft * 0.5;
      WaitForEvent(wait < SHORTEST_WAIT ? SHORTEST_WAIT : wait > LONGEST_WAIT ? LONGEST_WAIT : wait,
                   readInput && !(SearchMode() & (MODE_STOP | MODE_INLINE)));
    }
    pthread_attr_destroy(&joinable);
    stopSearch = 1;
    for (int i = 1; i < started; ++i)
      if (pthread_join(workers[i], nullptr) != 0) std::exit(-1);
    // The detached main search thread signals its end through the control word.
    while (!(SearchMode() & MODE_FINISHED)) WaitForEvent(0.001, false);
    launcherWatchesClock = false;
    PrintLine(0, 1, Result.depth, Result.score, Result.line);
    FinishSearchMode();
  }
  Limits.elapsed = static_cast<float>(MonotonicSeconds() - Limits.start);
}
