// Which media buttons are usable after an open, a press and the end of play.
#include <gtest/gtest.h>

#include <QPalette>
#include <cstdlib>

#include "media_player/button_glyphs.h"
#include "widgets/contrast.h"
#include "media_buttons.h"

// Feeds button sets, device abilities and outcomes to the media_buttons functions and compares the
// set each returns, with no device opened. The cases follow a device's life: afterOpen gives the
// first set, then afterPress and afterNotice turn one set into the next. The last test measures
// the inks of usable and greyed pictures against the button colour. PrintTo makes GoogleTest show
// a failed set by its names, and stands outside the unnamed namespace because it is found by
// argument-dependent lookup.
void PrintTo(const TButtonSet& set, std::ostream* out) { *out << describe(set).toStdString(); }

namespace {

using media_buttons::Abilities;
using media_buttons::Press;

// What the layer's kinds of device can do, and one that can do everything.
constexpr Abilities kSound{.canPlay = true};
constexpr Abilities kVideo{.canPlay = true, .canStep = true};
constexpr Abilities kRecorder{.canPlay = true, .canRecord = true, .canEject = true, .canStep = true};
// No ability is set, so this shows which buttons depend on none: Next and Previous are usable
// after an open all the same.
constexpr Abilities kNothing{};

TEST(MediaButtons, SetBasics) {
  EXPECT_TRUE(TButtonSet{}.empty());
  EXPECT_EQ((TButtonSet{btPlay, btStop} + TButtonSet{btStop, btEject}), (TButtonSet{btPlay, btStop, btEject}));
  EXPECT_EQ((TButtonSet{btPlay, btStop} - TButtonSet{btStop, btEject}), TButtonSet{btPlay});
  EXPECT_EQ((TButtonSet{btPlay, btStop} * TButtonSet{btStop, btEject}), TButtonSet{btStop});
  EXPECT_EQ(TButtonSet::All(), (TButtonSet{btPlay, btPause, btStop, btNext, btPrev, btStep, btBack, btRecord, btEject}));
  // Eject is given first, yet the text begins with Play: describe does not follow the order in the
  // braces.
  EXPECT_EQ(describe({btEject, btPlay}), QStringLiteral("{Play, Eject}"));
}

TEST(MediaButtons, Names) {
  const char* expected[] = {"Play", "Pause", "Stop", "Next", "Previous", "Step", "Back", "Record", "Eject"};
  // The index is cast to TMPBtnType, so the list above must keep the enumerators' order, and a
  // button added to kMediaButtonCount needs its name there too.
  for (int i = 0; i < kMediaButtonCount; ++i)
    EXPECT_EQ(buttonName(static_cast<TMPBtnType>(i)), QString::fromLatin1(expected[i]));
}

TEST(MediaButtons, AfterOpen) {
  struct Case {
    const char* what;
    Abilities device;
    bool playing;
    TButtonSet expected;
  };
  // Playing at the open adds Pause and Stop and leaves Play usable, unlike a press of Play, which
  // takes Play out of the set.
  const Case cases[] = {
      {"sound", kSound, false, {btPlay, btNext, btPrev}},
      {"video steps", kVideo, false, {btPlay, btNext, btPrev, btStep, btBack}},
      {"recorder", kRecorder, false, {btPlay, btNext, btPrev, btStep, btBack, btRecord, btEject}},
      {"already playing", kRecorder, true, TButtonSet::All()},
      {"sound already playing", kSound, true, {btPlay, btPause, btStop, btNext, btPrev}},
      {"can do nothing", kNothing, false, {btNext, btPrev}},
  };
  for (const Case& c : cases) EXPECT_EQ(media_buttons::afterOpen(c.device, c.playing), c.expected) << c.what;
}

TEST(MediaButtons, AfterPress) {
  const TButtonSet opened{btPlay, btNext, btPrev, btStep, btBack};  // a video just opened
  const TButtonSet playing{btPause, btStop, btNext, btPrev, btStep, btBack};
  struct Case {
    const char* what;
    TButtonSet before;
    TMPBtnType button;
    Abilities device;
    bool succeeded;
    // Matters when the command failed: in the play rows a mouse press then leaves the set as it
    // was, while a keyboard press changes it as a success would.
    Press how;
    TButtonSet expected;
  };
  // Buttons outside the change are carried over, not worked out anew from the abilities. In the
  // second row Play and Record go, Pause and Stop come and Next stays, but Step is not added
  // though a recorder can step. Pause brings back Play and Record only where the device has those
  // abilities, so with kNothing the set stays {Pause, Stop}.
  const Case cases[] = {
      {"play", opened, btPlay, kVideo, true, Press::Mouse, playing},
      {"play takes record out too", {btPlay, btRecord, btNext}, btPlay, kRecorder, true, Press::Mouse,
       {btPause, btStop, btNext}},
      {"record", {btPlay, btRecord, btNext}, btRecord, kRecorder, true, Press::Mouse, {btPause, btStop, btNext}},
      {"failed mouse press", opened, btPlay, kVideo, false, Press::Mouse, opened},
      {"failed keyboard press", opened, btPlay, kVideo, false, Press::Keyboard, playing},
      {"pause keeps pause and stop", playing, btPause, kVideo, true, Press::Mouse, playing + TButtonSet{btPlay}},
      {"pause on a recorder", {btPause, btStop}, btPause, kRecorder, true, Press::Mouse,
       {btPlay, btRecord, btPause, btStop}},
      {"pause on a device that cannot play", {btPause, btStop}, btPause, kNothing, true, Press::Mouse,
       {btPause, btStop}},
      {"greyed stop from the keyboard", opened, btStop, kVideo, false, Press::Keyboard, opened},
      {"greyed pause from the keyboard", {btNext, btPrev}, btPause, kSound, false, Press::Keyboard,
       {btPlay, btNext, btPrev}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(media_buttons::afterPress(c.before, c.button, c.device, c.succeeded, c.how), c.expected) << c.what;
}

// Stop and every button that moves the position leave the device stopped.
TEST(MediaButtons, StoppingButtons) {
  const TButtonSet playing{btPause, btStop, btNext, btPrev, btStep, btBack, btEject};
  for (TMPBtnType button : {btStop, btNext, btPrev, btStep, btBack, btEject}) {
    // Eject is expected although kVideo cannot eject, because it was in the set before.
    EXPECT_EQ(media_buttons::afterPress(playing, button, kVideo, true, Press::Mouse),
              (TButtonSet{btPlay, btNext, btPrev, btStep, btBack, btEject}))
        << buttonName(button).toStdString();
    // Failed from the keyboard, the press still counts as a stop, and the recorder's ability
    // brings in Record, which `playing` did not hold.
    EXPECT_EQ(media_buttons::afterPress(playing, button, kRecorder, false, Press::Keyboard),
              (TButtonSet{btPlay, btRecord, btNext, btPrev, btStep, btBack, btEject}))
        << buttonName(button).toStdString();
  }
}

TEST(MediaButtons, AfterNotice) {
  const TButtonSet playing{btPause, btStop, btNext, btPrev};
  const TButtonSet stopped{btPlay, btNext, btPrev};
  struct Case {
    mci::Notice notice;
    mci::Mode mode;
    TButtonSet expected;
  };
  // Success and failure change the set only if the device is stopped by then; an aborted or
  // superseded notice leaves it alone even in Stopped mode.
  const Case cases[] = {
      {mci::Notice::Successful, mci::Mode::Stopped, stopped},
      {mci::Notice::Successful, mci::Mode::Playing, playing},  // played again before the notice was taken up
      {mci::Notice::Aborted, mci::Mode::Stopped, playing},
      {mci::Notice::Superseded, mci::Mode::Stopped, playing},
      {mci::Notice::Failure, mci::Mode::Stopped, stopped},  // the sound output went away
      {mci::Notice::Failure, mci::Mode::Playing, playing},
  };
  for (const Case& c : cases)
    EXPECT_EQ(media_buttons::afterNotice(playing, kSound, c.notice, c.mode), c.expected)
        << static_cast<int>(c.notice) << " " << static_cast<int>(c.mode);
}

}  // namespace

namespace {

// The bar's pictures against the button they are drawn on: a greyed one stands
// out less than a usable one, on light and dark buttons alike, and only a
// light button has the engraving's highlight. On a dark one every greyed
// picture stands plainly off the face, and every usable one plainly off it.
TEST(ButtonGlyphs, GreyedStandsBetweenUsableAndTheFaceOnLightAndDarkButtons) {
  const struct {
    const char* name;
    QColor button;
    bool engraved;
  } cases[] = {{"light", QColor(0xef, 0xef, 0xef), true}, {"dark", QColor(0x42, 0x42, 0x45), false},
               {"black", QColor(0x10, 0x10, 0x10), false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QPalette palette(c.button);
    // The sign is dropped so that one check serves inks lighter and darker than the button.
    const auto contrast = [&](const QColor& ink) { return std::abs(ink.lightness() - c.button.lightness()); };
    for (const bool coloured : {true, false}) {
      for (const TMPBtnType button : {btPlay, btPause, btStop, btNext, btPrev, btStep, btBack, btRecord, btEject}) {
        SCOPED_TRACE(static_cast<int>(button));
        const GlyphInk usable = ButtonGlyphInk(button, true, coloured, palette);
        const GlyphInk greyed = ButtonGlyphInk(button, false, coloured, palette);
        EXPECT_FALSE(usable.engraving.isValid());
        EXPECT_EQ(greyed.engraving.isValid(), c.engraved);
        if (greyed.engraving.isValid()) {
          EXPECT_GT(greyed.engraving.lightness(), greyed.face.lightness());
        }
        // On a light button the usable ink must be exactly the glyph's own colour or the palette's
        // text colour. The contrast limits below apply to the dark and black cases alone.
        if (c.engraved) {
          EXPECT_EQ(usable.face, coloured ? ButtonGlyphColour(button) : palette.color(QPalette::ButtonText));
          continue;
        }
        EXPECT_GT(contrast(usable.face), contrast(greyed.face)) << "coloured " << coloured;
        EXPECT_GE(Graphics::ContrastRatio(greyed.face, c.button), 1.5);
        EXPECT_GE(Graphics::ContrastRatio(usable.face, greyed.face), 3.0);
        if (coloured) {
          // Only the hue must match, so lightness may differ from the glyph's own colour. Qt gives
          // -1 for a colour without hue, so a grey glyph has to stay grey.
          EXPECT_EQ(usable.face.hslHue(), ButtonGlyphColour(button).hslHue());
        }
      }
    }
  }
}

}  // namespace
