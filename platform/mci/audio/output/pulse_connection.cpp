#include "audio/output/pulse_connection.h"

#include "audio/output/pulse_stream.h"

namespace mci {

PulseConnection::PulseConnection() {
  loop_ = pa_threaded_mainloop_new();
  if (loop_ && pa_threaded_mainloop_start(loop_) < 0) {
    pa_threaded_mainloop_free(loop_);
    loop_ = nullptr;
  }
  if (loop_) pa_threaded_mainloop_set_name(loop_, "mmplay-pulse");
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
  return true;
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

void PulseConnection::park(std::unique_ptr<PulseStream> stream) { parking_.park(std::move(stream)); }

void PulseConnection::disconnect() {
  parking_.release().reset();
  if (!context_) return;
  pa_context_set_state_callback(context_, nullptr, nullptr);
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
