/*
 * Runs each input through the avi entry and aborts the process when it returns false.
 */
#include <cstdlib>

#include "fuzz_entry.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  mci::fuzz::quietLogs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!mci::fuzz::avi({data, size})) std::abort();  // a nested open was reachable
  return 0;
}
