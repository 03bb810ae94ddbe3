#include "Unit1.h"

#include <algorithm>
#include <cmath>

#include <QDir>
#include <sys/stat.h>
#include <unistd.h>

#include "application.h"
#include "file_drop.h"
#include "file_name.h"
#include "mmplay_icon.h"
#include "player_port.h"

TForm1* Form1 = nullptr;

namespace {

// The list's row of `playing`, or -1 when it is not in the list shown.
int rowPlaying(const TFileListBox& list, const QString& playing) {
  if (playing.isEmpty()) return -1;
  if (list.FileName() == playing) return list.currentRow();
  const qsizetype slash = playing.lastIndexOf(QDir::separator());
  if (QDir::cleanPath(playing.left(slash + 1)) != QDir::cleanPath(QDir::toNativeSeparators(list.Directory())))
    return -1;
  const auto items = list.findItems(playing.mid(slash + 1), Qt::MatchExactly);
  return items.isEmpty() ? -1 : list.row(items.front());
}

}  // namespace

TForm1::TForm1(QWidget* owner) : TForm(owner) {
  setupUi(this);
  const QImage icon(reinterpret_cast<const uchar*>(kMmplayIcon), kMmplayIconSize, kMmplayIconSize,
                    QImage::Format_ARGB32);
  setWindowIcon(QIcon(QPixmap::fromImage(icon)));
  new FileDrop(this, [this](const QString& path) { OpenFromOutside(path); });
  // `>` and `<` in the picture's window: the list's entry beside the file
  // playing, selected and played as a double-click on it plays it.
  connect(MediaPlayer1->Port(), &TPlayerPort::NeighbourFileAsked, this, [this](int step) {
    const int row = rowPlaying(*FileListBox1, MediaPlayer1->FileName());
    if (row < 0 || row + step < 0 || row + step >= FileListBox1->count()) return;
    FileListBox1->setCurrentRow(row + step);
    FileListBox1DblClick();
  });
  // The gauge's figure moves only while a file plays: otherwise the timer
  // rests after its tick, and any command or notice wakes it, so the gauge
  // is still right within one interval.
  Timer1->SetResting([this] { return MediaPlayer1->Mode() != mci::Mode::Playing; });
  connect(MediaPlayer1, &TMediaPlayer::StateChanged, Timer1, &TTimer::Wake);
  connect(MediaPlayer1, &TMediaPlayer::Moved, Timer1, &TTimer::Wake);
}

int RoundedPercent(std::int64_t position, std::int64_t length) {
  const double quotient = static_cast<double>(position) * 100.0 / static_cast<double>(length);
  // nearbyint follows the default rounding mode, to nearest with ties to even.
  return static_cast<int>(std::clamp(std::nearbyint(quotient), -1.0, 101.0));
}

void TForm1::FileListBox1DblClick() { play(FileListBox1->FileName()); }

void TForm1::play(const QString& fileName) {
  MediaPlayer1->Close();
  Panel1->repaint();
  MediaPlayer1->setFileName(fileName);
  MediaPlayer1->Open();
  MediaPlayer1->Play();
}

namespace {

// The file system's answers on a name as the controls hold it (file_name.h);
// QFileInfo would encode a name that is not UTF-8 into another one.
bool isDirectory(const QString& path) {
  struct stat st {};
  return ::stat(EncodeFileName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}
bool canList(const QString& directory) { return ::access(EncodeFileName(directory).constData(), R_OK | X_OK) == 0; }

}  // namespace

void TForm1::OpenFromOutside(const QString& path) {
  const QString absolute = QDir::cleanPath(QDir::current().absoluteFilePath(path));
  const qsizetype slash = absolute.lastIndexOf(u'/');
  const QString directory = slash > 0 ? absolute.left(slash) : QStringLiteral("/");
  const QString name = absolute.mid(slash + 1);
  const bool isDir = isDirectory(absolute);
  // With no directory to browse to, or one the user may not list, the open
  // alone says what is wrong, or plays what the lists cannot show.
  const bool browse = !isDir && isDirectory(directory) && canList(directory);
  RunGuarded([&] {
    if (isDir) {
      DirectoryListBox1->setDirectory(absolute);
      return;
    }
    if (!browse) {
      play(absolute);
      return;
    }
    DirectoryListBox1->setDirectory(directory);
    FilterComboBox1->setCurrentIndex(FilterComboBox1->IndexFor(name));
  });
  if (!browse) return;
  auto selectAndPlay = [this, name, absolute] {
    RunGuarded([this, &name, &absolute] {
      const auto items = FileListBox1->findItems(name, Qt::MatchExactly);
      if (items.isEmpty()) {
        play(absolute);  // not a file the list shows: the open explains
        return;
      }
      FileListBox1->setCurrentItem(items.front());
      FileListBox1DblClick();
    });
  };
  if (FileListBox1->Filling())
    connect(FileListBox1, &TFileListBox::OnFilled, this, selectAndPlay, Qt::SingleShotConnection);
  else
    selectAndPlay();
}

void TForm1::Timer1Timer() {
  if (MediaPlayer1->FileName().isEmpty()) return;
  // With no device open (the last open failed) there is no percentage;
  // raising here would put up an error box ten times a second.
  if (MediaPlayer1->DeviceID() == 0) return;
  const std::int64_t position = MediaPlayer1->Position();
  const std::int64_t length = MediaPlayer1->Length();
  // A medium of length 0 is at its end once it is not playing: it has been played through.
  if (length <= 0) {
    if (MediaPlayer1->Mode() != mci::Mode::Playing) Gauge1->setProgress(100);
    return;
  }
  Gauge1->setProgress(RoundedPercent(position, length));
}

void TForm1::CheckBox1Click() {
  if (MediaPlayer1->FileName().isEmpty()) return;
  // After a failed open there is no device to ask: the file starts over.
  const std::int64_t position = MediaPlayer1->DeviceID() != 0 ? MediaPlayer1->Position() : 0;
  // The reopen carries the sound over: it goes on at the sample where the
  // close stopped it, not at the start of the frame that position names.
  using Resume = TMediaPlayer::TResume;
  MediaPlayer1->Close(Resume::AtStopPoint);
  Panel1->repaint();
  MediaPlayer1->setDisplay(CheckBox1->Checked() ? Panel1 : nullptr);
  MediaPlayer1->Open(Resume::AtStopPoint);
  MediaPlayer1->Seek(position, Resume::AtStopPoint);
  MediaPlayer1->Play();
}
