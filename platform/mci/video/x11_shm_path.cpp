// The X11 path: frames are drawn into memory shared with the X server (MIT-SHM,
// passed as a file descriptor) and put onto the window's native window from
// there, on Qt's own connection (libxcb serialises its users), so no thread
// copies a frame and the video thread may put them itself.
// Only where the server takes such memory (a local server with SHM 1.2) and
// shows 24-bit colour in 32-bit pixels of the machine's byte order.
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iterator>
#include <map>
#include <mutex>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include "video/picture_path.h"

namespace mci {
namespace {

constexpr std::uint8_t kDepth = 24;

// Qt's connection for as long as Qt keeps it open: an image may outlive the
// application (a scaler's buffers), and its segment is let go only while
// the connection still stands.
struct Link {
  std::mutex mutex;
  xcb_connection_t* conn = nullptr;  // null once Qt is closing it
  std::map<const uchar*, xcb_shm_seg_t> segments;  // by each buffer's first byte
};

Link& link() {
  static Link* const shared = new Link;  // never destroyed: buffers may go after exit's destructors
  return *shared;
}

struct Buffer {
  void* pixels;
  std::size_t bytes;
  xcb_shm_seg_t seg;
};

void release(void* info) {
  auto* buffer = static_cast<Buffer*>(info);
  {
    Link& l = link();
    std::lock_guard lock(l.mutex);
    l.segments.erase(static_cast<const uchar*>(buffer->pixels));
    if (l.conn) {
      xcb_shm_detach(l.conn, buffer->seg);
      xcb_flush(l.conn);
    }
  }
  munmap(buffer->pixels, buffer->bytes);
  delete buffer;
}

// A memory file of `bytes`, mapped, and attached to the server; false when any step fails.
bool attach(xcb_connection_t* conn, std::size_t bytes, bool checked, void*& pixels, xcb_shm_seg_t& seg) {
  const int fd = memfd_create("mmplay-picture", MFD_CLOEXEC);
  if (fd < 0) return false;
  if (ftruncate(fd, static_cast<off_t>(bytes)) != 0) {
    close(fd);
    return false;
  }
  pixels = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (pixels == MAP_FAILED) {
    close(fd);
    return false;
  }
  seg = xcb_generate_id(conn);
  // The request takes the descriptor and closes it once sent.
  if (!checked) {
    xcb_shm_attach_fd(conn, seg, fd, 1);
    xcb_flush(conn);
    return true;
  }
  if (xcb_generic_error_t* error = xcb_request_check(conn, xcb_shm_attach_fd_checked(conn, seg, fd, 1))) {
    std::free(error);
    munmap(pixels, bytes);
    return false;
  }
  return true;
}

class ShmMemory final : public PixelMemory {
 public:
  QImage allocate(QSize size, qsizetype stride, std::size_t bytes) override {
    if (size.isEmpty() || stride % 4 != 0) return {};
    Link& l = link();
    std::lock_guard lock(l.mutex);
    if (!l.conn) return {};
    auto* buffer = new Buffer{nullptr, bytes, 0};
    if (!attach(l.conn, bytes, false, buffer->pixels, buffer->seg)) {
      delete buffer;
      return {};
    }
    l.segments[static_cast<const uchar*>(buffer->pixels)] = buffer->seg;
    return QImage(static_cast<uchar*>(buffer->pixels), size.width(), size.height(), stride, QImage::Format_RGB32,
                  release, buffer);
  }
};

class X11ShmPath final : public PicturePath {
 public:
  explicit X11ShmPath(xcb_connection_t* conn) : conn_(conn) {}

  std::shared_ptr<PixelMemory> memory() override { return memory_; }

  ~X11ShmPath() override {
    // Qt's connection may be gone by now: the replies go with it.
    std::lock_guard putting(mutex_);
    Link& l = link();
    std::lock_guard lock(l.mutex);
    if (l.conn)
      for (const InFlight& put : inFlight_) xcb_discard_reply(l.conn, put.sequence);
  }

