// The non-blocking reader of standard input.
#pragma once

#include <string>

// Hands at most one complete line to the UCI or console interpreter; never blocks.
// End of input counts as "quit".
void ReadCommand();

// Waits for the next non-empty line (the console's board editor reads this way);
// false at the end of input.
bool ReadInputLine(std::string* line);
