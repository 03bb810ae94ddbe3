// Named colours and font settings that the form definition uses.
#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QPalette>

class QWidget;

namespace Graphics {
Q_NAMESPACE

enum TColor { clBtnFace, clWindow, clWindowText, clBlack, clWhite, clBlue, clRed, clGray };
Q_ENUM_NS(TColor)

// Character sets that fonts may name; text is Unicode throughout, so this is kept, not applied.
enum TFontCharset { DEFAULT_CHARSET = 1, ANSI_CHARSET = 0, RUSSIAN_CHARSET = 204 };
Q_ENUM_NS(TFontCharset)

QColor toQColor(TColor color, QPalette::ColorGroup group = QPalette::Active);
// The same font with its character height set in pixels.
QFont withPixelHeight(QFont font, int pixels);
// Gives one role of a widget's palette a named colour.
void setPaletteColor(QWidget& widget, QPalette::ColorRole role, TColor color);

}  // namespace Graphics

using Graphics::TColor;
using Graphics::TFontCharset;
