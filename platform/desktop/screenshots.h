// A picture of the frame on the screen, written as PNG into the pictures
// folder as "<film name> <hh-mm-ss.mmm>.png": never over a file that is
// there (a number is added), never a partial file left where the disk allows.
//
// Threads: the user-interface thread.
#pragma once

#include <QImage>
#include <QString>
#include <cstdint>

namespace desktop {

struct Written {
  QString name;   // the file's name in the folder, once written
  QString error;  // else why not, in a few words
};

Written WriteScreenshot(const QString& folder, const QString& film, std::int64_t positionUs, const QImage& picture);

}  // namespace desktop
