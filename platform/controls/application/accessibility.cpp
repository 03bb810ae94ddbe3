/*
 * Gives screen readers a face for the player's own controls: gauge, media buttons, the bar that
 * holds them, and the drive and filter combo boxes. install() registers factory() with Qt, which
 * passes it a class name and an object; factory() picks the matching interface, or returns null to
 * leave the object to Qt. The interfaces keep no copies, but ask their widget at each query. The
 * bar and its buttons work together: the bar names its marked button as the focused child, and
 * that button reports itself focused.
 */
#include "application/accessibility.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QAbstractItemView>
#include <QComboBox>

#include "gauge.h"
#include "media_player.h"

namespace accessibility {
namespace {

class GaugeInterface : public QAccessibleWidget, public QAccessibleValueInterface {
 public:
  explicit GaugeInterface(TGauge* gauge) : QAccessibleWidget(gauge, QAccessible::ProgressBar) {}

  void* interface_cast(QAccessible::InterfaceType type) override {
    // The value interface is a second base class, so its address differs from that of the widget
    // interface; the cast makes the adjustment before the pointer leaves as void*.
    if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }
  QString text(QAccessible::Text which) const override {
    if (which == QAccessible::Value) return gauge()->Text();
    return QAccessibleWidget::text(which);
  }

  QVariant currentValue() const override { return gauge()->Progress(); }
  void setCurrentValue(const QVariant&) override {}  // the program sets it, not the user
  QVariant maximumValue() const override { return gauge()->MaxValue(); }
  QVariant minimumValue() const override { return gauge()->MinValue(); }
  QVariant minimumStepSize() const override { return 1; }

 private:
  // Valid because factory() makes this interface for objects of class TGauge.
  TGauge* gauge() const { return static_cast<TGauge*>(widget()); }
};

class MediaButtonInterface : public QAccessibleWidget {
 public:
  explicit MediaButtonInterface(TMPButton* button) : QAccessibleWidget(button, QAccessible::PushButton) {}

  QString text(QAccessible::Text which) const override {
    const QString own = QAccessibleWidget::text(which);
    // A name set on the widget wins; the name for the button's kind fills in when there is none.
    if (which == QAccessible::Name && own.isEmpty()) return buttonName(button()->Kind());
    return own;
  }
  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    // The keyboard reaches the button through the bar's mark.
    state.focusable = true;
    // Focus follows the bar's mark and not Qt's own focus, which stays with the bar. This must
    // agree with focusChild() of the bar, or a reader would be sent to a button that denies having
    // the focus.
    state.focused = button()->Marked();
    state.pressed = button()->isDown();
    return state;
  }
  // Replaces the list of the base class, so pressing is the one action offered, and doAction()
  // ignores other names.
  QStringList actionNames() const override { return {pressAction()}; }
  void doAction(const QString& action) override {
    if (action == pressAction()) button()->click();  // a greyed button ignores it, as it does the mouse
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  TMPButton* button() const { return static_cast<TMPButton*>(widget()); }
};

class MediaPlayerInterface : public QAccessibleWidget {
 public:
  explicit MediaPlayerInterface(TMediaPlayer* player) : QAccessibleWidget(player, QAccessible::ToolBar) {}

  QString text(QAccessible::Text which) const override {
    const QString own = QAccessibleWidget::text(which);
    if (which == QAccessible::Name && own.isEmpty()) return QStringLiteral("Media player");
    return own;
  }
  QAccessibleInterface* focusChild() const override {
    // While the keyboard is elsewhere the bar claims no focused child, though a button may still
    // carry the mark.
    if (!player()->hasFocus()) return nullptr;
    return QAccessible::queryAccessibleInterface(player()->Button(player()->MarkedButton()));
  }

