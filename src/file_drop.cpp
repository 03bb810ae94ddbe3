#include "file_drop.h"

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include "application.h"
#include "exceptions.h"
#include "mci.h"

namespace {

// A file of this machine: file: with no host but this one.
bool isOurs(const QUrl& url) {
  return url.isLocalFile() && (url.host().isEmpty() || url.host() == QLatin1String("localhost"));
}

}  // namespace

FileDrop::FileDrop(QWidget* window, Open open) : QObject(window), window_(window), open_(std::move(open)) {
  window->setAcceptDrops(true);
  qApp->installEventFilter(this);
}

bool FileDrop::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop) return false;
  if (!watched->isWidgetType()) return false;
  QWidget* window = static_cast<QWidget*>(watched)->window();
  if (window != window_ && !window->property(mci::kPictureWindowProperty).toBool()) return false;
  auto* drop = static_cast<QDropEvent*>(event);
  if (!drop->mimeData()->hasUrls()) return false;
  drop->setDropAction(Qt::CopyAction);
  drop->accept();
  if (type != QEvent::Drop) return true;
  // Taken up once the drop is over, so that the dragging program is not kept
  // waiting on an error box or an open.
  const QUrl url = drop->mimeData()->urls().value(0);
  QTimer::singleShot(0, this, [this, url] {
    if (isOurs(url)) {
      open_(url.toLocalFile());
      return;
    }
    RunGuarded([&url] {
      throw Exception(QStringLiteral("Only files on this computer can be played; %1 was not fetched")
                          .arg(url.toDisplayString()));
    });
  });
  return true;
}
