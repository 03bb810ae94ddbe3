// The browsing chain (drive box -> directory list -> file list <- filter box)
// on a directory tree made for each test.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <memory>

#include "Unit1.h"
#include "application.h"
#include "directory_list_box.h"
#include "drive_combo_box.h"
#include "drives.h"
#include "file_list_box.h"
#include "file_name.h"
#include "filter_combo_box.h"

// Readable failures: texts rather than their code units.
void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace {

// Rows come out in display order, so comparing the result with an expected list checks sorting as
// well as content.
QStringList texts(const QListWidget& list) {
  QStringList out;
  for (int row = 0; row < list.count(); ++row) out << list.item(row)->text();
  return out;
}

// Gives -1 when no row has the text. When several rows do, the first match wins, so in a directory
// list a path row comes before a subdirectory of the same name.
int rowOf(const QListWidget& list, const QString& text) {
  const auto found = list.findItems(text, Qt::MatchExactly);
  return found.isEmpty() ? -1 : list.row(found.front());
}

// A real double-click through the window system path; the widget's own
// overload would send the double-click event without its presses.
void doubleClick(QListWidget& list, QPoint inViewport) {
  // The native window handle is null until the window has been created, so a test has to show its
  // window before it clicks.
  QWindow* window = list.window()->windowHandle();
  ASSERT_NE(window, nullptr);
  // The point is relative to the viewport, while the event goes to the top-level window. Going
  // through global coordinates accounts for the list's place in the window and for its frame.
  QTest::mouseDClick(window, Qt::LeftButton, {}, window->mapFromGlobal(list.viewport()->mapToGlobal(inViewport)));
}

void doubleClickRow(QListWidget& list, int row) {
  // Catches the -1 that rowOf gives for a missing text, before item() returns null. The assertion
  // leaves only this helper, so the calling test goes on to its own checks.
  ASSERT_GE(row, 0);
  doubleClick(list, list.visualItemRect(list.item(row)).center());
}

// Each test gets its own tree under root_, and the texts of error boxes land in errors_ instead of
// on the screen. A test that expects no failure checks that errors_ stayed empty.
class Browse : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.isValid());
    // The temporary path may run through a symbolic link, while the working directory is reported
    // with links resolved. Without the canonical form, comparing root_ with paths taken from the
    // working directory could fail.
    root_ = QFileInfo(tmp_.path()).canonicalFilePath();
    // The names mix upper and lower case to test sorting, README has no dot to test "*.*", and
    // "Sub2.avi" is a directory whose name matches the file mask.
    for (const char* name : {"b.avi", "A.avi", "c.AVI", "B2.avi", "song.wav", "tune.mid", "notes.txt", "README",
                             ".hidden.avi", "sub/inner.avi", "Sub2.avi/x.avi", ".git/config"})
      touch(name);
    // Its name matches "*.avi" but it is no regular file, so a list that looked at names alone
    // would show it.
    ASSERT_EQ(::mkfifo(path("fifo.avi").toLocal8Bit().constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(path("b.avi"), path("link.avi")));
    // The link is made although its target does not exist, which gives a matching name with no
    // file behind it.
    ASSERT_TRUE(QFile::link(path("missing"), path("dangling.avi")));
    ASSERT_TRUE(QFile::link(path("sub"), path("dirlink.avi")));
    // The handler captures this fixture, so it must not outlive it; TearDown takes it out again.
    Application->SetErrorBox([this](const QString&, const QString& text) { errors_ << text; });
  }
  void TearDown() override { Application->SetErrorBox({}); }

  QString path(const QString& relative) const { return root_ + u'/' + relative; }
  // Creates missing parent directories first, so "sub/inner.avi" also makes "sub". The file is
  // left empty because these tests look only at names.
  void touch(const QString& relative) {
    QDir().mkpath(QFileInfo(path(relative)).path());
    QFile file(path(relative));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }

  // Removes the whole tree when the fixture is destroyed, so anything that blocks removal, such as
  // a directory without permissions, has to be undone by the test itself.
  QTemporaryDir tmp_;
  QString root_;
  QStringList errors_;
};

// Links are named, not pointed at: each control finds the other in its window
// on first use, whatever the order the window made them in.
struct Window {
  // Must stay the first member: the controls below take its address as their parent while they are
  // constructed, and it deletes them when the window goes.
  QWidget top;
  TDriveComboBox* drives = new TDriveComboBox(&top);
  TDirectoryListBox* dirs = new TDirectoryListBox(&top);
  TFilterComboBox* filter = new TFilterComboBox(&top);
  TFileListBox* files = new TFileListBox(&top);

