// Engine output read the way distributed-testing workers read it.
#pragma once

#include <string>
#include <vector>

// The number a worker takes for `word` ("nodes", "nps"): lines are read from the
// last upwards, every character other than a letter, a digit or a space counts
// as a space, and the first "N word" or "word N" in a line (letters in any case)
// gives N. -1 when no line has one.
long long WorkerNumber(const std::string& output, const std::string& word);

// The FENs of the "info string genfens FEN" lines, in order.
std::vector<std::string> GenfensLines(const std::string& output);
