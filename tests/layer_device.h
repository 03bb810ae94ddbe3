// The commands a test sends one device of the layer, the devices it opened
// (closed when it ends), the process's resident size and its stderr, for
// tests that push the layer to its edges.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include <unistd.h>

#include "mci.h"

namespace layer {

constexpr int kTimeoutMs = 10000;

inline mci::ErrorCode command(mci::DeviceId id, mci::Command command, mci::Params p = {}) {
  return mci::sendCommand(id, command, p);
}
inline std::int64_t status(mci::DeviceId id, mci::StatusItem item) {
  mci::Params p;
  p.item = item;
  EXPECT_EQ(mci::sendCommand(id, mci::Command::MCI_STATUS, p), mci::MCIERR_NONE);
  return p.result;
}
inline mci::Mode mode(mci::DeviceId id) { return static_cast<mci::Mode>(status(id, mci::StatusItem::Mode)); }
inline bool can(mci::DeviceId id, mci::Capability what) {
  mci::Params p;
  p.capability = what;
  EXPECT_EQ(mci::sendCommand(id, mci::Command::MCI_GETDEVCAPS, p), mci::MCIERR_NONE);
  return p.result != 0;
}
// `resume`: to the sample the last close kept, as the switch's seek back asks.
inline mci::ErrorCode seek(mci::DeviceId id, std::int64_t to, bool resume = false) {
  mci::Params p;
  p.to = to;
  p.resume = resume;
  return mci::sendCommand(id, mci::Command::MCI_SEEK, p);
}
inline mci::ErrorCode step(mci::DeviceId id, std::int64_t frames) {
  mci::Params p;
  p.frames = frames;
  return mci::sendCommand(id, mci::Command::MCI_STEP, p);
}
inline mci::ErrorCode chooseTrack(mci::DeviceId id, mci::TrackStep step) {
  mci::Params p;
  p.track = step;
  return mci::sendCommand(id, mci::Command::MCI_TRACK, p);
}
inline mci::ErrorCode deinterlace(mci::DeviceId id, bool on) {
  mci::Params p;
  p.deinterlace = on;
  return mci::sendCommand(id, mci::Command::MCI_DEINTERLACE, p);
}
inline mci::ErrorCode window(mci::DeviceId id, QWidget* target) {
  mci::Params p;
  p.window = target;
  return mci::sendCommand(id, mci::Command::MCI_WINDOW, p);
}
// Plays from the current position; the end notice, if asked for, lands in `notice`.
inline mci::ErrorCode play(mci::DeviceId id, std::optional<mci::Notice>* notice = nullptr) {
  mci::Params p;
  if (notice) p.notify = [notice](mci::Notice n) { *notice = n; };
  return mci::sendCommand(id, mci::Command::MCI_PLAY, p);
}
// Whether a playing device's position reaches `at` within the time-out.
inline bool reaches(mci::DeviceId id, std::int64_t at, int timeoutMs = kTimeoutMs) {
  return QTest::qWaitFor([&] { return status(id, mci::StatusItem::Position) >= at; }, timeoutMs);
}
// Plays and waits for the end notice.
inline std::optional<mci::Notice> playToEnd(mci::DeviceId id) {
  auto notice = std::make_shared<std::optional<mci::Notice>>();
  mci::Params p;
  p.notify = [notice](mci::Notice n) { *notice = n; };
  if (mci::sendCommand(id, mci::Command::MCI_PLAY, p) != mci::MCIERR_NONE) return std::nullopt;
  if (!QTest::qWaitFor([&] { return notice->has_value(); }, kTimeoutMs)) return std::nullopt;
  return *notice;
}
// What opening `path` gives; a device that opens is closed again at once.
inline mci::ErrorCode openError(const std::string& path) {
  mci::Params p;
  p.element = path;
  const mci::ErrorCode err = mci::sendCommand(0, mci::Command::MCI_OPEN, p);
  if (err == mci::MCIERR_NONE) {
    mci::Params close;
    mci::sendCommand(p.device, mci::Command::MCI_CLOSE, close);
  }
  return err;
}

// A device's change notices as they came, and whether any came on another
// thread than the user interface's.
struct Changes {
  std::vector<mci::Change> seen;
  bool offThread = false;
  long count(mci::Change change) const { return std::count(seen.begin(), seen.end(), change); }
};
inline mci::ChangeFn watch(std::shared_ptr<Changes> changes) {
  return [changes = std::move(changes), ui = QThread::currentThread()](mci::Change change) {
    if (QThread::currentThread() != ui) changes->offThread = true;
    changes->seen.push_back(change);
  };
}

struct Device {
  mci::DeviceId id = 0;
  ~Device() {
    if (id) command(id, mci::Command::MCI_CLOSE);
  }
  // `changed`: the device's change notices.
  mci::ErrorCode open(const QString& path, mci::ChangeFn changed = {}) {
    mci::Params p;
    p.element = QFile::encodeName(path).toStdString();
    p.changed = std::move(changed);
    const mci::ErrorCode code = mci::sendCommand(0, mci::Command::MCI_OPEN, p);
    id = p.device;
    return code;
  }
  std::int64_t status(mci::StatusItem item) const { return layer::status(id, item); }
  mci::ErrorCode seek(std::int64_t to) const { return layer::seek(id, to); }
  std::optional<mci::Notice> playToEnd() const { return layer::playToEnd(id); }
};

// A fixture whose devices are closed when its test ends, whatever the test did.
class DeviceTest : public ::testing::Test {
 protected:
  void TearDown() override { closeAll(); }
  ~DeviceTest() override { closeAll(); }

