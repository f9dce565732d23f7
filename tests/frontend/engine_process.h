// Running the engine binary as a child process, in a scratch directory.
#pragma once

#include <string>
#include <vector>

// A fresh directory under the system temp folder, removed with its files on destruction.
struct ScratchDir {
  std::string path;
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  std::string File(const std::string& name) const { return path + "/" + name; }
};

struct EngineRun {
  int status = -1;      // exit status; -1 when killed by a signal or stopped as hung
  bool hung = false;    // did not finish within the safety limit
  std::string out;      // standard output
  std::string err;      // standard error
  long peakKb = 0;      // the most resident memory the engine had
};

// Runs the engine with `args` in `directory`, feeding `input` on standard input.
// With closeInput false standard input stays open until the engine exits, so a
// run that waits for commands shows up as hung. A non-zero addressSpaceMb caps
// the engine's address space.
EngineRun RunEngine(const std::vector<std::string>& args, const std::string& input, const std::string& directory,
                    bool closeInput = true, long addressSpaceMb = 0);

std::vector<std::string> SplitLines(const std::string& text);

std::string ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const std::string& text);
bool FileExists(const std::string& path);
