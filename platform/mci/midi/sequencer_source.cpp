#include "midi/sequencer_source.h"

#include <fluidsynth.h>

#include <algorithm>
#include <array>

#include "midi/soundfont.h"

namespace mci {
namespace {

constexpr int kChannels = 16;
constexpr std::int64_t kMaxChunk = 1 << 16;  // frames rendered by one call to the synth

// Controllers whose effect is only their latest value. The others act on the
// ones sent before them (bank select before a program change, parameter number
// before data entry, reset, modes) and are replayed in order.
bool latestValueOnly(int controller) {
  switch (controller) {
    case 0: case 32:                       // bank select
    case 6: case 38: case 96: case 97:     // data entry, increment, decrement
    case 98: case 99: case 100: case 101:  // parameter numbers
    case 121:                              // reset all controllers
    case 124: case 125: case 126: case 127:  // omni and mono modes
      return false;
    default:
      return true;  // sounds off and notes off too: a restore has no voices for them
  }
}

// Made on the user-interface thread; from then on every field belongs to the
// engine's decoding thread, until the engine has joined it and destroys it.
class SequencerSource : public PcmSource {
 public:
  SequencerSource(Song song, std::unique_ptr<Synth> synth)
      : song_(std::move(song)), synth_(std::move(synth)), length_(toFrame(song_.lengthUs)) {}
  ~SequencerSource() override { releaseSynth(std::move(synth_)); }

  AudioFormat format() const override { return {Synth::kRate, 2}; }
  std::int64_t lengthFrames() const override { return length_; }

  bool seekFrame(std::int64_t frame) override {
    frame = std::clamp<std::int64_t>(frame, 0, length_);
    synth_->silence();
    const auto& events = song_.events;
    const auto first = std::partition_point(events.begin(), events.end(),
                                            [&](const MidiEvent& e) { return toFrame(e.time) < frame; });
    next_ = static_cast<std::size_t>(first - events.begin());
    restore(next_);
    frame_ = frame;
    quiet_ = true;
    return true;
  }

  std::int64_t read(float* out, std::int64_t frames) override {
    const auto& events = song_.events;
    std::int64_t done = 0;
    while (done < frames) {
      while (next_ < events.size() && toFrame(events[next_].time) <= frame_) {
        const MidiEvent& e = events[next_++];
        // Nothing sounds before the first note after a seek. The synth has
        // rendered nothing since it was silenced, so its blocks start here and
        // the note is heard from its very frame.
        if ((e.status & 0xf0) == 0x90 && e.data2 > 0) quiet_ = false;
        apply(e);
      }
      if (frame_ >= length_) break;
      std::int64_t until = length_;
      if (next_ < events.size()) until = std::min(until, toFrame(events[next_].time));
      const int n = static_cast<int>(std::min({frames - done, until - frame_, kMaxChunk}));
      float* chunk = out + done * 2;
      if (quiet_)
        std::fill(chunk, chunk + static_cast<std::ptrdiff_t>(n) * 2, 0.0f);
      else
        synth_->render(chunk, n);
      done += n;
      frame_ += n;
    }
    return done;
  }

 private:
  static std::int64_t toFrame(std::int64_t us) { return us * Synth::kRate / 1'000'000; }

  void apply(const MidiEvent& e) {
    fluid_synth_t* s = synth_->handle();
    const int channel = e.status & 0x0f;
    switch (e.status & 0xf0) {
      case 0x80: fluid_synth_noteoff(s, channel, e.data1); break;
      case 0x90: fluid_synth_noteon(s, channel, e.data1, e.data2); break;
      case 0xa0: fluid_synth_key_pressure(s, channel, e.data1, e.data2); break;
      case 0xb0: fluid_synth_cc(s, channel, e.data1, e.data2); break;
      case 0xc0: fluid_synth_program_change(s, channel, e.data1); break;
      case 0xd0: fluid_synth_channel_pressure(s, channel, e.data1); break;
      case 0xe0: fluid_synth_pitch_bend(s, channel, e.data2 << 7 | e.data1); break;
      case 0xf0: {
        const std::string& message = song_.sysex[e.sysex];
        fluid_synth_sysex(s, message.data(), static_cast<int>(message.size()), nullptr, nullptr, nullptr, 0);
        break;
      }
    }
  }

  // Brings every channel to its state before events[until], without a note.
  // Values that only count by their latest are gathered and sent once, so the
  // cost follows the channel's state rather than the song's controller traffic.
  void restore(std::size_t until) {
    struct Latest {
      std::array<int, 128> controller;
      int bend;
      int pressure;
    };
    std::array<Latest, kChannels> latest;
    const auto clear = [](Latest& l) {
      l.controller.fill(-1);
      l.bend = -1;
      l.pressure = -1;
    };
    for (Latest& l : latest) clear(l);
    fluid_synth_t* s = synth_->handle();
    const auto flush = [&](int channel) {
      Latest& l = latest[static_cast<std::size_t>(channel)];
      for (int c = 0; c < 128; ++c)
        if (l.controller[static_cast<std::size_t>(c)] >= 0)
          fluid_synth_cc(s, channel, c, l.controller[static_cast<std::size_t>(c)]);
      if (l.bend >= 0) fluid_synth_pitch_bend(s, channel, l.bend);
      if (l.pressure >= 0) fluid_synth_channel_pressure(s, channel, l.pressure);
      clear(l);
    };

    for (std::size_t i = 0; i < until; ++i) {
      const MidiEvent& e = song_.events[i];
      if (e.status == 0xf0) {  // may reset every channel
        for (int channel = 0; channel < kChannels; ++channel) flush(channel);
        apply(e);
        continue;
      }
      const int channel = e.status & 0x0f;
      Latest& l = latest[static_cast<std::size_t>(channel)];
      switch (e.status & 0xf0) {
        case 0xb0:
          if (latestValueOnly(e.data1)) {
            l.controller[e.data1] = e.data2;
          } else {
            flush(channel);
            apply(e);
          }
          break;
        case 0xc0:
          flush(channel);
          apply(e);
          break;
        case 0xd0: l.pressure = e.data1; break;
        case 0xe0: l.bend = e.data2 << 7 | e.data1; break;
        default: break;  // notes and key pressure: no note starts half-way
      }
    }
    for (int channel = 0; channel < kChannels; ++channel) flush(channel);
  }

  Song song_;
  std::unique_ptr<Synth> synth_;
  std::int64_t length_ = 0;
  std::size_t next_ = 0;    // the first event not yet applied
  std::int64_t frame_ = 0;  // the frame that read() writes next
  bool quiet_ = true;       // from a seek up to the first note: exact silence, nothing rendered
};

}  // namespace

std::unique_ptr<PcmSource> makeSequencerSource(Song song, std::unique_ptr<Synth> synth) {
  return std::make_unique<SequencerSource>(std::move(song), std::move(synth));
}

}  // namespace mci
