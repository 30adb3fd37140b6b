// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/loans/ui/loan_date_field.h"

#include "core/async/detached.h"
#include "core/theme/theme.h"
#include "features/loans/loan_date_range.h"
#include "shared/date_picker_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace dadav {

// Shows an optional date as a button with a second button beside it, and turns a click into a date
// picker run. The widget keeps no date of its own: render draws what the props hold, pick reports
// a chosen day through onChanged, and the display changes when the owner passes new props to
// setProps. The constructor builds the parts once and ends with render, which fills in their
// texts. An empty `picker` argument selects the app's own dialog; another one can stand in for it.
LoanDateField::LoanDateField(const QString& key, Props props, QWidget* parent, Picker picker)
    : QWidget(parent)
    , m_props(std::move(props))
    , m_picker(picker ? std::move(picker) : Picker(showDatePickerDialog)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(theme::spacing::xs);
    m_caption = new QLabel(this);
    theme::setVariant(*m_caption, QStringLiteral("muted"));
    column->addWidget(m_caption);
    auto* row = new QHBoxLayout;
    row->setSpacing(theme::spacing::sm);
    m_field = new QPushButton(this);
    m_field->setObjectName(key);
    m_field->setCursor(Qt::PointingHandCursor);
    m_field->setStyleSheet(QStringLiteral(
        "QPushButton { text-align: left; padding: 10px 12px; background: #12141A; "
        "border: 1px solid #272C38; border-radius: 12px; color: #E6E9EF; font-weight: 400; } "
        "QPushButton:focus { border-color: #00E5FF; } QPushButton:disabled { color: #8A909C; }"));
    m_caption->setBuddy(m_field);
    connect(m_field, &QPushButton::clicked, this,
            [this] { runDetached(pick(), QStringLiteral("loan date")); });
    row->addWidget(m_field, 1);
    m_suffix = new QToolButton(this);
    m_suffix->setObjectName(key + QStringLiteral("Clear"));
    m_suffix->setAutoRaise(true);
    m_suffix->setFont(theme::uiFont(16));
    // One button with two jobs: with a value set it reports "no date", and without one it opens
    // the picker as the field does.
    connect(m_suffix, &QToolButton::clicked, this, [this] {
        if (m_props.value && m_props.onChanged)
            m_props.onChanged(std::nullopt);
        else
            runDetached(pick(), QStringLiteral("loan date"));
    });
    row->addWidget(m_suffix);
    column->addLayout(row);
    render();
}

void LoanDateField::setProps(Props props) {
    m_props = std::move(props);
    render();
}

void LoanDateField::render() {
    m_caption->setText(m_props.label);
    m_field->setText(m_props.value.value_or(m_props.emptyText));
    m_field->setAccessibleName(m_props.label + QStringLiteral(": ") + m_field->text());
    // An empty onChanged marks the field as read-only, which is how an owner disables it.
    const bool enabled = bool(m_props.onChanged);
    m_field->setEnabled(enabled);
    m_suffix->setEnabled(enabled);
    if (m_props.value) {
        m_suffix->setText(QStringLiteral("\u2715"));
        m_suffix->setToolTip(QStringLiteral("Clear ") + m_props.label);
        m_suffix->setAccessibleName(QStringLiteral("Clear ") + m_props.label);
    } else {
        m_suffix->setText(QStringLiteral("\U0001F4C5"));
        m_suffix->setToolTip(m_props.label);
        m_suffix->setAccessibleName(m_props.label);
    }
}

QCoro::Task<void> LoanDateField::pick() {
    // pick is public and can be called without a click, so the disabled buttons alone do not cover
    // this case.
    if (!m_props.onChanged)
        co_return;
    // Worked out anew for each opening, because both the props and today's date may have changed
    // since the last one.
    const LoanPickerRange range =
        loanPickerRange(m_props.value, m_props.firstDate, m_props.lastDate, QDate::currentDate());
    // The widget can be destroyed while the dialog is open. The pointer then turns null, and the
    // local copy of the picker lives on in the coroutine.
    QPointer<LoanDateField> self(this);
    const Picker picker = m_picker;
    const std::optional<QDate> chosen = co_await picker(this, range.first, range.initial, range.last);
    // A cancelled dialog leaves the value alone. onChanged is read again after the wait, since
    // setProps may have replaced or emptied it meanwhile.
    if (!self || !chosen || !self->m_props.onChanged)
        co_return;
    self->m_props.onChanged(loanDateText(*chosen));
}

} // namespace dadav
