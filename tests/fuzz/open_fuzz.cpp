/*
 * Drives the whole open path with each input, under one Qt application made at start-up.
 */
#include <QApplication>
#include <cstdlib>

#include "fuzz_entry.h"

// The final 0 keeps a value the environment already has; the platform must be set before
// QApplication reads it.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  ::setenv("MMPLAY_AUDIO", "null", 0);
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 0);
  mci::fuzz::quietLogs();
  static QApplication app(*argc, *argv);  // the devices' windows need one
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!mci::fuzz::open({data, size})) std::abort();  // a nested open was reachable
  return 0;
}
