#include "frontend/console.h"

#include <cstring>

#include "base/output.h"
#include "base/settings.h"
#include "search/limits.h"

// The console's command set is not part of this build yet; it understands "quit"
// and "." (stop) and says so for everything else.
void HandleConsoleCommand(const char* line) {
  if (!std::strcmp(line, "quit")) {
    Settings.quitRequested = 1;
    stopSearch = 1;
  } else if (!std::strcmp(line, ".")) {
    stopSearch = 1;
  } else {
    EmitLineF("info string console command %.60s is not available in this build", line);
  }
}
