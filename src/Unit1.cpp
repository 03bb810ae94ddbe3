#include "Unit1.h"

TForm1* Form1 = nullptr;

TForm1::TForm1(QWidget* owner) : TForm(owner) {
  setupUi(this);
  setWindowIcon(QIcon(QStringLiteral(":/mmplay/mmplay.png")));
}

void TForm1::FileListBox1DblClick() {
  MediaPlayer1->Close();
  Panel1->repaint();
  MediaPlayer1->setFileName(FileListBox1->FileName());
  MediaPlayer1->Open();
  MediaPlayer1->Play();
}

void TForm1::Timer1Timer() {}

void TForm1::CheckBox1Click() {}
