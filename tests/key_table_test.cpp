// The one table of the player's keys: found as a person types them, and every
// row of it in the README's key list and the manual page.
#include <gtest/gtest.h>

#include <QFile>
#include <QKeyEvent>
#include <QSet>
#include <QString>

#include "key_table.h"

namespace {

QString read(const QString& path) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
  return QString::fromUtf8(file.readAll());
}

TEST(KeyTable, EveryRowIsInTheReadmeAndTheManualPageAndNoneTwice) {
  const QString readme = read(QStringLiteral(MMPLAY_RESOURCES "/.." "/README.md"));
  // roff writes a hyphen as \- where it is a character to be typed.
  const QString manual = read(QStringLiteral(MMPLAY_RESOURCES "/mmplay.1.in")).replace(QLatin1String("\\-"), "-");
  QSet<QString> names;
  for (const desktop::KeyBinding& row : desktop::KeyTable()) {
    const QString name = QString::fromLatin1(row.name), does = QString::fromLatin1(row.does);
    EXPECT_FALSE(names.contains(name)) << row.name << " is two rows";
    names.insert(name);
    const QString where = row.place == desktop::KeyPlace::Picture ? "the picture" : "both windows";
    const QString line = QStringLiteral("| `%1` | %2 | %3 |").arg(name, does, where);
    EXPECT_TRUE(readme.contains(line)) << "README lacks: " << line.toStdString();
    const QString entry = QStringLiteral(".TP\n.B %1\n%2.\n").arg(name, does.left(1).toUpper() + does.mid(1));
    EXPECT_TRUE(manual.contains(entry)) << "mmplay.1 lacks: " << entry.toStdString();
  }
  const auto listed = readme.count(QLatin1String(" | the picture |")) + readme.count(QLatin1String(" | both windows |"));
  EXPECT_EQ(listed, desktop::KeyTable().size()) << "the README lists a key the table does not have";
}

TEST(KeyTable, AKeyIsFoundByTheCharacterTypedTheModifiersHeldAndTheWindow) {
  struct Case {
    int key;
    Qt::KeyboardModifiers modifiers;
    const char* text;
    bool inPicture;
    const char* found;  // the row's name; nullptr for none
  };
  const Case cases[] = {
      {Qt::Key_NumberSign, Qt::ShiftModifier, "#", true, "#"},
      {Qt::Key_3, Qt::ShiftModifier, "#", true, "#"},  // wherever a layout puts it
      {Qt::Key_9, Qt::KeypadModifier, "9", true, "9"},
      {Qt::Key_P, Qt::NoModifier, "p", true, "p"},
      {Qt::Key_P, Qt::ControlModifier, "\x10", true, nullptr},
      {Qt::Key_Space, Qt::NoModifier, " ", true, "Space"},
      {Qt::Key_Space, Qt::NoModifier, " ", false, nullptr},  // the main window's Space is the bar's
      {Qt::Key_P, Qt::NoModifier, "p", false, nullptr},
      {Qt::Key_MediaPlay, Qt::NoModifier, "", false, "Play"},
      {Qt::Key_MediaTogglePlayPause, Qt::NoModifier, "", true, "Play/Pause"},
      {Qt::Key_K, Qt::NoModifier, "k", true, nullptr},
      {Qt::Key_BracketRight, Qt::NoModifier, "]", true, "]"},
      {Qt::Key_BraceLeft, Qt::ShiftModifier, "{", true, "{"},
      // Ctrl++ as a layout gives it: Shift and =, = alone, the keypad's +.
      {Qt::Key_Plus, Qt::ControlModifier | Qt::ShiftModifier, "+", true, "Ctrl++"},
      {Qt::Key_Equal, Qt::ControlModifier, "=", true, "Ctrl+="},
      {Qt::Key_Plus, Qt::ControlModifier | Qt::KeypadModifier, "+", true, "Ctrl++"},
      {Qt::Key_Minus, Qt::ControlModifier | Qt::KeypadModifier, "-", true, "Ctrl+-"},
      {Qt::Key_Plus, Qt::NoModifier, "+", true, nullptr},
      {Qt::Key_PageDown, Qt::NoModifier, "", true, "PgDn"},
  };
  for (const Case& c : cases) {
    const QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers, QString::fromLatin1(c.text));
    const desktop::KeyBinding* row = desktop::FindKey(event, c.inPicture);
    EXPECT_STREQ(row ? row->name : nullptr, c.found) << c.text << (c.inPicture ? " in the picture" : " in the main window");
  }
}

}  // namespace
