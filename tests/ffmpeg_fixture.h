// Files made by the ffmpeg command line, once per build: each is kept in the
// build tree under a hash of how it was made and copied to where a test wants
// it, so that the suite encodes nothing twice and a test may cut or patch its
// own copy. Also the picture whose frames tell their index, and how to read
// the index back from a widget that shows it.
#pragma once

#include <QApplication>
#include <QCryptographicHash>
#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPoint>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <cmath>
#include <cstdio>
#include <optional>
#include <gtest/gtest.h>
#include <unistd.h>

#include "mci.h"
#include "run_program.h"

namespace fixture {

inline QString ffmpegProgram() { return QStandardPaths::findExecutable(QStringLiteral("ffmpeg")); }

// `to` as `ffmpeg -nostdin -v error -y ARGS to` writes it. The files named in
// `inputs` count by their contents, not their paths, which change every run.
inline ::testing::AssertionResult ffmpeg(const QStringList& args, const QString& to, const QStringList& inputs = {}) {
  const QString program = ffmpegProgram();
  if (program.isEmpty()) return ::testing::AssertionFailure() << "the ffmpeg command line is not installed";
  QCryptographicHash hash(QCryptographicHash::Sha1);
  // A new ffmpeg may encode differently: its files are made afresh.
  hash.addData(QByteArray::number(QFileInfo(program).lastModified().toMSecsSinceEpoch()));
  for (const QString& arg : args) {
    if (inputs.contains(arg)) {
      QFile input(arg);
      if (!input.open(QIODevice::ReadOnly)) return ::testing::AssertionFailure() << "cannot read " << arg.toStdString();
      hash.addData(input.readAll());
    } else {
      hash.addData(arg.toUtf8());
    }
    hash.addData(QByteArray(1, '\0'));
  }
  const QString name = QFileInfo(to).fileName();
  const QDir cache(QStringLiteral(MMPLAY_FIXTURE_CACHE));
  if (!cache.mkpath(QStringLiteral(".")))
    return ::testing::AssertionFailure() << "cannot make " << cache.path().toStdString();
  const QString kept = cache.filePath(QString::fromLatin1(hash.result().toHex().left(16)) + u'-' + name);
  if (!QFile::exists(kept)) {
    // Test programs run side by side: each encodes under a name of its own
    // (ending in the same extension, which chooses the format) and renames,
    // which replaces atomically, so no reader sees half a file.
    const QString part = cache.filePath(QStringLiteral("part-%1-%2").arg(::getpid()).arg(name));
    QByteArray errors;
    if (!runProgram(program, QStringList{"-nostdin", "-v", "error", "-y"} + args + QStringList{part}, 60000, &errors))
      return ::testing::AssertionFailure() << "ffmpeg " << args.join(u' ').toStdString() << ": "
                                           << errors.toStdString();
    if (std::rename(QFile::encodeName(part).constData(), QFile::encodeName(kept).constData()) != 0)
      return ::testing::AssertionFailure() << "cannot keep " << kept.toStdString();
  }
  QFile::remove(to);
  if (!QFile::copy(kept, to))
    return ::testing::AssertionFailure() << "cannot copy " << kept.toStdString() << " to " << to.toStdString();
  return ::testing::AssertionSuccess();
}

// `picture` and `sound` (lavfi sources) as a Matroska film of four chapters
// of `chapterMs` each, "Part 1" to "Part 4"; `codec` names the encoders.
inline ::testing::AssertionResult fourChapters(const QString& picture, const QString& sound, int chapterMs,
                                               const QStringList& codec, const QString& to) {
  const QString list = to + QStringLiteral(".chapters");
  QFile file(list);
  if (!file.open(QIODevice::WriteOnly)) return ::testing::AssertionFailure() << "cannot write " << list.toStdString();
  QByteArray text = ";FFMETADATA1\n";
  for (int i = 0; i < 4; ++i)
    text += QStringLiteral("[CHAPTER]\nTIMEBASE=1/1000\nSTART=%1\nEND=%2\ntitle=Part %3\n")
                .arg(i * chapterMs).arg((i + 1) * chapterMs).arg(i + 1).toUtf8();
  file.write(text);
  file.close();
  QStringList args;
  if (!picture.isEmpty()) args << QStringList{"-f", "lavfi", "-i", picture};
  args << QStringList{"-f", "lavfi", "-i", sound, "-i", list, "-map_chapters", picture.isEmpty() ? "1" : "2"};
  args << QStringList{"-map", "0"};
  if (!picture.isEmpty()) args << QStringList{"-map", "1"};
  args << codec;
  return ffmpeg(args, to, {list});
}

// A lavfi picture of 64 by 48 at 25 frames a second whose frame n is a flat
// grey of luma 16 + 7n, so that any frame shown tells its index (frameShown).
inline QString indexedPicture(double seconds) {
  return QStringLiteral("color=c=black:s=64x48:r=25:d=%1,format=yuv420p,geq=lum='16+N*7':cb=128:cr=128").arg(seconds);
}

// The codec's arguments that make an indexedPicture large enough to be
// decoded on frame threads, which hold frames back, in H.264 with B-frames,
// which reorder them; a keyframe every 10 frames.
inline QStringList largeH264() {
  return {"-vf", "scale=1920:1080", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-qp", "4",
          "-g", "10", "-sc_threshold", "0", "-bf", "3"};
}

// The index of the indexedPicture frame that `widget` shows at `at` (its centre by default).
inline int frameShown(QWidget* widget, std::optional<QPoint> at = {}) {
  const QImage image = widget->grab().toImage();
  const QRgb pixel = image.pixel(at.value_or(QPoint(image.width() / 2, image.height() / 2)));
  // Luma 16 + 7n comes out as the grey n * 7 * 255 / 219.
  return static_cast<int>(std::lround(qRed(pixel) * 219.0 / (7 * 255.0)));
}

// A device's picture window, visible, with `caption` where one is given; it
// shows itself with its first frame, so this waits for it.
inline QWidget* pictureWindow(const QString& caption = {}) {
  QWidget* found = nullptr;
  (void)QTest::qWaitFor(
      [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
          if (w->property(mci::kPictureWindowProperty).toBool() && w->isVisible() &&
              (caption.isEmpty() || w->windowTitle() == caption))
            found = w;
        return found != nullptr;
      },
      5000);
  return found;
}

// Within `slack` frames past `frame`.
inline ::testing::AssertionResult showsFrame(QWidget* widget, int frame, int slack = 0) {
  const auto near = [&] { return frameShown(widget) >= frame && frameShown(widget) <= frame + slack; };
  if (QTest::qWaitFor(near, 5000)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "shows frame " << frameShown(widget) << ", not " << frame;
}

// `from` re-encoded into `to`.
inline ::testing::AssertionResult ffmpegEncode(const QString& from, const QString& to, const QStringList& codecArgs) {
  return ffmpeg(QStringList{"-i", from} + codecArgs, to, {from});
}

// A suite whose files are made once, before its first test, in a directory
// of their own: `Suite::makeFiles()` makes them (true when all were made),
// and each test is skipped when the ffmpeg command line is not installed.
template <typename Suite, typename Base = ::testing::Test>
class FfmpegSuite : public Base {
 public:
  static void SetUpTestSuite() {
    if (ffmpegProgram().isEmpty()) return;
    dir_ = new QTemporaryDir;
    ok_ = Suite::makeFiles();
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

 protected:
  void SetUp() override {
    Base::SetUp();
    if (!dir_) GTEST_SKIP() << "the ffmpeg command line is not installed; it makes the test files";
    ASSERT_TRUE(ok_) << "making the test files failed";
  }
  static QString path(const char* name) { return dir_->filePath(QString::fromLatin1(name)); }

 private:
  static inline QTemporaryDir* dir_ = nullptr;
  static inline bool ok_ = false;
};

}  // namespace fixture
