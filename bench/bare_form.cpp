// The second floor: the player's window made of plain Qt widgets, in its
// fonts and with its lists filled from the working directory and the mounts,
// but with none of the player's own code. What mmplay costs over this window
// is its own; what this costs over the empty one is Qt drawing text and
// controls.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QStorageInfo>
#include <QStyle>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("Bare form"));
  window.resize(506, 208);
  QFont system(QStringLiteral("System"));
  system.setPixelSize(13);
  window.setFont(system);

  auto* files = new QListWidget(&window);
  files->setGeometry(8, 8, 145, 97);
  files->addItems(QDir::current().entryList({QStringLiteral("*.avi")}, QDir::Files, QDir::Name | QDir::IgnoreCase));
  auto* dirs = new QListWidget(&window);
  dirs->setGeometry(160, 8, 145, 97);
  const QIcon open = window.style()->standardIcon(QStyle::SP_DirOpenIcon);
  const QIcon closed = window.style()->standardIcon(QStyle::SP_DirClosedIcon);
  for (QDir d = QDir::current();; ) {
    dirs->insertItem(0, new QListWidgetItem(open, d.dirName()));
    if (!d.cdUp()) break;
  }
  for (const QString& name : QDir::current().entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
    dirs->addItem(new QListWidgetItem(closed, name));
  auto* drives = new QComboBox(&window);
  drives->setGeometry(160, 112, 145, 21);
  for (const QStorageInfo& volume : QStorageInfo::mountedVolumes())
    drives->addItem(window.style()->standardIcon(QStyle::SP_DriveHDIcon), volume.rootPath());
  auto* filter = new QComboBox(&window);
  filter->setGeometry(8, 112, 145, 21);
  filter->addItems({QStringLiteral("AVI files (*.avi)"), QStringLiteral("WAVE files (*.wav)"),
                    QStringLiteral("MIDI files (*.mid)"), QStringLiteral("All files (*.*)")});
  auto* panel = new QFrame(&window);
  panel->setGeometry(312, 8, 193, 97);
  panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
  auto* gauge = new QProgressBar(&window);
  gauge->setGeometry(312, 112, 193, 21);
  auto* check = new QCheckBox(QStringLiteral("Play only music"), &window);
  check->setGeometry(8, 140, 145, 17);
  for (int i = 0; i < 9; ++i) (new QPushButton(&window))->setGeometry(8 + 28 * i, 164, 28, 30);

  QFont credit(QStringLiteral("Palatino Linotype"));
  credit.setPixelSize(19);
  credit.setBold(true);
  credit.setItalic(true);
  credit.setUnderline(true);
  const char* lines[] = {"mmplay 1.0.0.1", "For Linux desktops", "GPL-3.0-or-later", "GNU 12.2, 2026-12-22"};
  for (int i = 0; i < 4; ++i) {
    auto* label = new QLabel(QString::fromLatin1(lines[i]), &window);
    label->setFont(credit);
    label->setGeometry(312, 140 + 16 * i, 193, 20);
  }
  window.show();
  return app.exec();
}
