/*
 * Holds the one atomic word through which protocol, launcher and search threads signal each other.
 */
#include "search/control.h"

#include <atomic>

namespace {

std::atomic<uint16_t> mode{0};

}  // namespace

uint16_t SearchMode() { return mode.load(); }

void RequestSearch(bool ponder) { mode.store(ponder ? MODE_GO_PONDER : MODE_GO); }

void StartSearchMode(uint16_t running) { mode.store(running); }

void FinishSearchMode() { mode.fetch_or(MODE_FINISHED); }

bool RequestStop() {
  uint16_t current = mode.load();
  // A failed exchange reloads current, so a word that has just gone idle ends the loop without
  // gaining STOP.
  while (current != 0)
    if (mode.compare_exchange_weak(current, static_cast<uint16_t>(current | MODE_STOP))) return true;
  return false;
}

bool PonderHit() {
  uint16_t current = mode.load();
  while (current & MODE_PONDERING)
    if (mode.compare_exchange_weak(current, static_cast<uint16_t>((current & ~MODE_PONDERING) | MODE_SEARCHING)))
      return true;
  return false;
}

void ClearSearchMode() { mode.store(0); }
