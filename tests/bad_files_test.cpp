// Files of any type as a person's disk holds them, through the file list, the
// double-click handler and the error box: odd names, names that look like
// protocols or options, scripts that would open other files, things that are
// not regular files, and a file changing under the player.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <arpa/inet.h>
#include <atomic>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

#include "core/media_file.h"
#include "ffmpeg_fixture.h"
#include "input/ffmpeg_input.h"
#include "file_name.h"
#include "form_driver.h"
#include "layer_device.h"
#include "mci.h"
#include "mpeg_fixture.h"
#include "qt_print.h"
#include "wave_fixture.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

QByteArray shortWave(std::int64_t frames = 800) {
  wavefix::WaveLayout layout;
  layout.rate = 8000;
  return wavefix::waveBytes(layout, wavefix::indexedPcm16(frames));
}

// The error box ends the layer's sentence with a full stop.
QString layerText(mci::ErrorCode code) { return QString::fromStdString(*mci::errorText(code)) + u'.'; }

// A loopback listener that counts who connected to it.
class Listener {
 public:
  Listener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd_, 8) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
      return;
    port_ = ntohs(address.sin_port);
  }
  ~Listener() {
    if (fd_ >= 0) ::close(fd_);
  }
  int port() const { return port_; }
  int connections() {
    int count = 0;
    for (int c; (c = ::accept(fd_, nullptr, nullptr)) >= 0; ++count) ::close(c);
    return count;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// The name as the file list shows it; the bytes as they stand on the disk.
struct Named {
  QString shown;
  QByteArray bytes;
};

class BadFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(wavefix::writeFile(dir.filePath(QStringLiteral("good.wav")), shortWave()));
    driver.form->FileListBox1->setMask(QStringLiteral("*.*"));
  }
  QByteArray nativePath(const QByteArray& name) const { return QFile::encodeName(dir.path()) + '/' + name; }
  // By the bytes of the name, which need not be valid UTF-8.
  bool writeRaw(const QByteArray& name, const QByteArray& content) const {
    const int fd = ::open(nativePath(name).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const bool written = ::write(fd, content.constData(), static_cast<std::size_t>(content.size())) == content.size();
    return ::close(fd) == 0 && written;
  }
  void refill() { driver.form->FileListBox1->setDirectory(dir.path()); }
  // The good file plays after whatever came before it.
  void expectNextOpenWorks() {
    ASSERT_TRUE(driver.doubleClick(QStringLiteral("good.wav")));
    EXPECT_EQ(driver.takeErrors(), QString());
    EXPECT_NE(driver.player().DeviceID(), 0u);
  }

  QTemporaryDir dir;
  FormDriver driver;
};

// Names that are not valid UTF-8 survive the trip through a QString unchanged,
// and valid ones decode as Qt decodes them.
TEST(FileName, DecodeThenEncodeGivesTheSameBytes) {
  const QByteArray names[] = {
      "plain.wav", "Gr\xc3\xbc\xc3\x9f""e.wav", "\xf0\x9f\x8e\xb5.mid",   // valid
      "\xff.wav", "bad \xfe\xff name.wav", "latin1 caf\xe9.wav",              // stray bytes
      "cut \xe2\x82.wav", "overlong \xc0\xaf.wav", "surrogate \xed\xa0\x80.wav", "\xf4\x90\x80\x80",
      "\xf0\x9f\x8e\xb5\xff\xf0\x9f\x8e\xb5",
  };
  for (const QByteArray& bytes : names) {
    const QString shown = DecodeFileName(bytes);
    EXPECT_EQ(EncodeFileName(shown), bytes) << bytes.toHex().toStdString();
    if (QString::fromUtf8(bytes).toUtf8() == bytes) {
      EXPECT_EQ(shown, QString::fromUtf8(bytes));
    }
  }
}

