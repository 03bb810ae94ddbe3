// The player on a session bus of the test's own: its MPRIS service driven as
// a panel drives it, and its hold on a fake screen saver.
#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDBusInterface>
#include <QDBusMetaType>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <set>
#include <string_view>
#include <thread>

#include "desktop_session.h"
#include "form_driver.h"
#include "idle_inhibitor.h"
#include "mpris_service.h"
#include "private_bus.h"
#include "private_sound_server.h"
#include "qt_print.h"
#include "ffmpeg_fixture.h"
#include "smf_writer.h"
#include "wave_fixture.h"

namespace {

// Runs the player and a client against one private session bus, with fake idle services on a
// further connection where holds are tested. Most tests attach the in-process form to the bus, act
// through D-Bus calls or the form's own buttons, and compare what the bus tells with the player's
// state; the last two start the real program instead. Player, client and fakes share the test's
// thread, so waits have to keep the Qt event loop turning, and a blocking call to the player would
// wait for an answer that this same thread has to give. Signals are gathered by watch objects,
// holds by sets of names in the fakes.
constexpr int kTimeoutMs = FormDriver::kTimeoutMs;

// Stands for one of the desktop's services that hold off the screen saver:
// hands out holds, notes which are held.
class FakeIdleService : public QObject {
 public:
  // Names of the holds given and not yet given back: a cookie in decimal, or a request's object
  // path.
  std::set<QString> held;
  // Holds ever given; giving one back does not lower it, so a hold taken and dropped between two
  // checks still shows.
  int inhibits = 0;

 protected:
  // Returns its argument so that a subclass can record the hold and use its name in one
  // expression.
  QString hold(const QString& name) {
    ++inhibits;
    held.insert(name);
    return name;
  }
  // Cookies count from 1, so a hold is told apart from the 0 that FakeGnomeSession answers when it
  // refuses. The first is held as "1", and the release turns the number back into that same text
  // to find it.
  uint cookie() { return hold(QString::number(++last_)).toUInt(); }

 private:
  uint last_ = 0;
};

// ExportAllSlots publishes the slots under the interface named in Q_CLASSINFO, so their names and
// argument types are the D-Bus methods a caller sees. Renaming a slot or changing a parameter type
// breaks the match with the caller.
class FakeScreenSaver : public FakeIdleService {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")

 public slots:
  uint Inhibit(const QString&, const QString&) { return cookie(); }
  // Erasing a cookie that is not held does nothing, so a second release passes unnoticed here.
  void UnInhibit(uint cookie) { held.erase(QString::number(cookie)); }
  void SimulateUserActivity() { ++wakes; }

 public:
  // Calls of SimulateUserActivity. They are kept apart from inhibits because this service may be
  // told of activity while another one has the hold.
  int wakes = 0;
};

class FakeGnomeSession : public FakeIdleService {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.gnome.SessionManager")

 public slots:
  // The comparison is with the whole value: flags of 12 would be refused although they contain 8.
  // A refusal answers 0 and records nothing, so a test waiting for a hold fails if other flags are
  // sent.
  uint Inhibit(const QString&, uint, const QString&, uint flags) { return flags == 8 ? cookie() : 0; }
  void Uninhibit(uint cookie) { held.erase(QString::number(cookie)); }
};

// The portal's hold lasts until its request is closed.
class FakeRequest : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Request")

 public:
  // Shares the portal's set by pointer and is the portal's child, so the set outlives the D-Bus
  // calls that reach the request.
  FakeRequest(std::set<QString>* held, QString path, QObject* parent)
      : QObject(parent), held_(held), path_(std::move(path)) {}

 public slots:
  // Removes only this request's path; the object stays registered, and a second Close finds
  // nothing to erase.
  void Close() { held_->erase(path_); }

 private:
  std::set<QString>* held_;
  QString path_;
};

// Unlike the cookie services, this one answers with the path of a new object, and the hold is
// released by a call to that object.
class FakePortal : public FakeIdleService {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Inhibit")

 public:
  explicit FakePortal(QDBusConnection bus) : bus_(std::move(bus)) {}

 public slots:
  // The path is formed before hold() raises the count, hence inhibits + 1: the first request ends
  // in 1_1 and the next in 1_2. As the count never falls, a path is not reused while the portal
  // lives, even after its request was closed. The request is registered before the path is
  // returned, so the caller can close it as soon as it has the answer.
  QDBusObjectPath Inhibit(const QString&, uint flags, const QVariantMap&) {
    if (flags != 8) return {};
    const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/1_%1").arg(inhibits + 1);
    bus_.registerObject(path, new FakeRequest(&held, hold(path), this), QDBusConnection::ExportAllSlots);
    return QDBusObjectPath(path);
  }

