/*
 * Emits OnClick on every change of the checked state, inside RunGuarded.
 */
#include "check_box.h"

#include "application.h"

TCheckBox::TCheckBox(QWidget* parent) : QCheckBox(parent) {
  connect(this, &QCheckBox::toggled, this, [this] { RunGuarded([this] { emit OnClick(); }); });
}
