// An interactive engine process: commands written over time, output lines read with deadlines.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

class EngineSession {
 public:
  // Starts the engine binary with `args` in `directory`; standard error goes to a
  // file there (see ErrorText).
  EngineSession(const std::vector<std::string>& args, const std::string& directory);
  ~EngineSession();
  EngineSession(const EngineSession&) = delete;
  EngineSession& operator=(const EngineSession&) = delete;

  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }

  // Writes one command line (a line feed is added).
  void Send(const std::string& command);
  // Writes raw bytes as they are.
  void SendRaw(const std::string& bytes);
  void CloseInput();

  // The next output line within `ms` milliseconds; false on timeout or end of output.
  bool ReadLineWithin(int ms, std::string* line);
  // Reads lines until one satisfies `match`, for at most `ms` milliseconds. Every
  // line read (the match included) is appended to `seen` when given.
  bool WaitFor(const std::function<bool(const std::string&)>& match, int ms, std::string* found,
               std::vector<std::string>* seen = nullptr);
  bool WaitForPrefix(const std::string& prefix, int ms, std::string* found = nullptr,
                     std::vector<std::string>* seen = nullptr);
  // Lines that arrive within `ms` milliseconds (all of them, without waiting for a match).
  std::vector<std::string> LinesWithin(int ms);

  // Waits for the process to end; false when it is still running after `ms`.
  bool WaitExit(int ms, int* status);
  bool OutputEnded() const { return outFd_ < 0; }

  std::string ErrorText() const;
  // Everything read so far, for failure messages.
  const std::string& Transcript() const { return transcript_; }

 private:
  // Takes in output that arrives within `ms`; false when none did.
  bool Fill(int ms);

  pid_t pid_ = -1;
  int inFd_ = -1;
  int outFd_ = -1;
  bool reaped_ = false;
  int exitStatus_ = -1;
  std::string pending_;
  std::string transcript_;
  std::string errorPath_;
};

bool StartsWith(const std::string& text, const std::string& prefix);
std::vector<std::string> Words(const std::string& text);

using Clock = std::chrono::steady_clock;
inline long long MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}
