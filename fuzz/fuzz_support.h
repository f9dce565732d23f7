// Engine set-up shared by the fuzz targets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Tables, threads record, output and a small hash table; standard output is
// discarded. Runs once per process, whatever the target calls it.
void StartFuzzedEngine();

// Settings, board, game history and search state as a fresh start-up has them.
void ResetEngineState();

// A scratch file of this process, written with `data`.
std::string WriteScratchFile(const char* tag, const uint8_t* data, size_t size);

// The input cut into lines at line feeds, carriage returns and NUL bytes.
std::vector<std::string> InputLines(const uint8_t* data, size_t size);