// Each name is listed as itself, and double-clicking it plays that very file.
TEST_F(BadFiles, OddNamesAreListedAndPlayTheLiteralFile) {
  const QByteArray longName = QByteArray(250, 'n') + ".wav";  // NAME_MAX is 255 bytes
  const std::vector<Named> names{
      {QStringLiteral("with  two spaces .wav"), "with  two spaces .wav"},
      {QStringLiteral("Grüße, 音楽.wav"), QStringLiteral("Grüße, 音楽.wav").toUtf8()},
      {QStringLiteral("new\nline.wav"), "new\nline.wav"},
      {QStringLiteral("-x.wav"), "-x.wav"},
      {QStringLiteral("--help.wav"), "--help.wav"},
      {QStringLiteral("back\\slash.wav"), "back\\slash.wav"},
      {QStringLiteral("concat:a.wav"), "concat:a.wav"},
      {QStringLiteral("subfile,,start,0,end,9,,:a.wav"), "subfile,,start,0,end,9,,:a.wav"},
      {QStringLiteral("file:b.wav"), "file:b.wav"},
      {QStringLiteral("pipe:0.wav"), "pipe:0.wav"},
      {QString::fromLatin1(longName), longName},
  };
  for (const Named& n : names) ASSERT_TRUE(writeRaw(n.bytes, shortWave())) << n.bytes.toStdString();
  refill();
  const QStringList rows = driver.rows();
  for (const Named& n : names) {
    SCOPED_TRACE(n.bytes.toStdString());
    EXPECT_TRUE(rows.contains(n.shown));
    ASSERT_TRUE(driver.doubleClick(n.shown));
    EXPECT_EQ(driver.takeErrors(), QString());
    EXPECT_NE(driver.player().DeviceID(), 0u);
    EXPECT_EQ(driver.player().Length(), 100);  // the literal file's 800 frames at 8 kHz
  }
}

// A name that is not valid UTF-8 still names its file: what the list shows is
// turned back into the same bytes when the file is opened.
TEST_F(BadFiles, NameThatIsNotUtf8OpensThatFile) {
  const QByteArray raw("bad \xff\xfe name.wav");
  ASSERT_TRUE(writeRaw(raw, shortWave()));
  // QTemporaryDir's clean-up cannot name this file.
  struct Unlink {
    QByteArray path;
    ~Unlink() { ::unlink(path.constData()); }
  } unlink{nativePath(raw)};
  refill();
  const QString shown = DecodeFileName(raw);
  ASSERT_TRUE(driver.rows().contains(shown));
  ASSERT_TRUE(driver.doubleClick(shown));
  EXPECT_EQ(driver.takeErrors(), QString());
  EXPECT_NE(driver.player().DeviceID(), 0u);
  EXPECT_EQ(driver.player().Length(), 100);
}

// A deep path near the system's limit plays.
TEST_F(BadFiles, LongPathPlays) {
  QString deep = dir.path();
  while (deep.size() < 3000) {
    deep += u'/' + QString(200, u'd');
    ASSERT_TRUE(QDir().mkdir(deep));
  }
  ASSERT_TRUE(wavefix::writeFile(deep + QStringLiteral("/deep.wav"), shortWave()));
  driver.form->FileListBox1->setDirectory(deep);
  ASSERT_TRUE(driver.doubleClick(QStringLiteral("deep.wav")));
  EXPECT_EQ(driver.takeErrors(), QString());
  EXPECT_NE(driver.player().DeviceID(), 0u);
}

