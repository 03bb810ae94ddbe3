// The pictures on the media player's buttons: shapes on a 16 by 16 grid, so
// that they scale with the button, and the colour each is drawn in when the
// button is coloured. The browsing controls' pictures are icons of a fixed
// size (glyphs.h).
#pragma once

#include <QColor>
#include <QPainterPath>

#include "media_buttons.h"

QPainterPath ButtonGlyph(TMPBtnType button);
QColor ButtonGlyphColour(TMPBtnType button);
