// The floor for start-up and idle memory: a Qt Widgets window of the player's
// size with nothing in it, built with the same flags and libraries.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("Bare window"));
  window.resize(492, 194);
  window.show();
  return app.exec();
}
