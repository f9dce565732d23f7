// The search-control word and the search-wide limits state.
#pragma once

#include <cstdint>

// Bits of the search-control word.
enum SearchModeBits : uint16_t {
  MODE_INLINE = 0x04,  // an internal search without input polling
  MODE_GO = 0x10,      // a search was asked for
  MODE_FINISHED = 0x40,
  MODE_STOP = 0x80,
};

struct SearchLimits {
  float clock[2];      // seconds left per side
  uint16_t mode;
  int16_t movesLeft;
  float targetTime;
};

extern SearchLimits Limits;
