/*
 * Moves sound from an output's pull function into the server's buffer and keeps count of how much
 * is still unheard. connect() negotiates the stream and waits until it is ready; after that the
 * server's write requests drive fill(), which does nothing until startWriting() opens the gate.
 * letGoOf() closes that gate and notes what was held, from which stillHeld() later estimates the
 * remainder by the clock. A bad stream state sets `failed`, which stops further filling for good.
 */
#include "audio/output/pulse_stream.h"

#include <algorithm>
#include <cmath>

#include "audio/output/pulse_connection.h"
#include "audio/output/sample_convert.h"

namespace mci {

PulseStream::~PulseStream() {
  if (connection) connection->forget(this);
  if (!stream) return;
  // Callbacks go before the disconnect, whose state change would otherwise call back into an
  // object being destroyed.
  pa_stream_set_state_callback(stream, nullptr, nullptr);
  pa_stream_set_write_callback(stream, nullptr, nullptr);
  pa_stream_disconnect(stream);
  pa_stream_unref(stream);
}

// After a false return the object may be half set up; the destructor copes with each stage, as it
// tests `connection` and `stream` separately.
bool PulseStream::connect(pa_context* context, pa_threaded_mainloop* loop, const AudioFormat& wanted, bool sixteen) {
  format = wanted;
  s16 = sixteen;
  pa_sample_spec spec{};
  spec.format = s16 ? PA_SAMPLE_S16NE : PA_SAMPLE_FLOAT32NE;
  spec.rate = static_cast<std::uint32_t>(format.rate);
  spec.channels = static_cast<std::uint8_t>(format.channels);
  if (!pa_sample_spec_valid(&spec)) return false;
  frameBytes = pa_frame_size(&spec);
  pa_channel_map map{};
  // A channel count without a standard layout falls back to one extended with auxiliary positions.
  if (!pa_channel_map_init_auto(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT) &&
      !pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT))
    return false;
  stream = pa_stream_new(context, "Playback", &spec, &map);
  if (!stream) return false;
  this->loop = loop;
  connection = &PulseConnection::instance();
  connection->remember(this);
  pa_stream_set_state_callback(stream, [](pa_stream* s, void* userdata) {
    auto* self = static_cast<PulseStream*>(userdata);
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(s))) {
      self->failed = true;
      if (self->lost) self->lost->store(true);
    }
    pa_threaded_mainloop_signal(self->loop, 0);
  }, this);
  pa_stream_set_write_callback(stream, [](pa_stream*, std::size_t bytes, void* userdata) {
    static_cast<PulseStream*>(userdata)->fill(bytes);
  }, this);
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<std::uint32_t>(-1);
  // In bytes: 16-bit stereo at 48000 Hz gives 48000 for the 250 ms target and 14400 for the 75 ms
  // request.
  attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(kTargetMs * PA_USEC_PER_MSEC, &spec));
  attr.prebuf = static_cast<std::uint32_t>(-1);
  attr.minreq = static_cast<std::uint32_t>(pa_usec_to_bytes(kRequestMs * PA_USEC_PER_MSEC, &spec));
  attr.fragsize = static_cast<std::uint32_t>(-1);
  const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE |
                                                    PA_STREAM_ADJUST_LATENCY);
  if (pa_stream_connect_playback(stream, nullptr, &attr, flags, nullptr, nullptr) < 0) return false;
  // The wait also ends on a failed state, so readiness is checked once more afterwards.
  return connection->waitUntil([this] {
    const pa_stream_state_t state = pa_stream_get_state(stream);
    return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
  }) && pa_stream_get_state(stream) == PA_STREAM_READY;
}

// Loops because the server may lend a smaller block than asked for; a remainder shorter than one
// frame is left unwritten.
void PulseStream::fill(std::size_t bytes) {
  if (!writing || !pull || failed) return;
  while (bytes >= frameBytes) {
    void* data = nullptr;
    std::size_t size = bytes;
    if (pa_stream_begin_write(stream, &data, &size) < 0 || !data) return;
    const auto frames = static_cast<int>(std::min(size, bytes) / frameBytes);
    if (frames == 0) {
      pa_stream_cancel_write(stream);
      return;
    }
    const std::size_t samples = static_cast<std::size_t>(frames) * static_cast<std::size_t>(format.channels);
    // Lets latencyFrames() count these frames while the pull runs, before the server knows of
    // them.
    pulling = frames;
    if (s16) {
      scratch.resize(samples);
      pull(scratch.data(), frames);
      floatToS16(scratch.data(), static_cast<std::int16_t*>(data), samples);
    } else {
      pull(static_cast<float*>(data), frames);
    }
    pulling = 0;
    const std::size_t written = static_cast<std::size_t>(frames) * frameBytes;
    if (pa_stream_write(stream, data, written, nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
    bytes -= written;
  }
}

std::int64_t PulseStream::latencyFrames() const {
  pa_usec_t usec = 0;
  int negative = 0;
  std::int64_t waiting = 0;
  if (pa_stream_get_latency(stream, &usec, &negative) == 0) {
    // 250000 µs at 48000 Hz is 12000 frames; a negative latency counts as none waiting.
    if (!negative) waiting = static_cast<std::int64_t>(usec) * format.rate / static_cast<std::int64_t>(PA_USEC_PER_SEC);
  } else {
    // No timing information yet: count a whole target length as waiting.
    waiting = static_cast<std::int64_t>(kTargetMs) * format.rate / 1000;
  }
  return pulling + waiting;
}

void PulseStream::letGoOf(bool flushed) {
  if (writing) {
    // Only a stream written to has timing worth reading; one taken back and
    // let go unwritten keeps the note of its last writer.
    heldAtLetGo = flushed ? 0 : latencyFrames();
    letGo = std::chrono::steady_clock::now();
  }
  writing = false;
}

// With 12000 frames held at 48000 Hz, 0.1 s later 7200 remain; it never falls below zero.
std::int64_t PulseStream::stillHeld() const {
  const double since = std::chrono::duration<double>(std::chrono::steady_clock::now() - letGo).count();
  return std::max<std::int64_t>(0, heldAtLetGo - static_cast<std::int64_t>(since * format.rate));
}

void PulseStream::startWriting() {
  if (!usable()) return;
  // `writing` must be set first, or fill() would return at once.
  writing = true;
  // The server asked before, into a stream that was not writing; it does not ask again for that room.
  const std::size_t room = pa_stream_writable_size(stream);
  if (room != static_cast<std::size_t>(-1)) fill(room);
}

bool PulseStream::flush() {
  pa_operation* op = pa_stream_flush(stream, nullptr, nullptr);
  // If the request could not be made, the sound plays on, so its latency is noted instead of zero.
  letGoOf(op != nullptr);
  if (!op) return false;
  pa_operation_unref(op);
  return true;
}

void PulseStream::setVolume(pa_context* context, double to) {
  if (!usable()) return;
  pa_cvolume volume;
  pa_cvolume_set(&volume, static_cast<unsigned>(format.channels),
                 static_cast<pa_volume_t>(std::lround(std::clamp(to, 0.0, 1.0) * PA_VOLUME_NORM)));
  // Unreferencing only gives up our handle; the request still goes through. 0.5 is sent as 32768,
  // half of PA_VOLUME_NORM.
  if (pa_operation* op = pa_context_set_sink_input_volume(context, pa_stream_get_index(stream), &volume, nullptr, nullptr))
    pa_operation_unref(op);
}

}  // namespace mci