  // The open's code; the device (0 when refused) in `id`, of `type` when one is
  // named; `resume` takes what the last close kept; `changed` gets the device's change notices.
  mci::ErrorCode open(const QString& path, mci::DeviceId& id, std::string_view type = {}, bool resume = false,
                      mci::ChangeFn changed = {}) {
    mci::Params p;
    p.element = path.toStdString();
    p.resume = resume;
    p.changed = std::move(changed);
    const mci::ErrorCode err = mci::sendCommand(0, mci::Command::MCI_OPEN, p);
    id = p.device;
    if (err == mci::MCIERR_NONE) {
      opened_.push_back(id);
      if (!type.empty()) {
        EXPECT_EQ(p.deviceType, type) << path.toStdString();
      }
    }
    return err;
  }
  // A device of `type` for a file that must open.
  mci::DeviceId openAs(const QString& path, std::string_view type, bool resume = false) {
    mci::DeviceId id = 0;
    EXPECT_EQ(open(path, id, type, resume), mci::MCIERR_NONE) << path.toStdString();
    return id;
  }
  // A device of `type` whose change notices gather in `changes`.
  mci::DeviceId openWatched(const QString& path, std::string_view type, const std::shared_ptr<Changes>& changes) {
    mci::DeviceId id = 0;
    EXPECT_EQ(open(path, id, type, false, watch(changes)), mci::MCIERR_NONE) << path.toStdString();
    return id;
  }
  // `keepStop`: notes where the sound stops, for an open that resumes.
  mci::ErrorCode close(mci::DeviceId id, bool keepStop = false) {
    mci::Params p;
    p.keepStop = keepStop;
    const mci::ErrorCode err = command(id, mci::Command::MCI_CLOSE, p);
    EXPECT_EQ(err, mci::MCIERR_NONE);
    std::erase(opened_, id);
    return err;
  }
  void closeAll() {
    for (mci::DeviceId id : opened_) command(id, mci::Command::MCI_CLOSE);
    opened_.clear();
  }

 private:
  std::vector<mci::DeviceId> opened_;
};

// What the process writes to stderr while it lives, the libraries' own
// output included: file descriptor 2 goes to a file meanwhile.
class StderrCapture {
 public:
  StderrCapture() {
    std::fflush(stderr);
    saved_ = ::dup(2);
    file_ = std::tmpfile();
    if (file_) ::dup2(::fileno(file_), 2);
  }
  ~StderrCapture() { restore(); }
  // Ends the capture; what was written.
  QByteArray take() {
    restore();
    if (!file_) return {};
    std::rewind(file_);
    QByteArray text;
    char buffer[4096];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, file_)) text.append(buffer, qsizetype(n));
    std::fclose(file_);
    file_ = nullptr;
    return text;
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_, 2);
    ::close(saved_);
    saved_ = -1;
  }
  int saved_ = -1;
  std::FILE* file_ = nullptr;
};

// AddressSanitizer holds freed memory in quarantine, so a resident size bound
// tells nothing under it: such builds report the sizes and skip the bound.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kResidentSizeMeaningful = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kResidentSizeMeaningful = false;
#else
inline constexpr bool kResidentSizeMeaningful = true;
#endif
#else
inline constexpr bool kResidentSizeMeaningful = true;
#endif

inline std::int64_t residentBytes() {
  QFile statm(QStringLiteral("/proc/self/statm"));
  if (!statm.open(QIODevice::ReadOnly)) return 0;
  const QList<QByteArray> fields = statm.readAll().split(' ');
  return fields.size() > 1 ? fields[1].toLongLong() * ::sysconf(_SC_PAGESIZE) : 0;
}

}  // namespace layer
