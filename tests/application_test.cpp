/*
 * Checks the title made from a program path, the full stop added to messages, and the way
 * exceptions from event handlers are shown. The first two tests run static functions over tables
 * of cases. The other two throw from zero-delay timers while the loop spins, first with a recorder
 * as the error box, then with the real message box.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <stdexcept>

#include "application.h"
#include "qt_print.h"
#include "exceptions.h"

TEST(Application, TitleFromProgramPath) {
  // The name is cut at its first dot, so .hidden leaves nothing; the first letter keeps its case
  // and the rest become lower case.
  const std::pair<const char*, const char*> cases[] = {
      {"/usr/bin/mmplay", "mmplay"},
      {"mmplay.real", "mmplay"},
      {"./MMPLAY.EXE", "Mmplay"},
      {"build/MyPlayer.bin.old", "Myplayer"},
      {"x", "x"},
      {"/opt/.hidden", ""},
  };
  for (const auto& [path, title] : cases)
    EXPECT_EQ(TApplication::TitleFromProgramPath(QString::fromUtf8(path)), QString::fromUtf8(title)) << path;
}

TEST(Application, FullStopRule) {
  // The cases fit a comparison of the last character's code with the full stop's, 46: ? (63) and :
  // (58) gain one, ! (33) and the comma (44) do not.
  const std::pair<const char*, const char*> cases[] = {
      {"No MCI device open", "No MCI device open."},
      {"Code 42", "Code 42."},
      {"Really?", "Really?."},
      {"Path:", "Path:."},
      {"Done.", "Done."},
      {"Stop!", "Stop!"},
      {"(aside)", "(aside)"},
      {"a,", "a,"},
      {"trailing ", "trailing "},
      {"", ""},
  };
  for (const auto& [message, shown] : cases)
    EXPECT_EQ(TApplication::WithFullStop(QString::fromUtf8(message)), QString::fromUtf8(shown)) << message;
}

// An exception leaving an event handler reaches the error box, captioned with
// the application's title, and the loop carries on with the next event.
TEST(Application, ExceptionFromHandlerReachesErrorBoxAndLoopGoesOn) {
  QStringList shown;
  QString caption;
  Application->SetErrorBox([&](const QString& c, const QString& text) {
    caption = c;
    shown << text;
  });
  bool later = false;
  QTimer::singleShot(0, [] { throw EMCIDeviceError(QStringLiteral("No MCI device open")); });
  QTimer::singleShot(0, [] { throw std::runtime_error("plain failure"); });
  // Queued behind both throwing timers, so its flag shows that the loop outlived them.
  QTimer::singleShot(0, [&] { later = true; });
  EXPECT_TRUE(QTest::qWaitFor([&] { return later; }, 5000));
  // The recorder refers to this test's locals and must be gone before they are.
  Application->SetErrorBox(nullptr);
  EXPECT_EQ(shown, (QStringList{QStringLiteral("No MCI device open."), QStringLiteral("plain failure.")}));
  EXPECT_EQ(caption, Application->Title());
}

// A file name in a message is shown as written, never read as markup.
TEST(Application, ErrorBoxShowsMessageAsPlainText) {
  QString text;
  Qt::TextFormat format = Qt::AutoText;
  QTimer::singleShot(0, [&] {
    // Queued before the throw, this runs inside the box's own modal loop, where it can read the
    // box and close it.
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      text = box->text();
      format = box->textFormat();
      box->accept();
    });
    throw EMCIDeviceError(QStringLiteral("Cannot play <b>x</b>&lt;.wav"));
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return !text.isEmpty(); }, 5000));
  EXPECT_EQ(text, QStringLiteral("Cannot play <b>x</b>&lt;.wav."));
  EXPECT_EQ(format, Qt::PlainText);
}
