// The media player control, mostly with no device open: its settings (the
// device type it asks for among them), raise or record, keyboard and mouse,
// pictures and accessibility.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "application.h"
#include "exceptions.h"
#include "media_player.h"
#include "wave_fixture.h"

// Drives a TMediaPlayer through direct calls, synthesized keys and clicks, and the accessibility
// tree, then checks the state a caller or user can see. Failures arrive by two routes: a direct
// call such as Play or ButtonClick throws EMCIDeviceError, while a press sent as an event ends in
// the error box, which the fixture swaps for a function that stores caption and text. Tests that
// need focus get their control from shownWithFocus; others build a bare one on the stack. This
// printer, which must stay outside the unnamed namespace for GoogleTest to find it, makes failed
// button set comparisons readable.
void PrintTo(const TButtonSet& set, std::ostream* out) { *out << describe(set).toStdString(); }

namespace {

// The exception's text has no full stop. The error box shows the same words with one, so the box
// checks spell out their own literal.
const QString kNoDevice = QStringLiteral("No MCI device open");

QString layerText(mci::ErrorCode code) { return QString::fromStdString(mci::errorText(code).value()); }

class MediaPlayerTest : public ::testing::Test {
 protected:
  // The installed function captures the fixture, so TearDown has to take it out before the fixture
  // is destroyed.
  void SetUp() override {
    Application->SetErrorBox([this](const QString& caption, const QString& text) {
      captions.push_back(caption);
      boxes.push_back(text);
    });
  }
  void TearDown() override { Application->SetErrorBox({}); }

  // The control alone in a shown, active window, holding the keyboard focus.
  TMediaPlayer& shownWithFocus() {
    window = std::make_unique<QWidget>();
    window->resize(320, 50);
    // The window owns the player as its Qt parent, so the returned reference stays valid until the
    // fixture goes or a second call replaces the window.
    auto* player = new TMediaPlayer(window.get());
    player->move(10, 10);
    window->show();
    window->activateWindow();
    player->setFocus();
    // Activation can take several turns of the event loop, hence the wait. EXPECT is used because
    // ASSERT cannot return from a function with a result.
    EXPECT_TRUE(QTest::qWaitFor([player] { return player->hasFocus(); }, 5000));
    return *player;
  }

