// The media player control: a bar of nine buttons acting on one device of the
// multimedia layer, and the operations that the form's handlers call.
//
// Threads: the user-interface thread only. The layer answers status reads at
// once and delivers its completion and change notices on this thread.
//
// Raise or record: operations that need a device raise EMCIDeviceError "No MCI
// device open" when none is open; Open raises the layer's text for its error.
// Otherwise a failed command is only recorded in Error(). Close never raises.
#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>
#include <vector>

#include "mci.h"
#include "media_button.h"
#include "media_buttons.h"

class TPlayerPort;

class TMediaPlayer : public QWidget {
  Q_OBJECT
  Q_PROPERTY(QString FileName READ FileName WRITE setFileName)
  Q_PROPERTY(bool AutoEnable READ AutoEnable WRITE setAutoEnable)
  Q_PROPERTY(bool AutoOpen READ AutoOpen WRITE setAutoOpen)
  Q_PROPERTY(bool AutoRewind READ AutoRewind WRITE setAutoRewind)
  Q_PROPERTY(bool Shareable READ Shareable WRITE setShareable)
  Q_PROPERTY(TMPDeviceTypes DeviceType READ DeviceType WRITE setDeviceType)

 public:
  // The layer always chooses the device from the file; any other type only
  // makes Open refuse a file that the layer gives to a different device.
  enum TMPDeviceTypes { dtAutoSelect, dtWaveAudio, dtSequencer, dtAVIVideo };
  Q_ENUM(TMPDeviceTypes)

  explicit TMediaPlayer(QWidget* parent = nullptr);
  ~TMediaPlayer() override;  // closes any open device; never raises

  // The file that the next Open uses; setting it has no other effect.
  QString FileName() const { return fileName_; }
  void setFileName(const QString& name) { fileName_ = name; }
  // Where a device with a picture draws it; nullptr: the device's own window.
  // Applied at once to an open device with a picture; a refused target
  // silently becomes none. Forgotten when the target widget is destroyed.
  QWidget* Display() const { return display_; }
  void setDisplay(QWidget* target);

  bool AutoEnable() const { return autoEnable_; }
  void setAutoEnable(bool on);
  // Opens on the first show.
  bool AutoOpen() const { return autoOpen_; }
  void setAutoOpen(bool on) { autoOpen_ = on; }
  // Play from the end first seeks to the start.
  bool AutoRewind() const { return autoRewind_; }
  void setAutoRewind(bool on) { autoRewind_ = on; }
  // Kept for the form definition: the layer opens every device for us alone.
  bool Shareable() const { return shareable_; }
  void setShareable(bool on) { shareable_ = on; }
  TMPDeviceTypes DeviceType() const { return deviceType_; }
  void setDeviceType(TMPDeviceTypes type) { deviceType_ = type; }

  TButtonSet VisibleButtons() const { return visible_; }
  void setVisibleButtons(TButtonSet buttons);
  TButtonSet ColoredButtons() const { return colored_; }
  void setColoredButtons(TButtonSet buttons);
  // The buttons that the keyboard can press; with AutoEnable off, also the usable ones.
  TButtonSet EnabledButtons() const { return enabled_; }
  void setEnabledButtons(TButtonSet buttons);
  // The buttons drawn in colour that answer the mouse. With AutoEnable on the
  // button rules decide (empty while no device is open), within EnabledButtons.
  TButtonSet UsableButtons() const;

  // A reopen that resumes where the sound stood, to the sample rather than to
  // the start of a unit (a frame of picture is 40 ms of sound): the close
  // keeps its stop point, the open of the same file takes it, and the seek
  // back to the position read before that close goes to it.
  enum class TResume { None, AtStopPoint };

  void Open(TResume resume = TResume::None);
  void Close(TResume resume = TResume::None);
  // Neither Play nor the commands below change the usable buttons; only
  // presses and the end-of-play notice do.
  void Play();
  // While paused, resumes playing instead.
  void Pause();
  void Stop();
  void Next();      // to the end
  void Previous();  // to the start
  void Step();      // one frame forward
  void Back();      // one frame back
  void StartRecording();
  void Eject();
  void Seek(std::int64_t to, TResume resume = TResume::None);
  // Moves to `to` (kept within 0..Length) in the mode the device was in: a
  // playing one plays on from there (from the end it ends, with the notice a
  // play gives there), a paused one stays paused on the new place. The bar's
  // usable buttons stay as they were; the notice renews them as a play's does.
  void MoveTo(std::int64_t to);
  // Frames per thousand seconds for a device whose time format is frames, else 0.
  std::int64_t FrameRate() const;
  // The open device's volume in thousandths, 0..1000, as the sound server
  // holds it now; setting it applies to the open device only.
  std::int64_t Volume() const;
  void setVolume(std::int64_t thousandths);
  // A film's subtitle or sound track chosen anew; nothing for a device without tracks.
  void ChooseTrack(mci::TrackStep step);
  // Whether the open film's frames marked interlaced are woven whole; nothing
  // for a device without a picture.
  void setDeinterlacing(bool on);
  // A line over the open device's picture for `ms` (MCI_MESSAGE); nothing
  // for a device without one. No command of the bar's: Error() stays.
  void ShowMessage(const QString& text, int ms = kMessageMs);
  // The frame on the screen at the film's own size, with its subtitles or
  // without; null for a device without a picture. No command of the bar's.
  QImage Picture(bool subtitles) const;
  static constexpr int kMessageMs = 1500;

