/*
 * Puts the player on D-Bus under the MPRIS interfaces, so that a desktop's media controls can show
 * and drive it. Two adaptors, children of the service, turn bus calls and property reads into
 * calls of MprisService, which checks that there is a player and passes them on. The other way,
 * the player's signals reach stateChanged, which sends only what differs from the last snapshot in
 * `shown_`, and seeked, which reports jumps. Signals are connected only once both the object and
 * the name are registered.
 */
#include "mpris_service.h"

#include <QDBusAbstractAdaptor>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QFileInfo>
#include <QStringList>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <limits>

#include "player_port.h"

namespace {

// Names the interface in both signals sent by hand; it must equal the D-Bus Interface given in
// PlayerAdaptor.
constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";

// The application's half of MPRIS, mostly fixed answers. QtDBus exports the Q_PROPERTY entries as
// bus properties and the public slots as bus methods, so their names and types are the interface
// itself.
class RootAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
  Q_PROPERTY(bool CanQuit READ yes)
  Q_PROPERTY(bool CanRaise READ yes)
  Q_PROPERTY(bool HasTrackList READ no)
  Q_PROPERTY(QString Identity READ identity)
  Q_PROPERTY(QString DesktopEntry READ desktopEntry)
  Q_PROPERTY(QStringList SupportedUriSchemes READ uriSchemes)
  Q_PROPERTY(QStringList SupportedMimeTypes READ mimeTypes)

 public:
  explicit RootAdaptor(MprisService* service) : QDBusAbstractAdaptor(service), service_(service) {}
  bool yes() const { return true; }
  bool no() const { return false; }
  QString identity() const { return QStringLiteral("Multimedia player"); }
  QString desktopEntry() const { return QStringLiteral(MMPLAY_DESKTOP_ID); }
  // Empty, in step with OpenUri, which ignores what it is given.
  QStringList uriSchemes() const { return {}; }
  // Skipping empty parts keeps a trailing comma, or an empty list, from giving a type with no
  // name.
  QStringList mimeTypes() const { return QString::fromLatin1(MMPLAY_MIME_TYPES).split(u',', Qt::SkipEmptyParts); }

 public slots:
  void Raise() { service_->Raise(); }
  void Quit() { service_->Quit(); }

 private:
  MprisService* service_;
};

// The playback half of MPRIS. CanControl is constantly true, as MPRIS does not expect it to
// change; whether a file is open shows in CanPlay, CanPause, CanGoNext and CanGoPrevious, which
// share canControl().
class PlayerAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
  Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
  Q_PROPERTY(double Rate READ rate WRITE setRate)
  Q_PROPERTY(double MinimumRate READ minimumRate)
  Q_PROPERTY(double MaximumRate READ maximumRate)
  Q_PROPERTY(QVariantMap Metadata READ metadata)
  Q_PROPERTY(qlonglong Position READ position)
  Q_PROPERTY(bool CanGoNext READ canControl)
  Q_PROPERTY(bool CanGoPrevious READ canControl)
  Q_PROPERTY(bool CanPlay READ canControl)
  Q_PROPERTY(bool CanPause READ canControl)
  Q_PROPERTY(bool CanSeek READ canSeek)
  Q_PROPERTY(double Volume READ volume WRITE setVolume)
  Q_PROPERTY(bool CanControl READ yes)

 public:
  explicit PlayerAdaptor(MprisService* service) : QDBusAbstractAdaptor(service), service_(service) {}
  QString playbackStatus() const { return service_->PlaybackStatus(); }
  double rate() const { return service_->Rate(); }
  void setRate(double rate) { service_->SetRate(rate); }
  double minimumRate() const { return TPlayerPort::kMinimumRate; }
  double maximumRate() const { return TPlayerPort::kMaximumRate; }
  QVariantMap metadata() const { return service_->Metadata(); }
  qlonglong position() const { return service_->PositionMicroseconds(); }
  bool canControl() const { return service_->CanControl(); }
  bool canSeek() const { return service_->CanSeek(); }
  double volume() const { return service_->Volume(); }
  void setVolume(double level) { service_->SetVolume(level); }
  bool yes() const { return true; }
  bool no() const { return false; }

 public slots:
  void Play() { service_->Press(btPlay); }
  // MPRIS wants Pause to have no effect unless something plays, so the button is pressed in that
  // state alone.
  void Pause() {
    if (service_->PlaybackStatus() == QLatin1String("Playing")) service_->Press(btPause);
  }
  void PlayPause() { service_->PlayPause(); }
  void Stop() { service_->Press(btStop); }
  void Next() { service_->Press(btNext); }
  void Previous() { service_->Press(btPrev); }
  void Seek(qlonglong offset) { service_->Seek(offset); }
  void SetPosition(const QDBusObjectPath& track, qlonglong position) { service_->SetPosition(track, position); }
  void OpenUri(const QString&) {}

 signals:
  // Declared so that introspection lists it; MprisService::seeked builds the message.
  void Seeked(qlonglong position);  // sent by the service itself

 private:
  MprisService* service_;
};

}  // namespace

