/*
 * Works out which buttons are usable after an open, a press or a notice. The functions hold no
 * state: the caller passes in the current set and the device's abilities, and stores the set it
 * gets back.
 */
#include "media_buttons.h"

#include <QStringList>
#include <array>

QString buttonName(TMPBtnType button) {
  static constexpr std::array<const char*, kMediaButtonCount> names{
      "Play", "Pause", "Stop", "Next", "Previous", "Step", "Back", "Record", "Eject"};
  return QString::fromLatin1(names.at(button));
}

QString describe(TButtonSet set) {
  QStringList names;
  for (int i = 0; i < kMediaButtonCount; ++i) {
    const auto b = static_cast<TMPBtnType>(i);
    if (set.contains(b)) names << buttonName(b);
  }
  return u'{' + names.join(QStringLiteral(", ")) + u'}';
}

namespace media_buttons {
namespace {

// Play and record, each only when the device can.
TButtonSet startable(const Abilities& device) {
  TButtonSet s;
  if (device.canPlay) s = s + TButtonSet{btPlay};
  if (device.canRecord) s = s + TButtonSet{btRecord};
  return s;
}

// Start buttons are added before Pause and Stop are taken away; the other buttons stay as they
// were.
TButtonSet asStopped(TButtonSet usable, const Abilities& device) {
  return usable + startable(device) - TButtonSet{btPause, btStop};
}

}  // namespace

TButtonSet afterOpen(const Abilities& device, bool playing) {
  TButtonSet s{btNext, btPrev};
  if (device.canStep) s = s + TButtonSet{btStep, btBack};
  s = s + startable(device);
  if (device.canEject) s = s + TButtonSet{btEject};
  if (playing) s = s + TButtonSet{btPause, btStop};
  return s;
}

// A failed mouse press changes nothing, while a failed keyboard press moves the set on as if it
// had worked.
TButtonSet afterPress(TButtonSet usable, TMPBtnType button, const Abilities& device, bool succeeded, Press how) {
  if (how == Press::Mouse && !succeeded) return usable;
  switch (button) {
    case btPlay:
    case btRecord:
      // From {Play, Next, Previous} this gives {Pause, Stop, Next, Previous}.
      return usable - TButtonSet{btPlay, btRecord} + TButtonSet{btPause, btStop};
    case btPause:
      return usable + startable(device);
    case btStop:
    case btNext:
    case btPrev:
    case btStep:
    case btBack:
    case btEject:
      return asStopped(usable, device);
  }
  return usable;
}

TButtonSet afterNotice(TButtonSet usable, const Abilities& device, mci::Notice notice, mci::Mode mode) {
  // A play that ended, well or not, leaves the device as a stop does; aborted
  // and superseded notices come from the command that replaced the play.
  const bool ended = notice == mci::Notice::Successful || notice == mci::Notice::Failure;
  // The mode matters too: a successful notice while the device is in another mode leaves the set
  // alone.
  if (!ended || mode != mci::Mode::Stopped) return usable;
  return asStopped(usable, device);
}

}  // namespace media_buttons
