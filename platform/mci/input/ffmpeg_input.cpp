#include "input/ffmpeg_input.h"

#include "log/library_log.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "input/stream_length.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
}

namespace mci {
namespace {

std::atomic<std::uint64_t> nestedOpens{0};
std::atomic<std::uint64_t> cutShortOpens{0};
// The end of the innermost SharedDeadline on this thread; the epoch when none.
thread_local std::chrono::steady_clock::time_point sharedDeadline{};
std::atomic<void (*)()> whileOpening{nullptr};
// When an open on this thread next calls whileOpening.
thread_local std::chrono::steady_clock::time_point nextTick{};

void startTicks() { nextTick = std::chrono::steady_clock::now() + FfmpegInput::kWaitTick; }

void tickIfDue(bool probing) {
  if (!probing && sharedDeadline == std::chrono::steady_clock::time_point{}) return;
  const auto now = std::chrono::steady_clock::now();
  if (now < nextTick) return;
  nextTick = now + FfmpegInput::kWaitTick;
  if (auto tick = whileOpening.load()) tick();
}

constexpr int kIoBufferSize = 32 * 1024;
constexpr std::int64_t kOpenReadStep = 4 * 1024;
// While a general file is probed, this many zero bytes in a row end it: a
// sparse or half-written file's tail, which no header is made of, and which
// a program stream's probe would otherwise read on through to its budget.
constexpr std::int64_t kOpenZeroRun = 4LL * 1024 * 1024;
constexpr std::int64_t kProbeSize = 4 * 1024 * 1024;
constexpr std::int64_t kAnalyzeDuration = 5 * AV_TIME_BASE;
// What probing may read in all. A demuxer can be led to walk a crafted file
// to its end (a WAVE's chunk list past a 4 GiB data chunk, say); past this it
// sees the end of the file instead. Real headers and indexes stay far below.
constexpr std::int64_t kWaveOpenBudget = 32LL * 1024 * 1024;
constexpr std::int64_t kAviOpenBudget = 256LL * 1024 * 1024;
// An MPEG program stream's probe reads on, through zeros as well, until its
// packets fill the probe's size: past this, it has the streams it found.
constexpr std::int64_t kMediaOpenBudget = 32LL * 1024 * 1024;

// The demuxers a Kind::Media file may probe as. Playlists, concat scripts and
// every demuxer that reads other files or URLs are left out on purpose. WAVE
// and AVI are here too, so that a file whose name says nothing is found by
// its content whatever it is. The tracker and game-music readers get the
// file's bytes in memory from the demuxer, never a name to open.
constexpr const char* kMediaFormats =
    "mp3,ogg,flac,aac,mov,matroska,mpeg,mpegts,mpegvideo,m4v,aiff,flv,asf,dv,au,w64,caf,ac3,amr,"
    "wav,avi,wv,tta,mpc,mpc8,ape,tak,libopenmpt,libgme";

const char* formatsFor(FfmpegInput::Kind kind) {
  switch (kind) {
    case FfmpegInput::Kind::Wave: return "wav";
    case FfmpegInput::Kind::Avi: return "avi";
    case FfmpegInput::Kind::Subtitle: return "srt,ass,webvtt";
    case FfmpegInput::Kind::Media: break;
  }
  return kMediaFormats;
}

// Every file FFmpeg wants beyond the one we handed it (playlists, concat
// scripts, references inside containers) is refused here.
int refuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
  nestedOpens.fetch_add(1);
  return AVERROR(EPERM);
}

// Nothing was ever opened through refuseNestedOpen, so there is nothing to close.
int closeNothing(AVFormatContext*, AVIOContext*) { return 0; }

}  // namespace

void CodecContextDeleter::operator()(AVCodecContext* context) const { avcodec_free_context(&context); }

FfmpegInput::~FfmpegInput() {
  avformat_close_input(&format_);  // leaves our custom io_ alone
  if (io_) {
    av_freep(&io_->buffer);
    avio_context_free(&io_);
  }
}

