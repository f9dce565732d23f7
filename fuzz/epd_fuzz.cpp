// One EPD line split into its position and operations; a position the protocol
// would accept is read onto a board.
#include <string>

#include "core/position.h"
#include "core/legality.h"
#include "fuzz_support.h"
#include "tools/epd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  StartFuzzedEngine();
  EpdFields fields;
  ParseEpd(reinterpret_cast<const char*>(data), size, &fields);
  Position trial{};
  ReadFen(&trial, fields.position);
  IsPlayablePosition(&trial);
  return 0;
}
