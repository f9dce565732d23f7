// The console command interpreter (the -c mode).
#pragma once

void HandleConsoleCommand(const char* line);
