// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/admin/ui/admin_frame.h"

#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "features/admin/admin_access.h"
#include "features/admin/admin_json.h"
#include "shared/ambient_glow.h"
#include "shared/frosted_app_bar.h"
#include "shared/page_parts.h"

#include <nlohmann/json.hpp>

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace dadav {

// Frames the staff pages with a background, a title bar and an access gate, and supplies the pager
// and the loading, failure and warning widgets. AdminPage puts an AdminAccessGate below the bar;
// the gate follows adminAccessProvider and calls the page's content builder only on a change to
// granted access. adminClearLayout empties a layout before it is refilled, here and in the card
// lists. It hides each widget at once because deleteLater waits for the event loop, and it handles
// direct items only, not widgets inside a nested layout.
void adminClearLayout(QLayout& layout) {
    while (QLayoutItem* item = layout.takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
}

QWidget* adminLoadingSpinner(QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("adminLoading"));
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, theme::spacing::xxl, 0, theme::spacing::xxl);
    auto* bar = busyBar(box, {}, QStringLiteral("Loading"));
    bar->setFixedWidth(160);
    layout->addWidget(bar, 0, Qt::AlignCenter);
    return box;
}

QLabel* adminFailureLine(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("adminFailure"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    // Selectable text lets the user copy the failure's wording.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(kAdminAlertRed).name()));
    label->setContentsMargins(theme::spacing::xxl, theme::spacing::xxl, theme::spacing::xxl,
                              theme::spacing::xxl);
    return label;
}

// Returns null when the scope is not truncated, so a caller must test the result before adding it
// to a layout.
QLabel* adminScope(const Json& scope, QWidget* parent) {
    if (!adminScopeTruncated(scope))
        return nullptr;
    auto* label = new QLabel(kAdminScopeWarning, parent);
    label->setObjectName(QStringLiteral("adminScope"));
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(kAdminAmber).name()));
    return label;
}

AdminAccessGate::AdminAccessGate(ProviderContainer& container, Content content, QWidget* parent)
    : QWidget(parent)
    , m_build(std::move(content)) {
    setObjectName(QStringLiteral("adminAccessGate"));
    m_stack = new QStackedLayout(this);
    // The first render happens inside this call, so m_build and m_stack have to be set before it.
    container.listen(this, adminAccessProvider,
                     [this](const auto&, AdminAccess access) { render(static_cast<int>(access)); },
                     {.fireImmediately = true});
}

void AdminAccessGate::render(int access) {
    // A repeated notification of the same access keeps the content as it is, with its scroll
    // position and anything typed.
    if (access == m_shown)
        return;
    m_shown = access;
    // What was shown goes: a reload's content never survives it.
    adminClearLayout(*m_stack);
    QWidget* shown = nullptr;
    switch (static_cast<AdminAccess>(access)) {
    case AdminAccess::Checking:
        shown = adminLoadingSpinner(this);
        break;
    case AdminAccess::Denied: {
        auto* label = new QLabel(kAdminAccessRequired, this);
        label->setObjectName(QStringLiteral("adminAccessRequired"));
        label->setAlignment(Qt::AlignCenter);
        shown = label;
        break;
    }
    case AdminAccess::Granted:
        // Runs on each change to Granted and not just once: going from Granted to Checking and
        // back builds the content twice, so a builder must cope with being called again.
        shown = m_build(this);
        m_content = shown;
        break;
    }
    m_stack->addWidget(shown);
    m_stack->setCurrentWidget(shown);
}

AdminPage::AdminPage(ProviderContainer& container, const QString& title, AdminAccessGate::Content content,
                     QWidget* parent, QList<QWidget*> actions)
    : QWidget(parent) {
    setObjectName(QStringLiteral("adminPage"));
    // The glow is given the page itself and stays out of the column, so it takes no room from the
    // bar or the content.
    new AmbientGlow(AmbientGlow::defaultFirst(), AmbientGlow::defaultSecond(), *this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new FrostedAppBar(title, FrostedAppBar::Options{.actions = std::move(actions)}, this));
    m_gate = new AdminAccessGate(container, std::move(content), this);
    // The stretch gives the gate all the height that the bar leaves.
    column->addWidget(m_gate, 1);
}

// Shows the position described by data and reports the wanted page through onPage. It does not
// update itself: its label, buttons and page number stay as built, so new data needs a new pager.
AdminPager::AdminPager(const Json& data, std::function<void(std::int64_t page)> onPage, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("adminPager"));
    const AdminPagerState state = adminPagerState(data);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(theme::spacing::md);
    QWidget* line = this;
    auto* previous = new QPushButton(QStringLiteral("Previous"), line);
    previous->setObjectName(QStringLiteral("adminPagerPrevious"));
    auto* label = new QLabel(state.label(), line);
    label->setObjectName(QStringLiteral("adminPagerLabel"));
    label->setAlignment(Qt::AlignCenter);
    auto* next = new QPushButton(QStringLiteral("Next"), line);
    next->setObjectName(QStringLiteral("adminPagerNext"));
    for (QPushButton* b : {previous, next}) {
        theme::setVariant(*b, QStringLiteral("text"));
        b->setAccessibleName(b->text());
        b->setAutoDefault(false);
    }
    // A disabled button emits no click, and these two flags are the only limit on the page asked
    // for, as the handlers below check no range.
    previous->setEnabled(state.previousEnabled);
    next->setEnabled(state.nextEnabled);
    const std::int64_t page = state.page;
    // Each handler keeps its own copy of onPage and of the page number, since state ends with the
    // constructor. On page 3, Previous asks for 2 and Next for 4. onPage must not be empty,
    // because calling it would throw.
    connect(previous, &QPushButton::clicked, this, [onPage, page] { onPage(page - 1); });
    connect(next, &QPushButton::clicked, this, [onPage, page] { onPage(page + 1); });
    // This stretch and the one after the buttons share the spare width, which keeps the group in
    // the middle.
    row->addStretch(1);
    row->addWidget(previous);
    row->addWidget(label);
    row->addWidget(next);
    row->addStretch(1);
}

} // namespace dadav
