// What the desktop's services (MPRIS, the screen saver's hold, the media
// keys) see of a media player control: its state, its file and times, and
// the buttons they press. They need nothing more of the widget, so they
// include this face alone.
//
// Threads: the user-interface thread only.
#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <cstdint>
#include <optional>

#include "mci.h"
#include "media_buttons.h"

class QWidget;

class TPlayerPort : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  virtual bool IsOpen() const = 0;
  virtual mci::Mode Mode() const = 0;  // NotReady while no device is open
  virtual QString FileName() const = 0;
  // A moving picture plays where the user looks at it: the device's own
  // window, not a display target such as the one-pixel strip.
  virtual bool ShowsPicture() const = 0;
  // The open device has a moving picture, wherever it goes.
  virtual bool HasPicture() const = 0;
  // In microseconds; nothing where the device's time has no fixed unit.
  virtual std::optional<std::int64_t> LengthMicroseconds() const = 0;
  virtual std::optional<std::int64_t> PositionMicroseconds() const = 0;
  // Presses a bar's button as the keyboard does, under the bar's rules; a
  // failure (no device open, a refused command) goes to the error box.
  virtual void Press(TMPBtnType button) = 0;
  // A device is open whose position is told in microseconds.
  virtual bool CanSeek() const = 0;
  // Moves to `to` microseconds, kept within the medium, in the mode it plays
  // in (TMediaPlayer::MoveTo). Nothing while it cannot seek.
  virtual void SeekMicroseconds(std::int64_t to) = 0;
  // The sound's volume, 0..1 on the sound server's scale (a mixer's per
  // cent): held for the rest of the run and given to every device opened, and
  // following a change made in the desktop's mixer. Nothing is written down.
  virtual double Volume() const = 0;
  virtual void SetVolume(double level) = 0;
  // A film's next subtitle or sound track, or its subtitles shown or hidden;
  // nothing while no film with tracks is open.
  virtual void ChooseTrack(mci::TrackStep step) = 0;
  // Whether a film's frames marked interlaced are woven whole: on at the
  // start, held for the rest of the run and given to every device opened.
  virtual bool Deinterlacing() const = 0;
  virtual void SetDeinterlacing(bool on) = 0;
  // The entry `step` places after (or, negative, before) the one playing in
  // the main window's file list, opened as a double-click on it opens it;
  // the window that holds the list answers NeighbourFileAsked.
  void OpenNeighbourFile(int step) { emit NeighbourFileAsked(step); }
  // A line shown over the picture, in its own window and full screen, for
  // `ms` milliseconds (about 1.5 s unless told), in place of the one shown;
  // nothing while no picture is open or it plays in a display target.
  static constexpr int kMessageMs = 1500;
  virtual void ShowMessage(const QString& text, int ms = kMessageMs) = 0;
  // What a film's viewer reaches for; each shows what it did over the
  // picture. The position and the length (also after every seek asked here).
  virtual void ShowPosition() = 0;
  // The speed, 1 as the file is, kept within 0.25..4 at the same pitch; for
  // this file alone (held through the "Play only music" switch).
  virtual double Rate() const = 0;
  virtual void SetRate(double rate) = 0;
  static constexpr double kMinimumRate = 0.25;
  static constexpr double kMaximumRate = 4.0;
  // To the next chapter's start; back to the current one's start when more
  // than 2 s into it, else to the one before. Nothing for a file without chapters.
  virtual void NextChapter() = 0;
  virtual void PreviousChapter() = 0;
  // Marks A, then B (A to B plays over and over), then clears the loop.
  virtual void MarkLoop() = 0;
  // The sound, or the subtitles, that many ms later against the picture
  // (earlier when negative), within 10 s; for this file alone.
  virtual void ShiftAudioDelay(int ms) = 0;
  virtual void ShiftSubtitleDelay(int ms) = 0;
  // The frame on the screen at the film's own size, subtitles over it or not;
  // null without a picture.
  virtual QImage Picture(bool subtitles) const = 0;
  // The window the player is in.
  virtual QWidget* Window() const = 0;

 signals:
  // A command was sent, or a notice arrived.
  void StateChanged();
  // A seek or a step, whoever asked for it, moved the position to this many
  // microseconds.
  void Seeked(qint64 position);
  void VolumeChanged();
  // A file was opened, or is about to be closed (its position still read),
  // by a person's choice: not the close and reopen that carry a play over.
  void Opened();
  void Closing();
  void RateChanged();
  void NeighbourFileAsked(int step);
};