  explicit Window(const QString& filterText = QStringLiteral("AVI files|*.avi|WAVE files|*.wav|All files|*.*")) {
    files->setObjectName(QStringLiteral("Files1"));
    dirs->setObjectName(QStringLiteral("Dirs1"));
    drives->setDirList(QStringLiteral("Dirs1"));
    dirs->setFileList(QStringLiteral("Files1"));
    filter->setFileList(QStringLiteral("Files1"));
    filter->setFilter(filterText);
    // Both filter texts used in these tests start with an "*.avi" entry, so the file list and the
    // filter box agree from the start.
    files->setMask(QStringLiteral("*.avi"));
    top.resize(600, 300);
    // The height leaves empty space below the few rows of the test tree, which the double-click
    // test needs for its click beneath the last item.
    files->setGeometry(0, 0, 200, 200);
    dirs->setGeometry(210, 0, 200, 200);
    drives->setGeometry(420, 0, 150, 22);
    filter->setGeometry(420, 40, 150, 22);
  }
  // Waits until the window is really on screen; the mouse helpers need its native window. False
  // means it was not exposed in time.
  bool show() {
    top.show();
    return QTest::qWaitForWindowExposed(&top);
  }
};

TEST_F(Browse, FileListShowsMatchingRegularFilesSortedIgnoringCase) {
  TFileListBox list;
  list.setDirectory(root_);
  const struct {
    const char* mask;
    QStringList shown;
  } cases[] = {
      // hidden files, FIFOs, dangling links and directories (also linked ones) stay out; a link to a file is in
      {"*.avi", {"A.avi", "b.avi", "B2.avi", "c.AVI", "link.avi"}},
      {"*.*", {"A.avi", "b.avi", "B2.avi", "c.AVI", "link.avi", "notes.txt", "README", "song.wav", "tune.mid"}},
      {"*.wav;*.MID", {"song.wav", "tune.mid"}},
      {"*.avi", {"A.avi", "b.avi", "B2.avi", "c.AVI", "link.avi"}},
  };
  // One list goes through all the masks in turn, and the first mask comes back at the end, so rows
  // left over from an earlier fill would show up.
  for (const auto& c : cases) {
    list.setMask(QString::fromLatin1(c.mask));
    EXPECT_EQ(texts(list), c.shown) << "mask " << c.mask;
  }
  // Checks the default row height, before a new one is set and has to reach rows that already
  // exist.
  EXPECT_EQ(list.visualItemRect(list.item(0)).height(), 16);
  list.setItemHeight(20);
  EXPECT_EQ(list.visualItemRect(list.item(0)).height(), 20);
}

TEST_F(Browse, FileNameJoinsDirectoryAndSelectionAndRefillClearsIt) {
  TFileListBox list;
  QSignalSpy fills(&list, &TFileListBox::OnFilled);
  list.setDirectory(root_);
  list.setMask(QStringLiteral("*.wav"));
  EXPECT_EQ(list.FileName(), QString()) << "nothing selected";
  list.setCurrentRow(0);
  EXPECT_EQ(list.FileName(), path("song.wav"));

  // Only a changed mask refills. This call adds nothing to the count of fills checked below.
  list.setMask(QStringLiteral("*.wav"));  // the same mask: no refill, selection kept
  EXPECT_EQ(list.FileName(), path("song.wav"));

  // The same directory spelled with a closing slash does refill, which is why the selection is
  // gone on the next line.
  list.setDirectory(root_ + u'/');  // no second "/" when the directory ends with one
  EXPECT_TRUE(list.selectedItems().isEmpty());
  list.setCurrentRow(0);
  EXPECT_EQ(list.FileName(), path("song.wav"));

  list.setMask(QStringLiteral("*.mid"));
  EXPECT_EQ(list.FileName(), QString());
  list.setCurrentRow(0);
  // An explicit update refills though neither directory nor mask has changed, and so drops the
  // selection too.
  list.Update();
  EXPECT_EQ(list.FileName(), QString());
  // The five are the first directory, "*.wav", the directory with a closing slash, "*.mid" and the
  // update. Setting "*.wav" a second time is not among them.
  EXPECT_EQ(fills.count(), 5);

  list.setDirectory(QStringLiteral("/"));
  const int row = rowOf(list, QDir::root().entryList(QDir::Files).value(0));
  if (row >= 0) {
    list.setCurrentRow(row);
    EXPECT_EQ(list.FileName(), u'/' + list.item(row)->text());
  }
}

