// The media player's nine buttons, sets of them, and the rules that decide
// which of them are usable. Pure: no widgets, no device; the control feeds in
// what it learnt from the device and shows what comes out.
#pragma once

#include <QString>
#include <cstdint>
#include <initializer_list>

#include "mci.h"

enum TMPBtnType : std::uint8_t { btPlay, btPause, btStop, btNext, btPrev, btStep, btBack, btRecord, btEject };
inline constexpr int kMediaButtonCount = 9;

// A set of buttons, ordered as the enum.
class TButtonSet {
 public:
  constexpr TButtonSet() = default;
  constexpr TButtonSet(std::initializer_list<TMPBtnType> buttons) {
    for (TMPBtnType b : buttons) bits_ |= bit(b);
  }
  static constexpr TButtonSet All() { return fromBits((1u << kMediaButtonCount) - 1); }

  constexpr bool contains(TMPBtnType b) const { return (bits_ & bit(b)) != 0; }
  constexpr bool empty() const { return bits_ == 0; }
  constexpr TButtonSet operator+(TButtonSet other) const { return fromBits(bits_ | other.bits_); }
  constexpr TButtonSet operator-(TButtonSet other) const { return fromBits(bits_ & ~other.bits_); }
  constexpr TButtonSet operator*(TButtonSet other) const { return fromBits(bits_ & other.bits_); }
  constexpr bool operator==(const TButtonSet&) const = default;

 private:
  static constexpr std::uint16_t bit(TMPBtnType b) { return static_cast<std::uint16_t>(1u << b); }
  static constexpr TButtonSet fromBits(unsigned bits) {
    TButtonSet s;
    s.bits_ = static_cast<std::uint16_t>(bits);
    return s;
  }
  std::uint16_t bits_ = 0;
};

// The command a button carries out, as assistive technology announces it.
QString buttonName(TMPBtnType button);
// "{Play, Next}": for messages and test failures.
QString describe(TButtonSet set);

namespace media_buttons {

// What the open device said it can do.
struct Abilities {
  bool canPlay = false;
  bool canRecord = false;
  bool canEject = false;
  bool canStep = false;
};

enum class Press { Mouse, Keyboard };

// Right after an open; `playing` is the mode the device reported then.
TButtonSet afterOpen(const Abilities& device, bool playing);

// After a press with a device open. A mouse press whose command failed changes
// nothing; a keyboard press counts even then, since it may press a greyed button.
TButtonSet afterPress(TButtonSet usable, TMPBtnType button, const Abilities& device, bool succeeded, Press how);

// After a play's completion notice, given the mode the device reports then.
TButtonSet afterNotice(TButtonSet usable, const Abilities& device, mci::Notice notice, mci::Mode mode);

}  // namespace media_buttons
