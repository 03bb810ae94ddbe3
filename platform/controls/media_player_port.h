// The media player control's face to the desktop's services.
#pragma once

#include <QPointer>

#include "media_player.h"
#include "player_port.h"

// Keeps no copy of the player's state, so there is nothing here to bring up to date when the
// player changes.
class TMediaPlayerPort : public TPlayerPort {
  Q_OBJECT

 public:
  explicit TMediaPlayerPort(TMediaPlayer* player);

  bool IsOpen() const override;
  mci::Mode Mode() const override;
  QString FileName() const override;
  bool ShowsPicture() const override;
  std::optional<std::int64_t> LengthMicroseconds() const override;
  std::optional<std::int64_t> PositionMicroseconds() const override;
  void Press(TMPBtnType button) override;
  QWidget* Window() const override;

 private:
  // Empty when no device is open or its time format is not milliseconds, so callers must check
  // before using the value.
  std::optional<std::int64_t> microseconds(std::int64_t time) const;

  TMediaPlayer* player_;  // the parent
};
