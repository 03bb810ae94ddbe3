// Build tool: the icon at a larger size for the desktop's icon theme. The
// design is drawn on a 32-pixel grid, so each pixel becomes a square block
// rather than a blur.
#include <QImage>
#include <QTextStream>

int main(int argc, char** argv) {
  if (argc != 4) {
    QTextStream(stderr) << "usage: scale_icon IN.png SIZE OUT.png\n";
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
  if (!out.save(QString::fromLocal8Bit(argv[3]), "PNG")) {
    QTextStream(stderr) << "scale_icon: cannot write " << argv[3] << "\n";
    return 1;
  }
  return 0;
}
