// Many double-clicks between files of the three types and many flips of the
// switch, through the form's handlers: nothing crashes or hangs, and the
// resident size stays flat.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

#include "ffmpeg_fixture.h"
#include "form_driver.h"
#include "layer_device.h"
#include "smf_writer.h"
#include "wave_fixture.h"

namespace {

constexpr int kRounds = 500;

TEST(Soak, DoubleClicksAndSwitchFlipsKeepMemoryFlat) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  wavefix::WaveLayout layout;
  layout.rate = 8000;
  ASSERT_TRUE(wavefix::writeFile(dir.filePath(QStringLiteral("a.wav")),
                                 wavefix::waveBytes(layout, wavefix::indexedPcm16(8000))));
  ASSERT_TRUE(smf::save(dir.filePath(QStringLiteral("b.mid")),
                        smf::file(0, 96, {smf::Track().at(0, {0x90, 60, 90}).at(96, {0x80, 60, 0}).end()})));
  QStringList names{QStringLiteral("a.wav"), QStringLiteral("b.mid")};
  if (!fixture::ffmpegProgram().isEmpty()) {
    ASSERT_TRUE(fixture::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=1", "-f", "lavfi", "-i",
                                 "sine=frequency=440:sample_rate=8000:duration=1", "-c:v", "mpeg4", "-c:a", "pcm_s16le"},
                                dir.filePath(QStringLiteral("c.avi"))));
    names << QStringLiteral("c.avi");
  } else {
    std::fprintf(stderr, "The ffmpeg command line is not installed: no AVI in the soak\n");
  }

  FormDriver driver;
  driver.form->FileListBox1->setMask(QStringLiteral("*.*"));
  driver.form->FileListBox1->setDirectory(dir.path());
  driver.form->show();

  // A first round of each settles the caches (the SoundFont, codecs, fonts).
  for (const QString& name : names) ASSERT_TRUE(driver.doubleClick(name));
  ASSERT_TRUE(driver.toggle());
  ASSERT_TRUE(driver.toggle());
  ASSERT_EQ(driver.takeErrors(), QString());
  const std::int64_t start = layer::residentBytes();

  for (int i = 0; i < kRounds; ++i) {
    ASSERT_TRUE(driver.doubleClick(names[i % names.size()])) << "round " << i;
    ASSERT_TRUE(driver.toggle()) << "round " << i;
    if (i % 50 == 0) QTest::qWait(1);  // lets deferred deletions run
    ASSERT_EQ(driver.takeErrors(), QString()) << "round " << i;
  }
  ASSERT_TRUE(FormDriver::dispatch([&] { driver.player().Close(); }));
  QTest::qWait(1);
  const std::int64_t end = layer::residentBytes();
  std::fprintf(stderr, "Resident size: %lld KiB at the start, %lld KiB at the end\n",
               static_cast<long long>(start / 1024), static_cast<long long>(end / 1024));
  // Generous: a leak of one picture or one decoder a round would pass 500 times this.
  if (layer::kResidentSizeMeaningful) {
    EXPECT_LT(end - start, 64LL << 20);
  }
}

}  // namespace