  std::unique_ptr<QWidget> window;
  // Filled in step with boxes: the same index in both belongs to one error.
  std::vector<QString> captions;
  std::vector<QString> boxes;
};

TEST_F(MediaPlayerTest, Defaults) {
  TMediaPlayer player;
  EXPECT_EQ(player.size(), QSize(298, 30));
  EXPECT_EQ(player.focusPolicy(), Qt::StrongFocus);
  EXPECT_EQ(player.VisibleButtons(), TButtonSet::All());
  EXPECT_EQ(player.ColoredButtons(), TButtonSet::All());
  EXPECT_EQ(player.EnabledButtons(), TButtonSet::All());
  EXPECT_TRUE(player.AutoEnable());
  EXPECT_FALSE(player.AutoOpen());
  EXPECT_TRUE(player.AutoRewind());
  EXPECT_FALSE(player.Shareable());
  EXPECT_EQ(player.DeviceType(), TMediaPlayer::dtAutoSelect);
  EXPECT_EQ(player.Display(), nullptr);
  EXPECT_TRUE(player.FileName().isEmpty());
  EXPECT_EQ(player.DeviceID(), 0u);
  EXPECT_EQ(player.Mode(), mci::Mode::NotReady);
  EXPECT_EQ(player.Position(), 0);
  EXPECT_EQ(player.MarkedButton(), btPlay);

  EXPECT_TRUE(player.UsableButtons().empty());
  // Running left edge: each button must start where the one before ended, so a gap or overlap
  // fails at once, and the final sum must fill the whole width of 298.
  int x = 0;
  for (int i = 0; i < kMediaButtonCount; ++i) {
    const TMPButton* button = player.Button(static_cast<TMPBtnType>(i));
    EXPECT_FALSE(button->isEnabled()) << i;
    EXPECT_EQ(button->focusPolicy(), Qt::NoFocus) << i;
    EXPECT_EQ(button->x(), x) << "buttons in order, side by side";
    EXPECT_EQ(button->height(), 30);
    x += button->width();
  }
  EXPECT_EQ(x, 298);
}

TEST_F(MediaPlayerTest, OperationsNeedingADeviceRaise) {
  TMediaPlayer player;
  const std::pair<const char*, std::function<void()>> operations[] = {
      {"Play", [&] { player.Play(); }},
      {"Pause", [&] { player.Pause(); }},
      {"Stop", [&] { player.Stop(); }},
      {"Next", [&] { player.Next(); }},
      {"Previous", [&] { player.Previous(); }},
      {"Step", [&] { player.Step(); }},
      {"Back", [&] { player.Back(); }},
      {"StartRecording", [&] { player.StartRecording(); }},
      {"Eject", [&] { player.Eject(); }},
      {"Seek", [&] { player.Seek(5); }},
      {"setPosition", [&] { player.setPosition(5); }},
      {"Length", [&] { (void)player.Length(); }},
  };
  // ADD_FAILURE does not throw, so one operation that fails to raise is reported and the rest are
  // still tried.
  for (const auto& [name, operation] : operations) {
    try {
      operation();
      ADD_FAILURE() << name << " did not raise";
    } catch (const EMCIDeviceError& error) {
      EXPECT_EQ(error.Message(), kNoDevice) << name;
    }
  }
}

// A chosen type opens only the files whose device the layer's table names for it.
TEST_F(MediaPlayerTest, AChosenDeviceTypeOpensOnlyItsOwnFiles) {
  QTemporaryDir dir;
  const QString wave = dir.filePath(QStringLiteral("tone.wav"));
  ASSERT_TRUE(wavefix::writeFile(wave, wavefix::waveBytes({}, wavefix::indexedPcm16(800))));
  // The code also decides the device check below: MCIERR_NONE demands a nonzero DeviceID, any
  // other code demands zero.
  const std::pair<TMediaPlayer::TMPDeviceTypes, mci::ErrorCode> cases[] = {
      {TMediaPlayer::dtAutoSelect, mci::MCIERR_NONE},
      {TMediaPlayer::dtWaveAudio, mci::MCIERR_NONE},
      {TMediaPlayer::dtSequencer, mci::MCIERR_NO_DEVICE_FOR_TYPE},
      {TMediaPlayer::dtAVIVideo, mci::MCIERR_NO_DEVICE_FOR_TYPE},
  };
  for (const auto& [type, code] : cases) {
    TMediaPlayer player;
    player.setFileName(wave);
    player.setDeviceType(type);
    // Whether Open raises is not judged here. The exception is swallowed so that Error and
    // DeviceID can be read after either outcome.
    try {
      player.Open();
    } catch (const EMCIDeviceError&) {
    }
    EXPECT_EQ(player.Error(), code) << type;
    EXPECT_EQ(player.DeviceID() != 0, code == mci::MCIERR_NONE) << type;
  }
}

TEST_F(MediaPlayerTest, FailedOpenRaisesTheLayersTextAndLeavesNothingOpen) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  struct Case {
    const char* what;
    QString fileName;
    mci::ErrorCode code;
  };
  const Case cases[] = {
      {"no file name", QString(), mci::MCIERR_NO_ELEMENT},
      {"unknown type", dir.filePath(QStringLiteral("notes.txt")), mci::MCIERR_NO_DEVICE_FOR_TYPE},
      {"missing file", dir.filePath(QStringLiteral("gone.wav")), mci::MCIERR_FILE_NOT_FOUND},
  };
  // The loop compares against the layer's own table and would follow any rewording; this literal
  // pins one of its texts.
  EXPECT_EQ(layerText(mci::MCIERR_NO_DEVICE_FOR_TYPE), QStringLiteral("No device plays this type of file"));
  {
    // The inner block destroys the QFile, which flushes and closes it before the loop opens the
    // same path. The third case's gone.wav is deliberately never written.
    QFile notes(cases[1].fileName);  // of a type by its content too
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("Shopping: milk, eggs, bread.\n");
  }
  for (const Case& c : cases) {
    TMediaPlayer player;
    player.setFileName(c.fileName);
    try {
      player.Open();
      ADD_FAILURE() << c.what << ": opened";
    } catch (const EMCIDeviceError& error) {
      EXPECT_EQ(error.Message(), layerText(c.code)) << c.what;
    }
    EXPECT_EQ(player.Error(), c.code) << c.what;
    EXPECT_EQ(player.DeviceID(), 0u) << c.what;
    EXPECT_EQ(player.FileName(), c.fileName) << c.what;
    EXPECT_TRUE(player.UsableButtons().empty()) << c.what;
  }
}

