// MIDI files at the edges of what the reader accepts, through the sequencer
// device and the form: defined lengths past 2^31 ticks, empty songs that end
// at once, damaged wrappers and tracks refused with the layer's text. The reader's own
// table covers the byte-level damage.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "Unit1.h"
#include "form_driver.h"
#include "layer_device.h"
#include "smf_writer.h"

namespace {

using smf::Track;

smf::Bytes longSong(int deltas) {
  Track t;
  for (int i = 0; i < deltas; ++i) t.at(0x0fffffff, {0xb0, 7, 100});
  return smf::file(0, 1000, {t.end()});  // 1000 ticks a quarter at 120 bpm: half a millisecond a tick
}

// Four quarter notes after whatever `t` holds: 2 s at 96 ticks a quarter.
Track fourNotes(Track t) {
  for (int key : {60, 62, 64, 65}) t.at(0, {0x90, key, 100}).at(96, {0x80, key, 0});
  return t.end();
}

TEST(BadMidi, DefinedLengthsAndTheEndReachable) {
  QTemporaryDir dir;
  smf::Bytes rmidWithoutData = smf::rmid(smf::file(0, 96, {Track().end()}));
  rmidWithoutData.resize(12 + 8 + 4);
  struct Row {
    const char* name;
    smf::Bytes bytes;
    mci::ErrorCode code;
    std::int64_t length;  // ms
  };
  const std::vector<Row> rows{
      {"only end-of-track", smf::file(0, 96, {Track().end()}), mci::MCIERR_NONE, 0},
      {"format 1 with 0 tracks", smf::file(1, 96, {}), mci::MCIERR_INVALID_FILE, 0},
      // Data bytes before any status byte are skipped to the next one; the four notes after them play.
      {"running status with no status yet", smf::file(0, 96, {fourNotes(Track().raw({0x00, 0x3c, 0x64}))}),
       mci::MCIERR_NONE, 2000},
      {"delta time of five bytes", smf::file(0, 96, {fourNotes(Track().raw({0x81, 0x80, 0x80, 0x80, 0x00}))}),
       mci::MCIERR_INVALID_FILE, 0},
      {"text event longer than the file",
       smf::file(0, 96, {fourNotes(Track().raw({0x00, 0xff, 0x01, 0xff, 0xff, 0xff, 0x7f}))}),
       mci::MCIERR_INVALID_FILE, 0},
      {"tick total past 2^31", longSong(9), mci::MCIERR_NONE, 9LL * 0x0fffffff / 2},
      {"absurdly slow tempo", smf::file(0, 96, {Track().tempo(0, 0xffffff).at(96, {0x90, 60, 1}).end()}),
       mci::MCIERR_NONE, 0xffffff / 1000},
      {"absurdly fast tempo", smf::file(0, 96, {Track().tempo(0, 1).at(96000, {0x90, 60, 1}).end()}),
       mci::MCIERR_NONE, 1},
      {"longer than positions hold", longSong(9 * 2000), mci::MCIERR_UNSUPPORTED_FORMAT, 0},
      {"RMID without its data", rmidWithoutData, mci::MCIERR_INVALID_FILE, 0},
  };
  int index = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const QString path = dir.filePath(QStringLiteral("case%1.mid").arg(index++));
    ASSERT_TRUE(smf::save(path, row.bytes));
    layer::Device device;
    ASSERT_EQ(device.open(path), row.code);
    if (row.code != mci::MCIERR_NONE) continue;
    const std::int64_t length = device.status(mci::StatusItem::Length);
    EXPECT_EQ(length, row.length);
    if (length > 10000) {  // long songs: their end is reached by a seek
      ASSERT_EQ(device.seek(length - 50), mci::MCIERR_NONE);
      EXPECT_EQ(device.status(mci::StatusItem::Position), length - 50);
      EXPECT_EQ(RoundedPercent(length - 50, length), 100);
    }
    EXPECT_EQ(device.playToEnd(), mci::Notice::Successful);
    EXPECT_EQ(device.status(mci::StatusItem::Position), length);
  }
}

// An empty song through the form: no error box, no division by its length,
// the gauge left where it was; the next file plays.
TEST(BadMidi, EmptySongThroughTheForm) {
  QTemporaryDir dir;
  ASSERT_TRUE(smf::save(dir.filePath(QStringLiteral("empty.mid")), smf::file(0, 96, {Track().end()})));
  ASSERT_TRUE(smf::save(dir.filePath(QStringLiteral("song.mid")),
                        smf::file(0, 96, {Track().at(0, {0x90, 60, 90}).at(48, {0x80, 60, 0}).end()})));
  FormDriver driver;
  driver.form->FileListBox1->setMask(QStringLiteral("*.mid"));
  driver.form->FileListBox1->setDirectory(dir.path());
  ASSERT_TRUE(driver.doubleClick(QStringLiteral("empty.mid")));
  EXPECT_EQ(driver.takeErrors(), QString());
  EXPECT_EQ(driver.player().Length(), 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return driver.player().Mode() == mci::Mode::Stopped; }, layer::kTimeoutMs));
  ASSERT_TRUE(FormDriver::dispatch([&] { driver.form->Timer1Timer(); }));
  EXPECT_EQ(driver.form->Gauge1->Progress(), 100);  // played through
  ASSERT_TRUE(driver.doubleClick(QStringLiteral("song.mid")));
  EXPECT_EQ(driver.takeErrors(), QString());
  ASSERT_TRUE(QTest::qWaitFor([&] { return driver.form->Gauge1->Progress() == 100; }, layer::kTimeoutMs));
}

}  // namespace
