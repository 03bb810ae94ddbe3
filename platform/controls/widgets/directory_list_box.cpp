/*
 * Shows the way from the root to the open directory as a chain of open folders, with its
 * subdirectories as closed ones a level deeper. setDirectory checks the target first, then has
 * fill rebuild the rows, points the linked file list at the same place and emits OnChange last, so
 * listeners find the new directory already set. An unreadable target throws before the rows
 * change; openRow catches that for double-clicks and Enter and moves the selection back to the
 * open row.
 */
#include "directory_list_box.h"

#include "application.h"

#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyledItemDelegate>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "exceptions.h"
#include "file_list_box.h"
#include "file_name.h"
#include "widgets/glyphs.h"

namespace {

// Rows are ItemHeight high and indented by their depth below the root.
class IndentedRows : public QStyledItemDelegate {
 public:
  IndentedRows(int height, QObject* parent) : QStyledItemDelegate(parent), height_(height) {}
  void setHeight(int height) { height_ = height; }
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem indented(option);
    indented.rect.setLeft(option.rect.left() + indent(index));
    QStyledItemDelegate::paint(painter, indented, index);
  }
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // The width grows by the same indent that paint adds, so the view leaves room for the shifted
    // text.
    return {QStyledItemDelegate::sizeHint(option, index).width() + indent(index), height_};
  }

 private:
  int indent(const QModelIndex& index) const {
    // Half a row's height for each level, but at least 4 pixels: at height 16, depth 3 is indented
    // by 24.
    return index.data(TDirectoryListBox::DepthRole).toInt() * qMax(4, height_ / 2);
  }
  int height_;
};

// Why `path` cannot be listed, or nothing when it can. By bytes, as the
// listing is: a name need not be UTF-8.
QString unreadable(const QString& path) {
  const QByteArray bytes = EncodeFileName(path);
  struct stat st {};
  if (::stat(bytes.constData(), &st) != 0) return QStringLiteral("it does not exist");
  if (!S_ISDIR(st.st_mode)) return QStringLiteral("it is not a directory");
  // Reading lists the names; search permission is needed to look at the entries themselves, as
  // subdirectoriesOf does for links.
  if (::access(bytes.constData(), R_OK | X_OK) != 0) return QStringLiteral("access is denied");
  return {};
}

// The directories in `path` (a link to one counts), hidden ones left out.
QStringList subdirectoriesOf(const QString& path, const QLocale& locale) {
  QStringList names;
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(EncodeFileName(path).constData()), ::closedir);
  if (!dir) return names;
  while (const dirent* entry = ::readdir(dir.get())) {
    // Drops "." and ".." along with the hidden names.
    if (entry->d_name[0] == '.') continue;
    if (entry->d_type != DT_DIR) {
      struct stat st {};
      // Only a link or an entry of unknown type is worth a further look; other types cannot lead
      // to a directory.
      if (entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN) continue;
      // With flags 0 a link is followed; one that leads nowhere fails and is skipped.
      if (::fstatat(::dirfd(dir.get()), entry->d_name, &st, 0) != 0 || !S_ISDIR(st.st_mode)) continue;
    }
    names.append(DecodeFileName(QByteArray(entry->d_name)));
  }
  TFileListBox::SortNames(names, locale);
  return names;
}

}  // namespace

TDirectoryListBox::TDirectoryListBox(QWidget* parent) : QListWidget(parent) {
  setAccessibleName(QStringLiteral("Directories"));
  setSelectionMode(QAbstractItemView::SingleSelection);
  rows_ = new IndentedRows(itemHeight_, this);
  setItemDelegate(rows_);
  const QString start = QDir::currentPath();
  // Calls fill rather than setDirectory, so an unreadable working directory shows its chain
  // without subdirectories instead of throwing from the constructor.
  fill(start, unreadable(start).isEmpty() ? subdirectoriesOf(start, locale()) : QStringList());
}

