// One libFuzzer target: MMPLAY_FUZZ_ENTRY names the entry of fuzz_entry.h it drives.
#include <QApplication>
#include <cstdlib>

#include "fuzz_entry.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  ::setenv("MMPLAY_AUDIO", "null", 0);
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 0);
  mci::fuzz::quietLogs();
  static QApplication app(*argc, *argv);  // the whole open path makes the devices' windows
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!mci::fuzz::MMPLAY_FUZZ_ENTRY({data, size})) std::abort();  // a nested open was reachable
  return 0;
}
