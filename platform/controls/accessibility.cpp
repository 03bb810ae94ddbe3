/*
 * Presents the gauge to screen readers as a progress bar whose value they can read but not change.
 * install() registers factory() with Qt, which calls it when a widget's accessible interface is
 * asked for; a gauge gets a GaugeInterface, anything else null. Figures are read from the widget
 * at each query, so nothing here can go stale.
 */
#include "accessibility.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>

#include "gauge.h"

namespace accessibility {
namespace {

class GaugeInterface : public QAccessibleWidget, public QAccessibleValueInterface {
 public:
  explicit GaugeInterface(TGauge* gauge) : QAccessibleWidget(gauge, QAccessible::ProgressBar) {}

  void* interface_cast(QAccessible::InterfaceType type) override {
    // The value interface is a second base at its own address, so Qt must be given a converted
    // pointer; without this branch the value would not be found.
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
  TGauge* gauge() const { return static_cast<TGauge*>(widget()); }
};

QAccessibleInterface* factory(const QString& className, QObject* object) {
  if (!object || !object->isWidgetType()) return nullptr;
  if (className == QLatin1String("TGauge")) return new GaugeInterface(static_cast<TGauge*>(object));
  return nullptr;
}

}  // namespace

void install() {
  static const bool installed = [] {
    QAccessible::installFactory(&factory);
    return true;
  }();
  (void)installed;
}

}  // namespace accessibility
