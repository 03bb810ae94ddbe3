// Legibility by the measure of WCAG 2: the contrast ratio of two colours from
// their relative luminance, and the lighter shade of a hue that reaches a
// ratio against a dark ground.
#pragma once

#include <QColor>

namespace Graphics {

// From 1 (the same) to 21 (black on white), whichever is lighter.
double ContrastRatio(const QColor& a, const QColor& b);
// `ink` where it stands at least `ratio` against `ground`; else the first
// lighter shade of its hue that does (white at the last).
QColor LightenedTo(const QColor& ink, const QColor& ground, double ratio);

// WCAG AA for text, and for the parts of a picture that carry its meaning.
constexpr double kTextContrast = 4.5;
constexpr double kGlyphContrast = 3.0;

}  // namespace Graphics
