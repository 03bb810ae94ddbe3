// One device of the layer opened by path, closed with the helper, and the
// process's resident size, for tests that push the layer to its edges.
#pragma once

#include <QFile>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <unistd.h>

#include "mci.h"

namespace layer {

constexpr int kTimeoutMs = 10000;

// Plays device `id` and waits for the end notice.
inline std::optional<mci::Notice> playToEnd(mci::DeviceId id) {
  auto notice = std::make_shared<std::optional<mci::Notice>>();
  mci::Params p;
  p.notify = [notice](mci::Notice n) { *notice = n; };
  if (mci::sendCommand(id, mci::Command::MCI_PLAY, p) != mci::MCIERR_NONE) return std::nullopt;
  if (!QTest::qWaitFor([&] { return notice->has_value(); }, kTimeoutMs)) return std::nullopt;
  return *notice;
}

struct Device {
  mci::DeviceId id = 0;
  ~Device() {
    if (!id) return;
    mci::Params p;
    mci::sendCommand(id, mci::Command::MCI_CLOSE, p);
  }
  mci::ErrorCode open(const QString& path) {
    mci::Params p;
    p.element = QFile::encodeName(path).toStdString();
    const mci::ErrorCode code = mci::sendCommand(0, mci::Command::MCI_OPEN, p);
    id = p.device;
    return code;
  }
  std::int64_t status(mci::StatusItem item) const {
    mci::Params p;
    p.item = item;
    EXPECT_EQ(mci::sendCommand(id, mci::Command::MCI_STATUS, p), mci::MCIERR_NONE);
    return p.result;
  }
  mci::ErrorCode seek(std::int64_t to) const {
    mci::Params p;
    p.to = to;
    return mci::sendCommand(id, mci::Command::MCI_SEEK, p);
  }
  std::optional<mci::Notice> playToEnd() const { return layer::playToEnd(id); }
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