int FfmpegInput::readPacket(void* opaque, std::uint8_t* buffer, int size) {
  auto* self = static_cast<FfmpegInput*>(opaque);
  if (self->interrupted() || interruptCallback(opaque)) return AVERROR_EXIT;
  std::int64_t want = size;
  // While opening, reads come in small steps, so that the deadline and the
  // program count are looked at often: a demuxer may spend seconds on what
  // one full buffer holds.
  if (self->opening_) want = std::min<std::int64_t>(want, kOpenReadStep);
  if (self->openBudget_ >= 0) {
    if (self->openBudget_ == 0) return AVERROR_EOF;
    want = std::min(want, self->openBudget_);
  }
  if (self->sincePacket_ >= kMaxBytesWithoutPacket || self->zeroRun_ >= kOpenZeroRun) return AVERROR_EOF;
  want = std::min(want, kMaxBytesWithoutPacket - self->sincePacket_);
  const std::int64_t n = self->readSource(self->offset_, buffer, want);
  if (n < 0) return AVERROR(EIO);
  if (n == 0) return AVERROR_EOF;
  self->offset_ += n;
  self->sincePacket_ += n;
  if (self->opening_ && self->kind_ == Kind::Media) {
    const bool zeros = buffer[0] == 0 && std::memcmp(buffer, buffer + 1, static_cast<std::size_t>(n - 1)) == 0;
    self->zeroRun_ = zeros ? self->zeroRun_ + n : 0;
  }
  if (self->openBudget_ > 0) self->openBudget_ -= n;
  return static_cast<int>(n);
}

std::int64_t FfmpegInput::seek(void* opaque, std::int64_t offset, int whence) {
  auto* self = static_cast<FfmpegInput*>(opaque);
  const std::int64_t size = self->sourceSize();
  if (whence & AVSEEK_SIZE) return size;
  std::int64_t to = 0;
  switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET: to = offset; break;
    case SEEK_CUR: to = self->offset_ + offset; break;
    case SEEK_END: to = size + offset; break;
    default: return AVERROR(EINVAL);
  }
  if (to < 0) return AVERROR(EINVAL);
  self->offset_ = to;
  self->sincePacket_ = 0;
  self->zeroRun_ = 0;
  return to;
}

std::int64_t FfmpegInput::sourceSize() const {
  return file_.isOpen() ? file_.size() : static_cast<std::int64_t>(text_.size());
}

std::int64_t FfmpegInput::readSource(std::int64_t offset, std::uint8_t* buffer, std::int64_t count) const {
  if (!file_.isOpen()) {
    const auto size = static_cast<std::int64_t>(text_.size());
    const std::int64_t n = std::clamp<std::int64_t>(size - offset, 0, count);
    std::memcpy(buffer, text_.data() + std::min(offset, size), static_cast<std::size_t>(n));
    return n;
  }
  const std::int64_t n = file_.readAt(offset, buffer, count);
  if (n <= 0) return n;
  for (const BytePatch& patch : patches_) {
    const auto patchEnd = patch.offset + static_cast<std::int64_t>(patch.bytes.size());
    const std::int64_t from = std::max(offset, patch.offset), to = std::min(offset + n, patchEnd);
    if (from < to)
      std::memcpy(buffer + (from - offset), patch.bytes.data() + (from - patch.offset), static_cast<std::size_t>(to - from));
  }
  return n;
}

int FfmpegInput::interruptCallback(void* opaque) {
  auto* self = static_cast<FfmpegInput*>(opaque);
  if (self->interrupted()) return 1;
  // Only the opener looks at its thread's state: the thread-local state of
  // the decoding threads, which come and go, is left alone.
  if (std::this_thread::get_id() == self->opener_) tickIfDue(self->opening_ != nullptr);
  if (!self->opening_) return 0;
  if (!self->cutShort_ && (self->opening_->nb_programs > static_cast<unsigned>(kMaxPrograms) ||
                           std::chrono::steady_clock::now() > self->openDeadline_))
    self->cutShort_ = true;
  return self->cutShort_ ? 1 : 0;
}

int FfmpegInput::readFrame(AVPacket* packet) {
  const int ret = av_read_frame(format_, packet);
  if (ret >= 0) sincePacket_ = 0;
  return ret;
}