// What cannot be played says why in the error box; the next double-click works.
TEST_F(BadFiles, RefusedWithTheLayersTextAndTheNextOpenWorks) {
  Listener listener;
  ASSERT_NE(listener.port(), 0);
  const QByteArray good = QFile::encodeName(dir.filePath(QStringLiteral("good.wav")));
  const QByteArray url = "http://127.0.0.1:" + QByteArray::number(listener.port()) + "/x.ts";
  const QByteArray hls = "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\n" + good + "\n#EXTINF:1,\n" + url +
                         "\n#EXT-X-ENDLIST\n";
  struct Row {
    QByteArray name, content;
    mci::ErrorCode code;
  };
  const std::vector<Row> rows{
      {"empty.avi", "", mci::MCIERR_EMPTY_FILE},
      {"text.avi", "Just some text.\n", mci::MCIERR_INVALID_FILE},
      {"text.wav", "Just some text.\n", mci::MCIERR_INVALID_FILE},
      {"text.mid", "Just some text.\n", mci::MCIERR_INVALID_FILE},
      {"http:x.avi", "Just some text.\n", mci::MCIERR_INVALID_FILE},
      {"concat.avi", "ffconcat version 1.0\nfile '" + good + "'\n", mci::MCIERR_INVALID_FILE},
      {"hls.avi", hls, mci::MCIERR_INVALID_FILE},
      {"hls.m3u8", hls, mci::MCIERR_NO_DEVICE_FOR_TYPE},
      // Its probe once froze the window for seconds: now cut short.
      {"programs.ts", mpegfix::manyPrograms(8000), mci::MCIERR_INVALID_FILE},
  };
  for (const Row& row : rows) ASSERT_TRUE(writeRaw(row.name, row.content));
  const std::uint64_t nested = mci::FfmpegInput::nestedOpenAttempts();
  const std::uint64_t cutShort = mci::FfmpegInput::opensCutShort();
  refill();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name.toStdString());
    ASSERT_TRUE(driver.doubleClick(QString::fromUtf8(row.name)));
    EXPECT_EQ(driver.takeErrors(), layerText(row.code));
    EXPECT_EQ(driver.player().DeviceID(), 0u);
    expectNextOpenWorks();
  }
  EXPECT_EQ(mci::FfmpegInput::nestedOpenAttempts(), nested);
  EXPECT_GT(mci::FfmpegInput::opensCutShort(), cutShort);
  EXPECT_EQ(listener.connections(), 0);
}

// An open holds the user-interface thread while FFmpeg reads; the window is
// painted again meanwhile, from inside the open, with no turn of the event
// loop (nothing else may reach the layer then).
TEST_F(BadFiles, TheWindowRepaintsWhileASlowOpenWaits) {
  ASSERT_TRUE(writeRaw("slow.ts", mpegfix::noisyPicture(32 * 1024 * 1024)));
  refill();
  driver.form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(driver.form.get()));
  struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Paint) ++paints;
      return false;
    }
  } label, list;
  // Far from the strip, so that nothing the double-click does of itself
  // repaints them: a label, and a list's viewport, which a window's repaint
  // leaves out (it is opaque).
  QWidget* labelWidget = driver.form->findChild<QWidget*>(QStringLiteral("Label1"));
  ASSERT_NE(labelWidget, nullptr);
  labelWidget->installEventFilter(&label);
  driver.form->DirectoryListBox1->viewport()->installEventFilter(&list);
  const QList<QListWidgetItem*> rows = driver.form->FileListBox1->findItems(QStringLiteral("slow.ts"), Qt::MatchExactly);
  ASSERT_EQ(rows.size(), 1);
  driver.form->FileListBox1->setCurrentItem(rows.front());
  QCoreApplication::processEvents();
  int labelPaints = -1, listPaints = -1;
  ASSERT_TRUE(FormDriver::dispatch([&] {
    const int labelBefore = label.paints, listBefore = list.paints;
    const auto after = qScopeGuard([&] {
      labelPaints = label.paints - labelBefore;
      listPaints = list.paints - listBefore;
    });
    emit driver.form->FileListBox1->OnDblClick();
  }));
  EXPECT_GE(labelPaints, 1) << "no repaint while the open waited";
  EXPECT_GE(listPaints, 1) << "the list was left out of the repaint";
  // It answers either way (FFmpeg finds a picture in the noise), and the next open works.
  driver.takeErrors();
  expectNextOpenWorks();
}

// What is not a regular file is not listed; asked for by name, the layer
// refuses it at once.
TEST_F(BadFiles, WhatIsNotARegularFileIsNotListedAndRefusedAtOnce) {
  const QByteArray root = QFile::encodeName(dir.path()) + '/';
  ASSERT_EQ(::mkdir(root + "folder.avi", 0755), 0);
  ASSERT_EQ(::mkfifo(root + "fifo.wav", 0644), 0);
  ASSERT_EQ(::symlink("/dev/zero", root + "device.wav"), 0);
  ASSERT_EQ(::symlink(root + "nowhere.wav", root + "dangling.wav"), 0);
  ASSERT_EQ(::symlink(root + "loop2.mid", root + "loop1.mid"), 0);
  ASSERT_EQ(::symlink(root + "loop1.mid", root + "loop2.mid"), 0);
  ASSERT_EQ(::symlink(root + "good.wav", root + "link.wav"), 0);
  refill();
  EXPECT_EQ(driver.rows(), (QStringList{QStringLiteral("good.wav"), QStringLiteral("link.wav")}));

  const std::pair<const char*, mci::ErrorCode> cases[] = {
      {"folder.avi", mci::MCIERR_NOT_A_FILE},      {"fifo.wav", mci::MCIERR_NOT_A_FILE},
      {"device.wav", mci::MCIERR_NOT_A_FILE},      {"dangling.wav", mci::MCIERR_FILE_NOT_FOUND},
      {"loop1.mid", mci::MCIERR_FILE_NOT_FOUND},   {"link.wav", mci::MCIERR_NONE},
  };
  for (const auto& [name, code] : cases) EXPECT_EQ(layer::openError((root + name).toStdString()), code) << name;
}

