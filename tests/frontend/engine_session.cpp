/*
 * Keeps one engine running behind two pipes so that a test can exchange lines with it over time.
 * Output enters through Fill, which appends each chunk to a buffer of unread text and to a
 * transcript that is never cut; ReadLineWithin takes lines off the buffer, and the other waiting
 * calls build on it. Standard error goes to a file, so it needs no draining. The child is reaped
 * in WaitExit or the destructor, and reaped_ keeps it from being waited for twice.
 */
#include "frontend/engine_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>

#include "frontend/engine_process.h"

EngineSession::EngineSession(const std::vector<std::string>& args, const std::string& directory) {
  errorPath_ = directory + "/engine-stderr.txt";
  int in[2], out[2];
  if (pipe(in)) return;
  if (pipe(out)) {
    close(in[0]);
    close(in[1]);
    return;
  }
  std::vector<std::string> words{VORN_BINARY};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  signal(SIGPIPE, SIG_IGN);  // writing to an engine that has already quit
  pid_t pid = fork();
  if (pid == 0) {
    // Opened before the chdir below, so a relative directory is still resolved from the parent's
    // working directory.
    int err = open(errorPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in[0], 0);
    dup2(out[1], 1);
    if (err >= 0) dup2(err, 2);
    // A pipe end may itself be numbered 0 to 2 if the parent had a standard stream closed; closing
    // it here would undo the redirection.
    for (int fd : {in[0], in[1], out[0], out[1], err})
      if (fd > 2) close(fd);
    if (chdir(directory.c_str()) != 0) _exit(125);
    execv(argv[0], argv.data());
    _exit(126);
  }
  close(in[0]);
  close(out[1]);
  if (pid < 0) {
    close(in[1]);
    close(out[0]);
    return;
  }
  // Set only after a successful fork. Otherwise the members keep -1, Started() is false and the
  // other calls give up at once.
  pid_ = pid;
  inFd_ = in[1];
  outFd_ = out[0];
}

EngineSession::~EngineSession() {
  // End of input is the engine's cue to leave; it gets three seconds before it is killed.
  CloseInput();
  if (pid_ > 0 && !reaped_) {
    int status;
    if (!WaitExit(3000, &status)) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
  }
  if (outFd_ >= 0) close(outFd_);
}

void EngineSession::SendRaw(const std::string& bytes) {
  size_t written = 0;
  while (inFd_ >= 0 && written < bytes.size()) {
    ssize_t n = write(inFd_, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
}

void EngineSession::Send(const std::string& command) { SendRaw(command + "\n"); }

void EngineSession::CloseInput() {
  if (inFd_ >= 0) close(inFd_);
  inFd_ = -1;
}

bool EngineSession::Fill(int ms) {
  if (outFd_ < 0) return false;
  pollfd fd{outFd_, POLLIN, 0};
  int ready = poll(&fd, 1, ms);
  if (ready <= 0) return false;
  char buffer[4096];
  ssize_t n = read(outFd_, buffer, sizeof buffer);
  // An interrupted read returns true without adding any text, so callers must look at the buffer
  // again.
  if (n < 0) return errno == EINTR;
  if (n == 0) {
    close(outFd_);
    outFd_ = -1;
    return false;
  }
  pending_.append(buffer, static_cast<size_t>(n));
  transcript_.append(buffer, static_cast<size_t>(n));
  return true;
}

bool EngineSession::ReadLineWithin(int ms, std::string* line) {
  auto start = Clock::now();
  for (;;) {
    // The buffer is searched before the clock is checked, so a line already received is returned
    // even with ms at 0. A last piece without a line feed is never returned as a line.
    size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      *line = pending_.substr(0, end);
      if (!line->empty() && line->back() == '\r') line->pop_back();
      pending_.erase(0, end + 1);
      return true;
    }
    long long left = ms - MillisecondsSince(start);
    if (outFd_ < 0 || left < 0) return false;
    Fill(static_cast<int>(left));
  }
}

bool EngineSession::WaitFor(const std::function<bool(const std::string&)>& match, int ms, std::string* found,
                            std::vector<std::string>* seen) {
  auto start = Clock::now();
  std::string line;
  for (;;) {
    long long left = ms - MillisecondsSince(start);
    // All lines share one time budget: each read gets only what the earlier ones left.
    if (left < 0 || !ReadLineWithin(static_cast<int>(left), &line)) return false;
    if (seen) seen->push_back(line);
    if (match(line)) {
      if (found) *found = line;
      return true;
    }
  }
}

bool EngineSession::WaitForPrefix(const std::string& prefix, int ms, std::string* found,
                                  std::vector<std::string>* seen) {
  return WaitFor([&](const std::string& line) { return StartsWith(line, prefix); }, ms, found, seen);
}

std::vector<std::string> EngineSession::LinesWithin(int ms) {
  std::vector<std::string> lines;
  // The match never succeeds, so this runs until the time is up or the output ends.
  WaitFor([](const std::string&) { return false; }, ms, nullptr, &lines);
  return lines;
}

bool EngineSession::WaitExit(int ms, int* status) {
  if (pid_ <= 0) return false;
  if (reaped_) {
    *status = exitStatus_;
    return true;
  }
  auto start = Clock::now();
  for (;;) {
    int raw = 0;
    pid_t done = waitpid(pid_, &raw, WNOHANG);
    if (done == pid_) {
      reaped_ = true;
      exitStatus_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
      *status = exitStatus_;
      return true;
    }
    // Tested after waitpid, so a limit of 0 still notices a process that has already ended.
    if (MillisecondsSince(start) > ms) return false;
    // Keep taking the output in so that the engine never blocks on a full pipe.
    if (!Fill(2)) usleep(1000);
  }
}

std::string EngineSession::ErrorText() const { return ReadWholeFile(errorPath_); }

// compare clips its range to the text's length, so a text shorter than the prefix is simply
// unequal.
bool StartsWith(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  std::string w;
  while (in >> w) words.push_back(w);
  return words;
}