  bool putsFromAnyThread() const override { return true; }

  bool put(WId window, const QImage& frame, QPoint at, const QImage& band, int bandTop) override {
    if (frame.format() != QImage::Format_RGB32 || frame.bytesPerLine() % 4 != 0) return false;
    const xcb_shm_seg_t seg = segmentOf(frame.constBits());
    if (!seg) return false;
    std::lock_guard putting(mutex_);
    const auto target = static_cast<xcb_window_t>(window);
    if (!takes(target)) return false;
    settle();
    QImage staged;
    const int bandRows = band.isNull() ? 0 : std::min(band.height(), frame.height() - bandTop);
    if (bandRows > 0 && (band.width() != frame.width() || bandTop < 0 || (staged = stage(band)).isNull())) return false;
    const auto rows = [&](const QImage& image, int fromRow, int count, int toRow) {
      if (count <= 0) return;
      xcb_shm_put_image(conn_, target, gc_, static_cast<std::uint16_t>(image.bytesPerLine() / 4),
                        static_cast<std::uint16_t>(image.height()), 0, static_cast<std::uint16_t>(fromRow),
                        static_cast<std::uint16_t>(image.width()), static_cast<std::uint16_t>(count),
                        static_cast<std::int16_t>(at.x()), static_cast<std::int16_t>(at.y() + toRow), kDepth,
                        XCB_IMAGE_FORMAT_Z_PIXMAP, 0, segmentOf(image.constBits()), 0);
    };
    if (bandRows <= 0) {
      rows(frame, 0, frame.height(), 0);
    } else {
      // The band takes the place of its rows, so the frame is never seen without it.
      rows(frame, 0, bandTop, 0);
      rows(staged, 0, bandRows, bandTop);
      rows(frame, bandTop + bandRows, frame.height() - bandTop - bandRows, bandTop + bandRows);
    }
    // The server reads the memory when it gets to the request: the images are
    // held, and not drawn over, until a reply after them says it has. One
    // reply answers for every put before it: asked every other put, it wakes
    // Qt's reader thread half as often, and a scaler's four images still
    // cover the two held, the one it draws and one the window shows.
    unanswered_.push_back(frame);
    if (!staged.isNull()) unanswered_.push_back(staged);
    if (++putsSinceReply_ >= kPutsPerReply) {
      inFlight_.push_back({std::move(unanswered_), xcb_get_input_focus(conn_).sequence});
      unanswered_.clear();
      putsSinceReply_ = 0;
    }
    xcb_flush(conn_);
    return true;
  }

 private:
  struct InFlight {
    std::vector<QImage> images;
    unsigned int sequence;
  };
  static constexpr std::size_t kMostInFlight = 8;
  static constexpr int kPutsPerReply = 2;

  // Lets go of the images the server has read, never waiting for it.
  void settle() {
    while (!inFlight_.empty()) {
      if (inFlight_.size() > kMostInFlight) {
        xcb_discard_reply(conn_, inFlight_.front().sequence);  // a stalled server: drawn over then
      } else {
        void* reply = nullptr;
        xcb_generic_error_t* error = nullptr;
        if (!xcb_poll_for_reply(conn_, inFlight_.front().sequence, &reply, &error)) break;
        std::free(reply);
        std::free(error);
      }
      inFlight_.pop_front();
    }
  }

  static xcb_shm_seg_t segmentOf(const uchar* pixels) {
    Link& l = link();
    std::lock_guard lock(l.mutex);
    const auto found = l.segments.find(pixels);
    return found == l.segments.end() ? 0 : found->second;
  }