// A listed file swapped for something else before the double-click is
// refused without being opened: a FIFO's writer, blocked until a reader
// comes, stays blocked.
TEST_F(BadFiles, FileSwappedAfterTheListWasFilledIsNotOpened) {
  const QByteArray root = QFile::encodeName(dir.path()) + '/';
  ASSERT_EQ(::mkfifo(root + "pipe", 0600), 0);
  for (const char* name : {"zero.wav", "pipe.wav"})
    ASSERT_TRUE(wavefix::writeFile(dir.filePath(QString::fromLatin1(name)), shortWave()));
  refill();
  ASSERT_EQ(::unlink(root + "zero.wav"), 0);
  ASSERT_EQ(::symlink("/dev/zero", root + "zero.wav"), 0);
  ASSERT_EQ(::unlink(root + "pipe.wav"), 0);
  ASSERT_EQ(::symlink(root + "pipe", root + "pipe.wav"), 0);

  ASSERT_TRUE(driver.doubleClick(QStringLiteral("zero.wav")));
  EXPECT_EQ(driver.takeErrors(), layerText(mci::MCIERR_NOT_A_FILE));

  std::atomic<pid_t> writerTid{0};
  std::atomic<bool> writerOpened{false};
  std::thread writer([&] {
    writerTid = static_cast<pid_t>(::syscall(SYS_gettid));
    const int fd = ::open(root + "pipe", O_WRONLY | O_CLOEXEC);  // returns once a reader opened the FIFO
    writerOpened = true;
    if (fd >= 0) ::close(fd);
  });
  // Sleeping, with nothing left to do but the open: it waits for a reader.
  const auto writerWaits = [&] {
    QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(writerTid.load()));
    if (writerTid == 0 || !stat.open(QIODevice::ReadOnly)) return false;
    const QByteArray fields = stat.readAll();
    return fields.mid(fields.lastIndexOf(')') + 2, 1) == "S";
  };
  ASSERT_TRUE(QTest::qWaitFor(writerWaits, FormDriver::kTimeoutMs));
  ASSERT_TRUE(driver.doubleClick(QStringLiteral("pipe.wav")));
  EXPECT_EQ(driver.takeErrors(), layerText(mci::MCIERR_NOT_A_FILE));
  EXPECT_FALSE(QTest::qWaitFor([&] { return writerOpened.load(); }, 300)) << "the FIFO was opened";
  const int release = ::open(root + "pipe", O_RDONLY | O_NONBLOCK | O_CLOEXEC);  // lets the writer go
  writer.join();
  if (release >= 0) ::close(release);
  expectNextOpenWorks();
}

// The playing file removed or cut short: the open descriptor plays on, or
// playback ends at what is left; never a hang, and the next open works.
TEST_F(BadFiles, PlayingFileRemovedOrTruncated) {
  for (const bool remove : {true, false}) {
    SCOPED_TRACE(remove ? "removed" : "truncated");
    const QString path = dir.filePath(QStringLiteral("playing.wav"));
    ASSERT_TRUE(wavefix::writeFile(path, shortWave(8000 * 2)));  // 2 s
    refill();
    ASSERT_TRUE(driver.doubleClick(QStringLiteral("playing.wav")));
    ASSERT_EQ(driver.takeErrors(), QString());
    ASSERT_TRUE(QTest::qWaitFor([&] { return driver.player().Position() > 0; }, FormDriver::kTimeoutMs));
    if (remove)
      ASSERT_TRUE(QFile::remove(path));
    else
      ASSERT_TRUE(QFile::resize(path, 1000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return driver.player().Mode() == mci::Mode::Stopped; }, FormDriver::kTimeoutMs));
    EXPECT_EQ(driver.takeErrors(), QString());
    const std::int64_t position = driver.player().Position();
    EXPECT_GE(position, 0);
    EXPECT_LE(position, driver.player().Length());
    expectNextOpenWorks();
    QFile::remove(path);
  }
}

