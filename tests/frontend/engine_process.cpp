/*
 * Runs the engine binary as a child process with its standard streams on pipes, and supplies the
 * scratch directories and file helpers around such runs. RunEngine sends the input, gathers both
 * outputs until they close or a deadline passes, then reaps the child and returns text, exit
 * status and peak memory together. A ScratchDir owns its directory and deletes it with its
 * contents on destruction.
 */
#include "frontend/engine_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Far above any normal run, sanitizer build included; only catches a hang.
constexpr int HANG_LIMIT_MS = 120000;

}  // namespace

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vorn-test-XXXXXX").string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back(0);
  if (mkdtemp(buffer.data())) path = buffer.data();
}

ScratchDir::~ScratchDir() {
  // The path stays empty when mkdtemp failed, so there is nothing to remove.
  if (path.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

EngineRun RunEngine(const std::vector<std::string>& args, const std::string& input, const std::string& directory,
                    bool closeInput, long addressSpaceMb) {
  EngineRun run;
  int in[2], out[2], err[2];
  if (pipe(in) || pipe(out) || pipe(err)) return run;

  std::vector<std::string> words{VORN_BINARY};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers reach into the strings of `words`, which must stay unchanged until execv.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // The child must drop its copy of in[1] too, or it would never see the end of its own input.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    // Setup failures have their own exit codes: 125 for the directory, 124 for the memory limit,
    // 126 for execv.
    if (chdir(directory.c_str()) != 0) _exit(125);
    if (addressSpaceMb > 0) {
      // Megabytes to bytes: 512 << 20 is 536870912.
      rlimit limit{static_cast<rlim_t>(addressSpaceMb) << 20, static_cast<rlim_t>(addressSpaceMb) << 20};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(124);
    }
    execv(argv[0], argv.data());
    _exit(126);
  }
  // While the parent held a write end, reading the outputs would never reach their end.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (pid < 0) {
    close(in[1]);
    close(out[0]);
    close(err[0]);
    return run;
  }

  signal(SIGPIPE, SIG_IGN);  // the engine may exit without reading its input
  size_t written = 0;
  while (written < input.size()) {
    ssize_t n = write(in[1], input.data() + written, input.size() - written);
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  // Left open, the input shows no end, so the engine must finish by itself before the deadline.
  if (closeInput) {
    close(in[1]);
    in[1] = -1;
  }

  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(HANG_LIMIT_MS);
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  int open = 2;
  while (open > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      run.hung = true;
      kill(pid, SIGKILL);
      break;
    }
    if (poll(fds, 2, static_cast<int>(left.count())) < 0) continue;
    for (int k = 0; k < 2; ++k) {
      // A hang-up can arrive without POLLIN; the read then returns 0 and retires the pipe. poll
      // skips negative descriptors.
      if (fds[k].fd < 0 || !(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[4096];
      ssize_t n = read(fds[k].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[k]->append(buffer, static_cast<size_t>(n));
      } else {
        close(fds[k].fd);
        fds[k].fd = -1;
        --open;
      }
    }
  }
  for (pollfd& f : fds)
    if (f.fd >= 0) close(f.fd);
  if (in[1] >= 0) close(in[1]);

  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  run.peakKb = usage.ru_maxrss;
  // A hang or death by signal gives -1.
  run.status = (!run.hung && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
  return run;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // "a\r\n\nb" gives "a", "" and "b".
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// A file that can't be opened reads as an empty string.
std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteWholeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

bool FileExists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}
