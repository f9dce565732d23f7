/*
 * Writes text lines to standard output and, when logging is on, to a log file. EmitLineF formats
 * and calls EmitLine, which prints the line and then hands it to LogLine. Both outputs go through
 * WriteLocked under one spin lock, so InitOutputLock must run before the first line.
 */
#include "base/output.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>

#include "base/settings.h"

pthread_spinlock_t outputLock;

namespace {

FILE* logFile = nullptr;
const char LOG_NAME[] = "vorn.log";

void WriteLocked(FILE* stream, const char* text) {
  pthread_spin_lock(&outputLock);
  std::fputs(text, stream);
  std::fputc('\n', stream);
  std::fflush(stream);
  pthread_spin_unlock(&outputLock);
}

// A running instance keeps an exclusive advisory lock on its log file.
bool HeldByAnotherInstance(const char* name) {
  int fd = open(name, O_RDONLY);
  if (fd < 0) return false;
  // LOCK_NB makes the test return at once instead of waiting; a lock gained here is dropped again
  // by close.
  bool held = flock(fd, LOCK_EX | LOCK_NB) != 0;
  close(fd);
  return held;
}

}  // namespace

int InitOutputLock() { return pthread_spin_init(&outputLock, PTHREAD_PROCESS_PRIVATE); }

void DestroyOutputLock() { pthread_spin_destroy(&outputLock); }

void EmitLine(const char* text) {
  WriteLocked(stdout, text);
  LogLine(text);
}

void EmitLineF(const char* format, ...) {
  char line[LINE_SIZE];
  va_list args;
  va_start(args, format);
  // Longer text is cut to LINE_SIZE - 1 = 255 characters.
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  EmitLine(line);
}

void LogLine(const char* text) {
  if (Settings.Log && logFile) WriteLocked(logFile, text);
}

void OpenLog() {
  if (logFile) return;
  if (access(LOG_NAME, F_OK) == 0 && (HeldByAnotherInstance(LOG_NAME) || std::remove(LOG_NAME) != 0)) {
    EmitLine("log file in use.");
    Settings.Log = 0;
    return;
  }
  // The old log was removed above, so this creates a new file.
  logFile = std::fopen(LOG_NAME, "w");
  if (!logFile) {
    Settings.Log = 0;
    return;
  }
  flock(fileno(logFile), LOCK_EX | LOCK_NB);
}

void CloseLog() {
  if (logFile) std::fclose(logFile);
  logFile = nullptr;
}

bool LogIsOpen() { return logFile != nullptr; }
