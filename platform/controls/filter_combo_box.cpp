/*
 * Starts with no entries; the parent, if given, deletes the box.
 */
#include "filter_combo_box.h"

TFilterComboBox::TFilterComboBox(QWidget* parent) : QComboBox(parent) {}