TEST_F(Browse, FilterRefillsOnlyWhenTheMaskDiffers) {
  // Two entries share a mask: moving between them refills nothing.
  Window w(QStringLiteral("AVI files|*.avi|Movies|*.avi|WAVE files|*.wav|Everything"));
  w.files->setDirectory(root_);
  ASSERT_TRUE(w.show());
  // The spy starts after the directory is set and the window shown, so it counts only the refills
  // that the key presses cause.
  QSignalSpy fills(w.files, &TFileListBox::OnFilled);
  ASSERT_EQ(w.filter->count(), 4);
  EXPECT_EQ(w.filter->currentText(), QStringLiteral("AVI files"));
  EXPECT_EQ(w.filter->Mask(), QStringLiteral("*.avi"));
  // Row 1 is "b.avi", since "A.avi" sorts before it. The selection serves as a witness: a refill
  // would clear it.
  w.files->setCurrentRow(1);

  w.filter->setFocus();
  QTest::keyClick(w.filter, Qt::Key_Down);  // "Movies", also *.avi
  EXPECT_EQ(w.filter->Mask(), QStringLiteral("*.avi"));
  EXPECT_EQ(fills.count(), 0);
  EXPECT_EQ(w.files->FileName(), path("b.avi"));

  QTest::keyClick(w.filter, Qt::Key_Down);  // WAVE files
  EXPECT_EQ(w.files->Mask(), QStringLiteral("*.wav"));
  EXPECT_EQ(texts(*w.files), QStringList{"song.wav"});
  EXPECT_TRUE(w.files->selectedItems().isEmpty());
  EXPECT_EQ(fills.count(), 1);

  QTest::keyClick(w.filter, Qt::Key_Down);  // a description without a mask lists everything
  EXPECT_EQ(w.files->Mask(), QStringLiteral("*.*"));
  EXPECT_EQ(fills.count(), 2);
}

TEST_F(Browse, DirectoryListShowsPathThenSubdirectoriesAndOpensRows) {
  Window w;
  w.dirs->setDirectory(root_);
  ASSERT_TRUE(w.show());

  QStringList chain;
  // Walks up from root_ to "/", putting each name in front. For "/tmp/x" the chain is "/", "tmp",
  // "x". The root has no file name, so its own path is used; the emptiness test comes first
  // because front() needs an element.
  for (QString step = root_; chain.isEmpty() || chain.front() != QStringLiteral("/"); step = QFileInfo(step).path())
    chain.prepend(QFileInfo(step).fileName().isEmpty() ? step : QFileInfo(step).fileName());
  const qsizetype depth = chain.size();
  // ".git" is hidden; a link to a directory is a directory
  EXPECT_EQ(texts(*w.dirs), chain + QStringList({"dirlink.avi", "sub", "Sub2.avi"}));
  // Path rows are indented one step each and the subdirectories share one level. With a chain of
  // 3, rows 0, 1 and 2 have depths 0, 1 and 2, and each later row has depth 3.
  for (int row = 0; row < w.dirs->count(); ++row)
    EXPECT_EQ(w.dirs->item(row)->data(TDirectoryListBox::DepthRole).toInt(), qMin<qsizetype>(row, depth));
  EXPECT_EQ(w.dirs->currentRow(), depth - 1) << "the open directory is marked";
  EXPECT_EQ(w.files->Directory(), root_);

  // A file is selected before the directory changes, so that the empty selection checked below
  // proves the list was refilled.
  w.files->setCurrentRow(0);
  doubleClickRow(*w.dirs, rowOf(*w.dirs, QStringLiteral("sub")));
  EXPECT_EQ(w.dirs->Directory(), path("sub"));
  // The opened directory joins the path rows, and its former siblings vanish. It has no
  // subdirectories, so it is also the last row.
  EXPECT_EQ(texts(*w.dirs), chain + QStringList({"sub"}));
  EXPECT_EQ(w.files->Directory(), path("sub"));
  EXPECT_EQ(texts(*w.files), QStringList{"inner.avi"});
  EXPECT_TRUE(w.files->selectedItems().isEmpty());

  // Enter opens the marked row: here the parent, one row up.
  w.dirs->setFocus();
  // The mark sits on "sub", just below its parent in the path rows, so one step up lands on root_.
  QTest::keyClick(w.dirs, Qt::Key_Up);
  QTest::keyClick(w.dirs, Qt::Key_Return);
  EXPECT_EQ(w.dirs->Directory(), root_);
  EXPECT_EQ(w.files->Directory(), root_);
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join(u'\n').toStdString();
}

