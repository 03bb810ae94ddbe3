/*
 * Starts as an empty list, owned by the parent if given.
 */
#include "file_list_box.h"

TFileListBox::TFileListBox(QWidget* parent) : QListWidget(parent) {}
