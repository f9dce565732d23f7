// A configuration file read at start-up.
#include "frontend/options.h"
#include "base/settings.h"
#include "fuzz_support.h"

#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  StartFuzzedEngine();
  ResetEngineState();
  // Options whose effects reach outside the process or its memory budget.
  std::string text(reinterpret_cast<const char*>(data), size);
  for (const char* name : {"Hash", "Log", "Threads"})
    if (text.find(name) != std::string::npos) return 0;
  std::string path = WriteScratchFile("config", data, size);
  CopyText(Settings.ConfigFilePath, PATH_SIZE, path.c_str(), PATH_SIZE - 1);
  LoadConfigFile();
  return 0;
}
