// The main window: its controls come from the form definition (Unit1.ui),
// and its three event methods give it its behaviour.
#pragma once

#include <cstdint>

#include "form.h"
#include "ui_Unit1.h"

class TForm1 : public TForm, public Ui::TForm1 {
  Q_OBJECT

 public:
  explicit TForm1(QWidget* owner = nullptr);

  // A file named from outside (the command line, a file manager) is browsed
  // to and played as a double-click on it plays; a directory is browsed to.
  void OpenFromOutside(const QString& path);

 public slots:
  void FileListBox1DblClick();
  void Timer1Timer();
  void CheckBox1Click();

 private:
  void play(const QString& fileName);
};

extern TForm1* Form1;

// position x 100 / length in double precision, rounded to nearest with ties to
// even, and kept within what an int holds (the gauge clamps it further).
int RoundedPercent(std::int64_t position, std::int64_t length);
