// A file or directory named from outside the window, and the keyboard's way
// to the same handler: each must end as the double-click on that row ends.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMimeData>
#include <QDropEvent>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include "command_line.h"
#include "desktop_session.h"
#include "file_name.h"
#include "form_driver.h"
#include "qt_print.h"
#include "run_program.h"
#include "version.h"
#include "wave_fixture.h"

namespace {

// Drives a real form through FormDriver against a fresh temporary directory of short WAVE files,
// and checks what an open leaves behind: the lists, the error text and the player's state. The
// fixture's openFromOutside calls the form's handler directly, while other tests reach the player
// through the keyboard, media keys or a drop. An Outcome snapshot lets one way of opening be
// compared with another. Two plain tests at the end need no such directory: one reads accessible
// names, the other runs the program itself as a separate process.
class OpenFromOutsideTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    wavefix::WaveLayout layout;
    layout.rate = 8000;
    // The sample count is the rate times 20, so the sound is still running when a test looks for
    // Mode::Playing straight after an open.
    const QByteArray wave = wavefix::waveBytes(layout, wavefix::indexedPcm16(8000 * 20));
    // The three files have the same bytes and differ only in name: "a first.wav" sorts ahead of
    // "song.wav", and "noext" falls outside a *.wav mask.
    for (const char* name : {"a first.wav", "song.wav", "noext"})
      ASSERT_TRUE(wavefix::writeFile(dir.filePath(QString::fromLatin1(name)), wave));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("sub")));
  }
  // What the open left: the selected row, the chosen file type, the device's mode and usable buttons.
  struct Outcome {
    QString selected;
    QString fileType;
    mci::Mode mode;
    TButtonSet usable;
    // The defaulted comparison covers every member, so a field added to Outcome also joins the
    // comparison with the double-click.
    bool operator==(const Outcome&) const = default;
  };
  Outcome outcome() {
    TForm1& form = *driver.form;
    const auto selected = form.FileListBox1->selectedItems();
    // With nothing selected the list is empty and front() would be undefined, so a null string
    // stands for no selection.
    return {selected.isEmpty() ? QString() : selected.front()->text(), form.FilterComboBox1->currentText(),
            driver.player().Mode(), driver.player().UsableButtons()};
  }
  bool openFromOutside(const QString& path) {
    return FormDriver::dispatch([&] { driver.form->OpenFromOutside(path); });
  }

  // Declared before the driver, so it is destroyed after it: the form and its player are gone
  // before the directory is removed.
  QTemporaryDir dir;
  FormDriver driver;
};

TEST_F(OpenFromOutsideTest, AFileIsBrowsedToAndPlaysAsItsDoubleClickDoes) {
  ASSERT_TRUE(openFromOutside(dir.filePath(QStringLiteral("song.wav"))));
  EXPECT_EQ(driver.takeErrors(), QString());
  EXPECT_EQ(driver.form->FileListBox1->Directory(), dir.path());
  const Outcome fromOutside = outcome();
  EXPECT_EQ(fromOutside.selected, QStringLiteral("song.wav"));
  // "All files" would show song.wav as well, so this checks that the narrower type matching the
  // name was chosen.
  EXPECT_EQ(fromOutside.fileType, QStringLiteral("WAVE files (*.wav)"));
  EXPECT_EQ(fromOutside.mode, mci::Mode::Playing);

  // Closed first, so that the second outcome has to come from the double-click and not from the
  // playback already running.
  driver.player().Close();
  ASSERT_TRUE(driver.doubleClick(QStringLiteral("song.wav")));
  EXPECT_EQ(outcome(), fromOutside);
}

TEST_F(OpenFromOutsideTest, ARelativeNameWithNoKnownTypeUsesAllFilesAndPlaysByItsContent) {
  const QString before = QDir::currentPath();
  // The name passed below has no directory part, so the process's current directory is what gives
  // it a place.
  ASSERT_TRUE(QDir::setCurrent(dir.path()));
  ASSERT_TRUE(openFromOutside(QStringLiteral("noext")));
  QDir::setCurrent(before);
  const Outcome result = outcome();
  EXPECT_EQ(result.selected, QStringLiteral("noext"));
  EXPECT_EQ(result.fileType, QStringLiteral("All files (*.*)"));
  // A WAVE without an extension: its content tells the type.
  EXPECT_EQ(driver.takeErrors(), QString());
  EXPECT_NE(driver.player().DeviceID(), 0u);
}

