// Every key the player answers outside the main window's own controls: the
// keys of the device's own picture window and the keyboard's media keys. One
// row a binding; the README's and the manual page's key lists are checked
// against these rows by a test, so a key added here is a key documented.
//
// Threads: the user-interface thread only.
#pragma once

#include <QDeadlineTimer>
#include <QString>
#include <Qt>
#include <cstdint>
#include <optional>
#include <span>

class QKeyEvent;
class QWidget;
class TPlayerPort;

namespace desktop {

// Where a binding is answered: the picture's window alone, or there and
// anywhere in the main window (the media keys, whichever control has the focus).
enum class KeyPlace { Picture, Anywhere };

// What an action is given: the player, the window the key was typed in, and
// what the keys keep between presses.
struct KeyState {
  double unmuted = 0;  // the volume that `m` silenced; 0 while not muted
  // A place offered to go on from (place_keeper.h), taken by Enter while it lasts.
  struct Offer {
    std::int64_t microseconds;
    QDeadlineTimer until;
  };
  std::optional<Offer> offer;
  QString pictures;  // where screenshots go; empty: none are taken
};
struct KeyContext {
  TPlayerPort& player;
  QWidget& window;
  KeyState& state;
};

struct KeyBinding {
  // As the README and the manual name it: "Space", "Left", "#", "Ctrl++".
  const char* name;
  // The character typed, so that `#` or `[` is found wherever the layout puts
  // it; 0 where the key has none and `key` decides.
  char text;
  int key;  // a Qt::Key, for a row without `text`
  // Ctrl, Alt and Meta as they must be held; Shift and the keypad are not
  // looked at, since the character typed already says what Shift gave.
  Qt::KeyboardModifiers modifiers;
  KeyPlace place;
  bool repeats;  // held down, it acts again at every repeat
  void (*act)(KeyContext&);
  const char* does;  // the manual's words
};

std::span<const KeyBinding> KeyTable();

// The row that answers `event` in a window of that kind, or nullptr.
const KeyBinding* FindKey(const QKeyEvent& event, bool inPicture);

// What a double-click and the wheel do in the picture's window, beside the keys.
void ToggleFullScreen(KeyContext& context);
void ChangeVolume(KeyContext& context, double by);
inline constexpr double kVolumeStep = 0.05;

}  // namespace desktop
