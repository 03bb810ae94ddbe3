/*
 * Starts with no entries; a parent, if given, owns the box.
 */
#include "drive_combo_box.h"

TDriveComboBox::TDriveComboBox(QWidget* parent) : QComboBox(parent) {}
