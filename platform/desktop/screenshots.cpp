#include "screenshots.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>

namespace desktop {
namespace {

constexpr int kMostNumbers = 1000;

QString stamp(std::int64_t positionUs) {
  const std::int64_t ms = std::max<std::int64_t>(positionUs, 0) / 1000;
  return QStringLiteral("%1-%2-%3.%4")
      .arg(ms / 3'600'000, 2, 10, QLatin1Char('0'))
      .arg(ms / 60'000 % 60, 2, 10, QLatin1Char('0'))
      .arg(ms / 1000 % 60, 2, 10, QLatin1Char('0'))
      .arg(ms % 1000, 3, 10, QLatin1Char('0'));
}

}  // namespace

Written WriteScreenshot(const QString& folder, const QString& film, std::int64_t positionUs, const QImage& picture) {
  if (folder.isEmpty()) return {{}, QStringLiteral("no pictures folder")};
  if (picture.isNull()) return {{}, QStringLiteral("no picture")};
  // Encoded before a file is made, so that only the disk can fail the write.
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  if (!QImageWriter(&buffer, "png").write(picture)) return {{}, QStringLiteral("the picture could not be encoded")};
  const QFileInfo info(film);
  const QString base = (info.completeBaseName().isEmpty() ? info.fileName() : info.completeBaseName()) +
                       QLatin1Char(' ') + stamp(positionUs);
  for (int n = 1; n <= kMostNumbers; ++n) {
    const QString name = base + (n == 1 ? QString() : QStringLiteral(" (%1)").arg(n)) + QStringLiteral(".png");
    QFile file(folder + QLatin1Char('/') + name);
    if (file.exists()) continue;
    // NewOnly: made here or not at all, so a file that came meanwhile stays as it is.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
      if (file.exists()) continue;
      return {{}, file.errorString()};
    }
    if (file.write(png) == png.size() && file.flush()) return {name, {}};
    const QString error = file.errorString();
    file.remove();  // where the folder lets a file go; the sandbox keeps what is there
    return {{}, error};
  }
  return {{}, QStringLiteral("too many pictures of that moment")};
}

}  // namespace desktop