  // The window shows 24-bit colour (asked once per window); the context is made on the first.
  bool takes(xcb_window_t target) {
    if (target != checked_) {
      checked_ = target;
      fits_ = false;
      if (xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(conn_, xcb_get_geometry(conn_, target), nullptr)) {
        fits_ = geometry->depth == kDepth;
        std::free(geometry);
      }
      if (fits_ && !gc_) {
        gc_ = xcb_generate_id(conn_);
        const std::uint32_t exposures = 0;
        xcb_create_gc(conn_, gc_, target, XCB_GC_GRAPHICS_EXPOSURES, &exposures);
      }
    }
    return fits_;
  }

  // The band copied into shared memory of our own that no put still reads; null when there is none.
  QImage stage(const QImage& band) {
    QImage* to = nullptr;
    for (QImage& slot : staged_)
      if (slot.isDetached() && slot.width() == band.width() && slot.height() >= band.height()) to = &slot;
    if (!to) {
      const qsizetype stride = qsizetype{band.width()} * 4;
      to = &staged_[nextStaged_++ % std::size(staged_)];
      *to = memory_->allocate(band.size(), stride, static_cast<std::size_t>(stride * band.height()));
      if (to->isNull()) return {};
    }
    const QImage from = band.convertToFormat(QImage::Format_RGB32);
    uchar* pixels = to->bits();
    for (int y = 0; y < from.height(); ++y)
      std::memcpy(pixels + y * to->bytesPerLine(), from.constScanLine(y), static_cast<std::size_t>(from.width()) * 4);
    return *to;
  }

  xcb_connection_t* conn_;
  std::shared_ptr<ShmMemory> memory_ = std::make_shared<ShmMemory>();
  // The thread putting a frame, user-interface or video, holds it; it guards all below.
  std::mutex mutex_;
  xcb_gcontext_t gc_ = 0;
  xcb_window_t checked_ = 0;
  bool fits_ = false;
  std::deque<InFlight> inFlight_;
  std::vector<QImage> unanswered_;  // put since the last reply asked for
  int putsSinceReply_ = 0;
  QImage staged_[3];
  std::size_t nextStaged_ = 0;
};

// The connection goes with Qt's platform, after the post routines.
void closing() {
  Link& l = link();
  std::lock_guard lock(l.mutex);
  l.conn = nullptr;
}

bool serverTakes(xcb_connection_t* conn) {
  const xcb_query_extension_reply_t* shm = xcb_get_extension_data(conn, &xcb_shm_id);
  if (!shm || !shm->present) return false;
  xcb_shm_query_version_reply_t* version = xcb_shm_query_version_reply(conn, xcb_shm_query_version(conn), nullptr);
  const bool fds = version && (version->major_version > 1 || version->minor_version >= 2);
  std::free(version);
  if (!fds) return false;
  const xcb_setup_t* setup = xcb_get_setup(conn);
  const bool little = QSysInfo::ByteOrder == QSysInfo::LittleEndian;
  if (setup->image_byte_order != (little ? XCB_IMAGE_ORDER_LSB_FIRST : XCB_IMAGE_ORDER_MSB_FIRST)) return false;
  bool pixels32 = false;
  for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it))
    if (it.data->depth == kDepth) pixels32 = it.data->bits_per_pixel == 32;
  if (!pixels32) return false;
  // A remote server cannot map our memory: one page tried.
  void* pixels = nullptr;
  xcb_shm_seg_t seg = 0;
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  if (!attach(conn, page, true, pixels, seg)) return false;
  xcb_shm_detach(conn, seg);
  xcb_flush(conn);
  munmap(pixels, page);
  return true;
}

}  // namespace

std::unique_ptr<PicturePath> makeX11ShmPath() {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* conn = x11 ? x11->connection() : nullptr;
  if (!conn || !serverTakes(conn)) return nullptr;
  {
    Link& l = link();
    std::lock_guard lock(l.mutex);
    l.conn = conn;
  }
  qAddPostRoutine(closing);
  return std::make_unique<X11ShmPath>(conn);
}

}  // namespace mci
