// A media file opened by the layer itself: the one file a device may read.
// Checked to be a regular file before it is opened for reading (a FIFO or a
// device node is refused, never opened), and never mapped into memory.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>

#include "mci.h"

namespace mci {

class MediaFile {
 public:
  MediaFile() = default;
  ~MediaFile();
  MediaFile(MediaFile&& other) noexcept;
  MediaFile& operator=(MediaFile&& other) noexcept;
  MediaFile(const MediaFile&) = delete;
  MediaFile& operator=(const MediaFile&) = delete;

  // Which file this is, as the file system knows it: the same file opened
  // again compares equal, one changed since does not.
  struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modifiedNs = 0;
    bool operator==(const Identity&) const = default;
  };

  static ErrorCode open(const std::string& path, MediaFile& out);

  // A second, independent handle on the same file (its own offset).
  ErrorCode reopen(MediaFile& out) const;

  bool isOpen() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  std::optional<Identity> identity() const;
  std::int64_t size() const { return size_; }
  // Reads at an absolute offset; returns bytes read, 0 at the end, -1 on error.
  std::int64_t readAt(std::int64_t offset, void* buffer, std::int64_t count) const;

 private:
  int fd_ = -1;
  std::string path_;
  std::int64_t size_ = 0;
};

}  // namespace mci
