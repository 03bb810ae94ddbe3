// The media libraries say nothing on stderr of their own: a bad file, or no
// sound server to play to, is the layer's error alone.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstdlib>

#include "layer_device.h"
#include "qt_print.h"
#include "smf_writer.h"
#include "wave_fixture.h"

namespace {

// Sets a variable for the scope, then puts back what was there.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  ~ScopedEnv() { old_.empty() && !had() ? void(::unsetenv(name_)) : void(::setenv(name_, old_.c_str(), 1)); }

 private:
  bool had() const { return !old_.empty(); }
  const char* name_;
  std::string old_;
};

TEST(LibraryLog, BadFilesLeaveAtMostOneLineOnStderr) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::pair<const char*, QByteArray> files[] = {
      {"no_format.wav", QByteArray("RIFF\x10\0\0\0WAVEjunkjunkjunkjunk", 24)},
      {"cut.avi", QByteArray("RIFF\xff\0\0\0AVI LIST\x40\0\0\0hdrlavih", 28)},
      {"noise.mp3", QByteArray(4096, '\x5a')},
      {"noise.mkv", QByteArray("\x1a\x45\xdf\xa3", 4) + QByteArray(4096, '\x01')},
      {"noise.mid", QByteArray("MThd\0\0\0\6\0\1\0\1\0\x60MTrk\xff\xff\xff\xff", 22)},
  };
  for (const auto& [name, bytes] : files) {
    const QString path = dir.filePath(QString::fromLatin1(name));
    ASSERT_TRUE(wavefix::writeFile(path, bytes));
    layer::StderrCapture capture;
    layer::Device device;
    const mci::ErrorCode code = device.open(path);
    if (code == mci::MCIERR_NONE) device.playToEnd();
    const QByteArray said = capture.take();
    EXPECT_LE(said.count('\n'), 1) << name << ":\n" << said.toStdString();
  }
}

TEST(LibraryLog, NoSoundServerLeavesAtMostOneLineOnStderr) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  wavefix::WaveLayout layout;
  layout.rate = 8000;
  const QString path = dir.filePath(QStringLiteral("tone.wav"));
  ASSERT_TRUE(wavefix::writeFile(path, wavefix::waveBytes(layout, wavefix::indexedPcm16(800))));
  // The real output, with every way to a sound server closed.
  const ScopedEnv output("MMPLAY_AUDIO", nullptr);
  const ScopedEnv pulse("PULSE_SERVER", "unix:/nonexistent/pulse");
  const ScopedEnv pipewire("PIPEWIRE_REMOTE", "/nonexistent/pipewire");
  const ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path().toLocal8Bit().constData());
  const ScopedEnv card("ALSA_CARD", "nonexistent");
  layer::StderrCapture capture;
  {
    layer::Device device;
    if (device.open(path) == mci::MCIERR_NONE) device.playToEnd();
  }
  const QByteArray said = capture.take();
  EXPECT_LE(said.count('\n'), 1) << said.toStdString();
}

}  // namespace
