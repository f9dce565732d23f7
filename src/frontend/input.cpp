#include "frontend/input.h"

#include <poll.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "frontend/console.h"
#include "base/output.h"
#include "base/settings.h"
#include "frontend/uci.h"

namespace {

constexpr size_t READ_SIZE = 1 << 16;

std::string pending;      // bytes read but not yet handed out as lines
bool inputEnded = false;
bool skippingLine = false;  // inside a line that was too long: dropped up to its end

bool InputWaiting() {
  pollfd fd{0, POLLIN, 0};
  return poll(&fd, 1, 0) > 0 && (fd.revents & (POLLIN | POLLHUP | POLLERR));
}

void ReadWaitingBytes() {
  char buffer[READ_SIZE];
  ssize_t n = read(0, buffer, sizeof buffer);
  if (n <= 0) {
    inputEnded = true;  // the GUI went away
    return;
  }
  pending.append(buffer, static_cast<size_t>(n));
}

bool IsLineEnd(char c) { return c == '\n' || c == '\r' || c == 0; }

// The next line of the pending text; only line ends and NUL bytes end a line,
// and empty lines vanish.
bool TakeLine(std::string* line) {
  size_t end = 0;
  while (end < pending.size() && !IsLineEnd(pending[end])) ++end;
  if (end == pending.size()) {
    if (end > INPUT_LINE_LIMIT) {
      if (!skippingLine) EmitLineF("info string input line longer than %zu bytes ignored", INPUT_LINE_LIMIT);
      skippingLine = true;
      pending.clear();
      return false;
    }
    if (!inputEnded || pending.empty()) return false;
  }
  bool skipped = skippingLine;
  if (!skipped && end > INPUT_LINE_LIMIT) EmitLineF("info string input line longer than %zu bytes ignored", INPUT_LINE_LIMIT);
  skipped = skipped || end > INPUT_LINE_LIMIT;
  skippingLine = false;
  *line = skipped ? std::string() : pending.substr(0, end);
  size_t next = end;
  while (next < pending.size() && IsLineEnd(pending[next])) ++next;
  pending.erase(0, next);
  return true;
}

// A complete line, or the rest of the input after its end, is pending.
bool LineWaiting() {
  if (inputEnded) return !pending.empty();
  for (char c : pending)
    if (IsLineEnd(c)) return true;
  return false;
}

}  // namespace

bool ReadInputLine(std::string* line) {
  while (true) {
    if (TakeLine(line)) {
      if (!line->empty()) return true;
      continue;
    }
    if (inputEnded) return false;
    pollfd fd{0, POLLIN, 0};
    if (poll(&fd, 1, 100) > 0) ReadWaitingBytes();
  }
}

bool ReadCommand() {
  if (!inputEnded && InputWaiting()) ReadWaitingBytes();
  std::string line;
  if (!TakeLine(&line)) {
    if (inputEnded && pending.empty()) Settings.quitRequested = 1;
    return false;
  }
  if (!line.empty()) {
    if (Settings.uciMode || line == "uci") HandleUciCommand(line.c_str());
    else HandleConsoleCommand(line.c_str());
  }
  return LineWaiting();
}

void WaitForInput(int milliseconds) {
  if (LineWaiting() || inputEnded) return;
  pollfd fd{0, POLLIN, 0};
  poll(&fd, 1, milliseconds);
}
