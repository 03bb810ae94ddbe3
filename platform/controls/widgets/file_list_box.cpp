#include "file_list_box.h"

#include "application.h"

#include <QCollator>
#include <QCollatorSortKey>
#include <QDir>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyledItemDelegate>
#include <algorithm>
#include <atomic>
#include <dirent.h>
#include <limits>
#include <optional>
#include <string_view>
#include <sys/stat.h>

#include "widgets/file_mask.h"
#include "file_name.h"

namespace {

// Every row is ItemHeight high; with uniform item sizes the view asks once.
class RowHeight : public QStyledItemDelegate {
 public:
  RowHeight(int height, QObject* parent) : QStyledItemDelegate(parent), height_(height) {}
  void setHeight(int height) { height_ = height; }
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    return {QStyledItemDelegate::sizeHint(option, index).width(), height_};
  }

 private:
  int height_;
};

// The names of the regular files (a link to one counts) that match the mask,
// hidden ones left out; nothing when there are more than `limit` entries or
// the scan was cancelled. Read by bytes, since a name need not be UTF-8.
std::optional<QStringList> readNames(const QString& directory, const QString& masks, qsizetype limit,
                                     const std::atomic<bool>* cancelled) {
  const FileMask mask(masks);
  QStringList names;
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(EncodeFileName(directory).constData()), ::closedir);
  if (!dir) return names;
  qsizetype entries = 0;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view raw(entry->d_name);
    if (raw == "." || raw == "..") continue;
    if (++entries > limit || (cancelled && cancelled->load(std::memory_order_relaxed))) return std::nullopt;
    if (raw.front() == '.') continue;
    QString name = DecodeFileName(QByteArray(raw.data(), static_cast<qsizetype>(raw.size())));
    if (!mask.Matches(name)) continue;
    // The entry's own type where the file system gives it; a link, or a file
    // system that does not say, needs a look at what the name leads to.
    if (entry->d_type != DT_REG) {
      struct stat st {};
      if (entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN) continue;
      if (::fstatat(::dirfd(dir.get()), entry->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
    }
    names.append(std::move(name));
  }
  return names;
}

}  // namespace

// Inputs are set on the UI thread before the worker starts and only read after.
struct TFileListBox::Scan {
  QString directory;
  QString mask;
  QLocale locale;
  std::atomic<bool> cancelled{false};
};

TFileListBox::TFileListBox(QWidget* parent) : QListWidget(parent), directory_(QDir::currentPath()) {
  setAccessibleName(QStringLiteral("Files"));
  setSelectionMode(QAbstractItemView::SingleSelection);
  setUniformItemSizes(true);
  rows_ = new RowHeight(itemHeight_, this);
  setItemDelegate(rows_);
  workers_.setMaxThreadCount(1);
}

TFileListBox::~TFileListBox() {
  if (scan_) scan_->cancelled = true;
  workers_.waitForDone();
}

void TFileListBox::setItemHeight(int height) {
  if (height == itemHeight_) return;
  itemHeight_ = height;
  static_cast<RowHeight*>(rows_)->setHeight(height);
  // Uniform sizes are cached by the view; make it measure again.
  setUniformItemSizes(false);
  setUniformItemSizes(true);
  doItemsLayout();
}

void TFileListBox::setMask(const QString& mask) {
  if (mask == mask_ && filled_) return;
  mask_ = mask;
  refill();
}

void TFileListBox::setDirectory(const QString& directory) {
  directory_ = directory;
  refill();
}

void TFileListBox::Update() { refill(); }

QString TFileListBox::FileName() const {
  const QList<QListWidgetItem*> selected = selectedItems();
  if (selected.isEmpty()) return {};
  // Other systems join with their own separator.
  const QString directory = QDir::toNativeSeparators(directory_);
  const QString separator = directory.endsWith(QDir::separator()) ? QString() : QString(QDir::separator());
  return directory + separator + selected.front()->text();
}