// A directory whose name is not UTF-8 opens like any other, and its files
// name the bytes on disk.
TEST_F(Browse, DirectoryWhoseNameIsNotUtf8Opens) {
  // A lone 0xE9 byte at the end of a name is not valid UTF-8, so the path is built as raw bytes
  // and passed to the system calls directly.
  const QByteArray raw = EncodeFileName(root_) + "/caf\xe9";
  ASSERT_EQ(::mkdir(raw.constData(), 0700), 0);
  // A failed open gives -1, which close rejects, so this one check covers both calls.
  ASSERT_TRUE(::close(::open((raw + "/inner.avi").constData(), O_CREAT | O_WRONLY, 0600)) == 0);
  // Qt's own removal cannot name them.
  const std::unique_ptr<const QByteArray, void (*)(const QByteArray*)> remove(&raw, [](const QByteArray* dir) {
    ::unlink((*dir + "/inner.avi").constData());
    ::rmdir(dir->constData());
  });
  // Declared after the cleanup guard, so it is destroyed first and no control is still showing the
  // directory when it is removed.
  Window w;
  w.dirs->setDirectory(root_);
  ASSERT_TRUE(w.show());
  // The list shows the decoded name, so the row has to be looked up by that text and not by the
  // raw bytes.
  const QString name = DecodeFileName("caf\xe9");
  doubleClickRow(*w.dirs, rowOf(*w.dirs, name));
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join(u'\n').toStdString();
  EXPECT_EQ(w.dirs->Directory(), root_ + u'/' + name);
  ASSERT_EQ(texts(*w.files), QStringList{"inner.avi"});
  w.files->setCurrentRow(0);
  // Encoding the listed name must give back exactly the bytes on disk; a replacement character put
  // in while decoding would name a file that does not exist.
  EXPECT_EQ(EncodeFileName(w.files->FileName()), raw + "/inner.avi");
}

// Opening `row` fails with `message` in the error box; both lists stay.
void expectOpenFails(Window& w, const QString& row, const QString& message, QStringList& errors) {
  // Taken before the click, so the state afterwards can be compared with it. The errors passed in
  // must still be empty, or the wait below would end at once.
  const QString open = w.dirs->Directory();
  const QStringList rows = texts(*w.dirs);
  const QStringList files = texts(*w.files);
  doubleClickRow(*w.dirs, rowOf(*w.dirs, row));
  // Allows for an error box that does not come up within the double-click itself.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !errors.isEmpty(); }, 5000));
  EXPECT_EQ(errors, QStringList{message});
  EXPECT_EQ(texts(*w.dirs), rows);
  EXPECT_EQ(w.dirs->Directory(), open);
  // The double-click moves the current row to the one that fails to open, so the list has to set
  // the mark back.
  EXPECT_EQ(w.dirs->currentItem()->data(TDirectoryListBox::PathRole).toString(), open) << "the open row stays marked";
  EXPECT_EQ(w.files->Directory(), open);
  EXPECT_EQ(texts(*w.files), files);
}

TEST_F(Browse, VanishedDirectoryGivesErrorBoxAndListsStay) {
  Window w;
  w.dirs->setDirectory(root_);
  ASSERT_TRUE(w.show());
  // Nothing refills the directory list after this, so the row is still there to be clicked.
  ASSERT_TRUE(QDir(path("Sub2.avi")).removeRecursively());  // gone since it was listed
  expectOpenFails(w, QStringLiteral("Sub2.avi"),
                  "Cannot open the directory " + path("Sub2.avi") + ": it does not exist.", errors_);
}

