// The single output channel for GUI lines, and the log file.
#pragma once

#include <pthread.h>

constexpr int LINE_SIZE = 256;

extern pthread_spinlock_t outputLock;

int InitOutputLock();
void DestroyOutputLock();

// Writes one line (without its line feed) to standard output, and to the log when logging.
void EmitLine(const char* text);
void EmitLineF(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes one line to the log only (received commands).
void LogLine(const char* text);

void OpenLog();
void CloseLog();
bool LogIsOpen();
