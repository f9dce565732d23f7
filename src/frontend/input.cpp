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

constexpr size_t LINE_CAPACITY = 4998;

std::string pending;      // bytes read but not yet handed out as lines
bool inputEnded = false;

bool InputWaiting() {
  pollfd fd{0, POLLIN, 0};
  return poll(&fd, 1, 0) > 0 && (fd.revents & (POLLIN | POLLHUP | POLLERR));
}

void ReadWaitingBytes() {
  char buffer[LINE_CAPACITY];
  ssize_t n = read(0, buffer, sizeof buffer);
  if (n <= 0) {
    inputEnded = true;  // the GUI went away
    return;
  }
  for (ssize_t i = 0; i < n; ++i)
    if (buffer[i] == 0 || buffer[i] == '\r' || buffer[i] == '\n') buffer[i] = '@';
  pending.append(buffer, static_cast<size_t>(n));
}

// The next line of the pending text; empty lines vanish.
bool TakeLine(std::string* line) {
  size_t end = pending.find('@');
  if (end == std::string::npos) {
    if (!inputEnded || pending.empty()) return false;
    end = pending.size();  // a last line without its line end
  }
  *line = pending.substr(0, std::min(end, LINE_CAPACITY));
  size_t next = end;
  while (next < pending.size() && pending[next] == '@') ++next;
  pending.erase(0, next);
  return true;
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

void ReadCommand() {
  if (!inputEnded && InputWaiting()) ReadWaitingBytes();
  std::string line;
  if (!TakeLine(&line)) {
    if (inputEnded && pending.empty()) Settings.quitRequested = 1;
    return;
  }
  if (line.empty()) return;
  if (Settings.uciMode || line == "uci") HandleUciCommand(line.c_str());
  else HandleConsoleCommand(line.c_str());
}
