// The media player control's face to the desktop's services.
//
// Threads: the user-interface thread only. What changes at the device on its
// own (a volume set in the mixer, a length measured after the open) reaches
// it as the control's posted change notices, never by asking.
#pragma once

#include <QPointer>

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
  QImage Picture(bool subtitles) const override { return player_->Picture(subtitles); }
  bool HasPicture() const override { return IsOpen() && player_->HasVideo(); }
  std::optional<std::int64_t> LengthMicroseconds() const override;
  std::optional<std::int64_t> PositionMicroseconds() const override;
  void Press(TMPBtnType button) override;
  bool CanSeek() const override;
  void SeekMicroseconds(std::int64_t to) override;
  double Volume() const override { return volume_; }
  void SetVolume(double level) override;
  void ChooseTrack(mci::TrackStep step) override;
  bool Deinterlacing() const override { return deinterlacing_; }
  void SetDeinterlacing(bool on) override;
  QWidget* Window() const override;
  void ShowMessage(const QString& text, int ms = kMessageMs) override { player_->ShowMessage(text, ms); }
  void ShowPosition() override;
  double Rate() const override;
  void SetRate(double rate) override;
  void NextChapter() override;
  void PreviousChapter() override;
  void MarkLoop() override;
  void ShiftAudioDelay(int ms) override;
  void ShiftSubtitleDelay(int ms) override;

 private:
  std::optional<std::int64_t> microseconds(std::int64_t time) const;
  void deviceChanged();
  QString timeText(std::int64_t units) const;
  void moveToChapter(const std::vector<TMediaPlayer::TChapter>& chapters, std::size_t index);
  void changed(mci::Change change);

  TMediaPlayer* player_;  // the parent
  // The run's volume in thousandths, and the device it was last given to.
  std::int64_t volumeThousandths_ = 1000;
  double volume_ = 1.0;
  mci::DeviceId volumeGivenTo_ = 0;  // and the deinterlacing
  bool deinterlacing_ = true;
  std::int64_t rateSeen_ = 1000;  // the speed last announced, in thousandths
};
