// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/loans/ui/loans_ui_parts.h"

#include "core/router/router.h"
#include "core/router/router_provider.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "features/loans/new_loan_controller.h"
#include "shared/page_parts.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QToolButton>
#include <QVBoxLayout>

namespace dadav {

// Small builders and helpers shared by the loan screens, each returning or changing plain Qt
// widgets and keeping no state of its own. The builders give a widget its object name and
// accessible text and leave its place in a layout to the caller. Two helpers work on what is
// already shown: one empties a layout so that it can be refilled, the other brings a dropdown in
// line with a list of choices.
std::shared_ptr<Router> loansRouter(ProviderContainer& container) {
    return readOr(container, routerProvider, std::shared_ptr<Router>());
}

QLabel* loanErrorLine(const QString& text, QWidget* parent, const QString& key) {
    QLabel* line = themedLabel(text, theme::uiFont(14), theme::Role::SecondAccent, parent, key);
    // Keeps any markup in a message as literal characters, where QLabel would otherwise guess the
    // format.
    line->setTextFormat(Qt::PlainText);
    line->setAccessibleName(text);
    return line;
}

QPushButton* loanButton(const QString& text, const QString& key, bool filled, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(key);
    button->setAccessibleName(text);
    // A caller that wants a third look sets its own variant afterwards, as the Retry of a failed
    // list does.
    if (!filled)
        theme::setVariant(*button, QStringLiteral("outlined"));
    return button;
}

void retireLayoutWidgets(QLayout& layout) {
    while (QLayoutItem* item = layout.takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->setObjectName(QString());
            for (QObject* child : widget->findChildren<QObject*>())
                child->setObjectName(QString());
            widget->deleteLater();
        }
        // takeAt() hands the item to the caller; deleting it does not delete the widget, which has
        // its own deferred delete.
        delete item;
    }
}

void fillLoanChoices(QComboBox* box, const LoanChoiceLoad& load, const std::optional<QString>& selected) {
    const bool loading = load.phase == LoanChoiceLoad::Phase::Loading;
    QStringList wanted;
    for (const LoanChoice& choice : load.choices)
        wanted << choice.id;
    QStringList shown;
    for (int i = 0; i < box->count(); ++i)
        shown << box->itemData(i).toString();
    // Compares ids and their order. When they match, the model stays and only the hint and the
    // selection below are renewed.
    if (wanted != shown) {
        // One insertion for the whole list: a vault of thousands fills at once.
        auto* model = new QStandardItemModel(box);
        QList<QStandardItem*> rows;
        rows.reserve(qsizetype(load.choices.size()));
        for (const LoanChoice& choice : load.choices) {
            auto* row = new QStandardItem(choice.label);
            // UserRole is the role that itemData() and findData() use by default, here and in the
            // screens.
            row->setData(choice.id, Qt::UserRole);
            rows.append(row);
        }
        model->invisibleRootItem()->appendRows(rows);
        box->setModel(model); // deletes the model it had made or been given before

        // Keeps the dropdown's width from following its longest label.
        box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        box->view()->setTextElideMode(Qt::ElideRight);
    }
    box->setPlaceholderText(loading                ? QStringLiteral("Loading\u2026")
                            : load.choices.empty() ? QStringLiteral("None available")
                                                   : QStringLiteral("Choose one"));
    // Set on every call, so it overrides any row that a new model made current. Index -1 is what
    // lets the placeholder show.
    box->setCurrentIndex(load.holds(selected) ? box->findData(*selected) : -1);
}

QToolButton* loanRefreshButton(const QString& key, const QString& tip, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(key);
    button->setText(QStringLiteral("\u21BB"));
    button->setFont(theme::uiFont(18));
    button->setAutoRaise(true);
    button->setToolTip(tip);
    // The button's text is a lone arrow glyph, so the tip is what a screen reader should speak.
    button->setAccessibleName(tip);
    return button;
}

QWidget* loanSignedOutPage(const QString& text, const QString& key, QWidget* parent) {
    auto* page = new QWidget(parent);
    auto* column = new QVBoxLayout(page);
    column->addStretch(1);
    QLabel* label = plainLabel(text, page, key);
    label->setAlignment(Qt::AlignCenter);
    column->addWidget(label);
    column->addStretch(1);
    return page;
}

} // namespace dadav