TEST_F(Browse, DeniedDirectoryGivesErrorBoxAndListsStay) {
  Window w;
  w.dirs->setDirectory(root_);
  ASSERT_TRUE(w.show());
  const QByteArray sub = path("sub").toLocal8Bit();
  ASSERT_EQ(::chmod(sub.constData(), 0), 0);
  // A privileged user can read the directory whatever its mode, and then no error would come. The
  // test asks for the actual access instead of assuming it.
  const bool denied = !QFileInfo(path("sub")).isReadable();
  // An assertion failing inside the helper returns only from the helper, so the mode is still
  // restored below and the tree can be removed.
  if (denied)
    expectOpenFails(w, QStringLiteral("sub"), "Cannot open the directory " + path("sub") + ": access is denied.",
                    errors_);
  ::chmod(sub.constData(), 0700);
  // The skip comes last because it leaves the test, and the permissions have to be back by then.
  if (!denied) GTEST_SKIP() << "permissions do not bind this user";
}

TEST_F(Browse, DoubleClickAnywhereInTheFileListFires) {
  Window w;
  w.files->setDirectory(root_);
  ASSERT_TRUE(w.show());
  QStringList played;
  // The handler reads the file name when the signal arrives, so the selection must already be made
  // by then.
  QObject::connect(w.files, &TFileListBox::OnDblClick, w.files, [&] { played << w.files->FileName(); });

  doubleClickRow(*w.files, 1);  // its first click selects the row
  ASSERT_EQ(played, QStringList{path("b.avi")});

  const QRect last = w.files->visualItemRect(w.files->item(w.files->count() - 1));
  // A precondition of the next click: the point 10 pixels under the last row must still lie inside
  // the viewport.
  ASSERT_LT(last.bottom() + 10, w.files->viewport()->height());
  doubleClick(*w.files, QPoint(last.center().x(), last.bottom() + 10));
  // Beside the items nothing new is selected: the selected item plays again.
  EXPECT_EQ(played, QStringList({path("b.avi"), path("b.avi")}));

  QWindow* window = w.files->window()->windowHandle();
  const QPoint row1 =
      window->mapFromGlobal(w.files->viewport()->mapToGlobal(w.files->visualItemRect(w.files->item(1)).center()));
  // In an ordinary list a Ctrl+click on the selected row would deselect it and leave no file name.
  QTest::mouseClick(window, Qt::LeftButton, Qt::ControlModifier, row1);
  EXPECT_EQ(w.files->FileName(), path("b.avi")) << "a Ctrl+click keeps the selected item";
}