  // What the viewer set for the file open, in the layer's units (MCI_SET):
  // the speed in thousandths, the delays in ms, the loop in the time format.
  // Held through a reopen that resumes (the "Play only music" switch); any
  // other Open starts the next file afresh.
  struct TViewing {
    std::int64_t speed = 1000;
    std::int64_t audioDelay = 0;
    std::int64_t subtitleDelay = 0;
    std::int64_t loopFrom = 0;
    std::int64_t loopTo = -1;    // at or before loopFrom: no loop
    std::int64_t loopMark = -1;  // A is marked and B not yet; the device knows nothing of it
    bool Looping() const { return loopTo > loopFrom; }
  };
  const TViewing& Viewing() const { return viewing_; }
  // Each as the device takes it (kept within its range); no command of the bar's.
  void SetSpeed(std::int64_t thousandths);
  void SetAudioDelay(std::int64_t ms);
  void SetSubtitleDelay(std::int64_t ms);
  void SetLoop(std::int64_t from, std::int64_t to);
  void MarkLoop(std::int64_t at) { viewing_.loopMark = at; }
  struct TChapter {
    std::int64_t start = 0;  // in the time format
    QString title;
  };
  // The file's own chapters, in order; none while no device is open.
  std::vector<TChapter> Chapters() const;

  // 0 while no device is open, so that a progress tick can always ask.
  std::int64_t Position() const;
  void setPosition(std::int64_t to) { Seek(to); }
  std::int64_t Length() const;
  mci::Mode Mode() const;  // NotReady while no device is open
  // The result of the last command sent for an operation; status reads
  // (Position, Length, Mode) leave it alone.
  mci::ErrorCode Error() const { return error_; }
  mci::DeviceId DeviceID() const { return device_; }
  // The layer's name of the open device ("waveaudio"...), empty while none is open.
  QString DeviceName() const { return deviceName_; }
  // The open device shows a picture (in Display, or else its own window).
  bool HasVideo() const { return hasVideo_; }
  // How the last play that owed a notice ended; OnNotify tells when.
  mci::Notice NotifyValue() const { return notifyValue_; }

  // Presses a button as the mouse does: a greyed or hidden button ignores it.
  void ButtonClick(TMPBtnType button);
  // Presses a button as the keyboard does (Space on the mark, a media key):
  // any shown button in EnabledButtons, greyed or not.
  void KeyboardPress(TMPBtnType button);
  // The button that Space presses.
  TMPBtnType MarkedButton() const { return marked_; }
  TMPButton* Button(TMPBtnType button) const { return buttons_.at(button); }

  QSize sizeHint() const override { return {298, 30}; }

  // What the desktop's services see of this player; owned by it.
  TPlayerPort* Port() const { return port_; }

 signals:
  void OnNotify();
  // A command was sent, or a notice arrived: the mode, the device or the
  // picture's place may differ now.
  void StateChanged();
  // A seek or a step moved the position (not playing on).
  void Moved();
  // A device was opened, or is about to be closed while it still answers;
  // `carried` for the close and reopen that carry the play over (TResume).
  void Opened(bool carried);
  void Closing(bool carried);
  // The open device told of a change beyond its commands' answers: its
  // volume set in the desktop's mixer, its length once measured, a track
  // chosen, a chapter reached. Only the kind is told: Volume(), Length() and
  // the rest say what it is now.
  void Changed(mci::Change change);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void requireOpen() const;
  mci::ErrorCode send(mci::Command command, mci::Params& params);
  std::int64_t status(mci::StatusItem item) const;
  bool can(mci::Capability capability) const;
  mci::ErrorCode applyDisplay();
  void startPlay();
  void seekTo(mci::SeekTo where);
  void stepBy(std::int64_t frames);
  bool carryOut(TMPBtnType button);
  void press(TMPBtnType button, media_buttons::Press how);
  void noticeArrived(mci::DeviceId device, mci::Notice notice);
  void setMark(TMPBtnType button);
  void moveMark(int direction);
  void refreshButtons();
  void layoutButtons();

  QString fileName_;
  QPointer<QWidget> display_;
  bool autoEnable_ = true;
  bool autoOpen_ = false;
  bool autoRewind_ = true;
  bool shareable_ = false;
  bool autoOpened_ = false;
  TMPDeviceTypes deviceType_ = dtAutoSelect;

  TButtonSet visible_ = TButtonSet::All();
  TButtonSet colored_ = TButtonSet::All();
  TButtonSet enabled_ = TButtonSet::All();
  TButtonSet ruled_;  // what the button rules allow, whatever AutoEnable says
  TMPBtnType marked_ = btPlay;
  std::array<TMPButton*, kMediaButtonCount> buttons_{};

  mci::DeviceId device_ = 0;
  media_buttons::Abilities abilities_;
  bool hasVideo_ = false;
  QString deviceName_;
  mci::ErrorCode error_ = mci::MCIERR_NONE;
  mci::Notice notifyValue_ = mci::Notice::Successful;
  TPlayerPort* port_ = nullptr;
  TViewing viewing_;

  void setViewing(mci::SetItem item, std::int64_t value, std::int64_t from = 0);
  void applyViewing(TViewing viewing);
};
