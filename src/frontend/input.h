// The non-blocking reader of standard input.
#pragma once

// Hands at most one complete line to the UCI or console interpreter; never blocks.
// End of input counts as "quit".
void ReadCommand();
