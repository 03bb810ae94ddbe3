/*
 * Hands the parent to Qt, which deletes the list with it.
 */
#include "directory_list_box.h"

TDirectoryListBox::TDirectoryListBox(QWidget* parent) : QListWidget(parent) {}
