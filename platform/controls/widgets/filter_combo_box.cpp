/*
 * Splits a filter string at "|" into pairs of description and mask, shows the descriptions, and
 * hands the chosen entry's mask to a file list found by name. Entry i of the box and masks_[i]
 * belong together, so setFilter rebuilds both. The list is looked up when first needed, so it may
 * be created after its name is set.
 */
#include "filter_combo_box.h"

#include <QSignalBlocker>

#include "application/accessibility.h"
#include "file_list_box.h"
#include "widgets/file_mask.h"

TFilterComboBox::TFilterComboBox(QWidget* parent) : QComboBox(parent) {
  accessibility::install();
  setAccessibleName(QStringLiteral("File types"));
  setEditable(false);
  connect(this, &QComboBox::currentIndexChanged, this, &TFilterComboBox::choose);
}

void TFilterComboBox::setFileList(const QString& name) {
  fileList_ = name;
  linked_.clear();
}

TFileListBox* TFilterComboBox::LinkedFileList() {
  if (!linked_ && !fileList_.isEmpty()) linked_ = window()->findChild<TFileListBox*>(fileList_);
  return linked_;
}

void TFilterComboBox::setFilter(const QString& filter) {
  filter_ = filter;
  const QStringList parts = filter.isEmpty() ? QStringList() : filter.split(u'|');
  masks_.clear();
  // Adding the first item selects it before its mask is appended, so without the blocker choose
  // would hand the file list an empty mask.
  const QSignalBlocker quiet(this);
  clear();
  // A description without a mask lists every file.
  for (qsizetype i = 0; i < parts.size(); i += 2) {
    addItem(parts[i]);
    masks_.append(i + 1 < parts.size() ? parts[i + 1] : QStringLiteral("*.*"));
  }
  setCurrentIndex(masks_.isEmpty() ? -1 : 0);
}

QString TFilterComboBox::Mask() const {
  const int index = currentIndex();
  return index >= 0 && index < masks_.size() ? masks_[index] : QStringLiteral("*.*");
}

int TFilterComboBox::IndexFor(const QString& fileName) const {
  for (qsizetype i = 0; i < masks_.size(); ++i)
    if (MatchesMask(fileName, masks_[i])) return int(i);
  return -1;
}

void TFilterComboBox::choose(int index) {
  if (index < 0) return;
  // The file list refills only when the mask differs from its own.
  if (TFileListBox* files = LinkedFileList()) files->setMask(masks_.value(index));
}
