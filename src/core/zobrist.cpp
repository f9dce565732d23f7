/*
 * Fills the shared key table once from a seeded generator; this must happen before position keys
 * are computed, since they are XORs of its entries.
 */
#include "core/zobrist.h"

#include "base/output.h"

uint64_t ZobristKeys[16][64];

namespace {

bool keysGenerated = false;

// Two multiply-with-carry generators; fixed seeds make the keys identical in every run.
struct MwcState {
  uint32_t z = 1, w = 1;
};

uint32_t NextMwc(MwcState& s) {
  s.z = 36969u * (s.z & 0xFFFFu) + (s.z >> 16);
  s.w = 18000u * (s.w & 0xFFFFu) + (s.w >> 16);
  return (s.z << 16) + s.w;
}

}  // namespace

void GenerateZobristKeys() {
  if (keysGenerated) return;
  keysGenerated = true;
  MwcState state;
  uint64_t* keys = &ZobristKeys[0][0];
  for (int n = 0; n < 16 * 64; ++n) {
    uint64_t candidate;
    // Candidates with fewer than 24 set bits are redrawn. One too close to an earlier key is
    // reported but kept.
    do {
      uint64_t high = NextMwc(state);
      candidate = (high << 32) | NextMwc(state);
    } while (PopCount(candidate) < 24);
    keys[n] = candidate;
    for (int i = 0; i < n; ++i) {
      if (PopCount(keys[i] ^ candidate) < 6) {
        EmitLine("bad hashcode");
        break;
      }
    }
  }
}