// A WAVE whose header declares 0xFFFFFFD0 data bytes, on an 8 GiB sparse
// file, plays its silence from the double-click on, the position moving.
TEST_F(BadFiles, HugeDeclaredWaveOnASparseFilePlays) {
  if (!wavefix::writeHugeDeclaredSparseWave(dir.filePath(QStringLiteral("sparse.wav"))))
    GTEST_SKIP() << "this file system cannot hold an 8 GiB sparse file";
  refill();
  ASSERT_TRUE(driver.doubleClick(QStringLiteral("sparse.wav")));
  EXPECT_EQ(driver.takeErrors(), QString());
  EXPECT_EQ(driver.player().Mode(), mci::Mode::Playing);
  EXPECT_TRUE(QTest::qWaitFor([&] { return driver.player().Position() > 200; }, FormDriver::kTimeoutMs));
  expectNextOpenWorks();
}

// An MKV whose attachments stand before its first cluster: a 50 MB font and
// a 20 MB file of another kind are passed over, not read into the probe (which
// refused the film as damaged), and a small font is still there for the film.
TEST_F(BadFiles, LargeAttachmentsArePassedOverAndTheFilmPlays) {
  const QString big = dir.filePath(QStringLiteral("big.ttf")), other = dir.filePath(QStringLiteral("notes.bin")),
                small = dir.filePath(QStringLiteral("small.ttf"));
  ASSERT_TRUE(QFile(big).open(QIODevice::WriteOnly) && QFile::resize(big, 50 << 20));
  ASSERT_TRUE(QFile(other).open(QIODevice::WriteOnly) && QFile::resize(other, 20 << 20));
  ASSERT_TRUE(writeRaw("small.ttf", QByteArray(4096, 'f')));
  const QString film = dir.filePath(QStringLiteral("fonts.mkv"));
  ASSERT_TRUE(fixture::ffmpeg({"-f", "lavfi", "-i", "color=c=black:s=320x240:r=25:d=2", "-f", "lavfi", "-i",
                               "sine=d=2", "-c:v", "mpeg4", "-c:a", "flac", "-attach", big, "-attach", other,
                               "-attach", small, "-metadata:s:t:0", "mimetype=application/x-truetype-font",
                               "-metadata:s:t:1", "mimetype=application/octet-stream", "-metadata:s:t:2",
                               "mimetype=application/x-truetype-font"},
                              film, {big, other, small}));
  for (const QString& made : {big, other, small}) QFile::remove(made);
  refill();
  ASSERT_TRUE(driver.doubleClick(QStringLiteral("fonts.mkv")));
  EXPECT_EQ(driver.takeErrors(), QString());
  EXPECT_EQ(driver.player().Mode(), mci::Mode::Playing);
  EXPECT_TRUE(QTest::qWaitFor([&] { return driver.player().Position() > 200; }, FormDriver::kTimeoutMs));

  mci::MediaFile file;
  std::unique_ptr<mci::FfmpegInput> input;
  ASSERT_EQ(mci::MediaFile::open(film.toStdString(), file), mci::MCIERR_NONE);
  ASSERT_EQ(mci::FfmpegInput::open(std::move(file), mci::FfmpegInput::Kind::Media, input), mci::MCIERR_NONE);
  std::vector<int> attached;  // the sizes of the attachments the reader was shown
  for (unsigned i = 0; i < input->context()->nb_streams; ++i) {
    const AVCodecParameters* par = input->context()->streams[i]->codecpar;
    if (par->codec_type == AVMEDIA_TYPE_ATTACHMENT) attached.push_back(par->extradata_size);
  }
  EXPECT_EQ(attached, std::vector<int>{4096});
}

}  // namespace