MprisService::MprisService(TPlayerPort* player, const QDBusConnection& bus, QObject* parent)
    : QObject(parent), player_(player), bus_(bus) {
  if (!bus_.isConnected() || !player) return;
  // Not leaked: the service is the parent of both adaptors and deletes them. They are made before
  // the object is registered, so it appears with its interfaces in place.
  new RootAdaptor(this);
  new PlayerAdaptor(this);
  if (!bus_.registerObject(QString::fromLatin1(kObjectPath), this)) return;
  // The name comes after the object, so whoever sees the name finds the object there. This fails
  // if, for one, another process owns the name; the object is then withdrawn.
  if (!bus_.registerService(QString::fromLatin1(kServiceName))) {
    bus_.unregisterObject(QString::fromLatin1(kObjectPath));
    return;
  }
  registered_ = true;
  connect(player, &TPlayerPort::StateChanged, this, &MprisService::stateChanged);
  connect(player, &TPlayerPort::VolumeChanged, this, &MprisService::stateChanged);
  connect(player, &TPlayerPort::RateChanged, this, &MprisService::stateChanged);
  connect(player, &TPlayerPort::Seeked, this, &MprisService::seeked);
  // Run once by hand, so that a file already open gets its track number and `shown_` is filled
  // without waiting for a signal.
  stateChanged();
}

MprisService::~MprisService() {
  if (!registered_) return;
  // The reverse of the constructor's order: the name goes first, so it never stands without its
  // object.
  bus_.unregisterService(QString::fromLatin1(kServiceName));
  bus_.unregisterObject(QString::fromLatin1(kObjectPath));
}

// No player, and any mode but Playing and Paused, counts as stopped. Pause, PlayPause and SetRate
// compare against the word "Playing", so it must stay the same there.
QString MprisService::PlaybackStatus() const {
  if (!player_) return QStringLiteral("Stopped");
  switch (player_->Mode()) {
    case mci::Mode::Playing: return QStringLiteral("Playing");
    case mci::Mode::Paused: return QStringLiteral("Paused");
    default: return QStringLiteral("Stopped");
  }
}

// Made from the counter that stateChanged raises for a new file, so an id held from an earlier
// file no longer equals this one.
QDBusObjectPath MprisService::TrackId() const {
  return QDBusObjectPath(QStringLiteral("/io/github/mmplay/track/%1").arg(track_));
}

QVariantMap MprisService::Metadata() const {
  if (!player_ || !player_->IsOpen()) return {};
  QVariantMap data;
  // Wrapped by fromValue so that it travels as a D-Bus object path, not as a string.
  data.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(TrackId()));
  data.insert(QStringLiteral("xesam:title"), QFileInfo(player_->FileName()).fileName());
  // An unknown length is left out, not sent as 0. The cast matters: std::int64_t may be a plain
  // long, which QVariant holds as another type than the qlonglong that QtDBus sends as a 64-bit
  // integer.
  if (const auto length = player_->LengthMicroseconds())
    data.insert(QStringLiteral("mpris:length"), qlonglong(*length));
  return data;
}

qlonglong MprisService::PositionMicroseconds() const {
  if (!player_) return 0;
  return qlonglong(player_->PositionMicroseconds().value_or(0));
}

bool MprisService::CanControl() const { return player_ && player_->IsOpen(); }
bool MprisService::CanSeek() const { return player_ && player_->CanSeek(); }

// Past the end is the end, and its notice, as playing there gives.
void MprisService::Seek(qlonglong offset) {
  if (!CanSeek()) return;
  const qlonglong now = PositionMicroseconds();
  // Neither side can overflow while `now` is 0 or more. At 10 s, an offset of -15 s gives
  // -5,000,000, raised to 0; the largest possible offset is cut to the maximum less `now`, so the
  // sum is exactly the maximum.
  const qlonglong to = offset < 0 ? std::max<qlonglong>(0, now + offset)
                                  : now + std::min(offset, std::numeric_limits<qlonglong>::max() - now);
  player_->SeekMicroseconds(to);
}

