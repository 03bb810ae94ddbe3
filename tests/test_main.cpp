// One application object for a whole test program, as in the player itself;
// the layer's own tests get a plain one, without the controls above the layer.
#include <gtest/gtest.h>

#include <cstdlib>

#ifdef MMPLAY_LAYER_TESTS
#include <QApplication>
using TestApplication = QApplication;
#else
#include "application.h"
using TestApplication = TApplication;
#endif

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  ::setenv("MMPLAY_AUDIO", "null", 0);
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 0);
  ::testing::InitGoogleTest(&argc, argv);
  TestApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
