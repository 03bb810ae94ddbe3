// One button of the media player's bar.
#pragma once

#include <QAbstractButton>

#include "media_buttons.h"

class TMediaPlayer;

// One button of the bar. It never takes the keyboard focus: the keyboard goes
// to the bar, which marks a button instead. Disabled while not usable, so
// that the mouse passes it by and assistive technology reports it greyed.
class TMPButton : public QAbstractButton {
  Q_OBJECT

 public:
  TMPButton(TMPBtnType kind, TMediaPlayer* player);
  TMPBtnType Kind() const { return kind_; }
  TMediaPlayer* Player() const { return player_; }
  // Bears the focus mark while the bar has the keyboard focus.
  bool Marked() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  TMPBtnType kind_;
  TMediaPlayer* player_;
};
