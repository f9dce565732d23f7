// Opening positions from EPD/FEN files, and the order they are played in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Turns an EPD or FEN line into a six-field FEN after checking that the
// position can be played; false with the reason otherwise.
bool CheckFen(const std::string& line, std::string* fen, std::string* why);

// Reads the playable lines of a file; blank lines and '#' comments are skipped,
// bad lines are reported in `warnings` ("line 7: ..."). False when the file
// cannot be read or holds no playable line.
bool LoadOpenings(const std::string& path, std::vector<std::string>* fens, std::vector<std::string>* warnings,
                  std::string* error);

// Opening indices in playing order: 0..count-1, or a shuffle fixed by the seed.
std::vector<int> OpeningOrder(int count, bool random, uint64_t seed);
