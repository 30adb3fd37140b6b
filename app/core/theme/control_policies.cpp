// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/theme/control_policies.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAction>
#include <QActionEvent>
#include <QApplication>
#include <QComboBox>
#include <QScrollBar>
#include <QTabBar>
#include <QWheelEvent>

namespace dadav::theme {

namespace {

// A control whose value a wheel turn changes. Scroll bars are the page's own and keep the wheel.
bool holdsAValue(const QObject& object) {
    if (qobject_cast<const QComboBox*>(&object) || qobject_cast<const QAbstractSpinBox*>(&object))
        return true;
    return qobject_cast<const QAbstractSlider*>(&object) && !qobject_cast<const QScrollBar*>(&object);
}

bool hasTheFocus(const QWidget& control) {
    const QWidget* focus = QApplication::focusWidget();
    return control.hasFocus() || (focus && control.isAncestorOf(focus));
}

// Hands the wheel to the nearest scrolling page around `control` that can still scroll that way;
// answers whether one took it.
bool scrollThePage(QWidget& control, const QWheelEvent& wheel) {
    for (QWidget* w = control.parentWidget(); w; w = w->isWindow() ? nullptr : w->parentWidget()) {
        auto* area = qobject_cast<QAbstractScrollArea*>(w);
        QWidget* viewport = area ? area->viewport() : nullptr;
        if (!viewport || !viewport->isAncestorOf(&control))
            continue;
        QWheelEvent toPage(control.mapTo(viewport, wheel.position()), wheel.globalPosition(),
                           wheel.pixelDelta(), wheel.angleDelta(), wheel.buttons(), wheel.modifiers(),
                           wheel.phase(), wheel.inverted(), wheel.source(), wheel.pointingDevice());
        toPage.setTimestamp(wheel.timestamp());
        toPage.setAccepted(false);
        QCoreApplication::sendEvent(viewport, &toPage);
        if (toPage.isAccepted())
            return true;
    }
    return false;
}

bool insideAScrollingPage(const QWidget& control) {
    for (const QWidget* w = control.parentWidget(); w; w = w->isWindow() ? nullptr : w->parentWidget())
        if (qobject_cast<const QAbstractScrollArea*>(w))
            return true;
    return false;
}

void showLiterally(QAbstractButton& button) {
    if (!button.text().contains(QLatin1Char('&')))
        return;
    if (const QString shown = literalAmpersands(button.text()); shown != button.text())
        button.setText(shown);
}

void showLiterally(QAction& action) {
    if (!action.text().contains(QLatin1Char('&')))
        return;
    if (const QString shown = literalAmpersands(action.text()); shown != action.text())
        action.setText(shown);
}

void showLiterally(QTabBar& tabs) {
    for (int i = 0; i < tabs.count(); ++i) {
        const QString text = tabs.tabText(i);
        if (!text.contains(QLatin1Char('&')))
            continue;
        if (const QString shown = literalAmpersands(text); shown != text)
            tabs.setTabText(i, shown);
    }
}

const QString kPoliciesKey = QStringLiteral("dadavControlPolicies");

class ControlPolicies final : public QObject {
public:
    explicit ControlPolicies(QObject* parent)
        : QObject(parent) {
        setObjectName(kPoliciesKey);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Polish:
            if (holdsAValue(*watched)) {
                auto* control = static_cast<QWidget*>(watched);
                if (control->focusPolicy() == Qt::WheelFocus)
                    control->setFocusPolicy(Qt::StrongFocus);
            }
            showTextLiterally(*watched);
            break;
        case QEvent::Paint:
            // A text set after the first show is caught before it is drawn.
            showTextLiterally(*watched);
            break;
        case QEvent::ActionAdded:
        case QEvent::ActionChanged:
            if (QAction* action = static_cast<QActionEvent*>(event)->action())
                showLiterally(*action);
            break;
        case QEvent::Wheel:
            if (holdsAValue(*watched)) {
                auto& control = static_cast<QWidget&>(*watched);
                if (!hasTheFocus(control) && insideAScrollingPage(control)) {
                    auto* wheel = static_cast<QWheelEvent*>(event);
                    // Taken here either way: the control keeps its value. An event the page did not
                    // take goes on to the control's parents as Qt sends it.
                    wheel->setAccepted(scrollThePage(control, *wheel));
                    return true;
                }
            }
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    static void showTextLiterally(QObject& watched) {
        if (auto* button = qobject_cast<QAbstractButton*>(&watched))
            showLiterally(*button);
        else if (auto* tabs = qobject_cast<QTabBar*>(&watched))
            showLiterally(*tabs);
    }
};

} // namespace

QString literalAmpersands(const QString& text) {
    QString shown;
    shown.reserve(text.size() + 2);
    for (qsizetype i = 0; i < text.size(); ++i) {
        shown.append(text.at(i));
        if (text.at(i) != QLatin1Char('&'))
            continue;
        // A pair is already one shown "&".
        if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('&'))
            ++i;
        shown.append(QLatin1Char('&'));
    }
    return shown;
}

void installControlPolicies(QApplication& app) {
    if (app.findChild<QObject*>(kPoliciesKey, Qt::FindDirectChildrenOnly))
        return;
    app.installEventFilter(new ControlPolicies(&app));
}

} // namespace dadav::theme
