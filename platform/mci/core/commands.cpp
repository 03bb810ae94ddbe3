#include "mci.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "core/device.h"
#include "core/device_module.h"
#include "core/device_table.h"
#include "core/media_file.h"

namespace mci {
namespace {

using FileIdentity = MediaFile::Identity;

// MCI_SET's ranges (mci.h).
constexpr std::int64_t kSlowest = 250;
constexpr std::int64_t kFastest = 4000;
constexpr std::int64_t kLongestDelay = 10'000;

// Where a close asked to keep it (Params::keepStop) stopped its sound: the
// position it last reported, in its time format, and the sample frame.
struct StopPoint {
  std::int64_t position = 0;
  std::int64_t exact = 0;
};

struct OpenDevice {
  std::unique_ptr<Device> device;
  NotifyFn notify;        // the notice owed for the current play, if any
  ChangeFn changed;       // the opener's, for the device's change notices
  std::uint64_t play = 0;  // which play the notice belongs to
  std::optional<FileIdentity> file;
  // Taken over by an open that asked to resume (Params::resume); dropped by
  // the first command that moves the device.
  std::optional<StopPoint> resume;
};

// User-interface thread only.
struct Layer {
  std::map<DeviceId, OpenDevice> devices;
  DeviceId nextId = 1;
  std::uint64_t nextPlay = 1;
  // Noted by the last close that asked for it, for the open that follows it.
  std::optional<std::pair<FileIdentity, StopPoint>> kept;
};

Layer& layer() {
  static Layer instance;
  return instance;
}

// Notices reach their callback on a later turn of the user-interface loop,
// never inside a command, so a callback may send commands of its own.
void post(std::function<void()> fn) {
  if (QCoreApplication* app = QCoreApplication::instance())
    QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

// A play that owed a notice ends for another reason than its natural end.
void endNotice(OpenDevice& open, Notice notice) {
  if (!open.notify) return;
  NotifyFn notify = std::move(open.notify);
  open.notify = nullptr;
  open.play = 0;
  post([notify = std::move(notify), notice] { notify(notice); });
}

// The device reports its end on its own thread; the notice is delivered on the
// user-interface thread, and only if that play is still the current one.
void deliverEnd(DeviceId id, std::uint64_t play) {
  auto& devices = layer().devices;
  auto it = devices.find(id);
  if (it == devices.end() || it->second.play != play || !it->second.notify) return;
  NotifyFn notify = std::move(it->second.notify);
  it->second.notify = nullptr;
  it->second.play = 0;
  notify(it->second.device->failed() ? Notice::Failure : Notice::Successful);
}

// A device raises a change on whichever thread learns of it; it is delivered
// on the user-interface thread as a completion notice is, and only while that
// device is still open (a notice raised before its close finds none after).
void deliverChange(DeviceId id, Change change) {
  auto& devices = layer().devices;
  auto it = devices.find(id);
  if (it == devices.end() || !it->second.changed) return;
  const ChangeFn changed = it->second.changed;  // the callback may close the device
  changed(change);
}

ErrorCode openCommand(Params& params) {
  params.device = 0;
  // The note serves the open right after its close, or none.
  const auto kept = std::exchange(layer().kept, std::nullopt);
  if (params.element.empty()) return MCIERR_NO_ELEMENT;
  const DeviceEntry* entry = deviceForPath(params.element);
  // An extension no device lists, or none: the general device probes the
  // content among the formats it reads, and what it finds nothing in stays
  // of no device's type.
  const bool byContent = !entry;
  if (byContent) entry = &deviceTable().back();
  MediaFile file;
  if (ErrorCode err = MediaFile::open(params.element, file)) return err;
  std::optional<FileIdentity> identity = file.identity();
  const DeviceModule* module = devices();
  if (!module) return MCIERR_DEVICES_MISSING;
  std::unique_ptr<Device> device = module->make(entry->name);
  if (!device) return MCIERR_DEVICES_MISSING;
  Layer& l = layer();
  // Taken before the open, which may start what raises changes; an open that
  // fails leaves its number unused, so a late change of it reaches nobody.
  const DeviceId id = l.nextId++;
  if (params.changed) device->onChange([id](Change change) { post([id, change] { deliverChange(id, change); }); });
  if (ErrorCode err = device->open(std::move(file)))
    return byContent && (err == MCIERR_INVALID_FILE || err == MCIERR_UNSUPPORTED_FORMAT) ? MCIERR_NO_DEVICE_FOR_TYPE
                                                                                          : err;
  std::optional<StopPoint> resume;
  if (params.resume && kept && identity && kept->first == *identity) resume = kept->second;
  l.devices.emplace(id, OpenDevice{std::move(device), nullptr, std::move(params.changed), 0, identity, resume});
  params.device = id;
  params.deviceType = std::string(entry->name);
  return MCIERR_NONE;
}

ErrorCode playCommand(DeviceId id, OpenDevice& open, Params& params) {
  endNotice(open, params.notify ? Notice::Superseded : Notice::Aborted);
  const std::uint64_t play = layer().nextPlay++;
  std::function<void()> onEnd;
  if (params.notify) onEnd = [id, play] { post([id, play] { deliverEnd(id, play); }); };
  if (ErrorCode err = open.device->play(std::move(onEnd))) {
    if (params.notify) post([notify = std::move(params.notify)] { notify(Notice::Failure); });
    return err;
  }
  open.notify = std::move(params.notify);
  open.play = open.notify ? play : 0;
  return MCIERR_NONE;
}

}  // namespace

ErrorCode sendCommand(DeviceId id, Command command, Params& params) {
  if (command == Command::MCI_OPEN) return openCommand(params);

  auto& devices = layer().devices;
  auto it = devices.find(id);
  if (it == devices.end()) return MCIERR_INVALID_DEVICE_ID;
  OpenDevice& open = it->second;
  Device& device = *open.device;
  std::optional<StopPoint> resume;
  // A volume, a track, the deinterlacing or a message moves nothing: the
  // switch's reopen may set it before its seek back.
  if (command != Command::MCI_STATUS && command != Command::MCI_GETDEVCAPS && command != Command::MCI_WINDOW &&
      command != Command::MCI_SETAUDIO && command != Command::MCI_TRACK && command != Command::MCI_DEINTERLACE &&
      command != Command::MCI_MESSAGE && command != Command::MCI_SET && command != Command::MCI_CAPTURE)
    resume = std::exchange(open.resume, std::nullopt);

  switch (command) {
    case Command::MCI_OPEN:
      break;
    case Command::MCI_CLOSE: {
      endNotice(open, Notice::Aborted);
      layer().kept.reset();
      if (params.keepStop && open.file) {
        const std::int64_t shown = device.position();  // before the sound stops, as the caller last read it
        if (const std::int64_t exact = device.stopExact(); exact >= 0)
          layer().kept.emplace(*open.file, StopPoint{shown, exact});
      }
      auto closing = std::move(open.device);
      devices.erase(it);
      closing.reset();  // stops playback and joins the device's threads
      return MCIERR_NONE;
    }
    case Command::MCI_PLAY:
      return playCommand(id, open, params);
    case Command::MCI_PAUSE:
      endNotice(open, Notice::Aborted);
      return device.pause();
    case Command::MCI_STOP:
      endNotice(open, Notice::Aborted);
      return device.stop();
    case Command::MCI_SEEK: {
      endNotice(open, Notice::Aborted);
      std::int64_t to = params.to;
      if (params.seekTo == SeekTo::Start) to = 0;
      if (params.seekTo == SeekTo::End) to = device.length();
      if (to < 0 || to > device.length()) return MCIERR_OUTOFRANGE;
      if (params.resume && resume && (resume->position == to || resume->position == to + 1))
        return device.seekExact(to, resume->exact);
      return device.seek(to);
    }
    case Command::MCI_STEP:
      endNotice(open, Notice::Aborted);
      if (!device.caps().canStep) return MCIERR_CANNOT_STEP;
      return device.step(params.frames);
    case Command::MCI_STATUS:
      switch (params.item) {
        case StatusItem::Position: params.result = device.position(); break;
        case StatusItem::Length: params.result = device.length(); break;
        case StatusItem::Mode: params.result = static_cast<std::int64_t>(device.mode()); break;
        case StatusItem::Volume: params.result = device.volume(); break;
        case StatusItem::FrameRate: params.result = device.frameRate(); break;
        case StatusItem::Speed: params.result = device.viewing().speed; break;
        case StatusItem::AudioDelay: params.result = device.viewing().audioDelay; break;
        case StatusItem::SubtitleDelay: params.result = device.viewing().subtitleDelay; break;
        case StatusItem::LoopFrom: params.result = device.viewing().loopFrom; break;
        case StatusItem::LoopTo: params.result = device.viewing().looping() ? device.viewing().loopTo : -1; break;
        case StatusItem::Chapters: params.result = static_cast<std::int64_t>(device.chapters().size()); break;
        case StatusItem::ChapterStart: {
          const std::vector<Chapter> chapters = device.chapters();
          if (params.index < 0 || params.index >= static_cast<std::int64_t>(chapters.size())) return MCIERR_OUTOFRANGE;
          params.result = chapters[static_cast<std::size_t>(params.index)].start;
          params.text = chapters[static_cast<std::size_t>(params.index)].title;
          break;
        }
      }
      return MCIERR_NONE;
    case Command::MCI_GETDEVCAPS: {
      const DeviceCaps caps = device.caps();
      bool answer = false;
      switch (params.capability) {
        case Capability::CanPlay: answer = caps.canPlay; break;
        case Capability::CanRecord: answer = caps.canRecord; break;
        case Capability::CanEject: answer = caps.canEject; break;
        case Capability::CanStep: answer = caps.canStep; break;
        case Capability::HasVideo: answer = caps.hasVideo; break;
      }
      params.result = answer ? 1 : 0;
      return MCIERR_NONE;
    }
    case Command::MCI_WINDOW:
      if (!device.caps().hasVideo) return MCIERR_NO_WINDOW;
      return device.setWindow(params.window);
    case Command::MCI_RECORD:
      if (!device.caps().canRecord) return MCIERR_CANNOT_RECORD;
      return device.record();
    case Command::MCI_SET_DOOR:
      if (!device.caps().canEject) return MCIERR_CANNOT_EJECT;
      return device.door(params.doorOpen);
    case Command::MCI_SETAUDIO:
      return device.setVolume(std::clamp<std::int64_t>(params.volume, 0, 1000));
    case Command::MCI_CAPTURE:
      if (!device.caps().hasVideo) return MCIERR_NO_WINDOW;
      if (!params.picture) return MCIERR_UNSUPPORTED_FUNCTION;
      return device.capture(params.subtitles, *params.picture);
    case Command::MCI_SET: {
      Viewing viewing = device.viewing();
      switch (params.setItem) {
        case SetItem::Speed: viewing.speed = std::clamp<std::int64_t>(params.value, kSlowest, kFastest); break;
        case SetItem::AudioDelay: viewing.audioDelay = std::clamp<std::int64_t>(params.value, -kLongestDelay, kLongestDelay); break;
        case SetItem::SubtitleDelay: viewing.subtitleDelay = std::clamp<std::int64_t>(params.value, -kLongestDelay, kLongestDelay); break;
        case SetItem::Loop:
          viewing.loopFrom = std::clamp<std::int64_t>(params.from, 0, device.length());
          viewing.loopTo = params.value > viewing.loopFrom ? std::min(params.value, device.length()) : -1;
          break;
      }
      return device.setViewing(viewing);
    }
    case Command::MCI_TRACK:
      return device.chooseTrack(params.track);
    case Command::MCI_DEINTERLACE:
      return device.setDeinterlacing(params.deinterlace);
    case Command::MCI_MESSAGE:
      if (!device.caps().hasVideo) return MCIERR_NO_WINDOW;
      return device.showMessage(params.text, std::chrono::milliseconds(std::max<std::int64_t>(params.duration, 0)));
  }
  return MCIERR_UNRECOGNIZED_COMMAND;
}

}  // namespace mci
