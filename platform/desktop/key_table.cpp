/*
 * Turns key presses in the player's windows into actions on the player. Each binding is a row of
 * one constant table; FindKey walks it in order and returns the first row that fits, whose `act`
 * takes a KeyContext. The actions are small functions or lambdas that hold nothing themselves:
 * what must last between presses sits in KeyState. Its `unmuted` is shared by toggleMute and
 * ChangeVolume, which must agree on what 0 means there, and its `offer` is used up by takeOffer.
 */
#include "key_table.h"

#include <QKeyEvent>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cstdint>
#include <utility>

#include "player_port.h"
#include "screenshots.h"

namespace desktop {
namespace {

constexpr std::int64_t kShortSeekUs = 5'000'000;
constexpr std::int64_t kLongSeekUs = 60'000'000;
constexpr double kRateStep = 0.1;
constexpr int kDelayStepMs = 100;
// The modifiers that matches() compares. Shift and the keypad flag are left out, so Shift+Left
// still seeks like Left, while Ctrl+Left finds no row.
constexpr Qt::KeyboardModifiers kHeld = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

// Any mode but Playing presses Play, so this starts a stopped film as well as a paused one.
void pauseOrPlay(KeyContext& c) { c.player.Press(c.player.Mode() == mci::Mode::Playing ? btPause : btPlay); }

// Does nothing while the player has no position to give. A step back stops at the start: 3 s in, 5
// s back gives 3,000,000 - 5,000,000 = -2,000,000, raised to 0. The far end is not bounded here.
void seekBy(KeyContext& c, std::int64_t by) {
  if (const auto now = c.player.PositionMicroseconds()) c.player.SeekMicroseconds(std::max<std::int64_t>(0, *now + by));
}

void toggleMute(KeyContext& c) {
  if (c.state.unmuted > 0) {
    c.player.SetVolume(c.state.unmuted);
    c.state.unmuted = 0;
  } else if (c.player.Volume() > 0) {
    // Saved before the volume is set to 0, after which the old level could no longer be read from
    // the player.
    c.state.unmuted = c.player.Volume();
    c.player.SetVolume(0);
  }
}

void takeOffer(KeyContext& c) {
  // The exchange empties the offer whether or not it has expired, so one offer gives at most one
  // seek and a late Enter merely drops it.
  const std::optional<KeyState::Offer> offer = std::exchange(c.state.offer, std::nullopt);
  if (offer && !offer->until.hasExpired()) c.player.SeekMicroseconds(offer->microseconds);
}

// With no known position the picture is written as at 0. An empty `error` is what marks success,
// and the outcome is shown to the person either way.
void screenshot(KeyContext& c, bool subtitles) {
  const Written written = WriteScreenshot(c.state.pictures, c.player.FileName(),
                                          c.player.PositionMicroseconds().value_or(0), c.player.Picture(subtitles));
  c.player.ShowMessage(written.error.isEmpty() ? QStringLiteral("Screenshot: ") + written.name
                                               : QStringLiteral("No screenshot: ") + written.error);
}

// ToggleFullScreen flips the state, so without this test Esc in an ordinary window would fill the
// screen.
void leaveFullScreen(KeyContext& c) {
  if (c.window.isFullScreen()) ToggleFullScreen(c);
}

// Through the shown window's own flags, which on X11 ask the window manager
// for its above state; setting the widget's would hide and map it anew.
void toggleOnTop(KeyContext& c) {
  // There is no QWindow until the widget has been given a native window; until then there is
  // nothing to put on top.
  QWindow* shown = c.window.windowHandle();
  if (!shown) return;
  const bool on = !(shown->flags() & Qt::WindowStaysOnTopHint);
  // overrideWindowFlags only records the flag in the widget, keeping it in step with the window;
  // the call on `shown` is the one that takes effect.
  c.window.overrideWindowFlags(c.window.windowFlags().setFlag(Qt::WindowStaysOnTopHint, on));
  shown->setFlag(Qt::WindowStaysOnTopHint, on);
  c.player.ShowMessage(on ? QStringLiteral("On top") : QStringLiteral("On top off"));
}

void toggleDeinterlacing(KeyContext& c) {
  c.player.SetDeinterlacing(!c.player.Deinterlacing());
  // Asks the player again after the change, so the message tells the state it is really in.
  c.player.ShowMessage(c.player.Deinterlacing() ? QStringLiteral("Deinterlacing on") : QStringLiteral("Deinterlacing off"));
}

// The bar's Step and Back, while the picture stands still.
void stepBy(KeyContext& c, TMPBtnType button) {
  // The mode is read at every press, so a held key stops stepping once the film plays.
  if (c.player.IsOpen() && c.player.Mode() != mci::Mode::Playing) c.player.Press(button);
}

constexpr Qt::KeyboardModifiers kNone = Qt::NoModifier;
constexpr KeyPlace kPicture = KeyPlace::Picture;
constexpr KeyPlace kAnywhere = KeyPlace::Anywhere;

// A row has either `text` or `key`, the other being 0; `text` wins in matches(). Typed characters
// keep case apart, so `s` and `S` are two bindings. The Ctrl rows go by key because the text typed
// with Ctrl held may be a control character. Qt gives the main and the keypad Enter different
// codes, hence two rows. The lambdas must capture nothing, or they would not convert to the plain
// function pointer `act`.
const KeyBinding kKeys[] = {
    // name, text, key, modifiers, place, repeats, act, does
    {"Space", 0, Qt::Key_Space, kNone, kPicture, false, pauseOrPlay, "pause, or play on"},
    {"p", 'p', 0, kNone, kPicture, false, pauseOrPlay, "pause, or play on"},
    {"Left", 0, Qt::Key_Left, kNone, kPicture, true, [](KeyContext& c) { seekBy(c, -kShortSeekUs); },
     "5 s back"},
    {"Right", 0, Qt::Key_Right, kNone, kPicture, true, [](KeyContext& c) { seekBy(c, kShortSeekUs); }, "5 s on"},
    {"Down", 0, Qt::Key_Down, kNone, kPicture, true, [](KeyContext& c) { seekBy(c, -kLongSeekUs); }, "60 s back"},
    {"Up", 0, Qt::Key_Up, kNone, kPicture, true, [](KeyContext& c) { seekBy(c, kLongSeekUs); }, "60 s on"},
    {"Home", 0, Qt::Key_Home, kNone, kPicture, false, [](KeyContext& c) { c.player.SeekMicroseconds(0); },
     "to the start"},
    {"9", '9', 0, kNone, kPicture, true, [](KeyContext& c) { ChangeVolume(c, -kVolumeStep); }, "volume down"},
    {"0", '0', 0, kNone, kPicture, true, [](KeyContext& c) { ChangeVolume(c, kVolumeStep); }, "volume up"},
    {"m", 'm', 0, kNone, kPicture, false, toggleMute, "mute, or sound again"},
    {"f", 'f', 0, kNone, kPicture, false, ToggleFullScreen, "fill the screen, or back"},
    {"Enter", 0, Qt::Key_Return, kNone, kPicture, false, takeOffer, "go on from where the film was left"},
    {"keypad Enter", 0, Qt::Key_Enter, kNone, kPicture, false, takeOffer, "go on from where the film was left"},
    {"s", 's', 0, kNone, kPicture, false, [](KeyContext& c) { screenshot(c, true); },
     "a picture of the frame, subtitles included, into the pictures folder"},
    {"S", 'S', 0, kNone, kPicture, false, [](KeyContext& c) { screenshot(c, false); },
     "a picture of the frame without subtitles"},
    {"Esc", 0, Qt::Key_Escape, kNone, kPicture, false, leaveFullScreen, "leave full screen"},
    {"q", 'q', 0, kNone, kPicture, false, [](KeyContext& c) { c.window.close(); }, "close the picture's window"},
    {"v", 'v', 0, kNone, kPicture, false,
     [](KeyContext& c) { c.player.ChooseTrack(mci::TrackStep::ToggleSubtitles); }, "show or hide the subtitles"},
    {"j", 'j', 0, kNone, kPicture, false, [](KeyContext& c) { c.player.ChooseTrack(mci::TrackStep::NextSubtitles); },
     "next subtitle track"},
    {"#", '#', 0, kNone, kPicture, false, [](KeyContext& c) { c.player.ChooseTrack(mci::TrackStep::NextSound); },
     "next sound track"},
    {"o", 'o', 0, kNone, kPicture, false, [](KeyContext& c) { c.player.ShowPosition(); },
     "show the position and the length"},
    {"PgDn", 0, Qt::Key_PageDown, kNone, kPicture, false, [](KeyContext& c) { c.player.NextChapter(); },
     "next chapter"},
    {"PgUp", 0, Qt::Key_PageUp, kNone, kPicture, false, [](KeyContext& c) { c.player.PreviousChapter(); },
     "this chapter's start, or the one before within its first 2 s"},
    {"[", '[', 0, kNone, kPicture, true, [](KeyContext& c) { c.player.SetRate(c.player.Rate() - kRateStep); },
     "speed down by 0.1x"},
    {"]", ']', 0, kNone, kPicture, true, [](KeyContext& c) { c.player.SetRate(c.player.Rate() + kRateStep); },
     "speed up by 0.1x"},
    {"{", '{', 0, kNone, kPicture, false, [](KeyContext& c) { c.player.SetRate(c.player.Rate() / 2); },
     "half the speed"},
    {"}", '}', 0, kNone, kPicture, false, [](KeyContext& c) { c.player.SetRate(c.player.Rate() * 2); },
     "twice the speed"},
    {"Backspace", 0, Qt::Key_Backspace, kNone, kPicture, false, [](KeyContext& c) { c.player.SetRate(1.0); },
     "the file's own speed"},
    {"l", 'l', 0, kNone, kPicture, false, [](KeyContext& c) { c.player.MarkLoop(); },
     "mark the loop's start, then its end, then clear it"},
    // Ctrl++ wherever a layout puts +: with Shift or without, on = or on the keypad.
    {"Ctrl++", 0, Qt::Key_Plus, Qt::ControlModifier, kPicture, true, [](KeyContext& c) { c.player.ShiftAudioDelay(kDelayStepMs); },
     "the sound 100 ms later"},
    {"Ctrl+=", 0, Qt::Key_Equal, Qt::ControlModifier, kPicture, true,
     [](KeyContext& c) { c.player.ShiftAudioDelay(kDelayStepMs); }, "the sound 100 ms later"},
    {"Ctrl+-", 0, Qt::Key_Minus, Qt::ControlModifier, kPicture, true,
     [](KeyContext& c) { c.player.ShiftAudioDelay(-kDelayStepMs); }, "the sound 100 ms earlier"},
    {"z", 'z', 0, kNone, kPicture, true, [](KeyContext& c) { c.player.ShiftSubtitleDelay(-kDelayStepMs); },
     "the subtitles 100 ms earlier"},
    {"x", 'x', 0, kNone, kPicture, true, [](KeyContext& c) { c.player.ShiftSubtitleDelay(kDelayStepMs); },
     "the subtitles 100 ms later"},
    {"T", 'T', 0, kNone, kPicture, false, toggleOnTop, "keep the picture's window above the others, or not"},
    {"d", 'd', 0, kNone, kPicture, false, toggleDeinterlacing, "deinterlace, or not"},
    {">", '>', 0, kNone, kPicture, false, [](KeyContext& c) { c.player.OpenNeighbourFile(1); },
     "play the next file of the list"},
    {"<", '<', 0, kNone, kPicture, false, [](KeyContext& c) { c.player.OpenNeighbourFile(-1); },
     "play the previous file of the list"},
    {".", '.', 0, kNone, kPicture, true, [](KeyContext& c) { stepBy(c, btStep); }, "one frame on, while paused"},
    {",", ',', 0, kNone, kPicture, true, [](KeyContext& c) { stepBy(c, btBack); }, "one frame back, while paused"},
    // The keyboard's media keys press the bar's buttons as the keyboard does.
    {"Play", 0, Qt::Key_MediaPlay, kNone, kAnywhere, false, [](KeyContext& c) { c.player.Press(btPlay); }, "the bar's Play"},
    {"Pause", 0, Qt::Key_MediaPause, kNone, kAnywhere, false, [](KeyContext& c) { c.player.Press(btPause); },
     "the bar's Pause"},
    {"Play/Pause", 0, Qt::Key_MediaTogglePlayPause, kNone, kAnywhere, false, pauseOrPlay, "the bar's Pause, or Play"},
    {"Stop", 0, Qt::Key_MediaStop, kNone, kAnywhere, false, [](KeyContext& c) { c.player.Press(btStop); }, "the bar's Stop"},
    {"Next", 0, Qt::Key_MediaNext, kNone, kAnywhere, false, [](KeyContext& c) { c.player.Press(btNext); }, "the bar's Next"},
    {"Previous", 0, Qt::Key_MediaPrevious, kNone, kAnywhere, false, [](KeyContext& c) { c.player.Press(btPrev); },
     "the bar's Previous"},
};

bool matches(const KeyBinding& row, const QKeyEvent& event) {
  // An exact comparison: a row with kNone refuses a press with Ctrl, Alt or Meta held, so Ctrl+S
  // does not take a screenshot.
  if ((event.modifiers() & kHeld) != row.modifiers) return false;
  if (row.text != 0) return event.text() == QChar::fromLatin1(row.text);
  return event.key() == row.key;
}

}  // namespace

// The span views a table of static storage, so it stays valid while the program runs.
std::span<const KeyBinding> KeyTable() { return kKeys; }

// With `inPicture` false only the Anywhere rows are tried. The pointer leads into the table and is
// not the caller's to delete. `repeats` is not looked at here, so the caller has to hold it
// against the event's auto-repeat.
const KeyBinding* FindKey(const QKeyEvent& event, bool inPicture) {
  for (const KeyBinding& row : kKeys)
    if ((inPicture || row.place == KeyPlace::Anywhere) && matches(row, event)) return &row;
  return nullptr;
}

// Back to the state before it, maximised or not, at the placed size and place.
void ToggleFullScreen(KeyContext& c) { c.window.setWindowState(c.window.windowState() ^ Qt::WindowFullScreen); }

// While muted, the step starts from the saved level, not from 0: muted at 0.6, one step up gives
// 0.65 and sound again. The result is kept within 0 and 1, so 0.98 goes to 1.
void ChangeVolume(KeyContext& c, double by) {
  const double from = c.state.unmuted > 0 ? c.state.unmuted : c.player.Volume();
  // Cleared even for a step down; otherwise the next `m` would put the old level back instead of
  // muting.
  c.state.unmuted = 0;
  c.player.SetVolume(std::clamp(from + by, 0.0, 1.0));
}

}  // namespace desktop
