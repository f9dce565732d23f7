// The search-control word shared by the protocol, the launcher and the search
// threads. Every change is one atomic read-modify-write, so a "stop" racing the
// end of a search cannot wipe out the finished bit.
#pragma once

#include <cstdint>

enum SearchModeBits : uint16_t {
  MODE_SEARCHING = 0x01,  // a normal search is running
  MODE_PONDERING = 0x02,
  MODE_INLINE = 0x04,     // an internal search without input polling
  MODE_GO = 0x10,         // a search was asked for
  MODE_GO_PONDER = 0x20,
  MODE_FINISHED = 0x40,
  MODE_STOP = 0x80,       // a stop was asked for
};
// Requests and outcomes: while any is set the driver does not read new commands itself.
constexpr uint16_t MODE_EVENTS = MODE_GO | MODE_GO_PONDER | MODE_FINISHED | MODE_STOP;

// Idle is 0. A "go" requests (GO or GO_PONDER); the launcher replaces the request
// by the running state (SEARCHING, PONDERING or INLINE); the search ends with
// FINISHED; the driver reports and the word returns to idle.
uint16_t SearchMode();
void RequestSearch(bool ponder);
void StartSearchMode(uint16_t running);
void FinishSearchMode();
// Adds STOP unless the word is idle; true when it did.
bool RequestStop();
// PONDERING becomes SEARCHING; true when a ponder search was running.
bool PonderHit();
void ClearSearchMode();
