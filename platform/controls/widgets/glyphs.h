// The 16-pixel pictures of the browsing controls, drawn here rather than
// taken from the style: the style's come as PNG files, and Qt loads every
// image-format plugin it has to read one, which an idle window's memory pays
// for.
#pragma once

#include <QIcon>

#include "drives.h"

QIcon FolderGlyph(bool open);
QIcon DriveGlyph(DriveKind kind);
