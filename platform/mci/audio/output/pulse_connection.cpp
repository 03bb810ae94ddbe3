#include "audio/output/pulse_connection.h"

#include "audio/output/pulse_stream.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

namespace mci {
namespace {

bool exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

// Where libpulse looks for the user's cookie: the environment's, the
// configuration directory's and the old one in the home directory.
bool userHasCookie() {
  if (const char* named = std::getenv("PULSE_COOKIE"); named && *named) return true;
  const char* home = std::getenv("HOME");
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const std::string configDir = config && *config ? config : home && *home ? std::string(home) + "/.config" : "";
  return (!configDir.empty() && exists(configDir + '/' + "pulse/cookie")) ||
         (home && *home && exists(std::string(home) + "/.pulse-cookie"));
}

}  // namespace

PulseConnection::PulseConnection() {
  loop_ = pa_threaded_mainloop_new();
  // Named before it starts: the loop's thread takes the name as it begins.
  // Named after, libpulse names the calling thread instead, and every thread
  // started from it after.
  if (loop_) pa_threaded_mainloop_set_name(loop_, "mmplay-pulse");
  if (loop_ && pa_threaded_mainloop_start(loop_) < 0) {
    pa_threaded_mainloop_free(loop_);
    loop_ = nullptr;
  }
}

bool PulseConnection::ready() {
  if (!loop_) return false;
  if (context_ && pa_context_get_state(context_) == PA_CONTEXT_READY) return true;
  disconnect();
  pa_proplist* props = pa_proplist_new();
  pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "mmplay");
  pa_proplist_sets(props, PA_PROP_APPLICATION_ICON_NAME, "mmplay");
  context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_), "mmplay", props);
  pa_proplist_free(props);
  if (!context_) return false;
  // With no cookie of the user's (a fresh home), libpulse would write one into
  // the home directory, which the player never does (and the sandbox refuses,
  // with a line on the terminal), only to send it to a server on this machine,
  // which knows the user by the socket. Zeros are what it sends when it cannot.
  if (!userHasCookie()) pa_context_load_cookie_from_file(context_, "/dev/zero");
  pa_context_set_state_callback(context_, [](pa_context*, void* loop) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
  }, loop_);
  // A player does not start a sound server of its own: with none, SDL's outputs are tried.
  if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
      !waitUntil([this] {
        const pa_context_state_t state = pa_context_get_state(context_);
        return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
      }) ||
      pa_context_get_state(context_) != PA_CONTEXT_READY) {
    disconnect();
    return false;
  }
  s16_ = defaultSinkIsS16();
  // A volume set in the desktop's mixer is the player's volume from then on.
  pa_context_set_subscribe_callback(context_, [](pa_context*, pa_subscription_event_type_t event, std::uint32_t index,
                                                void* self) {
    if ((event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) == PA_SUBSCRIPTION_EVENT_SINK_INPUT &&
        (event & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_CHANGE)
      static_cast<PulseConnection*>(self)->sinkInputChanged(index);
  }, this);
  if (pa_operation* op = pa_context_subscribe(context_, PA_SUBSCRIPTION_MASK_SINK_INPUT, nullptr, nullptr))
    pa_operation_unref(op);
  return true;
}

void PulseConnection::remember(PulseStream* stream) { streams_.push_back(stream); }

void PulseConnection::forget(PulseStream* stream) { std::erase(streams_, stream); }

void PulseConnection::sinkInputChanged(std::uint32_t index) {
  if (std::none_of(streams_.begin(), streams_.end(), [&](PulseStream* s) { return s->usable() && pa_stream_get_index(s->stream) == index; }))
    return;
  // Answered on the loop's thread, under its lock: the stream is looked for again, as it may be gone.
  pa_operation* op = pa_context_get_sink_input_info(context_, index, [](pa_context*, const pa_sink_input_info* info, int, void* self) {
    if (!info) return;
    for (PulseStream* stream : static_cast<PulseConnection*>(self)->streams_)
      if (stream->usable() && pa_stream_get_index(stream->stream) == info->index && stream->volumeHeard)
        stream->volumeHeard(static_cast<double>(pa_cvolume_avg(&info->volume)) / PA_VOLUME_NORM);
  }, this);
  if (op) pa_operation_unref(op);
}

bool PulseConnection::defaultSinkIsS16() {
  struct Query {
    pa_threaded_mainloop* loop;
    bool done = false;
    bool s16 = false;
  } query{loop_};
  pa_operation* op = pa_context_get_sink_info_by_name(
      context_, "@DEFAULT_SINK@",
      [](pa_context*, const pa_sink_info* info, int eol, void* userdata) {
        auto* q = static_cast<Query*>(userdata);
        if (info) q->s16 = info->sample_spec.format == PA_SAMPLE_S16NE;
        if (eol) {
          q->done = true;
          pa_threaded_mainloop_signal(q->loop, 0);
        }
      },
      &query);
  if (!op) return false;
  if (!waitUntil([&] { return query.done; })) pa_operation_cancel(op);
  pa_operation_unref(op);
  return query.s16;
}

std::unique_ptr<PulseStream> PulseConnection::take(const AudioFormat& format) {
  return parking_.take([&](const PulseStream& parked) {
    return parked.format == format && parked.s16 == s16_ && parked.usable();
  });
}

void PulseConnection::park(std::unique_ptr<PulseStream> stream, std::chrono::milliseconds keep) {
  parking_.park(std::move(stream), keep);
}

void PulseConnection::disconnect() {
  parking_.release().reset();
  if (!context_) return;
  pa_context_set_state_callback(context_, nullptr, nullptr);
  pa_context_set_subscribe_callback(context_, nullptr, nullptr);
  pa_context_disconnect(context_);
  pa_context_unref(context_);
  context_ = nullptr;
}

PulseConnection::~PulseConnection() {
  if (!loop_) return;
  parking_.shutdown();  // without the lock, which its closer takes
  {
    LoopLock lock(loop_);
    disconnect();
  }
  pa_threaded_mainloop_stop(loop_);
  pa_threaded_mainloop_free(loop_);
}

}  // namespace mci
