#include <cstdlib>

#include "fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!mci::fuzz::wave({data, size})) std::abort();  // a nested open was reachable
  return 0;
}
