// FFmpeg reading exactly one file that the layer opened itself: a custom I/O
// context over the MediaFile, every nested open refused, a format white-list
// that fits the device, and limits on what a file may make FFmpeg allocate
// and read while probing.
//
// Threads: one FfmpegInput is used by one thread at a time (open() on the
// caller's, then whichever thread decodes from it); interrupt() may be called
// from any thread to make a blocking call return.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/media_file.h"
#include "input/matroska_attachments.h"
#include "mci.h"

struct AVCodecContext;
struct AVFormatContext;
struct AVIOContext;
struct AVPacket;

namespace mci {

struct CodecContextDeleter {
  void operator()(AVCodecContext* context) const;
};
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;

class FfmpegInput {
 public:
  // Media: the other formats that FFmpeg plays (MPEG audio, Ogg, FLAC, ADTS
  // AAC, MP4/MOV, Matroska/WebM, MPEG streams), probed among those alone.
  // Subtitle: a text file of timed lines beside a film (SubRip, ASS/SSA, WebVTT).
  enum class Kind { Wave, Avi, Media, Subtitle };

  // What one file may make FFmpeg allocate.
  static constexpr int kMaxStreams = 32;
  static constexpr std::int64_t kMaxPixels = 8192LL * 8192;  // per picture
  static constexpr int kMaxDecoderThreads = 16;
  // Each of a picture's decoding threads holds pictures of its own.
  static constexpr std::int64_t kMaxThreadPixels = 16LL * 3840 * 2160;
  static constexpr int kMaxPrograms = 64;
  // The sanitizers' builds run our code several times slower: an open's
  // bound there is for the headers' walk, not for a person waiting.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  static constexpr int kSlowerBuild = 4;
#else
  static constexpr int kSlowerBuild = 1;
#endif
  // An open, probe included, that runs longer is cut short as damaged: a
  // file's headers can make FFmpeg walk far longer than any real file needs.
  static constexpr std::chrono::milliseconds kOpenDeadline{500 * kSlowerBuild};

  ~FfmpegInput();
  FfmpegInput(const FfmpegInput&) = delete;
  FfmpegInput& operator=(const FfmpegInput&) = delete;

  // Opens and probes the file as `kind`; MCIERR_INVALID_FILE when it is not one.
  // A Media file whose length was measured (stream_length.h) has it as its
  // streams' durations.
  // Setting *cancel (from any thread) makes a slow probe, and every later read,
  // give up; it must outlive the input.
  static ErrorCode open(MediaFile file, Kind kind, std::unique_ptr<FfmpegInput>& out,
                        const std::atomic<bool>* cancel = nullptr);

  // A subtitle file's text as the layer read and mended it (fileText), probed
  // from memory as Kind::Subtitle.
  static ErrorCode openText(std::string text, std::unique_ptr<FfmpegInput>& out);

  // Opens a decoder for stream `index` under the limits above; the codec's
  // parameters are checked before anything is allocated for them. `configure`
  // sets what must be fixed before the decoder opens (detail, shortcuts).
  ErrorCode openDecoder(int index, CodecContextPtr& out, int threads = 1,
                        const std::function<void(AVCodecContext&)>& configure = {}) const;

  // av_read_frame, except that a run of kMaxBytesWithoutPacket read without
  // a packet ends the stream there: a file of zeros past its last packet (a
  // sparse or half-written file) would otherwise be read to its end.
  int readFrame(AVPacket* packet);
  static constexpr std::int64_t kMaxBytesWithoutPacket = 64LL * 1024 * 1024;

  // The layer's code for an FFmpeg error (a negative AVERROR).
  static ErrorCode errorFor(int averror);

  AVFormatContext* context() const { return format_; }
  const MediaFile& file() const { return file_; }
  Kind kind() const { return kind_; }
  void interrupt() { interrupted_.store(true); }
  bool interrupted() const { return interrupted_.load() || (cancel_ && cancel_->load()); }

  // While one lives, every open on this thread shares its end as a deadline
  // too: a device that opens a file several times answers within it in all.
  class SharedDeadline {
   public:
    explicit SharedDeadline(std::chrono::milliseconds within);
    ~SharedDeadline();
    SharedDeadline(const SharedDeadline&) = delete;
    SharedDeadline& operator=(const SharedDeadline&) = delete;

   private:
    std::chrono::steady_clock::time_point previous_;
  };

  // Called now and then (every kWaitTick at most) while an open reads, on
  // the thread that opens: within a probe, and within a SharedDeadline (a
  // device's whole open). An open on the user-interface thread holds its
  // loop, and this keeps the windows painted meanwhile. Set once, before the
  // first open.
  static void setWhileOpening(void (*tick)());
  static constexpr std::chrono::milliseconds kWaitTick{50};

  // Nested opens that FFmpeg attempted (and that were refused) in this process.
  static std::uint64_t nestedOpenAttempts();
  // Opens cut short by the deadline or the program count, in this process.
  static std::uint64_t opensCutShort();

 private:
  FfmpegInput() = default;

  static ErrorCode start(std::unique_ptr<FfmpegInput> self, Kind kind, std::unique_ptr<FfmpegInput>& out,
                         const std::atomic<bool>* cancel);
  // The bytes FFmpeg is shown: the text, or the file with its patches laid over.
  std::int64_t sourceSize() const;
  std::int64_t readSource(std::int64_t offset, std::uint8_t* buffer, std::int64_t count) const;

  static int readPacket(void* opaque, std::uint8_t* buffer, int size);
  static std::int64_t seek(void* opaque, std::int64_t offset, int whence);
  static int interruptCallback(void* opaque);

  MediaFile file_;
  std::string text_;  // read in place of file_ when it is not open
  std::vector<BytePatch> patches_;  // fixed at the open
  Kind kind_ = Kind::Wave;
  std::int64_t offset_ = 0;  // the I/O context's read position
  std::int64_t openBudget_ = -1;  // bytes that probing may still read; -1 once open
  std::int64_t sincePacket_ = 0;  // bytes read since the last packet came out, or since a seek
  std::int64_t zeroRun_ = 0;      // while opening: zero bytes read in a row
  AVIOContext* io_ = nullptr;
  AVFormatContext* format_ = nullptr;
  std::atomic<bool> interrupted_{false};
  const std::atomic<bool>* cancel_ = nullptr;
  // While open() runs (its thread only): the context being opened and when it must be done.
  const AVFormatContext* opening_ = nullptr;
  std::chrono::steady_clock::time_point openDeadline_{};
  std::thread::id opener_;  // the thread that opened it
  bool cutShort_ = false;
};

}  // namespace mci