 private:
  TMediaPlayer* player() const { return static_cast<TMediaPlayer*>(widget()); }
};

// Qt's own face of a combo box on Linux gives its current entry as its name;
// ours are named for what they choose ("Drives"), and the entry is their
// value and their read-only text, where screen readers look for it.
class ComboBoxInterface : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  explicit ComboBoxInterface(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {
    // Objects connected to this signal are reported to screen readers as controlled by the box.
    addControllingSignal(QStringLiteral("currentIndexChanged(int)"));
  }
  void* interface_cast(QAccessible::InterfaceType type) override {
    // Offers the text half of this class; without it readers would not find the methods below that
    // give the current entry.
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }
  QString text(QAccessible::Text which) const override {
    // The entry goes out as the value, and the accessible name as the name; a box without one
    // falls back on what Qt says.
    if (which == QAccessible::Value) return box()->currentText();
    if (which == QAccessible::Name && !box()->accessibleName().isEmpty()) return box()->accessibleName();
    return QAccessibleWidget::text(which);
  }
  // The drop-down list is the one child, as in Qt's own face.
  int childCount() const override { return 1; }
  QAccessibleInterface* child(int index) const override {
    // Index 0 must stay the view, to agree with childCount() and indexOfChild().
    return index == 0 ? QAccessible::queryAccessibleInterface(box()->view()) : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    // Compares the widgets behind the interfaces, not the interface pointers; a null or foreign
    // child gives -1.
    return child && child->object() == box()->view() ? 0 : -1;
  }
  QStringList actionNames() const override { return QStringList{showMenuAction()} + QAccessibleWidget::actionNames(); }
  void doAction(const QString& action) override {
    // Showing the menu and pressing both open the list. Other actions listed by the base class,
    // such as taking the focus, are passed on to it.
    if (action == showMenuAction() || action == pressAction()) {
      box()->showPopup();
      return;
    }
    QAccessibleWidget::doAction(action);
  }

  // The text: the current entry, with neither cursor nor selection.
  QString text(int start, int end) const override { return box()->currentText().mid(start, end - start); }
  int characterCount() const override { return int(box()->currentText().size()); }
  int cursorPosition() const override { return 0; }
  void setCursorPosition(int) override {}
  // Both ends must be written, as the caller reads them back; equal ends mean an empty selection,
  // in step with selectionCount().
  void selection(int, int* start, int* end) const override { *start = *end = 0; }
  int selectionCount() const override { return 0; }
  void addSelection(int, int) override {}
  void removeSelection(int) override {}
  void setSelection(int, int, int) override {}
  QRect characterRect(int) const override { return {}; }
  int offsetAtPoint(const QPoint&) const override { return -1; }
  void scrollToSubstring(int, int) override {}
  // No formatting is reported: an empty string over an empty range, with both outputs still set.
  QString attributes(int, int* start, int* end) const override {
    *start = *end = 0;
    return {};
  }

 private:
  QComboBox* box() const { return static_cast<QComboBox*>(widget()); }
};

QAccessibleInterface* factory(const QString& className, QObject* object) {
  // The casts below are unchecked and rest on the class name, so a null object or one that is no
  // widget is turned away first.
  if (!object || !object->isWidgetType()) return nullptr;
  if (className == QLatin1String("TGauge")) return new GaugeInterface(static_cast<TGauge*>(object));
  if (className == QLatin1String("TMPButton")) return new MediaButtonInterface(static_cast<TMPButton*>(object));
  if (className == QLatin1String("TMediaPlayer")) return new MediaPlayerInterface(static_cast<TMediaPlayer*>(object));
  // Both classes share one face, which needs nothing beyond QComboBox; another combo box keeps
  // Qt's own.
  if (className == QLatin1String("TDriveComboBox") || className == QLatin1String("TFilterComboBox"))
    return new ComboBoxInterface(static_cast<QComboBox*>(object));
  return nullptr;
}

}  // namespace

void install() {
  // A static local is initialised once, so calling install() again does not register the factory a
  // second time.
  static const bool installed = [] {
    QAccessible::installFactory(&factory);
    return true;
  }();
  (void)installed;
}

}  // namespace accessibility
