#include "core/media_file.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mci {

MediaFile::~MediaFile() {
  if (fd_ >= 0) ::close(fd_);
}

MediaFile::MediaFile(MediaFile&& other) noexcept
    : fd_(other.fd_), path_(std::move(other.path_)), size_(other.size_) {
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
  return Identity{st.st_dev, st.st_ino, st.st_size, std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

namespace {

ErrorCode openError(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ELOOP:
      return MCIERR_FILE_NOT_FOUND;
    case EISDIR:
      return MCIERR_NOT_A_FILE;
    case ENAMETOOLONG:
      return MCIERR_NAME_TOO_LONG;
    default:
      return MCIERR_FILE_NOT_READABLE;
  }
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The kernel's own files (/proc, /sys) call themselves regular, but are
// views of the system whose reads have effects or never end.
bool isKernelView(int fd) {
  struct statfs fs {};
  return ::fstatfs(fd, &fs) == 0 && (fs.f_type == PROC_SUPER_MAGIC || fs.f_type == SYSFS_MAGIC);
}

}  // namespace

ErrorCode MediaFile::open(const std::string& path, MediaFile& out) {
  if (path.empty()) return MCIERR_NO_ELEMENT;
  // The type is checked on a descriptor that opens nothing: opening a device
  // node or a FIFO for reading may have effects of its own, or block.
  const int probe = ::open(path.c_str(), O_PATH | O_CLOEXEC);
  if (probe < 0) return openError(errno);
  struct stat st {};
  const bool statted = ::fstat(probe, &st) == 0;
  if (statted && S_ISREG(st.st_mode) && isKernelView(probe)) st.st_mode = S_IFCHR;
  if (!statted || !S_ISREG(st.st_mode) || st.st_size == 0) {
    ::close(probe);
    return !statted ? MCIERR_FILE_NOT_READABLE : !S_ISREG(st.st_mode) ? MCIERR_NOT_A_FILE : MCIERR_EMPTY_FILE;
  }
  // Opened for reading through the checked descriptor, so that a name
  // swapped since is not followed. Without /proc the name is opened again,
  // without blocking, and must lead to the same file.
  const std::string self = "/proc/self/fd/" + std::to_string(probe);
  int fd = ::open(self.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0 && errno == ENOENT) fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  const int error = errno;
  ::close(probe);
  if (fd < 0) return openError(error);
  struct stat opened {};
  if (::fstat(fd, &opened) != 0 || !sameFile(st, opened)) {
    ::close(fd);
    return MCIERR_NOT_A_FILE;
  }
  // Regular files never block; reads behave normally without the flag.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0 && (flags & O_NONBLOCK)) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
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
  out.size_ = size_;
  return MCIERR_NONE;
}

std::int64_t MediaFile::readAt(std::int64_t offset, void* buffer, std::int64_t count) const {
  if (fd_ < 0 || offset < 0 || count < 0) return -1;
  for (;;) {
    ssize_t n = ::pread(fd_, buffer, static_cast<size_t>(count), offset);
    if (n >= 0) return n;
    if (errno != EINTR) return -1;
  }
}

}  // namespace mci
