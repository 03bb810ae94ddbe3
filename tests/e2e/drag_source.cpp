// A window that drags the URL it is given: pressed with the first button, it
// starts a drag of text/uri-list, as a file manager does, and ends after it.
//
//     e2e_drag_source URL
#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>
#include <QUrl>
#include <QWidget>

namespace {

constexpr int kServeMs = 2000;

class Source : public QWidget {
 public:
  explicit Source(QUrl url) : url_(std::move(url)) {
    setWindowTitle(QStringLiteral("drag source"));
    resize(120, 80);
  }

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return;
    auto* drag = new QDrag(this);
    auto* data = new QMimeData;
    data->setUrls({url_});
    drag->setMimeData(data);
    drag->exec(Qt::CopyAction);
    // The target asks for the data once the drop is over: the drag's data is
    // served from here a while longer.
    QTimer::singleShot(kServeMs, qApp, &QApplication::quit);
  }

 private:
  QUrl url_;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 2) return 2;
  Source source(QUrl(QString::fromLocal8Bit(argv[1])));
  source.show();
  return app.exec();
}
