/*
 * Opens a media file for reading and owns its descriptor, which moves between objects but is
 * closed by one alone. A file is accepted if it is regular and not empty, and its size is recorded
 * at that moment. Reads name their own offset, so they neither use nor move the descriptor's
 * position.
 */
#include "media_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mci {

MediaFile::~MediaFile() {
  if (fd_ >= 0) ::close(fd_);
}

MediaFile::MediaFile(MediaFile&& other) noexcept
    : fd_(other.fd_), path_(std::move(other.path_)), size_(other.size_) {
  // -1 marks an object that owns nothing; without it both destructors would close the same
  // descriptor.
  other.fd_ = -1;
}

MediaFile& MediaFile::operator=(MediaFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    path_ = std::move(other.path_);
    size_ = other.size_;
    other.fd_ = -1;
  }
  return *this;
}

std::optional<MediaFile::Identity> MediaFile::identity() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return std::nullopt;
  // Widened before multiplying; 2 s and 5 ns give 2000000005.
  return Identity{st.st_dev, st.st_ino, st.st_size, std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

ErrorCode MediaFile::open(const std::string& path, MediaFile& out) {
  if (path.empty()) return MCIERR_NO_ELEMENT;
  // O_NONBLOCK so that opening a FIFO with no writer returns at once.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    switch (errno) {
      case ENOENT:
      case ENOTDIR:
      case ELOOP:
        return MCIERR_FILE_NOT_FOUND;
      case EACCES:
      case EPERM:
        return MCIERR_FILE_NOT_READABLE;
      case EISDIR:
        return MCIERR_NOT_A_FILE;
      default:
        return MCIERR_FILE_NOT_READABLE;
    }
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return MCIERR_FILE_NOT_READABLE;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return MCIERR_NOT_A_FILE;
  }
  if (st.st_size == 0) {
    ::close(fd);
    return MCIERR_EMPTY_FILE;
  }
  // Regular files never block; clear the flag so reads behave normally.
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  // Closes whatever out held; reached after every check, so a failed open leaves out unchanged.
  out = MediaFile();
  out.fd_ = fd;
  out.path_ = path;
  out.size_ = st.st_size;
  return MCIERR_NONE;
}

ErrorCode MediaFile::reopen(MediaFile& out) const {
  if (fd_ < 0) return MCIERR_INVALID_DEVICE_ID;
  // Through /proc/self/fd the same inode is opened again even if the path has
  // since been renamed or removed, with an offset of its own.
  const std::string self = "/proc/self/fd/" + std::to_string(fd_);
  int fd = ::open(self.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return MCIERR_FILE_NOT_READABLE;
  out = MediaFile();
  out.fd_ = fd;
  out.path_ = path_;
  // Copied, not measured again: a file that has since grown keeps its earlier size here.
  out.size_ = size_;
  return MCIERR_NONE;
}

std::int64_t MediaFile::readAt(std::int64_t offset, void* buffer, std::int64_t count) const {
  if (fd_ < 0 || offset < 0 || count < 0) return -1;
  for (;;) {
    ssize_t n = ::pread(fd_, buffer, static_cast<size_t>(count), offset);
    // May be fewer bytes than asked for, and 0 at the end of the file; callers loop.
    if (n >= 0) return n;
    if (errno != EINTR) return -1;
  }
}

}  // namespace mci