// A stale track (the file changed meanwhile) or a position before the start is ignored.
void MprisService::SetPosition(const QDBusObjectPath& track, qlonglong position) {
  if (!CanSeek() || track != TrackId() || position < 0) return;
  player_->SeekMicroseconds(position);
}

double MprisService::Volume() const { return player_ ? player_->Volume() : 1.0; }

// NaN is refused; below 0 is silence and above 1 the file as it is.
void MprisService::SetVolume(double level) {
  if (player_ && !std::isnan(level)) player_->SetVolume(level);
}

// The one gate for the bus's button presses. `button` must be a TMPBtnType value, since it is cast
// as it stands.
void MprisService::Press(int button) {
  if (!CanControl()) return;  // a remote press must not raise the error box
  player_->Press(static_cast<TMPBtnType>(button));
}

void MprisService::PlayPause() { Press(PlaybackStatus() == QLatin1String("Playing") ? btPause : btPlay); }

void MprisService::Raise() {
  if (!player_) return;
  QWidget* window = player_->Window();
  // Out of the task bar if minimised, but a maximised window stays so.
  window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
  // Shown before it is raised and activated, which have no use on a hidden window.
  window->show();
  window->raise();
  window->activateWindow();
}

// Only asks the window to close, so its own close handling still decides; the program is not ended
// here.
void MprisService::Quit() {
  if (player_) player_->Window()->close();
}

void MprisService::stateChanged() {
  if (!player_) return;
  // The switch's close and reopen of the same file is the same track.
  if (player_->IsOpen() && player_->FileName() != shownFile_) {
    // Raised before Metadata() is read below, so the snapshot already carries the new id. Opening
    // a, then b, then a again counts three tracks.
    ++track_;
    shownFile_ = player_->FileName();
  }
  const bool control = CanControl();
  // The keys must be PlayerAdaptor's property names. Position is absent because it moves all the
  // time; clients reckon it from the rate and learn of jumps through Seeked.
  const QVariantMap now{{QStringLiteral("PlaybackStatus"), PlaybackStatus()},
                        {QStringLiteral("Metadata"), Metadata()},
                        {QStringLiteral("CanPlay"), control},
                        {QStringLiteral("CanPause"), control},
                        {QStringLiteral("CanGoNext"), control},
                        {QStringLiteral("CanGoPrevious"), control},
                        {QStringLiteral("CanSeek"), CanSeek()},
                        {QStringLiteral("Volume"), Volume()},
                        {QStringLiteral("Rate"), Rate()}};
  QVariantMap changed;
  // A key not yet in `shown_` gives an invalid QVariant, which differs from any real value, so a
  // first snapshot is sent whole. Later, a volume going from 1.0 to 0.5 sends Volume alone.
  for (auto it = now.begin(); it != now.end(); ++it)
    if (shown_.value(it.key()) != it.value()) changed.insert(it.key(), it.value());
  shown_ = now;
  if (changed.isEmpty()) return;
  // Built by hand because QtDBus does not send PropertiesChanged for an adaptor's properties.
  QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(kObjectPath),
                                                   QStringLiteral("org.freedesktop.DBus.Properties"),
                                                   QStringLiteral("PropertiesChanged"));
  // The arguments in their set order: the interface, the new values, and the names of properties
  // changed without a value, of which there are none.
  signal << QString::fromLatin1(kPlayerInterface) << changed << QStringList();
  bus_.send(signal);
}

double MprisService::Rate() const { return player_ ? player_->Rate() : 1.0; }

// A rate of 0 is a pause, as the interface asks; any other is kept within the range.
void MprisService::SetRate(double rate) {
  // NaN has to be caught here: its comparison with 0 below is false, so it would go on to the
  // player.
  if (!player_ || std::isnan(rate)) return;
  if (rate <= 0) {
    if (PlaybackStatus() == QLatin1String("Playing")) Press(btPause);
    return;
  }
  player_->SetRate(rate);
}

// Carries the new position itself, not the distance jumped, in the microseconds MPRIS uses.
void MprisService::seeked(qint64 position) {
  QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(kObjectPath),
                                                   QString::fromLatin1(kPlayerInterface), QStringLiteral("Seeked"));
  signal << qlonglong(position);
  bus_.send(signal);
}

#include "mpris_service.moc"
