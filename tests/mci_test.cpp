// The layer's own part: choosing a device, checking the file, error texts.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <set>
#include <string_view>
#include <sys/stat.h>

#include "core/device_module.h"
#include "core/device_table.h"
#include "layer_device.h"
#include "mci.h"

// Each test holds a path, a command or an error code against the answer the layer must give. The
// device table is asked by path alone, with no files behind the names. The refusal test builds its
// bad files in a temporary directory and tries to open each one through the command layer. The
// last two tests open nothing: one sends commands to an id that no open gave out, the other walks
// the range of error codes.
TEST(DeviceTable, ChoosesByExtensionCaseInsensitively) {
  // Only the last suffix of the file name counts, so a.wav.txt and a.mp3.part find no device.
  // Neither does a name that is all suffix (.wav), nor a dot in a directory's name (dir.avi/file).
  const std::pair<const char*, const char*> cases[] = {
      {"a.wav", "waveaudio"}, {"dir/B.WAV", "waveaudio"}, {"x.mid", "sequencer"}, {"x.MIDI", "sequencer"},
      {"x.rmi", "sequencer"}, {"clip.avi", "avivideo"},   {"clip.AvI", "avivideo"}, {"a.wav.txt", ""},
      {"wav", ""},            {".wav", ""},               {"dir.avi/file", ""},     {"", ""},
      {"a.mp3", "mpegvideo"}, {"a.OGG", "mpegvideo"},     {"a.opus", "mpegvideo"},  {"a.flac", "mpegvideo"},
      {"a.m4a", "mpegvideo"}, {"a.aac", "mpegvideo"},     {"v.mp4", "mpegvideo"},   {"v.mkv", "mpegvideo"},
      {"v.webm", "mpegvideo"}, {"v.MOV", "mpegvideo"},    {"v.mpg", "mpegvideo"},   {"v.mpeg", "mpegvideo"},
      {"song.KAR", "sequencer"}, {"a.aiff", "mpegvideo"}, {"v.ogv", "mpegvideo"}, {"v.3gp", "mpegvideo"},
      {"list.m3u8", ""},      {"x.ffconcat", ""},         {"a.mp3.part", ""},
  };
  for (const auto& [path, device] : cases) {
    const mci::DeviceEntry* entry = mci::deviceForPath(path);
    // No entry is a valid answer and is compared as the empty string.
    EXPECT_EQ(entry ? std::string(entry->name) : std::string(), device) << path;
  }
}

// The control's types and the devices module both go by the table's names.
TEST(DeviceTable, EveryTypeHasANameOfItsOwnAndMakesItsDevice) {
  std::set<std::string_view> names;
  for (const mci::DeviceEntry& entry : mci::deviceTable()) {
    EXPECT_EQ(mci::deviceName(entry.type), entry.name);
    // The set refuses a second equal name, and `second` is then false.
    EXPECT_TRUE(names.insert(entry.name).second) << entry.name;
    EXPECT_FALSE(entry.extensions.empty()) << entry.name;
    EXPECT_NE(mci::devices()->make(entry.name), nullptr) << entry.name;
  }
  EXPECT_EQ(mci::devices()->make("nosuchdevice"), nullptr);
}

TEST(Layer, RefusesWhatIsNotAPlayableFile) {
  QTemporaryDir dir;
  const std::string root = dir.path().toStdString();
  ::mkdir((root + "/folder.avi").c_str(), 0755);
  ::mkfifo((root + "/pipe.wav").c_str(), 0644);
  // The temporary closes at the end of the statement and leaves a file of zero bytes.
  QFile(dir.filePath(QStringLiteral("empty.wav"))).open(QIODevice::WriteOnly);
  {
    // It has content, so the extension and not an empty file is the reason for the refusal. The
    // block's end closes the file, so the data is written out before the open is tried.
    QFile other(dir.filePath(QStringLiteral("song.xyz")));
    other.open(QIODevice::WriteOnly);
    other.write("data");
  }
  ASSERT_EQ(::symlink((root + "/nowhere.wav").c_str(), (root + "/dangling.wav").c_str()), 0);
  ASSERT_EQ(::symlink("/proc/self/status", (root + "/status.wav").c_str()), 0);
  const std::pair<std::string, mci::ErrorCode> cases[] = {
      {"", mci::MCIERR_NO_ELEMENT},
      {root + "/missing.wav", mci::MCIERR_FILE_NOT_FOUND},
      {root + "/dangling.wav", mci::MCIERR_FILE_NOT_FOUND},
      {root + "/folder.avi", mci::MCIERR_NOT_A_FILE},
      {root + "/pipe.wav", mci::MCIERR_NOT_A_FILE},  // refused at once, never waited on
      {root + "/empty.wav", mci::MCIERR_EMPTY_FILE},
      {root + "/song.xyz", mci::MCIERR_NO_DEVICE_FOR_TYPE},
      {root + "/" + std::string(5000, 'n') + ".wav", mci::MCIERR_NAME_TOO_LONG},
      {"/dev/zero", mci::MCIERR_NOT_A_FILE},
      {"/proc/self/mem", mci::MCIERR_NOT_A_FILE},  // calls itself regular
      {root + "/status.wav", mci::MCIERR_NOT_A_FILE},
  };
  for (const auto& [path, code] : cases) EXPECT_EQ(layer::openError(path), code) << path;
}

TEST(Layer, CommandsWithoutAnOpenDeviceSayNoneIsOpen) {
  // MCI_OPEN is left out because it is sent with id 0 and has no open device to name.
  for (mci::Command c : {mci::Command::MCI_CLOSE, mci::Command::MCI_PLAY, mci::Command::MCI_STATUS,
                         mci::Command::MCI_SEEK, mci::Command::MCI_STEP, mci::Command::MCI_WINDOW}) {
    mci::Params p;
    EXPECT_EQ(mci::sendCommand(12345, c, p), mci::MCIERR_INVALID_DEVICE_ID);
  }
  EXPECT_EQ(mci::errorText(mci::MCIERR_INVALID_DEVICE_ID), std::optional<std::string>("No MCI device open"));
}

TEST(Layer, EveryCodeHasOneSentenceAndUnknownCodesNone) {
  // The loop needs the codes to be consecutive between these two ends; a code added after
  // MCIERR_AUDIO_GONE is not checked until the bound moves.
  for (mci::ErrorCode code = mci::MCIERR_INVALID_DEVICE_ID; code <= mci::MCIERR_AUDIO_GONE; ++code) {
    const auto text = mci::errorText(code);
    ASSERT_TRUE(text.has_value()) << code;
    EXPECT_FALSE(text->empty());
    EXPECT_EQ(text->find('\n'), std::string::npos);
  }
  EXPECT_FALSE(mci::errorText(mci::MCIERR_NONE).has_value());
  EXPECT_FALSE(mci::errorText(99999).has_value());
}
