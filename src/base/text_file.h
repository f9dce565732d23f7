// Opening the files a tool reads, and reading text files line by line.
#pragma once

#include <cstdio>

// True when f is an ordinary file: not a directory, a device or a pipe, which
// read as an error or never end.
bool IsRegularFile(FILE* f);

// Opens path for reading (mode "r" or "rb"). Null after "info string can't open
// PATH", or "info string can't read PATH (not a regular file)".
FILE* OpenRegularFile(const char* path, const char* mode);

// Reads one physical line without its line end into buffer, keeping at most
// size - 1 characters: the rest of a longer line is read and dropped, and *cut
// says so. NUL bytes read as blanks; a CR before the line feed is dropped.
// Returns the length kept, -1 at the end of the file.
int ReadTextLine(FILE* f, char* buffer, int size, bool* cut);
