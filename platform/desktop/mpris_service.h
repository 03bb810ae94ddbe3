// The player on the session bus as MPRIS2 (org.mpris.MediaPlayer2.mmplay), so
// that panels, the lock screen and headsets can see and control it. Every
// action presses a button of the bar as the keyboard does, so the bar's
// rules decide what it does and which buttons are usable after it.
//
// Threads: the user-interface thread only; Qt D-Bus delivers the calls there.
#pragma once

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

class TPlayerPort;

class MprisService : public QObject {
  Q_OBJECT

 public:
  static constexpr const char* kServiceName = "org.mpris.MediaPlayer2.mmplay";
  static constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";

  // Registers on `bus` and stays quiet when it is not connected.
  MprisService(TPlayerPort* player, const QDBusConnection& bus, QObject* parent);
  ~MprisService() override;

  bool Registered() const { return registered_; }

  // What the adaptors answer with.
  QString PlaybackStatus() const;
  QVariantMap Metadata() const;
  qlonglong PositionMicroseconds() const;
  bool CanControl() const;
  bool CanSeek() const;
  QDBusObjectPath TrackId() const;
  void Seek(qlonglong offset);  // microseconds from the position
  void SetPosition(const QDBusObjectPath& track, qlonglong position);
  double Volume() const;
  void SetVolume(double level);
  double Rate() const;
  void SetRate(double rate);
  void Press(int button);  // a TMPBtnType; ignored while no device is open
  void PlayPause();
  void Raise();
  void Quit();

 private:
  void stateChanged();
  void seeked(qint64 position);

  QPointer<TPlayerPort> player_;
  QDBusConnection bus_;
  bool registered_ = false;
  int track_ = 0;  // counts opens, for a track id that changes with the file
  QString shownFile_;
  QVariantMap shown_;  // the properties last announced
};
