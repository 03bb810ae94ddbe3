// File types as "description|mask|..." pairs; FileList takes the chosen mask.
#pragma once

#include <QComboBox>

// Keeps two strings as properties: the name of the file list and the filter text. Both start
// empty, and the inline setters store what they get without checking it.
class TFilterComboBox : public QComboBox {
  Q_OBJECT
  Q_PROPERTY(QString FileList READ FileList WRITE setFileList)
  Q_PROPERTY(QString Filter READ Filter WRITE setFilter)

 public:
  explicit TFilterComboBox(QWidget* parent = nullptr);
  QString FileList() const { return fileList_; }
  void setFileList(const QString& name) { fileList_ = name; }
  QString Filter() const { return filter_; }
  void setFilter(const QString& filter) { filter_ = filter; }

 private:
  QString fileList_;
  QString filter_;
};
