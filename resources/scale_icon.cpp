// Build tool: the icon at a larger size for the desktop's icon theme, or as
// a C++ header of its pixels for the program's own window icon. The design is
// drawn on a 32-pixel grid, so each pixel becomes a square block rather than
// a blur.
//
// The header spares the program decoding a PNG at start-up: Qt loads every
// image-format plugin it has to read one, which idle memory pays for.
#include <QFile>
#include <QImage>
#include <QTextStream>

namespace {

bool writeHeader(const QImage& image, const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  QTextStream out(&file);
  out << "// Made by scale_icon from resources/mmplay.png.\n#pragma once\n\n"
      << "inline constexpr int kMmplayIconSize = " << image.width() << ";\n"
      << "// QImage::Format_ARGB32, one value a pixel, row by row.\n"
      << "inline constexpr unsigned int kMmplayIcon[] = {";
  for (int y = 0; y < image.height(); ++y) {
    out << "\n   ";
    const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) out << " 0x" << QString::number(row[x], 16).rightJustified(8, u'0') << ",";
  }
  out << "\n};\n";
  out.flush();  // the stream's own buffer first, so that a failed write shows in its status
  return out.status() == QTextStream::Ok && file.flush();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    QTextStream(stderr) << "usage: scale_icon IN.png SIZE OUT.png|OUT.h\n";
    return 2;
  }
  const int size = QString::fromLocal8Bit(argv[2]).toInt();
  const QImage in(QString::fromLocal8Bit(argv[1]));
  if (in.isNull() || size <= 0) {
    QTextStream(stderr) << "scale_icon: cannot read " << argv[1] << " or bad size " << argv[2] << "\n";
    return 1;
  }
  const QImage out = in.convertToFormat(QImage::Format_ARGB32)
                         .scaled(size, size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
  const QString target = QString::fromLocal8Bit(argv[3]);
  if (!(target.endsWith(u".h") ? writeHeader(out, target) : out.save(target, "PNG"))) {
    QTextStream(stderr) << "scale_icon: cannot write " << argv[3] << "\n";
    return 1;
  }
  return 0;
}
