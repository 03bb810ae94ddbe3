#include <gtest/gtest.h>

#include "Unit1.h"

TEST(Form, HasCaption) {
  TForm1 form;
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Multimedia player"));
}
