// The pictures on the media player's buttons: shapes on a 16 by 16 grid, so
// that they scale with the button, and the colour each is drawn in when the
// button is coloured. The browsing controls' pictures are icons of a fixed
// size (glyphs.h).
#pragma once

#include <QColor>
#include <QPainterPath>
#include <QPalette>

#include "media_buttons.h"

QPainterPath ButtonGlyph(TMPBtnType button);
QColor ButtonGlyphColour(TMPBtnType button);

// What a glyph is drawn in on a button of this palette: its face, and, for a
// greyed glyph on a light button, the engraving's highlight beneath it
// (invalid where none is drawn). A dark palette gets its own contrast: the
// colours raised to stand out, the greyed glyph dimmed towards the button.
struct GlyphInk {
  QColor face;
  QColor engraving;
};
GlyphInk ButtonGlyphInk(TMPBtnType button, bool enabled, bool coloured, const QPalette& palette);