void TDirectoryListBox::setItemHeight(int height) {
  if (height == itemHeight_) return;
  itemHeight_ = height;
  static_cast<IndentedRows*>(rows_)->setHeight(height);
  doItemsLayout();
}

void TDirectoryListBox::setFileList(const QString& name) {
  fileList_ = name;
  linked_.clear();
}

TFileListBox* TDirectoryListBox::LinkedFileList() {
  // Looked up on first use, by object name within the window. A name not found is searched for
  // again at the next call.
  if (!linked_ && !fileList_.isEmpty()) linked_ = window()->findChild<TFileListBox*>(fileList_);
  return linked_;
}

void TDirectoryListBox::setDirectory(const QString& path) {
  // fill climbs by cutting off the last name, so "..", relative parts and a trailing slash must be
  // gone: "/usr/lib/../share/" becomes "/usr/share".
  const QString target = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
  if (const QString why = unreadable(target); !why.isEmpty())
    throw Exception(QStringLiteral("Cannot open the directory %1: %2").arg(QDir::toNativeSeparators(target), why));
  fill(target, subdirectoriesOf(target, locale()));
  if (TFileListBox* files = LinkedFileList()) files->setDirectory(target);
  emit OnChange();
}

void TDirectoryListBox::fill(const QString& path, const QStringList& subdirectories) {
  QStringList chain;  // the root first
  // "/usr/share" gives "/", "/usr", "/usr/share". The root is its own parent, which ends the loop.
  for (QString step = path;; step = QFileInfo(step).path()) {
    chain.prepend(step);
    if (QFileInfo(step).path() == step) break;
  }
  clear();
  const QIcon open = FolderGlyph(true);
  const QIcon closed = FolderGlyph(false);
  auto add = [this](const QIcon& icon, const QString& text, const QString& full, qsizetype depth) {
    auto* item = new QListWidgetItem(icon, text);
    item->setData(PathRole, full);
    item->setData(DepthRole, int(depth));
    item->setToolTip(QDir::toNativeSeparators(full));
    addItem(item);
  };
  for (qsizetype depth = 0; depth < chain.size(); ++depth) {
    const QString& step = chain[depth];
    // The root has no file name, so its whole path is shown.
    add(open, depth == 0 ? QDir::toNativeSeparators(step) : QFileInfo(step).fileName(), step, depth);
  }
  // The root already ends in a slash; adding another would give "//usr".
  const QString prefix = path.endsWith(u'/') ? path : path + u'/';
  // One level below the open directory: a chain of three has depths 0 to 2, so these get 3.
  for (const QString& name : subdirectories) add(closed, name, prefix + name, chain.size());
  // Set before selectOpenRow, which searches for the row with this path.
  directory_ = path;
  selectOpenRow();
}

void TDirectoryListBox::selectOpenRow() {
  for (int row = 0; row < count(); ++row) {
    if (item(row)->data(PathRole).toString() == directory_) {
      setCurrentRow(row);
      scrollToItem(item(row));
      return;
    }
  }
}

void TDirectoryListBox::openRow(QListWidgetItem* row) {
  if (!row) return;
  try {
    // A successful move clears the list and deletes `row` with it, so the path is taken out first
    // and `row` must not be used afterwards.
    setDirectory(row->data(PathRole).toString());
  } catch (const Exception& error) {
    // The failed row may be the selected one; the selection returns to the directory still open.
    selectOpenRow();
    if (Application) Application->HandleException(error);
  }
}

void TDirectoryListBox::mouseDoubleClickEvent(QMouseEvent* event) {
  QListWidget::mouseDoubleClickEvent(event);
  // Beside the rows itemAt gives null, which openRow ignores.
  if (event->button() == Qt::LeftButton) openRow(itemAt(event->position().toPoint()));
}

void TDirectoryListBox::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  // Enter on the keypad carries KeypadModifier, so that one is disregarded; with other modifiers
  // the key goes to the base class.
  if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    event->accept();
    openRow(currentItem());
    return;
  }
  QListWidget::keyPressEvent(event);
}