TEST(Drives, ClassifiesMountsAsAPersonSeesThem) {
  // An empty kind means the mount is not offered as a drive. Several rows pit one hint against
  // another: "/media/me/DVD" is removable by its flag and place but counts as optical, while
  // "/mnt/usb" is removable by its place alone and "/mnt" itself is fixed.
  const struct {
    const char* root;
    const char* type;
    const char* device;
    bool removable;
    std::optional<DriveKind> kind;
  } cases[] = {
      {"/", "ext4", "/dev/sda1", false, DriveKind::Fixed},
      {"/", "overlay", "overlay", false, DriveKind::Fixed},  // a container's root is still the root
      {"/home", "ext4", "/dev/nvme0n1p3", false, DriveKind::Fixed},
      {"/data", "btrfs", "/dev/sdb1", true, DriveKind::Removable},
      {"/media/me/STICK", "vfat", "/dev/sdc1", false, DriveKind::Removable},
      {"/run/media/me/DISK", "exfat", "/dev/sdc1", false, DriveKind::Removable},
      {"/mnt/usb", "ext4", "/dev/sdd1", false, DriveKind::Removable},
      {"/mnt", "ext4", "/dev/sdd1", false, DriveKind::Fixed},
      {"/media/cdrom", "iso9660", "/dev/sr0", false, DriveKind::Optical},
      {"/media/me/DVD", "udf", "/dev/sr1", true, DriveKind::Optical},
      {"/net/share", "nfs4", "server:/export", false, DriveKind::Network},
      {"/mnt/smb", "cifs", "//host/share", false, DriveKind::Network},
      {"/home/me/remote", "fuse.sshfs", "me@host:", false, DriveKind::Network},
      {"/tmp", "tmpfs", "tmpfs", false, DriveKind::Ram},
      {"/proc", "proc", "proc", false, std::nullopt},
      {"/sys/fs/cgroup", "cgroup2", "cgroup2", false, std::nullopt},
      {"/dev/shm", "tmpfs", "tmpfs", false, std::nullopt},
      {"/run/user/1000", "tmpfs", "tmpfs", false, std::nullopt},
      {"/run/user/1000/doc", "fuse.portal", "portal", false, std::nullopt},
      {"/boot/efi", "vfat", "/dev/sda1", false, std::nullopt},
      {"/snap/core22/1033", "squashfs", "/dev/loop3", false, std::nullopt},
      {"/var/lib/docker/overlay2/x/merged", "overlay", "overlay", false, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ClassifyMount(QString::fromLatin1(c.root), c.type, c.device, c.removable), c.kind) << c.root;
  }

  // The deepest mount that contains the path wins, matched by whole path components.
  // "/media/usb2/music" gives 2, not 1, though it begins with "/media/usb", and "/media/usbx"
  // falls back to "/" at 0.
  const QList<DriveInfo> drives{{"/", {}, DriveKind::Fixed},
                                {"/media/usb", {}, DriveKind::Removable},
                                {"/media/usb2", {}, DriveKind::Removable}};
  EXPECT_EQ(DriveHolding(drives, "/"), 0);
  EXPECT_EQ(DriveHolding(drives, "/media/usb"), 1);
  EXPECT_EQ(DriveHolding(drives, "/media/usb/music"), 1);
  EXPECT_EQ(DriveHolding(drives, "/media/usb2/music"), 2);
  EXPECT_EQ(DriveHolding(drives, "/media/usbx"), 0);
  EXPECT_EQ(DriveHolding({}, "/"), -1);

  // This reads the mounts of the machine running the test, so only facts that do not depend on its
  // disks are checked.
  const QList<DriveInfo> mounted = MountedDrives();
  ASSERT_FALSE(mounted.isEmpty());
  EXPECT_EQ(mounted.front().root, QStringLiteral("/"));
  for (const DriveInfo& drive : mounted) {
    EXPECT_FALSE(drive.root.startsWith(QStringLiteral("/proc"))) << drive.root.toStdString();
    EXPECT_FALSE(drive.root.startsWith(QStringLiteral("/sys"))) << drive.root.toStdString();
  }
}

TEST_F(Browse, DriveKeepsItsCurrentDirectory) {
  Window w;
  ASSERT_TRUE(w.show());
  const QString drive = w.drives->Drive();
  ASSERT_FALSE(drive.isEmpty());
  ASSERT_GE(w.drives->findData(QStringLiteral("/"), TDriveComboBox::RootRole), 0);
  for (int i = 0; i < w.drives->count(); ++i) EXPECT_FALSE(w.drives->itemIcon(i).isNull());
  // Before any directory is opened, the drive chosen at the start remembers the working directory.
  EXPECT_EQ(w.drives->DriveDirectory(drive), QDir::currentPath());

  w.dirs->setDirectory(path("sub"));
  // Read again because the temporary tree may lie on another mount than the working directory, and
  // then opening it switches the drive.
  const QString holding = w.drives->Drive();
  EXPECT_EQ(w.drives->DriveDirectory(holding), path("sub"));

  // Choosing the drive already chosen changes nothing: no refill, the selection stays.
  w.files->setCurrentRow(0);
  const QString selected = w.files->FileName();
  ASSERT_FALSE(selected.isEmpty());
  QSignalSpy fills(w.files, &TFileListBox::OnFilled);
  w.drives->setFocus();
  // The signal is emitted directly, which stands for a user picking the entry that is already
  // current.
  emit w.drives->activated(w.drives->currentIndex());
  EXPECT_EQ(fills.count(), 0);
  EXPECT_EQ(w.files->FileName(), selected);

  // Choosing it from another goes back to the directory last open on it, not its mount point.
  int other = 0;
  while (other < w.drives->count() && w.drives->itemData(other, TDriveComboBox::RootRole).toString() == holding) ++other;
  // The search above stops at the first drive other than the one holding the tree; reaching the
  // count means there is none.
  if (other == w.drives->count()) GTEST_SKIP() << "one drive only: nothing to come back from";
  emit w.drives->activated(other);
  emit w.drives->activated(w.drives->findData(holding, TDriveComboBox::RootRole));
  EXPECT_EQ(w.dirs->Directory(), path("sub"));
  EXPECT_EQ(w.files->Directory(), path("sub"));

  // Once that directory has gone, the mount point stands in.
  ASSERT_TRUE(QDir(path("sub")).removeRecursively());
  // Leaves the drive first, since choosing the one already chosen would do nothing.
  emit w.drives->activated(other);
  emit w.drives->activated(w.drives->findData(holding, TDriveComboBox::RootRole));
  EXPECT_EQ(w.dirs->Directory(), holding);
  EXPECT_EQ(w.files->Directory(), holding);
  // Falling back to the mount point happens quietly: a remembered directory that has vanished is
  // no error to the user.
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join(u'\n').toStdString();
}

