#include "Unit1.h"

#include <algorithm>
#include <cmath>

#include "mmplay_icon.h"

TForm1* Form1 = nullptr;

TForm1::TForm1(QWidget* owner) : TForm(owner) {
  setupUi(this);
  const QImage icon(reinterpret_cast<const uchar*>(kMmplayIcon), kMmplayIconSize, kMmplayIconSize,
                    QImage::Format_ARGB32);
  setWindowIcon(QIcon(QPixmap::fromImage(icon)));
}

int RoundedPercent(std::int64_t position, std::int64_t length) {
  const double quotient = static_cast<double>(position) * 100.0 / static_cast<double>(length);
  // nearbyint follows the default rounding mode, to nearest with ties to even.
  return static_cast<int>(std::clamp(std::nearbyint(quotient), -1.0, 101.0));
}

void TForm1::FileListBox1DblClick() {
  MediaPlayer1->Close();
  Panel1->repaint();
  MediaPlayer1->setFileName(FileListBox1->FileName());
  MediaPlayer1->Open();
  MediaPlayer1->Play();
}

void TForm1::Timer1Timer() {
  if (MediaPlayer1->FileName().isEmpty()) return;
  // With no device open (the last open failed) or an empty medium there is no
  // percentage; raising here would put up an error box ten times a second.
  if (MediaPlayer1->DeviceID() == 0) return;
  const std::int64_t position = MediaPlayer1->Position();
  const std::int64_t length = MediaPlayer1->Length();
  if (length <= 0) return;
  Gauge1->setProgress(RoundedPercent(position, length));
}

void TForm1::CheckBox1Click() {
  if (MediaPlayer1->FileName().isEmpty()) return;
  // After a failed open there is no device to ask: the file starts over.
  const std::int64_t position = MediaPlayer1->DeviceID() != 0 ? MediaPlayer1->Position() : 0;
  MediaPlayer1->Close();
  Panel1->repaint();
  MediaPlayer1->setDisplay(CheckBox1->Checked() ? Panel1 : nullptr);
  MediaPlayer1->Open();
  MediaPlayer1->setPosition(position);
  MediaPlayer1->Play();
}
