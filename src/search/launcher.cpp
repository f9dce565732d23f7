#include "search/launcher.h"

#include <pthread.h>
#include <sched.h>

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

void* MainSearchThread(void*) {
  if (InitThreadData(0) < 0) std::exit(-1);
  IterativeDeepening(0);
  FinishSearchMode();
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

int ThreadCount() { return Settings.Threads < 1 ? 1 : Settings.Threads > MAX_THREADS ? MAX_THREADS : Settings.Threads; }

}  // namespace

void (*inputPoll)() = nullptr;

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
      CheckTime();
      // Tool searches (benchmark, analysis) run without reading commands.
      if (inputPoll && !(SearchMode() & (MODE_STOP | MODE_INLINE))) inputPoll();
      if (started < threads && Result.iterationDepth < 1 && !stopSearch) {
        // Workers are waiting for the first iteration: look for it often.
        double until = MonotonicSeconds() + 0.001;
        while (Result.iterationDepth < 1 && !stopSearch && !(SearchMode() & MODE_FINISHED) && MonotonicSeconds() < until)
          sched_yield();
      }
      if (started < threads && Result.iterationDepth >= 1 && !stopSearch) {
        for (int n = 0; n < STARTS_PER_PASS && started < threads; ++n, ++started) {
          void* index = reinterpret_cast<void*>(static_cast<intptr_t>(started));
          if (pthread_create(&workers[started], &joinable, WorkerThread, index) != 0) {
            EmitLineF("info string could not start search thread %d, searching on %d threads", started, started);
            threads = started;
            break;
          }
        }
      } else if (started >= threads || stopSearch) {
        SleepMilliseconds(1);
      }
    }
    pthread_attr_destroy(&joinable);
    stopSearch = 1;
    for (int i = 1; i < started; ++i)
      if (pthread_join(workers[i], nullptr) != 0) std::exit(-1);
    // The detached main search thread signals its end through the control word.
    while (!(SearchMode() & MODE_FINISHED)) SleepMilliseconds(1);
    launcherWatchesClock = false;
    PrintLine(0, 1, Result.depth, Result.score, Result.line);
    FinishSearchMode();
  }
  Limits.elapsed = static_cast<float>(MonotonicSeconds() - Limits.start);
}