TEST_F(Browse, LargeDirectoryFillsFromAWorkerAndTheLatestRefillWins) {
  const QString big = path("big");
  ASSERT_TRUE(QDir().mkpath(big));
  // The inclusive bound makes one file more than the limit, enough to push the fill onto the
  // worker. Five padded digits make the order by name the same as the order by number.
  for (int i = 0; i <= TFileListBox::kSyncEntryLimit; ++i) {
    QFile file(big + QStringLiteral("/f%1.txt").arg(i, 5, 10, QChar(u'0')));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  for (const char* name : {"z.avi", "Y.avi", "x.avi"}) {
    QFile file(big + u'/' + QLatin1String(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }

  {
    TFileListBox list;
    // The scan is still running when the block ends, so the list is destroyed in the middle of it.
    list.setDirectory(big);
    EXPECT_TRUE(list.Filling());
    // Going away in mid-scan waits for the worker and drops its result.
  }

  TFileListBox list;
  QSignalSpy fills(&list, &TFileListBox::OnFilled);
  list.setDirectory(big);  // "*.*": superseded before it is shown
  ASSERT_TRUE(list.Filling());
  // No rows appear while the worker runs; they come together when the result is taken over.
  EXPECT_EQ(list.count(), 0);
  // Starts a second scan while the first is pending. Only the later one may fill the list,
  // whatever order they finish in.
  list.setMask(QStringLiteral("*.avi"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !list.Filling(); }, 20000));
  EXPECT_EQ(texts(list), (QStringList{"x.avi", "Y.avi", "z.avi"}));
  QTest::qWait(0);  // a stale result still queued would arrive here
  // Two scans were started but one fill is reported, so the superseded one never reached the list.
  EXPECT_EQ(fills.count(), 1);
  EXPECT_EQ(texts(list).size(), 3);

  list.setMask(QStringLiteral("*.txt"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !list.Filling(); }, 20000));
  ASSERT_EQ(list.count(), TFileListBox::kSyncEntryLimit + 1);
  EXPECT_EQ(list.item(0)->text(), QStringLiteral("f00000.txt"));
  // The number is not padded here, so this relies on the limit itself having five digits.
  EXPECT_EQ(list.item(list.count() - 1)->text(), QStringLiteral("f%1.txt").arg(TFileListBox::kSyncEntryLimit));
  EXPECT_TRUE(list.selectedItems().isEmpty());
}

// The main window starts in the working directory: the drive holding it, the
// directory list on it and the file list showing its "*.avi" files.
TEST_F(Browse, WindowStartsInTheWorkingDirectory) {
  // The working directory belongs to the whole process, so it is put back for the tests that
  // follow.
  const QString before = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(root_));
  auto form = std::make_unique<TForm1>();
  // Restored before anything is checked: the form must have taken the directory while it was
  // constructed.
  QDir::setCurrent(before);

  EXPECT_EQ(form->DirectoryListBox1->Directory(), root_);
  EXPECT_EQ(form->FileListBox1->Directory(), root_);
  EXPECT_EQ(texts(*form->FileListBox1), (QStringList{"A.avi", "b.avi", "B2.avi", "c.AVI", "link.avi"}));
  EXPECT_EQ(form->FileListBox1->FileName(), QString());
  EXPECT_EQ(form->FilterComboBox1->Mask(), QStringLiteral("*.avi"));
  EXPECT_EQ(form->FilterComboBox1->count(), 4);
  EXPECT_EQ(form->DriveComboBox1->DriveDirectory(form->DriveComboBox1->Drive()), root_);
  const QString drive = form->DriveComboBox1->Drive();
  // A closing slash is added unless the drive has one, as "/" does. Without it a drive
  // "/media/usb" would seem to hold "/media/usb2".
  EXPECT_TRUE(root_ == drive || root_.startsWith(drive.endsWith(u'/') ? drive : drive + u'/'));
}

}  // namespace
