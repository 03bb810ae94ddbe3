/*
 * Relays toggled, which Qt emits only when the state changes, as OnClick.
 */
#include "check_box.h"

TCheckBox::TCheckBox(QWidget* parent) : QCheckBox(parent) {
  connect(this, &QCheckBox::toggled, this, &TCheckBox::OnClick);
}