TEST_F(MediaPlayerTest, CloseWithNothingOpenIsSilent) {
  TMediaPlayer player;
  // The failed open leaves an error code behind, so the check after Close can tell a code left
  // alone from one reset to MCIERR_NONE.
  EXPECT_THROW(player.Open(), EMCIDeviceError);
  const mci::ErrorCode recorded = player.Error();
  EXPECT_NO_THROW(player.Close());
  EXPECT_EQ(player.Error(), recorded);
  EXPECT_TRUE(boxes.empty());
}

TEST_F(MediaPlayerTest, DisplayIsStoredWhileClosedAndForgottenWithItsWidget) {
  TMediaPlayer player;
  auto target = std::make_unique<QWidget>();
  player.setDisplay(target.get());
  EXPECT_EQ(player.Display(), target.get());
  EXPECT_EQ(player.Error(), mci::MCIERR_NONE);
  // The test deletes the widget while the player still refers to it; Display must then give null,
  // not a dangling pointer.
  target.reset();
  EXPECT_EQ(player.Display(), nullptr);
}

TEST_F(MediaPlayerTest, SpaceOnTheGreyedPlayButtonShowsNoDeviceOpen) {
  TMediaPlayer& player = shownWithFocus();
  ASSERT_FALSE(player.Button(btPlay)->isEnabled());
  QTest::keyClick(&player, Qt::Key_Space);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], QStringLiteral("No MCI device open."));
  EXPECT_EQ(captions[0], Application->Title());
  EXPECT_TRUE(player.UsableButtons().empty());
}

TEST_F(MediaPlayerTest, LeftAndRightMoveTheMarkOverTheShownButtons) {
  TMediaPlayer& player = shownWithFocus();
  EXPECT_TRUE(player.Button(btPlay)->Marked());
  QTest::keyClick(&player, Qt::Key_Left);
  EXPECT_EQ(player.MarkedButton(), btPlay) << "stops at the first";
  // Taken while the mark is still on btPlay, as the baseline for the picture compared after the
  // move.
  const QImage unmarked = player.Button(btPause)->grab().toImage();
  QTest::keyClick(&player, Qt::Key_Right);
  EXPECT_EQ(player.MarkedButton(), btPause);
  EXPECT_TRUE(player.Button(btPause)->Marked());
  EXPECT_NE(player.Button(btPause)->grab().toImage(), unmarked) << "the mark is drawn";
  EXPECT_FALSE(player.Button(btPlay)->Marked());
  // From btPause seven presses reach btEject, so the other five check that the mark neither wraps
  // nor runs off the end.
  for (int i = 0; i < 12; ++i) QTest::keyClick(&player, Qt::Key_Right);
  EXPECT_EQ(player.MarkedButton(), btEject) << "stops at the last";

  // The mark stands on btEject here, which this set hides.
  player.setVisibleButtons({btPlay, btStop, btNext});
  EXPECT_EQ(player.MarkedButton(), btPlay) << "a hidden mark moves to the first shown";
  QTest::keyClick(&player, Qt::Key_Right);
  EXPECT_EQ(player.MarkedButton(), btStop);
  // Three buttons share the width: at 298 the integer division puts btStop at 99.
  EXPECT_EQ(player.Button(btStop)->x(), player.width() / 3);
  EXPECT_TRUE(player.Button(btPause)->isHidden());

  // Every press from the keyboard reaches the (absent) device, greyed or not.
  QTest::keyClick(&player, Qt::Key_Space);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], QStringLiteral("No MCI device open."));

  // One that EnabledButtons leaves out is not pressed.
  player.setEnabledButtons(TButtonSet::All() - TButtonSet{btStop});
  QTest::keyClick(&player, Qt::Key_Space);
  EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(MediaPlayerTest, GreyedButtonsIgnoreTheMouse) {
  TMediaPlayer& player = shownWithFocus();
  QTest::mouseClick(player.Button(btPlay), Qt::LeftButton);
  // A direct click on a greyed button returns without raising; an exception here would fail the
  // test.
  player.ButtonClick(btStop);
  EXPECT_TRUE(boxes.empty());

  // With AutoEnable off EnabledButtons are usable, and a press needs a device.
  player.setAutoEnable(false);
  EXPECT_EQ(player.UsableButtons(), TButtonSet::All());
  QTest::mouseClick(player.Button(btStop), Qt::LeftButton);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], QStringLiteral("No MCI device open."));
  EXPECT_EQ(player.MarkedButton(), btStop) << "the mouse moves the mark to its button";
  // The same call now raises to its caller and adds no box, unlike the mouse click above.
  EXPECT_THROW(player.ButtonClick(btEject), EMCIDeviceError);

  player.setVisibleButtons(TButtonSet::All() - TButtonSet{btEject});
  EXPECT_NO_THROW(player.ButtonClick(btEject)) << "a hidden button cannot be clicked";
}

