// SPDX-License-Identifier: GPL-3.0-or-later
#include "shared/accessible_buttons.h"

#include "shared/chip.h"
#include "shared/glass_panel.h"

#include <QAccessibleWidget>

namespace dadav {

namespace {

// A chip as Qt reads a checkable button, except that toggling clicks it: the chip's state and
// what it filters follow the same click.
class ChipAccessible final : public QAccessibleWidget {
public:
    explicit ChipAccessible(Chip* chip)
        : QAccessibleWidget(chip, QAccessible::CheckBox) {}

    [[nodiscard]] QString text(QAccessible::Text t) const override {
        QString text = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && text.isEmpty())
            text = chip()->text();
        return text;
    }
    [[nodiscard]] QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = chip()->isSelected();
        return s;
    }
    [[nodiscard]] QStringList actionNames() const override {
        return QStringList{toggleAction()} << QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override {
        if (action == toggleAction() || action == pressAction()) {
            if (chip()->isEnabled())
                chip()->click();
            return;
        }
        QAccessibleWidget::doAction(action);
    }

private:
    [[nodiscard]] Chip* chip() const { return static_cast<Chip*>(widget()); }
};

// A panel with a tap handler is one button; without one it stays a plain grouping of its content.
class GlassPanelAccessible final : public QAccessibleWidget {
public:
    explicit GlassPanelAccessible(GlassPanel* panel)
        : QAccessibleWidget(panel) {}

    [[nodiscard]] QAccessible::Role role() const override {
        return panel()->isTappable() ? QAccessible::Button : QAccessibleWidget::role();
    }
    [[nodiscard]] QStringList actionNames() const override {
        if (!panel()->isTappable())
            return QAccessibleWidget::actionNames();
        return QStringList{pressAction()} << QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override {
        if (action == pressAction() && panel()->isTappable()) {
            if (panel()->isEnabled())
                panel()->tap();
            return;
        }
        QAccessibleWidget::doAction(action);
    }

private:
    [[nodiscard]] GlassPanel* panel() const { return static_cast<GlassPanel*>(widget()); }
};

QAccessibleInterface* accessibleButton(const QString& className, QObject* object) {
    if (className == QLatin1String(Chip::staticMetaObject.className())) {
        if (auto* chip = qobject_cast<Chip*>(object))
            return new ChipAccessible(chip);
    } else if (className == QLatin1String(GlassPanel::staticMetaObject.className())) {
        if (auto* panel = qobject_cast<GlassPanel*>(object))
            return new GlassPanelAccessible(panel);
    }
    return nullptr;
}

} // namespace

void installAccessibleButtons() {
    static const bool installed = [] {
        QAccessible::installFactory(accessibleButton);
        return true;
    }();
    (void)installed;
}

} // namespace dadav