TEST_F(OpenFromOutsideTest, AMissingFileShowsTheErrorBoxAndTheWindowStays) {
  // Two ways to be missing: a name absent from a directory that exists, and a path whose directory
  // does not exist either.
  for (const QString& missing : {dir.filePath(QStringLiteral("gone.wav")), dir.filePath(QStringLiteral("no/such/dir.wav"))}) {
    ASSERT_TRUE(openFromOutside(missing));
    EXPECT_FALSE(driver.takeErrors().isEmpty()) << missing.toStdString();
    EXPECT_EQ(driver.player().DeviceID(), 0u) << missing.toStdString();
    EXPECT_TRUE(driver.form->FileListBox1->selectedItems().isEmpty()) << missing.toStdString();
  }
}

TEST_F(OpenFromOutsideTest, ADirectoryIsBrowsedToAndNothingPlays) {
  ASSERT_TRUE(openFromOutside(dir.filePath(QStringLiteral("sub"))));
  EXPECT_EQ(driver.form->FileListBox1->Directory(), dir.filePath(QStringLiteral("sub")));
  EXPECT_EQ(driver.player().DeviceID(), 0u);
  EXPECT_EQ(driver.takeErrors(), QString());
}

// The command line's bytes are the file system's names: a file and a
// directory whose names are not UTF-8 are the ones opened.
TEST_F(OpenFromOutsideTest, NamesThatAreNotUtf8ComeFromTheCommandLineAsTheyAre) {
  const QByteArray root = QFile::encodeName(dir.path()) + '/';
  // The bytes ff and fe never occur in UTF-8, and e9 starts a sequence that the following "t"
  // breaks. The space and the "t" also end the hex escapes, as neither is a hex digit.
  const QByteArray file = root + "bad \xff\xfe name.wav", folder = root + "sub \xe9t\xe9";
  ASSERT_TRUE(QFile::copy(dir.filePath(QStringLiteral("song.wav")), QStringLiteral("%1/plain.wav").arg(dir.path())));
  // The copy is made under a plain name and then renamed by a system call, which takes the bytes
  // exactly as given.
  ASSERT_EQ(::rename(root + "plain.wav", file), 0);
  ASSERT_EQ(::mkdir(folder, 0755), 0);
  // A destructor does the cleanup so that it also runs when an ASSERT returns early. It runs
  // before the fixture's members are destroyed, so both entries are gone by the time QTemporaryDir
  // removes the rest.
  struct Remove {
    QByteArray file, folder;
    ~Remove() { ::unlink(file.constData()), ::rmdir(folder.constData()); }  // QTemporaryDir cannot name them
  } remove{file, folder};

  // The folder goes first and the file last, because the checks after the loop look at the state
  // the file's open leaves.
  for (const QByteArray& target : {folder, file}) {
    QByteArray program("mmplay"), argument(target);
    char* argv[] = {program.data(), argument.data()};
    const CommandLine options = ParseCommandLine(2, argv);
    // Decoding the argument and encoding it again must give back the same bytes, or a different
    // name would be opened.
    EXPECT_EQ(EncodeFileName(options.path), target);
    ASSERT_TRUE(openFromOutside(options.path));
    EXPECT_EQ(driver.takeErrors(), QString());
    if (target == folder) {
      EXPECT_EQ(EncodeFileName(driver.form->FileListBox1->Directory()), folder);
    }
  }
  // Drops the slash that was appended to root, since Directory() is expected without one.
  EXPECT_EQ(EncodeFileName(driver.form->FileListBox1->Directory()), root.chopped(1));
  EXPECT_EQ(driver.player().Mode(), mci::Mode::Playing);
  EXPECT_EQ(outcome().selected, DecodeFileName("bad \xff\xfe name.wav"));
}

