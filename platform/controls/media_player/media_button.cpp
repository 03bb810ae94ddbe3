/*
 * Paints one button of the bar, asking the player for its colouring and mark at each paint. The
 * style draws the bevel, then the glyph is scaled from its grid onto it, and the focus frame comes
 * last so that it lies on top. The buttons refuse the keyboard focus; the player holds it, and
 * Marked joins that focus with the player's marked button.
 */
#include "media_button.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionButton>
#include <QStyleOptionFocusRect>
#include <QStylePainter>
#include <algorithm>

#include "media_player/button_glyphs.h"
#include "media_player.h"

TMPButton::TMPButton(TMPBtnType kind, TMediaPlayer* player) : QAbstractButton(player), kind_(kind), player_(player) {
  setFocusPolicy(Qt::NoFocus);
  setText(buttonName(kind));
  setToolTip(buttonName(kind));
}

bool TMPButton::Marked() const { return player_->hasFocus() && player_->MarkedButton() == kind_; }

void TMPButton::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionButton bevel;
  bevel.initFrom(this);
  bevel.state |= isDown() ? QStyle::State_Sunken : QStyle::State_Raised;
  painter.drawControl(QStyle::CE_PushButtonBevel, bevel);

  // Five pixels stay free on each side of the shorter dimension. A 40 by 26 button gives a side of
  // 16, so the box starts at (12, 5) at scale 1; at 10 pixels or less no glyph is drawn.
  const qreal side = std::min(width(), height()) - 10;
  if (side > 0) {
    const QRectF box((width() - side) / 2, (height() - side) / 2, side, side);
    QTransform grid;
    grid.translate(box.left(), box.top());
    grid.scale(side / 16, side / 16);
    const QPainterPath shape = grid.map(ButtonGlyph(kind_));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const GlyphInk ink = ButtonGlyphInk(kind_, isEnabled(), player_->ColoredButtons().contains(kind_), palette());
    if (ink.engraving.isValid()) {
      painter.setBrush(ink.engraving);
      painter.drawPath(shape.translated(1, 1));
    }
    painter.setBrush(ink.face);
    painter.drawPath(shape.translated(isDown() ? 1 : 0, isDown() ? 1 : 0));
  }

  if (Marked()) {
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    // Styles may keep focus frames for keyboard users only; the mark is the
    // only sign of where Space goes, so it always shows.
    focus.state |= QStyle::State_KeyboardFocusChange;
    focus.rect = rect().adjusted(3, 3, -3, -3);
    painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
  }
}
