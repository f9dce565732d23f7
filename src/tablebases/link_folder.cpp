#include "tablebases/link_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr char PREFIX[] = "vorn-tb-";

std::string folder;
// The same path for the signal handler, which may not touch a std::string.
char folderForSignal[PATH_MAX];

std::string TempDir() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp && tmp[0] ? tmp : "/tmp";
}

// Unlinks every entry of an open folder (links and files, never folders). Only
// system calls and a buffer on the stack: the signal handler uses it too.
void UnlinkEntries(int fd) {
  struct Entry {
    uint64_t inode;
    int64_t offset;
    unsigned short length;
    unsigned char type;
    char name[1];
  };
  alignas(8) char buffer[4096];
  // Read again from the start until a pass removes nothing: removing entries
  // while listing them may hide others from the same pass.
  for (bool removed = true; removed;) {
    removed = false;
    lseek(fd, 0, SEEK_SET);
    long got;
    while ((got = syscall(SYS_getdents64, fd, buffer, sizeof buffer)) > 0) {
      for (long at = 0; at < got;) {
        const Entry* e = reinterpret_cast<const Entry*>(buffer + at);
        if (e->type != DT_DIR && unlinkat(fd, e->name, 0) == 0) removed = true;
        at += e->length;
      }
    }
  }
}

void RemoveFolder(const char* path) {
  int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (fd < 0) return;
  UnlinkEntries(fd);
  close(fd);
  rmdir(path);
}

void RemoveOwnFolder() {
  if (!folder.empty()) RemoveFolder(folder.c_str());
}

// Links are cheap to leave behind, but a folder per killed engine piles up.
void RemoveOnSignal(int signal) {
  int saved = errno;
  int fd = open(folderForSignal, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (fd >= 0) {
    UnlinkEntries(fd);
    close(fd);
    rmdir(folderForSignal);
  }
  errno = saved;
  ::signal(signal, SIG_DFL);
  raise(signal);
}

void RemoveOnSignals() {
  for (int s : {SIGTERM, SIGHUP, SIGINT}) {
    struct sigaction current;
    if (sigaction(s, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
    struct sigaction action {};
    action.sa_handler = RemoveOnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(s, &action, nullptr);
  }
}

// The process number in a folder name "vorn-tb-PID-XXXXXX"; 0 when it is not one.
pid_t OwnerOf(const char* name) {
  if (std::strncmp(name, PREFIX, sizeof PREFIX - 1)) return 0;
  const char* s = name + sizeof PREFIX - 1;
  char* end;
  errno = 0;
  long pid = std::strtol(s, &end, 10);
  if (errno || end == s || *end != '-' || std::strlen(end + 1) != 6 || pid <= 0 || pid > INT_MAX) return 0;
  return static_cast<pid_t>(pid);
}

bool Runs(pid_t pid) { return kill(pid, 0) == 0 || errno != ESRCH; }

}  // namespace

int RemoveStaleLinkFolders(const std::string& tempDir) {
  DIR* d = opendir(tempDir.c_str());
  if (!d) return 0;
  std::vector<std::string> stale;
  while (dirent* entry = readdir(d)) {
    pid_t owner = OwnerOf(entry->d_name);
    if (!owner || owner == getpid() || Runs(owner)) continue;
    std::string path = tempDir + "/" + entry->d_name;
    struct stat info;
    if (lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid()) continue;
    stale.push_back(path);
  }
  closedir(d);
  int removed = 0;
  for (const std::string& path : stale) {
    RemoveFolder(path.c_str());
    struct stat info;
    removed += lstat(path.c_str(), &info) != 0;
  }
  return removed;
}

const std::string& LinkFolder() {
  if (!folder.empty()) return folder;
  std::string dir = TempDir();
  RemoveStaleLinkFolders(dir);
  std::string pattern = dir + "/" + PREFIX + std::to_string(getpid()) + "-XXXXXX";
  if (pattern.size() >= sizeof folderForSignal) return folder;
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back(0);
  if (!mkdtemp(name.data())) return folder;
  folder = name.data();
  std::memcpy(folderForSignal, name.data(), name.size());
  std::atexit(RemoveOwnFolder);
  RemoveOnSignals();
  return folder;
}

void ClearLinkFolder() {
  if (folder.empty()) return;
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (fd < 0) return;
  UnlinkEntries(fd);
  close(fd);
}
