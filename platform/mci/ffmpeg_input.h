// FFmpeg reading exactly one file that the layer opened itself: a custom I/O
// context over the MediaFile, every nested open refused, a format white-list
// that fits the device, and limits on what a file may make FFmpeg allocate.
//
// Threads: one FfmpegInput is used by one thread at a time; interrupt() may be
// called from any thread to make a blocking call return.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "media_file.h"
#include "mci.h"

struct AVFormatContext;
struct AVIOContext;

namespace mci {

class FfmpegInput {
 public:
  enum class Kind { Wave, Avi };

  ~FfmpegInput();
  FfmpegInput(const FfmpegInput&) = delete;
  FfmpegInput& operator=(const FfmpegInput&) = delete;

  // Opens and probes the file as `kind`; MCIERR_INVALID_FILE when it is not one.
  static ErrorCode open(MediaFile file, Kind kind, std::unique_ptr<FfmpegInput>& out);

  AVFormatContext* context() const { return format_; }
  const MediaFile& file() const { return file_; }
  void interrupt() { interrupted_.store(true); }

  // Nested opens that FFmpeg attempted (and that were refused) in this process.
  static std::uint64_t nestedOpenAttempts();

 private:
  FfmpegInput() = default;

  MediaFile file_;
  std::int64_t offset_ = 0;  // the I/O context's read position
  AVIOContext* io_ = nullptr;
  AVFormatContext* format_ = nullptr;
  std::atomic<bool> interrupted_{false};
};

}  // namespace mci