// A file in a directory that the user may pass through but not list still plays.
TEST_F(OpenFromOutsideTest, AFileInADirectoryThatCannotBeListedPlays) {
  if (::geteuid() == 0) GTEST_SKIP() << "every directory can be listed by root";
  const QString hidden = dir.filePath(QStringLiteral("hidden"));
  ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("hidden")));
  ASSERT_TRUE(QFile::copy(dir.filePath(QStringLiteral("song.wav")), hidden + QStringLiteral("/song.wav")));
  // 0311 gives the owner write and search permission but not read: a file inside can be opened by
  // its name, but the directory's entries cannot be listed.
  ASSERT_EQ(::chmod(QFile::encodeName(hidden).constData(), 0311), 0);
  ASSERT_TRUE(openFromOutside(hidden + QStringLiteral("/song.wav")));
  ::chmod(QFile::encodeName(hidden).constData(), 0755);
  EXPECT_EQ(driver.takeErrors(), QString());
  EXPECT_EQ(driver.player().Mode(), mci::Mode::Playing);
}

TEST_F(OpenFromOutsideTest, TabIntoTheListThenReturnPlaysTheFirstFile) {
  TForm1& form = *driver.form;
  form.FileListBox1->setMask(QStringLiteral("*.wav"));
  form.FileListBox1->setDirectory(dir.path());
  form.show();
  QApplication::setActiveWindow(&form);
  form.MediaPlayer1->setFocus();
  // Key focus may arrive only after the window becomes active, so the test waits for it before
  // sending Tab.
  ASSERT_TRUE(QTest::qWaitFor([&] { return form.MediaPlayer1->hasFocus(); }, FormDriver::kTimeoutMs));
  QTest::keyClick(form.MediaPlayer1, Qt::Key_Tab);  // to the check box
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), form.FileListBox1);
  // Reaching the list by Tab selects nothing, so the Return below has to pick the first row by
  // itself.
  EXPECT_TRUE(form.FileListBox1->selectedItems().isEmpty());
  QTest::keyClick(form.FileListBox1, Qt::Key_Return);
  EXPECT_EQ(driver.takeErrors(), QString());
  EXPECT_EQ(driver.player().FileName(), dir.filePath(QStringLiteral("a first.wav")));
  EXPECT_EQ(driver.player().Mode(), mci::Mode::Playing);

  form.FileListBox1->Update();  // a refill still leaves nothing selected
  EXPECT_TRUE(form.FileListBox1->selectedItems().isEmpty());
}

TEST_F(OpenFromOutsideTest, MediaKeysPressTheBarsButtonsAsTheKeyboardDoes) {
  TForm1& form = *driver.form;
  desktop::Attach(form.MediaPlayer1->Port(), QDBusConnection(QString()));  // no bus: the keys alone
  form.FileListBox1->setMask(QStringLiteral("*.wav"));
  form.FileListBox1->setDirectory(dir.path());
  form.show();
  ASSERT_TRUE(driver.doubleClick(QStringLiteral("song.wav")));
  // The order matters, as each press starts from the mode the one before it left: the first toggle
  // finds Playing and pauses, the second finds Paused and plays again.
  const std::pair<Qt::Key, mci::Mode> presses[] = {{Qt::Key_MediaPause, mci::Mode::Paused},
                                                   {Qt::Key_MediaPlay, mci::Mode::Playing},
                                                   {Qt::Key_MediaTogglePlayPause, mci::Mode::Paused},
                                                   {Qt::Key_MediaTogglePlayPause, mci::Mode::Playing},
                                                   {Qt::Key_MediaStop, mci::Mode::Stopped}};
  for (const auto& [key, mode] : presses) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(form.FileListBox1, &press);  // wherever the focus is in the window
    EXPECT_EQ(driver.player().Mode(), mode) << QKeySequence(key).toString().toStdString();
  }
  EXPECT_EQ(driver.takeErrors(), QString());
  EXPECT_TRUE(driver.player().UsableButtons().contains(btPlay));  // stop's rule
}

