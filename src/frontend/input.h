// The non-blocking reader of standard input.
#pragma once

#include <cstddef>
#include <string>

// A line may be this long (a "position" line of a long game runs to tens of
// thousands of characters); a longer one is refused whole.
constexpr size_t INPUT_LINE_LIMIT = 1 << 20;

// Hands at most one complete line to the UCI or console interpreter; never blocks.
// End of input counts as "quit". Returns true when another complete line is
// already waiting.
bool ReadCommand();

// Waits up to `milliseconds` for input: returns at once when a line is waiting.
void WaitForInput(int milliseconds);

// Waits for the next non-empty line (the console's board editor reads this way);
// false at the end of input.
bool ReadInputLine(std::string* line);