ErrorCode FfmpegInput::errorFor(int averror) {
  if (averror >= 0) return MCIERR_NONE;
  if (averror == AVERROR(ENOMEM)) return MCIERR_OUT_OF_MEMORY;
  if (averror == AVERROR_DECODER_NOT_FOUND || averror == AVERROR_PATCHWELCOME || averror == AVERROR(ENOSYS))
    return MCIERR_UNSUPPORTED_FORMAT;
  if (averror == AVERROR(EIO)) return MCIERR_FILE_NOT_READABLE;
  if (averror == AVERROR_EXIT) return MCIERR_DEVICE_FAILED;
  return MCIERR_INVALID_FILE;  // damaged, truncated, or not what its name says
}

ErrorCode FfmpegInput::open(MediaFile file, Kind kind, std::unique_ptr<FfmpegInput>& out,
                            const std::atomic<bool>* cancel) {
  out.reset();
  if (!file.isOpen()) return MCIERR_FILE_NOT_READABLE;
  std::unique_ptr<FfmpegInput> self(new FfmpegInput);
  self->file_ = std::move(file);
  if (kind == Kind::Media) self->patches_ = hiddenAttachments(self->file_);
  return start(std::move(self), kind, out, cancel);
}

ErrorCode FfmpegInput::openText(std::string text, std::unique_ptr<FfmpegInput>& out) {
  out.reset();
  std::unique_ptr<FfmpegInput> self(new FfmpegInput);
  self->text_ = std::move(text);
  return start(std::move(self), Kind::Subtitle, out, nullptr);
}

ErrorCode FfmpegInput::start(std::unique_ptr<FfmpegInput> self, Kind kind, std::unique_ptr<FfmpegInput>& out,
                             const std::atomic<bool>* cancel) {
  routeLibraryLogs();
  const char* formatName = formatsFor(kind);
  // One format is forced; a list is probed for, and the white-list then
  // refuses whatever the probe found outside it.
  const AVInputFormat* format = nullptr;
  if (kind != Kind::Media && kind != Kind::Subtitle) {
    format = av_find_input_format(formatName);
    if (!format) return MCIERR_UNSUPPORTED_FORMAT;
  }

  self->kind_ = kind;
  self->cancel_ = cancel;
  self->openBudget_ = kind == Kind::Wave ? kWaveOpenBudget : kind == Kind::Avi ? kAviOpenBudget : kMediaOpenBudget;

  auto* buffer = static_cast<std::uint8_t*>(av_malloc(kIoBufferSize));
  if (!buffer) return MCIERR_OUT_OF_MEMORY;
  self->io_ = avio_alloc_context(buffer, kIoBufferSize, 0, self.get(), &FfmpegInput::readPacket, nullptr,
                                 &FfmpegInput::seek);
  if (!self->io_) {
    av_free(buffer);
    return MCIERR_OUT_OF_MEMORY;
  }

  AVFormatContext* context = avformat_alloc_context();
  if (!context) return MCIERR_OUT_OF_MEMORY;
  context->pb = self->io_;
  context->flags |= AVFMT_FLAG_CUSTOM_IO;
  context->io_open = &refuseNestedOpen;
  context->io_close2 = &closeNothing;
  context->interrupt_callback = {&FfmpegInput::interruptCallback, self.get()};
  context->max_streams = kMaxStreams;
  context->probesize = kProbeSize;
  context->max_analyze_duration = kAnalyzeDuration;
  // FFmpeg would read an MPEG stream's tail for its last timestamp here, on
  // the caller's thread, and through zeros at length; the measuring does it
  // on a thread of its own (stream_length.h).
  if (kind == Kind::Media) context->skip_estimate_duration_from_pts = 1;
  // The white-lists are inherited by any demuxer FFmpeg nests inside this one;
  // an empty protocol list allows no protocol at all.
  context->format_whitelist = av_strdup(formatName);
  context->protocol_whitelist = av_strdup("");
  if (!context->format_whitelist || !context->protocol_whitelist) {
    avformat_free_context(context);
    return MCIERR_OUT_OF_MEMORY;
  }

  self->opening_ = context;
  self->opener_ = std::this_thread::get_id();
  self->openDeadline_ = std::chrono::steady_clock::now() + kOpenDeadline;
  if (sharedDeadline != std::chrono::steady_clock::time_point{})
    self->openDeadline_ = std::min(self->openDeadline_, sharedDeadline);
  else
    startTicks();
  // What ran over its time or its programs is answered as damaged, whatever
  // FFmpeg made of the interruption.
  const auto failed = [&self](int ret) -> ErrorCode {
      if (self->cutShort_) {
      cutShortOpens.fetch_add(1);
      return MCIERR_INVALID_FILE;
    }
    // A file that hits max_streams or asks for absurd tables surfaces as ENOMEM.
    return ret == AVERROR(ENOMEM) ? MCIERR_TOO_LARGE : errorFor(ret);
  };

  // On failure avformat_open_input frees the context (not our custom I/O).
  int ret = avformat_open_input(&context, "", format, nullptr);
  if (ret < 0) {
    self->opening_ = nullptr;
    return failed(ret);
  }
  self->format_ = context;

  // Probing opens decoders of its own; they get the same limits as ours.
  std::vector<AVDictionary*> options(context->nb_streams, nullptr);
  for (AVDictionary*& dict : options) {
    av_dict_set_int(&dict, "max_pixels", kMaxPixels, 0);
    av_dict_set_int(&dict, "threads", 1, 0);
  }
  ret = avformat_find_stream_info(context, options.empty() ? nullptr : options.data());
  for (AVDictionary*& dict : options) av_dict_free(&dict);
  // Interrupted, the stream-info step returns what it has found so far.
  if (ret < 0 || self->cutShort_) return failed(ret);
  if (kind == Kind::Media && lengthIsGuessed(context)) applyMeasuredLength(context, self->file_);

  self->opening_ = nullptr;
  self->openBudget_ = -1;
  self->sincePacket_ = 0;  // probing read packets of its own
  self->zeroRun_ = 0;
  out = std::move(self);
  return MCIERR_NONE;
}