void TFileListBox::refill() {
  filled_ = true;
  if (scan_) scan_->cancelled = true;
  scan_.reset();
  clear();
  if (auto names = readNames(directory_, mask_, kSyncEntryLimit, nullptr)) {
    SortNames(*names, locale());
    finish(nullptr, *names);
    return;
  }
  auto scan = std::make_shared<Scan>();
  scan->directory = directory_;
  scan->mask = mask_;
  scan->locale = locale();
  scan_ = scan;
  workers_.start([this, scan] {
    auto names = readNames(scan->directory, scan->mask, std::numeric_limits<qsizetype>::max(), &scan->cancelled);
    if (!names) return;
    SortNames(*names, scan->locale);
    // The destructor waits for this worker, so `this` is alive here.
    QMetaObject::invokeMethod(
        this, [this, scan, names = std::move(*names)] { finish(scan, names); }, Qt::QueuedConnection);
  });
}

void TFileListBox::finish(const std::shared_ptr<Scan>& scan, const QStringList& names) {
  if (scan) {
    if (scan != scan_) return;  // a later refill superseded it
    scan_.reset();
  }
  addItems(names);
  emit OnFilled();
}

void TFileListBox::SortNames(QStringList& names, const QLocale& locale) {
  std::vector<qsizetype> order(names.size());
  for (qsizetype i = 0; i < names.size(); ++i) order[i] = i;
  // Names equal but for case keep one order: by code point.
  auto sortBy = [&](const auto& keys, auto less) {
    std::sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
      const int c = less(keys[a], keys[b]);
      return c != 0 ? c < 0 : names[a] < names[b];
    });
  };
  if (locale.language() == QLocale::C) {
    // The collator's sort keys ignore case in the C locale; fold it here.
    std::vector<QString> folded;
    folded.reserve(names.size());
    for (const QString& name : names) folded.push_back(name.toCaseFolded());
    sortBy(folded, [](const QString& a, const QString& b) { return a.compare(b); });
  } else {
    QCollator collator(locale);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::vector<QCollatorSortKey> keys;
    keys.reserve(names.size());
    for (const QString& name : names) keys.push_back(collator.sortKey(name));
    sortBy(keys, [](const QCollatorSortKey& a, const QCollatorSortKey& b) { return a.compare(b); });
  }
  QStringList sorted;
  sorted.reserve(names.size());
  for (qsizetype i : order) sorted.append(std::move(names[i]));
  names = std::move(sorted);
}

void TFileListBox::showEvent(QShowEvent* event) {
  if (!filled_) refill();
  QListWidget::showEvent(event);
}

QItemSelectionModel::SelectionFlags TFileListBox::selectionCommand(const QModelIndex& index,
                                                                   const QEvent* event) const {
  // A click beside the items, or a Ctrl+click on the selected one, keeps the
  // selection: a double-click that selects nothing new plays what was selected.
  const QItemSelectionModel::SelectionFlags flags = QListWidget::selectionCommand(index, event);
  if (!index.isValid() && event && event->type() != QEvent::KeyPress) return QItemSelectionModel::NoUpdate;
  if (index.isValid() && selectionModel()->isSelected(index) &&
      flags & (QItemSelectionModel::Deselect | QItemSelectionModel::Toggle))
    return QItemSelectionModel::NoUpdate;
  return flags;
}

void TFileListBox::mouseDoubleClickEvent(QMouseEvent* event) {
  // The first click of the pair has selected the item under it, if any.
  QListWidget::mouseDoubleClickEvent(event);
  if (event->button() == Qt::LeftButton) RunGuarded([this] { emit OnDblClick(); });
}

void TFileListBox::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier &&
      (currentItem() || !selectedItems().isEmpty())) {
    event->accept();
    // Tabbing in puts the focus mark on a row without selecting it.
    if (selectedItems().isEmpty()) currentItem()->setSelected(true);
    RunGuarded([this] { emit OnDblClick(); });
    return;
  }
  QListWidget::keyPressEvent(event);
}
