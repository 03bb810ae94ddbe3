// Drives the main window as a person does: a row selected and double-clicked,
// the switch toggled, each through the event loop and the guarded handler, so
// that a raised error reaches the (recorded) error box.
#pragma once

#include <QApplication>
#include <QListWidgetItem>
#include <QStringList>
#include <QTest>
#include <functional>
#include <memory>

#include "Unit1.h"
#include "application.h"

class FormDriver {
 public:
  static constexpr int kTimeoutMs = 10000;

  FormDriver() {
    form = std::make_unique<TForm1>();
    Application->SetErrorBox([this](const QString&, const QString& text) { errors << text; });
  }
  ~FormDriver() {
    form.reset();
    Application->SetErrorBox(nullptr);
  }

  // False when no row shows exactly `name`.
  bool doubleClick(const QString& name) {
    const auto items = form->FileListBox1->findItems(name, Qt::MatchExactly);
    if (items.size() != 1) return false;
    form->FileListBox1->setCurrentItem(items.front());
    return dispatch([this] { emit form->FileListBox1->OnDblClick(); });
  }
  bool toggle() {
    return dispatch([this] { form->CheckBox1->setChecked(!form->CheckBox1->isChecked()); });
  }
  static bool dispatch(std::function<void()> fn) {
    bool done = false;
    QMetaObject::invokeMethod(
        qApp, [&] { RunGuarded(fn); done = true; }, Qt::QueuedConnection);
    return QTest::qWaitFor([&] { return done; }, kTimeoutMs);
  }
  QStringList rows() const {
    QStringList out;
    for (int i = 0; i < form->FileListBox1->count(); ++i) out << form->FileListBox1->item(i)->text();
    return out;
  }
  TMediaPlayer& player() { return *form->MediaPlayer1; }
  QString takeErrors() {
    const QString all = errors.join(u'\n');
    errors.clear();
    return all;
  }

  std::unique_ptr<TForm1> form;
  QStringList errors;
};
