#include "application.h"

#include <QApplication>
#include <QEvent>
#include <QFileInfo>
#include <QMessageBox>
#include <QWidget>

#include "exceptions.h"
#include "mci.h"

TApplication* Application = nullptr;

namespace {

// Called inside a catch block: the exception being handled goes to the
// default handler.
void handleCurrentException() noexcept {
  try {
    throw;
  } catch (const std::exception& error) {
    if (Application) Application->HandleException(error);
  } catch (...) {
    if (Application) Application->HandleException(Exception(QStringLiteral("Unknown error")));
  }
}

// The last resort for an exception that leaves an event without passing a
// control's RunGuarded: it goes to the default handler and the loop goes on.
class DispatchingApplication : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* event) override {
    try {
      return QApplication::notify(receiver, event);
    } catch (...) {
      handleCurrentException();
    }
    return true;
  }
};

// The run ends when the main form closes, even while a device's own picture
// window is still open.
class MainFormCloseWatch : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Close && event->isAccepted()) QCoreApplication::quit();
    return QObject::eventFilter(watched, event);
  }
};

// The layer's devices load at the first sign of use rather than at start: the
// window comes up sooner, an untouched one stays small, and a double-click
// takes longer to aim than the load takes.
class FirstInputWatch : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseMove:
      case QEvent::MouseButtonPress:
      case QEvent::KeyPress:
      case QEvent::Wheel:
      case QEvent::TouchBegin:
        mci::preloadDevices();
        QCoreApplication::instance()->removeEventFilter(this);
        break;
      default:
        break;
    }
    return QObject::eventFilter(watched, event);
  }
};

}  // namespace

TApplication::TApplication(int& argc, char** argv) {
  // Qt's own high-DPI handling follows the desktop's scale factor and font
  // dpi: the controls keep their places in logical pixels at every scale.
  qt_ = std::make_unique<DispatchingApplication>(argc, argv);
  title_ = TitleFromProgramPath(argc > 0 ? QString::fromLocal8Bit(argv[0]) : QString());
  Application = this;
}

TApplication::~TApplication() {
  forms_.clear();  // forms and their controls go before the platform does
  Application = nullptr;
  qt_.reset();
}

void TApplication::adopt(std::unique_ptr<QWidget> form) {
  if (!mainForm_) mainForm_ = form.get();
  forms_.push_back(std::move(form));
}

int TApplication::Run() {
  if (!mainForm_) return 0;
  QApplication::setQuitOnLastWindowClosed(false);
  MainFormCloseWatch watch;
  mainForm_->installEventFilter(&watch);
  FirstInputWatch firstInput;
  qt_->installEventFilter(&firstInput);
  mainForm_->show();
  const int status = QApplication::exec();
  qt_->removeEventFilter(&firstInput);
  mainForm_->removeEventFilter(&watch);
  return status;
}

QString TApplication::TitleFromProgramPath(const QString& path) {
  QString name = QFileInfo(path).fileName();
  const qsizetype dot = name.indexOf(u'.');
  if (dot >= 0) name.truncate(dot);
  if (name.size() > 1) name = name.left(1) + name.mid(1).toLower();
  return name;
}

QString TApplication::WithFullStop(const QString& message) {
  if (!message.isEmpty() && message.back().unicode() > u'.') return message + u'.';
  return message;
}

void RunGuarded(const std::function<void()>& handler) noexcept {
  try {
    handler();
  } catch (...) {
    handleCurrentException();
  }
}

void TApplication::HandleException(const std::exception& error) {
  const auto* ours = dynamic_cast<const Exception*>(&error);
  const QString text = WithFullStop(ours ? ours->Message() : QString::fromUtf8(error.what()));
  if (errorBox_) {
    errorBox_(title_, text);
    return;
  }
  QMessageBox box(QMessageBox::Critical, title_, text, QMessageBox::Ok, QApplication::activeWindow());
  box.setTextFormat(Qt::PlainText);  // messages carry file names, which may look like markup
  box.exec();
}