// A drop is an open from outside for a file of this machine; any other URL
// is refused with the error box and fetches nothing.
TEST_F(OpenFromOutsideTest, ADroppedFileOrDirectoryOpensAndAnyOtherUrlIsRefused) {
  // An empty directory means the lists are not checked for that case; a null error means that the
  // error text must be empty.
  const struct {
    QUrl url;
    QString directory;  // where the lists stand afterwards
    mci::Mode mode;
    const char* error;  // a part of the error box's text, or none
  } cases[] = {
      {QUrl::fromLocalFile(dir.filePath("song.wav")), dir.path(), mci::Mode::Playing, nullptr},
      {QUrl::fromLocalFile(dir.filePath("sub")), dir.filePath("sub"), mci::Mode::NotReady, nullptr},
      {QUrl("http://example.invalid/song.wav"), QString(), mci::Mode::NotReady, "http://example.invalid/song.wav was not fetched"},
      {QUrl("file://elsewhere/song.wav"), QString(), mci::Mode::NotReady, "was not fetched"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url.toString().toStdString());
    // Ends the playback of an earlier case, so that a NotReady expected below is not spoiled by a
    // song still playing.
    driver.player().Close();
    QMimeData data;
    data.setUrls({c.url});
    const QPoint at = driver.form->Gauge1->geometry().center();
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(driver.form.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(driver.form.get(), &drop);
    // Both copy and move were offered. A drag source may delete its file after a move, so the form
    // has to answer with copy.
    EXPECT_EQ(drop.dropAction(), Qt::CopyAction) << "the dragged file stays where it is";
    // The open may finish after sendEvent returns, so the test waits for this. After the Close
    // above NotReady may hold at once, so those cases also wait for the directory or an error.
    const auto done = [&] {
      return driver.player().Mode() == c.mode && (!c.error || !driver.errors.isEmpty()) &&
             (c.directory.isEmpty() || driver.form->FileListBox1->Directory() == c.directory);
    };
    EXPECT_TRUE(QTest::qWaitFor(done, FormDriver::kTimeoutMs));
    const QString errors = driver.takeErrors();
    if (c.error) {
      EXPECT_TRUE(errors.contains(QString::fromLatin1(c.error))) << errors.toStdString();
    } else {
      EXPECT_EQ(errors, QString());
    }
  }
}

TEST(AccessibleNames, TheGaugeAndTheComboBoxesSayWhatTheyAre) {
  FormDriver driver;
  const std::pair<QWidget*, QString> cases[] = {{driver.form->Gauge1, QStringLiteral("Played")},
                                                {driver.form->DriveComboBox1, QStringLiteral("Drives")},
                                                {driver.form->FilterComboBox1, QStringLiteral("File types")}};
  for (const auto& [widget, name] : cases) {
    // Asks through the interface that assistive tools use, so the name tested is the one they
    // would be given.
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    ASSERT_NE(face, nullptr) << name.toStdString();
    EXPECT_EQ(face->text(QAccessible::Name), name);
  }
}

TEST(CommandLine, HelpAndVersionAnswerWithoutADisplayAndEnd) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // QT_QPA_PLATFORM goes too, or a test run set to an offscreen platform would hide a need for a
  // display.
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(QString::fromLatin1(name));
  const ProgramRun version = runProgramFor(QStringLiteral(MMPLAY_PROGRAM), {QStringLiteral("--version")}, env);
  EXPECT_TRUE(version.ok);
  EXPECT_EQ(version.out.trimmed(), QByteArray("mmplay " MMPLAY_VERSION));
  const ProgramRun help = runProgramFor(QStringLiteral(MMPLAY_PROGRAM), {QStringLiteral("--help")}, env);
  EXPECT_TRUE(help.ok);
  for (const char* option : {"--no-sandbox", "--verbose", "[FILE|DIR]"}) EXPECT_TRUE(help.out.contains(option)) << option;
  const ProgramRun wrong = runProgramFor(QStringLiteral(MMPLAY_PROGRAM), {QStringLiteral("--no-such-option")}, env);
  EXPECT_EQ(wrong.exitCode, 1);
  // One newline means that an unknown option gets a single line on standard error, not the whole
  // help text.
  EXPECT_EQ(wrong.err.count('\n'), 1) << wrong.err.toStdString();
}

}  // namespace
