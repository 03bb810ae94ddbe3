/*
 * Watches the whole application's events, keeps those that land in a window marked as a picture
 * window, and turns them into actions on the player or that window. Keys are looked up in a table,
 * while the double-click and the wheel are handled directly. Each handled event gets a fresh
 * Context, whose unmuted refers to the filter's own field, so a mute lasts from one event to the
 * next.
 */
#include "picture_keys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWheelEvent>
#include <QWidget>
#include <algorithm>

#include "player_port.h"

namespace {

using Context = PictureKeys::Context;

constexpr std::int64_t kShortSeekUs = 5'000'000;
constexpr std::int64_t kLongSeekUs = 60'000'000;
constexpr double kVolumeStep = 0.05;

void pauseOrPlay(Context& c) { c.player.Press(c.player.Mode() == mci::Mode::Playing ? btPause : btPlay); }

void seekBy(Context& c, std::int64_t by) {
  // Without a known position nothing happens; near the start the target stops at 0, so 5 s back
  // from 3 s gives 0.
  if (const auto now = c.player.PositionMicroseconds()) c.player.SeekMicroseconds(std::max<std::int64_t>(0, *now + by));
}

void changeVolume(Context& c, double by) {
  // While muted, the step counts from the silenced volume and ends the mute: 0.5 plus 0.05 gives
  // 0.55, not 0.05.
  const double from = c.unmuted > 0 ? c.unmuted : c.player.Volume();
  c.unmuted = 0;
  c.player.SetVolume(std::clamp(from + by, 0.0, 1.0));
}

void toggleMute(Context& c) {
  // A volume that is already 0 is not stored, because 0 in unmuted means not muted.
  if (c.unmuted > 0) {
    c.player.SetVolume(c.unmuted);
    c.unmuted = 0;
  } else if (c.player.Volume() > 0) {
    c.unmuted = c.player.Volume();
    c.player.SetVolume(0);
  }
}

// Back to the state before it, maximised or not, at the placed size and place.
void toggleFullScreen(Context& c) { c.window.setWindowState(c.window.windowState() ^ Qt::WindowFullScreen); }

void leaveFullScreen(Context& c) {
  if (c.window.isFullScreen()) toggleFullScreen(c);
}

struct Binding {
  int key;
  void (*act)(Context&);
  bool repeats;  // held down, it acts again at every repeat
};

const Binding kBindings[] = {
    {Qt::Key_Space, pauseOrPlay, false},
    {Qt::Key_P, pauseOrPlay, false},
    {Qt::Key_Left, [](Context& c) { seekBy(c, -kShortSeekUs); }, true},
    {Qt::Key_Right, [](Context& c) { seekBy(c, kShortSeekUs); }, true},
    {Qt::Key_Down, [](Context& c) { seekBy(c, -kLongSeekUs); }, true},
    {Qt::Key_Up, [](Context& c) { seekBy(c, kLongSeekUs); }, true},
    {Qt::Key_Home, [](Context& c) { c.player.SeekMicroseconds(0); }, false},
    {Qt::Key_9, [](Context& c) { changeVolume(c, -kVolumeStep); }, true},
    {Qt::Key_0, [](Context& c) { changeVolume(c, kVolumeStep); }, true},
    {Qt::Key_M, toggleMute, false},
    {Qt::Key_F, toggleFullScreen, false},
    {Qt::Key_Escape, leaveFullScreen, false},
    {Qt::Key_Q, [](Context& c) { c.window.close(); }, false},
};

}  // namespace

PictureKeys::PictureKeys(TPlayerPort* player, QObject* parent) : QObject(parent), player_(player) {
  qApp->installEventFilter(this);
}

bool PictureKeys::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::KeyPress && type != QEvent::MouseButtonDblClick && type != QEvent::Wheel) return false;
  if (!player_ || !watched->isWidgetType()) return false;
  // The event may go to a child widget, so the mark is looked for on its top-level window.
  QWidget* window = static_cast<QWidget*>(watched)->window();
  if (!window->property(mci::kPictureWindowProperty).toBool()) return false;
  Context context{*player_, *window, unmuted_};
  if (type == QEvent::MouseButtonDblClick) {
    if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) return false;
    toggleFullScreen(context);
    return true;
  }
  if (type == QEvent::Wheel) {
    const int steps = static_cast<QWheelEvent*>(event)->angleDelta().y() / QWheelEvent::DefaultDeltasPerStep;
    // A step of 0 must not reach changeVolume, which would end a mute.
    if (steps != 0) changeVolume(context, steps * kVolumeStep);
    return true;
  }
  const auto* key = static_cast<QKeyEvent*>(event);
  if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
  for (const Binding& binding : kBindings) {
    if (binding.key != key->key()) continue;
    // A held key that does not repeat is still consumed, so holding Space does not toggle again.
    if (binding.repeats || !key->isAutoRepeat()) binding.act(context);
    return true;
  }
  return false;
}
