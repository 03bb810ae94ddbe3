// The media player control's face to the desktop's services.
#pragma once

#include <QPointer>
#include <QTimer>

#include "media_player.h"
#include "player_port.h"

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
  bool CanSeek() const override;
  void SeekMicroseconds(std::int64_t to) override;
  double Volume() const override { return volume_; }
  void SetVolume(double level) override;
  void ChooseTrack(mci::TrackStep step) override;
  QWidget* Window() const override;
  void ShowMessage(const QString& text, int ms) override { player_->ShowMessage(text, ms); }

 private:
  std::optional<std::int64_t> microseconds(std::int64_t time) const;
  void deviceChanged();
  void beat();

  TMediaPlayer* player_;  // the parent
  // The run's volume in thousandths, and the device it was last given to.
  std::int64_t volumeThousandths_ = 1000;
  double volume_ = 1.0;
  mci::DeviceId volumeGivenTo_ = 0;
  // While a device is open: a change made in the mixer, or a length that a
  // device measured after its open, is seen within a beat.
  QTimer beat_{this};
  std::optional<std::int64_t> lengthSeen_;
};