// Pixels of the record button, whose red shows whether it is drawn in colour.
TEST_F(MediaPlayerTest, PicturesColouredWhenUsableGreyedOtherwise) {
  struct Case {
    const char* what;
    bool autoEnable;
    TButtonSet colored;
    bool red;
    bool black;
  };
  const Case cases[] = {
      {"greyed", true, TButtonSet::All(), false, false},
      {"usable and coloured", false, TButtonSet::All(), true, false},
      {"usable, not coloured", false, TButtonSet::All() - TButtonSet{btRecord}, false, true},
  };
  for (const Case& c : cases) {
    TMediaPlayer player;
    player.setAutoEnable(c.autoEnable);
    player.setColoredButtons(c.colored);
    const QImage image = player.Button(btRecord)->grab().toImage();
    int red = 0;
    int black = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        const QColor pixel = image.pixelColor(x, y);
        // Red must lead both other channels by more than 80: (200, 100, 100) counts, (200, 130,
        // 130) does not, and no grey can, its channels being equal.
        red += pixel.red() > pixel.green() + 80 && pixel.red() > pixel.blue() + 80;
        // Counts a pixel only if its brightest channel is under 50, so pure red (255, 0, 0) is not
        // taken for black.
        black += std::max({pixel.red(), pixel.green(), pixel.blue()}) < 50;
      }
    }
    EXPECT_EQ(red > 0, c.red) << c.what << ": " << red;
    EXPECT_EQ(black > 0, c.black) << c.what << ": " << black;
  }
}

TEST_F(MediaPlayerTest, AccessibleAsNamedPushButtons) {
  TMediaPlayer& player = shownWithFocus();
  QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(&player);
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->role(), QAccessible::ToolBar);
  ASSERT_EQ(bar->childCount(), kMediaButtonCount);
  // Indexed by TMPBtnType value, so the order must follow the enum.
  const char* names[] = {"Play", "Pause", "Stop", "Next", "Previous", "Step", "Back", "Record", "Eject"};
  for (int i = 0; i < kMediaButtonCount; ++i) {
    QAccessibleInterface* button = bar->child(i);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->role(), QAccessible::PushButton) << i;
    EXPECT_EQ(button->text(QAccessible::Name), QString::fromLatin1(names[i]));
    EXPECT_TRUE(button->state().disabled) << names[i];
    // Keyboard focus itself stays on the player, as the buttons have Qt::NoFocus; the marked
    // button is the one reported as focused.
    EXPECT_EQ(button->state().focused, i == btPlay) << names[i];
  }
  // Compares interface pointers, so child and focusChild must hand out the same object for a
  // button on every call.
  EXPECT_EQ(bar->focusChild(), bar->child(btPlay));
  QTest::keyClick(&player, Qt::Key_Right);
  EXPECT_EQ(bar->focusChild(), bar->child(btPause));
  EXPECT_TRUE(bar->child(btPause)->state().focused);

  player.setAutoEnable(false);
  for (int i = 0; i < kMediaButtonCount; ++i) EXPECT_FALSE(bar->child(i)->state().disabled) << names[i];

  // Pressing through assistive technology is a mouse press: greyed buttons ignore it.
  player.setAutoEnable(true);
  bar->child(btPlay)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_TRUE(boxes.empty());
}

}  // namespace
