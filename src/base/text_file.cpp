#include "base/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/output.h"

bool IsRegularFile(FILE* f) {
  struct stat info;
  return fstat(fileno(f), &info) == 0 && S_ISREG(info.st_mode);
}

FILE* OpenRegularFile(const char* path, const char* mode) {
  // Opened without waiting, so that a pipe with no writer is refused, not waited for.
  int fd = open(path, O_RDONLY | O_NONBLOCK);
  if (fd < 0) {
    EmitLineF("info string can't open %.140s", path);
    return nullptr;
  }
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    EmitLineF("info string can't read %.140s (not a regular file)", path);
    return nullptr;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  FILE* f = fdopen(fd, mode);
  if (!f) {
    close(fd);
    EmitLineF("info string can't open %.140s", path);
  }
  return f;
}

int ReadTextLine(FILE* f, char* buffer, int size, bool* cut) {
  *cut = false;
  int used = 0, c;
  bool any = false;
  while ((c = getc_unlocked(f)) != EOF) {
    any = true;
    if (c == '\n') break;
    if (used < size - 1) buffer[used++] = c ? static_cast<char>(c) : ' ';
    else if (c != '\r') *cut = true;  // a CR that does not fit is taken for the line end
  }
  if (!*cut && used && buffer[used - 1] == '\r') --used;
  buffer[used] = 0;
  return any ? used : -1;
}