 private:
  // The connection the requests are registered on. It has to be the one that owns the portal's
  // service name, as a caller sends Close to that name.
  QDBusConnection bus_;
};

// Collects the player's PropertiesChanged signals.
class PropertiesWatch : public QObject {
  Q_OBJECT

 public:
  QStringList statuses;
  QList<qlonglong> lengths;  // of each Metadata announced; 0 for none
  QList<double> volumes;
  QElapsedTimer sinceStart;  // started by the test
  qint64 lastVolumeAt = -1;  // when the last Volume came, on sinceStart

 public slots:
  // One signal may carry several properties, so each is looked for by itself and the three lists
  // grow independently.
  void changed(const QString&, const QVariantMap& properties, const QStringList&) {
    if (properties.contains(QStringLiteral("Volume"))) {
      volumes << properties.value(QStringLiteral("Volume")).toDouble();
      // An unstarted timer is invalid, so tests that measure no delay leave lastVolumeAt at -1.
      if (sinceStart.isValid()) lastVolumeAt = sinceStart.elapsed();
    }
    if (properties.contains(QStringLiteral("PlaybackStatus")))
      statuses << properties.value(QStringLiteral("PlaybackStatus")).toString();
    // A map nested in a variant arrives still marshalled, and qdbus_cast unpacks it. Metadata
    // without a length is recorded as 0, since toLongLong() of an absent value gives 0.
    if (properties.contains(QStringLiteral("Metadata")))
      lengths << qdbus_cast<QVariantMap>(properties.value(QStringLiteral("Metadata")))
                     .value(QStringLiteral("mpris:length"))
                     .toLongLong();
  }
};

// Collects the player's Seeked signals.
class SeekedWatch : public QObject {
  Q_OBJECT

 public:
  // Positions in the order they were announced, in microseconds.
  QList<qlonglong> positions;

 public slots:
  void seeked(qlonglong position) { positions << position; }
};

// Builds the bus, a directory with one song, the form and a client, but leaves the player off the
// bus until attach(). Tests can so add files or fake services first, attach without a bus, or
// leave the service name to a separate program.
class DesktopBusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP in SetUp also keeps the test body from running, so the bodies may take a running
    // bus for granted.
    if (!bus.running()) GTEST_SKIP() << "dbus-daemon could not be started";
    ASSERT_TRUE(dir.isValid());
    wavefix::WaveLayout layout;
    layout.rate = 8000;
    // 8000 × 20 frames at 8000 a second make 20 s, the 20'000'000 µs the tests expect as
    // mpris:length.
    ASSERT_TRUE(wavefix::writeFile(dir.filePath(QStringLiteral("song.wav")),
                                   wavefix::waveBytes(layout, wavefix::indexedPcm16(8000 * 20))));
    client = bus.connect(QStringLiteral("client"));
    ASSERT_TRUE(client.isConnected());
    driver.form->FileListBox1->setMask(QStringLiteral("*.*"));
    driver.form->FileListBox1->setDirectory(dir.path());
  }
  // The player gets a connection of its own, so its calls and signals cross the bus as they would
  // between two processes.
  void attach() { desktop::Attach(driver.form->MediaPlayer1->Port(), bus.connect(QStringLiteral("player"))); }
  // Watches the player's PropertiesChanged.
  void watchProperties(PropertiesWatch& watch) {
    // Uses ASSERT, which on failure returns only from this helper. Callers wrap it in
    // ASSERT_NO_FATAL_FAILURE so that the test stops as well.
    ASSERT_TRUE(client.connect(QString::fromLatin1(MprisService::kServiceName),
                               QString::fromLatin1(MprisService::kObjectPath),
                               QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"),
                               &watch, SLOT(changed(QString, QVariantMap, QStringList))));
  }

  // Calls without blocking the loop that the player answers on.
  QDBusMessage call(const QString& interface, const QString& method, const QVariantList& args = {}) {
    // Sends asynchronously and turns the loop until the reply is in. On a timeout the failure is
    // recorded and the reply returned is an invalid message without arguments.
    QDBusMessage message = QDBusMessage::createMethodCall(QString::fromLatin1(MprisService::kServiceName),
                                                          QString::fromLatin1(MprisService::kObjectPath), interface,
                                                          method);
    message.setArguments(args);
    QDBusPendingCall pending = client.asyncCall(message);
    EXPECT_TRUE(QTest::qWaitFor([&] { return pending.isFinished(); }, kTimeoutMs)) << method.toStdString();
    return pending.reply();
  }
  // Get answers with a variant inside a variant, and both layers are removed here. A reply that
  // holds no variant, such as an error while the service is not there yet, ends as an empty
  // QVariant, so callers can poll for a service that is still starting.
  QVariant property(const QString& name) {
    const QDBusMessage reply = call(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                    {QStringLiteral("org.mpris.MediaPlayer2.Player"), name});
    return reply.arguments().isEmpty() ? QVariant() : reply.arguments().front().value<QDBusVariant>().variant();
  }
  // The reply is dropped but still waited for, so a check on the next line comes after the player
  // has answered. A refused call passes silently; tests look at the state instead.
  void mpris(const char* method, const QVariantList& args = {}) {
    call(QStringLiteral("org.mpris.MediaPlayer2.Player"), QString::fromLatin1(method), args);
  }
  // Set takes its value as a D-Bus variant, so it is wrapped in QDBusVariant; a bare double would
  // be sent with another signature.
  void setProperty(const QString& name, const QVariant& value) {
    call(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"),
         {QStringLiteral("org.mpris.MediaPlayer2.Player"), name, QVariant::fromValue(QDBusVariant(value))});
  }

  // Members are destroyed in reverse order: the form closes before the sound server, the directory
  // and the bus it uses are gone. The sound server also needs dir to be built before it, as it
  // takes its path.
  PrivateBus bus;
  QTemporaryDir dir;
  PrivateSoundServer sound{dir.path()};  // started by the tests that need it, stopped after the player closes
  FormDriver driver;
  // QDBusConnection has no default constructor; this unconnected one is replaced in SetUp.
  QDBusConnection client{QString()};
};

