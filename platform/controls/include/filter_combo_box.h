// File types as "description|mask|description|mask..."; the box lists the
// descriptions, and choosing one gives its mask to the linked file list.
#pragma once

#include <QComboBox>
#include <QPointer>
#include <QStringList>

class TFileListBox;

class TFilterComboBox : public QComboBox {
  Q_OBJECT
  Q_PROPERTY(QString FileList READ FileList WRITE setFileList)
  Q_PROPERTY(QString Filter READ Filter WRITE setFilter)

 public:
  explicit TFilterComboBox(QWidget* parent = nullptr);

  // Object name of the file list in the same window; looked up on first use.
  QString FileList() const { return fileList_; }
  void setFileList(const QString& name);
  TFileListBox* LinkedFileList();

  QString Filter() const { return filter_; }
  // Lists the descriptions and stands on the first; the file list is not
  // touched until an entry is chosen.
  void setFilter(const QString& filter);
  // Mask of the chosen entry.
  QString Mask() const;
  // The first entry whose mask matches `fileName`; -1 when none does.
  int IndexFor(const QString& fileName) const;

 private:
  void choose(int index);

  QString fileList_;
  QPointer<TFileListBox> linked_;
  QString filter_;
  QStringList masks_;
};
