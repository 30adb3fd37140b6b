// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/trading/ui/delete_case_want_button.h"

#include "core/async/detached.h"
#include "core/theme/theme.h"
#include "features/trading/case_want_controllers.h"
#include "features/trading/ui/case_ui_parts.h"
#include "shared/dadav_dialog.h"
#include "shared/icons.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

namespace dadav {

// Offers a button that deletes a want after the user has confirmed it. A click starts the task of
// a DeleteCaseWantControl, which receives the confirmation dialog as a callback. The control's
// changed signal makes render read visibility, busy state and wording again, and its deleted
// signal runs the caller's callback. The button has to be built before the first render, which
// uses it without a null check.
QCoro::Task<bool> confirmCaseWantDeletion(QWidget* context) {
    return confirmDialog(
        context, QStringLiteral("Delete this ISO?"),
        QStringLiteral("This permanently removes your post and its discussion from The Case."),
        QStringLiteral("Delete ISO"), true);
}

DeleteCaseWantButton::DeleteCaseWantButton(ProviderContainer& container, CaseWant want, bool compact,
                                           std::function<void()> afterDeletion, QWidget* parent)
    : QWidget(parent)
    , m_compact(compact) {
    setObjectName(QStringLiteral("deleteCaseWantHolder"));
    // The callback runs inside a task that may still be going when this widget is destroyed. The
    // QPointer is null by then, and the answer is "no" instead of a dialog opened on a dead
    // parent.
    QPointer<QWidget> self(this);
    m_control = new DeleteCaseWantControl(
        container, std::move(want),
        [self]() -> QCoro::Task<bool> {
            if (!self)
                co_return false;
            co_return co_await confirmCaseWantDeletion(self);
        },
        this);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    const QColor red = theme::color(theme::Role::Error);
    if (compact) {
        auto* icon = new QToolButton(this);
        icon->setIcon(makeIcon(Icon::Close, red, 18));
        icon->setAutoRaise(true);
        icon->setToolTip(QStringLiteral("Delete ISO"));
        m_button = icon;
    } else {
        auto* full = new QPushButton(makeIcon(Icon::Close, red, 18), QStringLiteral("Delete ISO"), this);
        theme::setVariant(*full, QStringLiteral("outlined"));
        m_button = full;
    }
    m_button->setObjectName(QStringLiteral("deleteCaseWant"));
    m_button->setAccessibleName(QStringLiteral("Delete ISO"));
    row->addWidget(m_button);
    connect(m_button, &QAbstractButton::clicked, this,
            [this] { runDetached(m_control->run(), QStringLiteral("Delete Case want")); });
    connect(m_control, &DeleteCaseWantControl::changed, this, &DeleteCaseWantButton::render);
    connect(m_control, &DeleteCaseWantControl::snackBar, this,
            [this](const QString& text) { caseSnack(this, text); });
    connect(m_control, &DeleteCaseWantControl::deleted, this, [after = std::move(afterDeletion)] {
        // afterDeletion is empty by default, and calling an empty std::function throws.
        if (after)
            after();
    });
    render();
}

void DeleteCaseWantButton::render() {
    const bool shown = m_control->visible();
    // Hides the holder, not just the button, so that a surrounding layout closes the gap. Showing
    // a widget that has no parent opens it as a window, so a parent should be passed to the
    // constructor.
    setVisible(shown);
    m_button->setEnabled(!m_control->busy());
    if (!m_compact)
        m_button->setText(m_control->deleting() ? QStringLiteral("Deleting\u2026")
                                                : QStringLiteral("Delete ISO"));
}

} // namespace dadav