ErrorCode FfmpegInput::openDecoder(int index, CodecContextPtr& out, int threads,
                                   const std::function<void(AVCodecContext&)>& configure) const {
  out.reset();
  if (!format_ || index < 0 || static_cast<unsigned>(index) >= format_->nb_streams) return MCIERR_INVALID_FILE;
  const AVStream* stream = format_->streams[index];
  const AVCodecParameters* par = stream->codecpar;
  if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
    if (par->width < 0 || par->height < 0) return MCIERR_INVALID_FILE;
    if (par->width > 0 && par->height > 0 &&
        av_image_check_size2(static_cast<unsigned>(par->width), static_cast<unsigned>(par->height), kMaxPixels,
                             AV_PIX_FMT_NONE, 0, nullptr) < 0)
      return MCIERR_TOO_LARGE;
  }
  const AVCodec* codec = avcodec_find_decoder(par->codec_id);
  if (!codec) return MCIERR_UNSUPPORTED_FORMAT;
  CodecContextPtr context(avcodec_alloc_context3(codec));
  if (!context) return MCIERR_OUT_OF_MEMORY;
  if (int ret = avcodec_parameters_to_context(context.get(), par); ret < 0) return errorFor(ret);
  context->pkt_timebase = stream->time_base;
  context->max_pixels = kMaxPixels;
#if defined(__SANITIZE_THREAD__)
  // libavcodec's frame and slice threads hand their frames over through atomics
  // of the system's library, which the sanitizer does not see: every frame
  // would read as raced. Its own build decodes on the calling thread.
  threads = 1;
#endif
  context->thread_count = std::clamp(threads, 1, kMaxDecoderThreads);
  if (configure) configure(*context);
  if (int ret = avcodec_open2(context.get(), codec, nullptr); ret < 0) return errorFor(ret);
  out = std::move(context);
  return MCIERR_NONE;
}

FfmpegInput::SharedDeadline::SharedDeadline(std::chrono::milliseconds within) : previous_(sharedDeadline) {
  const auto end = std::chrono::steady_clock::now() + within;
  if (previous_ == std::chrono::steady_clock::time_point{}) startTicks();
  sharedDeadline = previous_ == std::chrono::steady_clock::time_point{} ? end : std::min(previous_, end);
}

FfmpegInput::SharedDeadline::~SharedDeadline() { sharedDeadline = previous_; }

void FfmpegInput::setWhileOpening(void (*tick)()) { whileOpening.store(tick); }

std::uint64_t FfmpegInput::nestedOpenAttempts() { return nestedOpens.load(); }
std::uint64_t FfmpegInput::opensCutShort() { return cutShortOpens.load(); }

}  // namespace mci