TEST_F(DesktopBusTest, PlaybackStatusFollowsTheButtonsAndPlayPausePausesThroughThem) {
  attach();
  PropertiesWatch watch;
  // Connected after attach(), so the announcements made while attaching may be missed.
  ASSERT_NO_FATAL_FAILURE(watchProperties(watch));
  EXPECT_EQ(property(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Stopped"));
  mpris("Play");  // nothing open: no error box, nothing changes
  EXPECT_EQ(driver.takeErrors(), QString());
  EXPECT_FALSE(property(QStringLiteral("CanSeek")).toBool());

  ASSERT_TRUE(driver.doubleClick(QStringLiteral("song.wav")));
  EXPECT_EQ(property(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Playing"));
  const QVariantMap metadata = qdbus_cast<QVariantMap>(property(QStringLiteral("Metadata")));
  EXPECT_EQ(metadata.value(QStringLiteral("xesam:title")).toString(), QStringLiteral("song.wav"));
  EXPECT_EQ(metadata.value(QStringLiteral("mpris:length")).toLongLong(), 20'000'000);

  // The double-click left pause greyed; PlayPause presses it as the keyboard does.
  mpris("PlayPause");
  EXPECT_EQ(driver.player().Mode(), mci::Mode::Paused);
  EXPECT_EQ(property(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Paused"));
  EXPECT_TRUE(driver.player().UsableButtons().contains(btPlay));

  driver.player().ButtonClick(btPlay);  // the bar's own button
  EXPECT_EQ(property(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Playing"));
  mpris("Stop");
  EXPECT_EQ(property(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Stopped"));
  EXPECT_EQ(driver.takeErrors(), QString());

  // The service's first announcement may or may not reach the watch that connected after it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return watch.statuses.endsWith(QStringLiteral("Stopped")) &&
                                           watch.statuses.size() >= 4; }, kTimeoutMs));
  // With the early announcement the list is Stopped, Playing, Paused, Playing, Stopped; dropping
  // its first entry leaves the four changes the test made. The wait above needs both conditions,
  // because with that entry four items already exist while the last is still Playing.
  if (watch.statuses.size() > 4 && watch.statuses.front() == QLatin1String("Stopped")) watch.statuses.removeFirst();
  EXPECT_EQ(watch.statuses, (QStringList{"Playing", "Paused", "Playing", "Stopped"}));
}

// Every device seeks over the bus in the mode it plays in, says where it went,
// and past its end goes to the end with the notice a play gives there.
TEST_F(DesktopBusTest, SetPositionAndSeekMoveEveryDeviceInItsMode) {
  if (fixture::ffmpegProgram().isEmpty()) GTEST_SKIP() << "the ffmpeg command line is not installed";
  const QStringList picture{"-f", "lavfi", "-i", fixture::indexedPicture(1.2), "-f", "lavfi", "-i",
                            "sine=frequency=440:sample_rate=8000:duration=1.2"};
  ASSERT_TRUE(fixture::ffmpeg(picture + QStringList{"-c:v", "mpeg4", "-c:a", "pcm_s16le"}, dir.filePath("clip.avi")));
  ASSERT_TRUE(fixture::ffmpeg(picture + QStringList{"-c:v", "mpeg4", "-c:a", "aac"}, dir.filePath("clip.mp4")));
  smf::Track notes;  // two seconds at the default tempo
  // 1920 ticks at 480 a quarter are four quarters, which at the default 500 ms each last 2 s.
  notes.at(0, {0xc0, 0}).at(0, {0x90, 60, 100}).at(1920, {0x80, 60, 0}).end();
  ASSERT_TRUE(smf::save(dir.filePath("tune.mid"), smf::file(0, 480, {notes})));
  // The list was filled in SetUp, before these files were made, so it is read again.
  driver.form->FileListBox1->Update();
  attach();
  SeekedWatch watch;
  ASSERT_TRUE(client.connect(QString::fromLatin1(MprisService::kServiceName),
                             QString::fromLatin1(MprisService::kObjectPath),
                             QStringLiteral("org.mpris.MediaPlayer2.Player"), QStringLiteral("Seeked"), &watch,
                             SLOT(seeked(qlonglong))));
  // The unit sets how far a position may be rounded: a millisecond for three of the files, and for
  // the AVI one picture of 40 ms.
  const struct {
    const char* file;
    qlonglong lengthUs;
    qlonglong unitUs;  // the device's unit of time
  } cases[] = {{"song.wav", 20'000'000, 1000}, {"tune.mid", 2'000'000, 1000}, {"clip.avi", 1'200'000, 40'000},
               {"clip.mp4", 1'200'000, 1000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_TRUE(driver.doubleClick(QString::fromLatin1(c.file)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return property(QStringLiteral("CanSeek")).toBool(); }, kTimeoutMs));
    const QVariantMap metadata = qdbus_cast<QVariantMap>(property(QStringLiteral("Metadata")));
    EXPECT_NEAR(metadata.value(QStringLiteral("mpris:length")).toLongLong(), c.lengthUs, 50'000);
    const QDBusObjectPath track = qdbus_cast<QDBusObjectPath>(metadata.value(QStringLiteral("mpris:trackid")));
    const qlonglong half = c.lengthUs / 2;

    // Cleared before the call, so that front() below is the first position announced for this
    // move.
    watch.positions.clear();
    mpris("SetPosition", {QVariant::fromValue(track), half});
    EXPECT_EQ(driver.player().Mode(), mci::Mode::Playing);
    // Only a lower bound, since the device plays on while the question travels. For the AVI, half
    // is 600'000 and anything from 560'000 passes.
    EXPECT_GE(property(QStringLiteral("Position")).toLongLong(), half - c.unitUs);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !watch.positions.isEmpty(); }, kTimeoutMs));
    EXPECT_NEAR(watch.positions.front(), half, c.unitUs + 50'000);
    // Asks for position 0 under a track id other than the one just read; if it were obeyed, the
    // position would drop far below half.
    mpris("SetPosition", {QVariant::fromValue(QDBusObjectPath("/io/github/mmplay/track/0")), qlonglong(0)});
    EXPECT_GE(property(QStringLiteral("Position")).toLongLong(), half - c.unitUs) << "a stale track moves nothing";

    mpris("Pause");
    // Seek is relative, and the device has played on a little since half, so 100 ms more than a
    // quarter is taken off. For song.wav 10'000'000 - 5'100'000 leaves 4'900'000 plus the time
    // played, and 4'849'000 to 5'151'000 is accepted, which allows for about 250 ms of play.
    mpris("Seek", {-c.lengthUs / 4 - 100'000});
    EXPECT_EQ(driver.player().Mode(), mci::Mode::Paused);
    const qlonglong paused = property(QStringLiteral("Position")).toLongLong();
    EXPECT_NEAR(paused, c.lengthUs / 4, c.unitUs + 150'000);
    // At 25 pictures a second a picture lasts 40'000 µs, so a pause at 320'000 should show picture
    // 8. This checks the window itself, as the reported position could move without the picture.
    if (driver.player().HasVideo()) {
      QWidget* window = fixture::pictureWindow();
      ASSERT_NE(window, nullptr);
      EXPECT_TRUE(fixture::showsFrame(window, static_cast<int>(paused / 40'000), 1)) << "the new place, shown";
    }

    // Playing again comes first: the seek above kept the device paused, while this one has to end
    // as a play does, stopped and with its notice.
    mpris("Play");
    mpris("Seek", {10 * c.lengthUs});
    EXPECT_TRUE(QTest::qWaitFor([&] {
      return driver.player().Mode() == mci::Mode::Stopped && driver.player().NotifyValue() == mci::Notice::Successful;
    }, kTimeoutMs));
    EXPECT_EQ(driver.player().Position(), driver.player().Length());

    watch.positions.clear();  // the bar's own seek says so too
    // The device now stands at its end, so going back to the start is a real move, announced as 0.
    ASSERT_TRUE(FormDriver::dispatch([&] { driver.player().KeyboardPress(btPrev); }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return watch.positions == QList<qlonglong>{0}; }, kTimeoutMs));
  }
  EXPECT_EQ(driver.takeErrors(), QString());
}

// Raw AAC tells no length: the device measures it after its open, and panels
// hear of it then, long before the play ends.
TEST_F(DesktopBusTest, ALengthMeasuredAfterTheOpenIsAnnounced) {
  if (fixture::ffmpegProgram().isEmpty()) GTEST_SKIP() << "the ffmpeg command line is not installed";
  ASSERT_TRUE(fixture::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000:duration=30", "-c:a", "aac"},
                              dir.filePath("tone.aac")));
  driver.form->FileListBox1->Update();
  attach();
  PropertiesWatch watch;
  ASSERT_NO_FATAL_FAILURE(watchProperties(watch));
  ASSERT_TRUE(driver.doubleClick(QStringLiteral("tone.aac")));
  EXPECT_TRUE(QTest::qWaitFor([&] {
    const QVariantMap metadata = qdbus_cast<QVariantMap>(property(QStringLiteral("Metadata")));
    // Measured against 30 s with 300 ms, or one per cent, to spare. The length and CanSeek are
    // read in the same round, so both must hold together.
    return std::abs(metadata.value(QStringLiteral("mpris:length")).toLongLong() - 30'000'000) < 300'000 &&
           property(QStringLiteral("CanSeek")).toBool();
  }, kTimeoutMs));
  // Reading the property does not show that panels were told, so the announced lengths are checked
  // too. The last one counts, as an earlier announcement may still carry 0.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !watch.lengths.isEmpty() && watch.lengths.back() > 0; }, kTimeoutMs));
  EXPECT_EQ(driver.takeErrors(), QString());
}

// The volume is the run's: kept within 0..1, NaN refused, and given to every file opened.
TEST_F(DesktopBusTest, VolumeIsKeptWithinItsRangeAndHoldsAcrossFiles) {
  attach();
  EXPECT_EQ(property(QStringLiteral("Volume")).toDouble(), 1.0);
  // The order matters: NaN has to leave the volume as it was, and the 0.25 set just before it is
  // what must be read back.
  const struct {
    double set;
    double read;
  } cases[] = {{0.5, 0.5}, {2.0, 1.0}, {-1.0, 0.0}, {0.25, 0.25}, {std::nan(""), 0.25}};
  for (const auto& c : cases) {
    setProperty(QStringLiteral("Volume"), c.set);
    EXPECT_DOUBLE_EQ(property(QStringLiteral("Volume")).toDouble(), c.read) << c.set;
  }
  ASSERT_TRUE(driver.doubleClick(QStringLiteral("song.wav")));
  // The player counts volume in thousandths, so the 0.25 set while nothing was open reaches this
  // file as 250.
  EXPECT_EQ(driver.player().Volume(), 250);
  setProperty(QStringLiteral("Volume"), 0.75);
  EXPECT_EQ(driver.player().Volume(), 750);
  ASSERT_TRUE(driver.doubleClick(QStringLiteral("song.wav")));
  EXPECT_EQ(driver.player().Volume(), 750) << "the next file";
  EXPECT_EQ(driver.takeErrors(), QString());
}

// A volume set in the desktop's mixer reaches the panels as it is made: the
// stream's own volume at a real sound server, changed as a mixer changes it.
TEST_F(DesktopBusTest, AVolumeSetInTheMixerIsAnnouncedAsItIsMade) {
  if (const QString missing = PrivateSoundServer::missingProgram(); !missing.isEmpty())
    GTEST_SKIP() << missing.toStdString() << " is not installed; it runs the private sound server";
  ASSERT_NO_FATAL_FAILURE(sound.start());
  attach();
  PropertiesWatch watch;
  ASSERT_NO_FATAL_FAILURE(watchProperties(watch));
  ASSERT_TRUE(driver.doubleClick(QStringLiteral("song.wav")));
  QString stream;
  // The server has a stream to change only once the player has opened one, so its index is polled
  // for.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !(stream = sound.streamIndex()).isEmpty(); }, kTimeoutMs));
  for (const int percent : {30, 65}) {
    const double level = percent / 100.0;
    // Started before pactl, so the delay printed below includes the time pactl itself takes; the
    // two figures are printed side by side and not checked.
    watch.sinceStart.start();
    ASSERT_TRUE(sound.pactl({"set-sink-input-volume", stream, QStringLiteral("%1%").arg(percent)}).ok);
    const qint64 pactlMs = watch.sinceStart.elapsed();
    // The comparison is exact: the announced value must be the very double that percent / 100.0
    // gives, 0.3 and then 0.65.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !watch.volumes.isEmpty() && watch.volumes.back() == level; }, kTimeoutMs))
        << percent << " %";
    std::fprintf(stderr, "mixer %d %%: announced %lld ms after pactl started, which itself took %lld ms\n", percent,
                 static_cast<long long>(watch.lastVolumeAt), static_cast<long long>(pactlMs));
    EXPECT_DOUBLE_EQ(property(QStringLiteral("Volume")).toDouble(), level);
  }
  EXPECT_EQ(driver.player().Volume(), 650);
  EXPECT_EQ(driver.takeErrors(), QString());
}

// An unconnected QDBusConnection stands for a desktop without a session bus.
TEST_F(DesktopBusTest, WithoutABusThereIsNoServiceAndNoError) {
  desktop::Attach(driver.form->MediaPlayer1->Port(), QDBusConnection(QString()));
  ASSERT_TRUE(driver.doubleClick(QStringLiteral("song.wav")));
  EXPECT_EQ(driver.takeErrors(), QString());
  // The call goes over the test's own bus, where nobody owns the player's name. An error message
  // is the bus's prompt answer to that; a timeout would give an invalid message and fail here.
  EXPECT_EQ(call(QStringLiteral("org.mpris.MediaPlayer2.Player"), QStringLiteral("Pause")).type(),
            QDBusMessage::ErrorMessage);
  EXPECT_EQ(driver.player().Mode(), mci::Mode::Playing);
}

// Which of the desktop's services the bus serves, and which of them is asked.
struct Served {
  bool portal, gnome, screenSaver;
  const char* used;
  // GoogleTest finds this by argument lookup and prints the service's name for a parameter in
  // place of its raw bytes.
  friend void PrintTo(const Served& served, std::ostream* out) { *out << served.used; }
};

// DesktopBusTest is already a Test, so only the parameter interface is added; TestWithParam would
// bring in a second Test base.
class IdleHoldTest : public DesktopBusTest, public ::testing::WithParamInterface<Served> {};

// The first three rows serve one service each; the last two serve several and fix the order of
// preference, portal before gnome before screensaver. The index keeps the test names unique, as in
// portal0 and portal3.
INSTANTIATE_TEST_SUITE_P(Services, IdleHoldTest,
                         ::testing::Values(Served{true, false, false, "portal"}, Served{false, true, false, "gnome"},
                                           Served{false, false, true, "screensaver"},
                                           Served{true, true, true, "portal"}, Served{false, true, true, "gnome"}),
                         [](const auto& info) { return std::string(info.param.used) + std::to_string(info.index); });

TEST_P(IdleHoldTest, TheScreenSaverIsHeldOffOnlyWhileAPicturePlaysInItsWindow) {
  if (fixture::ffmpegProgram().isEmpty()) GTEST_SKIP() << "the ffmpeg command line is not installed; it makes the AVI";
  ASSERT_TRUE(fixture::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=96x64:rate=25:duration=20", "-f", "lavfi", "-i",
                               "sine=frequency=440:sample_rate=8000:duration=20", "-c:v", "mpeg4", "-c:a", "pcm_s16le"},
                              dir.filePath(QStringLiteral("clip.avi"))));
  driver.form->FileListBox1->Update();
  // One connection owns the names of the fakes served, apart from the player's and the client's.
  QDBusConnection service = bus.connect(QStringLiteral("services"));
  FakePortal portal(service);
  FakeGnomeSession gnome;
  FakeScreenSaver saver;
  const struct {
    bool served;
    FakeIdleService* fake;
    const char *name, *path, *used;
  } services[] = {{GetParam().portal, &portal, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                   "portal"},
                  {GetParam().gnome, &gnome, "org.gnome.SessionManager", "/org/gnome/SessionManager", "gnome"},
                  {GetParam().screenSaver, &saver, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                   "screensaver"}};
  FakeIdleService* used = nullptr;
  for (const auto& s : services) {
    if (!s.served) continue;
    // The object goes on the bus before the name, so whoever sees the name appear finds the object
    // behind it.
    ASSERT_TRUE(service.registerObject(QString::fromLatin1(s.path), s.fake, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(service.registerService(QString::fromLatin1(s.name)));
    if (std::string_view(s.used) == GetParam().used) used = s.fake;
  }
  // Fails early if a row names a service that it does not serve, before used is dereferenced.
  ASSERT_NE(used, nullptr);
  // Attached only now, with the fakes already in place, so the player can find them from its first
  // look.
  attach();
  // Waits until the expected service holds something, or nothing, as want says. The fakes receive
  // their calls while this wait turns the loop.
  auto heldWithin = [&](bool want) { return QTest::qWaitFor([&] { return used->held.empty() != want; }, kTimeoutMs); };
  auto press = [&](TMPBtnType button) {
    return FormDriver::dispatch([&] { driver.player().KeyboardPress(button); });
  };
  // Finds the window by class name among those visible, so a hidden one does not count. The cast
  // on the last return gives both returns the same type, which the lambda's deduced return type
  // requires.
  auto pictureWindow = [] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->inherits("mci::VideoSurface") && w->isVisible()) return w;
    return static_cast<QWidget*>(nullptr);
  };

  ASSERT_TRUE(driver.doubleClick(QStringLiteral("song.wav")));  // sound alone
  // The absence of a call cannot be waited for, so a stray one gets 50 ms to arrive. The counts
  // are then checked in place of held, which would miss a hold already given back.
  QTest::qWait(50);
  EXPECT_EQ(portal.inhibits + gnome.inhibits + saver.inhibits, 0);

  ASSERT_TRUE(driver.doubleClick(QStringLiteral("clip.avi")));
  EXPECT_TRUE(heldWithin(true)) << "playing in its own window";
  ASSERT_TRUE(press(btPause));
  EXPECT_TRUE(heldWithin(false)) << "paused";
  // Read during the pause, so only activity told from the resumption on satisfies the wait below.
  const int wakesBefore = saver.wakes;
  ASSERT_TRUE(press(btPause));  // plays on
  EXPECT_TRUE(heldWithin(true)) << "playing again";
  if (GetParam().screenSaver) {  // whichever service holds, a screen that blanked in the pause wakes
    EXPECT_TRUE(QTest::qWaitFor([&] { return saver.wakes > wakesBefore; }, kTimeoutMs)) << "no activity told";
  }
  ASSERT_TRUE(press(btStop));
  EXPECT_TRUE(heldWithin(false)) << "stopped";
  ASSERT_TRUE(press(btPlay));
  EXPECT_TRUE(heldWithin(true)) << "played from the bar";
  ASSERT_TRUE(driver.toggle());
  EXPECT_TRUE(heldWithin(false)) << "in the strip";
  ASSERT_TRUE(driver.toggle());
  EXPECT_TRUE(heldWithin(true)) << "back in its window";
  // The hold may return before the window is visible, so the window is waited for before it is
  // closed.
  ASSERT_TRUE(QTest::qWaitFor([&] { return pictureWindow() != nullptr; }, kTimeoutMs));
  pictureWindow()->close();
  EXPECT_TRUE(heldWithin(false)) << "its window closed by the user";
  // The first toggle moves the picture to the strip, the second brings it back to a window of its
  // own.
  ASSERT_TRUE(driver.toggle());
  ASSERT_TRUE(driver.toggle());
  EXPECT_TRUE(heldWithin(true)) << "its window back";
  driver.form->close();
  // From here on driver.player() must not be used, as the form it belongs to is gone; the
  // remaining checks read the fakes.
  driver.form.reset();
  EXPECT_TRUE(heldWithin(false)) << "the player closed";
  for (const auto& s : services) {
    if (s.fake == used) continue;
    // Only holds count here: the screen saver may have been told of activity while the portal or
    // gnome had the hold.
    EXPECT_EQ(s.fake->inhibits, 0) << s.used << " asked although " << GetParam().used << " answers";
  }
  EXPECT_EQ(driver.takeErrors(), QString());
}

TEST_F(DesktopBusTest, TheProgramGivenAFilePlaysItAndAnswersOnTheBus) {
  QProcessEnvironment env = sandboxedPlayerEnvironment(QProcessEnvironment::systemEnvironment());
  // The program joins the test's bus through this variable and takes the service name itself,
  // which is why attach() is not called.
  env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
  ProgramRun run;
  // runProgramFor returns when the program has ended, so it runs on a thread while this one
  // questions the player. No ASSERT may stand before the join: an early return would destroy a
  // joinable std::thread and terminate the test run.
  std::thread program([&] {
    run = runProgramFor(QStringLiteral(MMPLAY_PROGRAM), {dir.filePath(QStringLiteral("song.wav"))}, env, 3 * kTimeoutMs);
  });
  const bool playing = QTest::qWaitFor(
      [&] { return property(QStringLiteral("PlaybackStatus")).toString() == QLatin1String("Playing"); }, kTimeoutMs);
  const QVariantMap metadata = qdbus_cast<QVariantMap>(property(QStringLiteral("Metadata")));
  // Sent even if the player was never seen playing, so the join need not wait for the run's time
  // limit. The metadata is read before it, while the service still answers.
  call(QStringLiteral("org.mpris.MediaPlayer2"), QStringLiteral("Quit"));
  program.join();
  EXPECT_TRUE(playing);
  EXPECT_EQ(metadata.value(QStringLiteral("xesam:title")).toString(), QStringLiteral("song.wav"));
  EXPECT_TRUE(run.ok) << run.exitCode << run.err.toStdString();
  EXPECT_EQ(run.err.count("mmplay"), 0) << run.err.toStdString();  // none of its own lines, nor the libraries
}

// However the player is ended, by the desktop's Quit or by a signal, it
// gives its hold back before it goes and ends with the status the signal
// tells by convention.
TEST_F(DesktopBusTest, TheProgramGivesItsHoldBackAsItEnds) {
  if (fixture::ffmpegProgram().isEmpty()) GTEST_SKIP() << "the ffmpeg command line is not installed; it makes the AVI";
  ASSERT_TRUE(fixture::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=96x64:rate=25:duration=20", "-f", "lavfi", "-i",
                               "sine=frequency=440:sample_rate=8000:duration=20", "-c:v", "mpeg4", "-c:a", "pcm_s16le"},
                              dir.filePath(QStringLiteral("clip.avi"))));
  QDBusConnection service = bus.connect(QStringLiteral("services"));
  FakePortal portal(service);
  FakeScreenSaver saver;
  const struct {
    FakeIdleService* fake;
    const char *name, *path;
    int signal;  // 0: the desktop's Quit
    // By the shell's convention a signal gives 128 plus its number: SIGTERM is 15 and gives 143,
    // SIGINT 2 gives 130, SIGHUP 1 gives 129.
    int status;
  } cases[] = {{&portal, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", 0, 0},
               {&saver, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", 0, 0},
               {&saver, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", SIGTERM, 143},
               {&portal, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", SIGINT, 130},
               {&saver, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", SIGHUP, 129}};
  QProcessEnvironment env = sandboxedPlayerEnvironment(QProcessEnvironment::systemEnvironment());
  env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " ended by signal " + std::to_string(c.signal));
    ASSERT_TRUE(service.registerObject(QString::fromLatin1(c.path), c.fake, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(service.registerService(QString::fromLatin1(c.name)));
    ProgramRun run;
    // Set by the program's thread and polled by this one. Joining directly would stop the loop on
    // which the fake has to answer the player's release.
    std::atomic<bool> ended = false;
    std::thread program([&] {
      run = runProgramFor(QStringLiteral(MMPLAY_PROGRAM), {dir.filePath(QStringLiteral("clip.avi"))}, env,
                          3 * kTimeoutMs);
      ended = true;
    });
    // Kept in a variable and checked after the join, because the thread must be joined on every
    // path.
    const bool held = QTest::qWaitFor([&] { return !c.fake->held.empty(); }, kTimeoutMs);
    if (c.signal == 0) {
      call(QStringLiteral("org.mpris.MediaPlayer2"), QStringLiteral("Quit"));
    } else {
      // Answered by the bus daemon, not by the player, so this blocking call needs nothing from
      // the test's own loop.
      const QDBusReply<uint> pid = client.interface()->servicePid(QStringLiteral("org.mpris.MediaPlayer2.mmplay"));
      EXPECT_TRUE(pid.isValid());
      // An invalid reply has the value 0, and kill with pid 0 would signal the test's own process
      // group.
      if (pid.isValid()) ::kill(static_cast<pid_t>(pid.value()), c.signal);
    }
    // The fake answers on this thread's loop, which runs while the player ends.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ended.load(); }, 4 * kTimeoutMs));
    program.join();
    EXPECT_TRUE(held);
    // The release may still be on its way to this connection when the process has gone, so the
    // loop gets time to deliver it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return c.fake->held.empty(); }, kTimeoutMs)) << "still held after the exit";
    EXPECT_EQ(run.exitCode, c.status) << run.err.toStdString();
    // Leaves the bus with no idle service, so the next player finds just the one its case
    // registers. The path is freed too, since registering an object on an occupied path fails and
    // saver is used in consecutive cases.
    service.unregisterService(QString::fromLatin1(c.name));
    service.unregisterObject(QString::fromLatin1(c.path));
  }
}

}  // namespace

#include "desktop_bus_test.moc"
