// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/admin/ui/admin_support_screen.h"

#include "core/platform/haptics.h"
#include "core/state/provider_container.h"
#include "core/state/provider_subscription.h"
#include "core/theme/theme.h"
#include "features/admin/admin_providers.h"
#include "features/admin/admin_repository.h"
#include "features/admin/admin_row_actions.h"
#include "features/admin/ui/admin_card_list.h"
#include "features/admin/ui/admin_frame.h"
#include "shared/chip.h"
#include "shared/frosted_app_bar.h"
#include "shared/glass_panel.h"
#include "shared/icons.h"
#include "shared/page_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace dadav {

namespace {

// Lists members' support requests by status and switches a request between open and resolved. A
// filter chip calls choose, which swaps the subscription to the provider for that filter; render
// then draws what that provider holds. toggle sends the new status through m_actions, which was
// given a callback that invalidates the provider for all filters. buildContent has to set up the
// chips and the list before its first choose, because choose works on both.
constexpr QRgb kResolvedGreen = 0x4CD97B;

// One chip: its label, its object name, and the status it asks for, where nullopt stands for no
// status restriction.
struct SupportFilter {
    QString label;
    QString key;
    std::optional<QString> status;
};

// The order matters: choose pairs entry i here with chip i in m_chipButtons.
const std::vector<SupportFilter>& supportFilters() {
    static const std::vector<SupportFilter> filters{
        {QStringLiteral("All"), QStringLiteral("adminSupportFilterAll"), std::nullopt},
        {QStringLiteral("Open"), QStringLiteral("adminSupportFilterOpen"), QStringLiteral("open")},
        {QStringLiteral("Resolved"), QStringLiteral("adminSupportFilterResolved"),
         QStringLiteral("resolved")},
    };
    return filters;
}

// By-value parameters keep the repository and both strings alive in the coroutine frame until the
// request ends.
QCoro::Task<void> setStatusWith(std::shared_ptr<AdminRepository> repository, QString id, QString status) {
    co_await repository->setSupportStatus(std::move(id), std::move(status));
}

} // namespace

// The refresh button is handed to the page frame and does not depend on the body having been
// built, so its handler touches the container and none of the list members.
AdminSupportScreen::AdminSupportScreen(ProviderContainer& container, QWidget* parent)
    : QWidget(parent)
    , m_container(container) {
    setObjectName(QStringLiteral("AdminSupportScreen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* refresh = new QToolButton(this);
    refresh->setObjectName(QStringLiteral("adminSupportRefresh"));
    refresh->setToolTip(QStringLiteral("Refresh support requests"));
    refresh->setAccessibleName(refresh->toolTip());
    refresh->setIcon(makeIcon(Icon::Refresh, theme::color(theme::Role::Text), 20));
    refresh->setAutoRaise(true);
    ProviderContainer* const c = &container;
    connect(refresh, &QToolButton::clicked, this, [c] { c->invalidate(adminSupportProvider); });
    column->addWidget(new AdminPage(container, QStringLiteral("Support"),
                                    [this](QWidget* p) { return buildContent(p); }, this, {refresh}));
}

QWidget* AdminSupportScreen::buildContent(QWidget* parent) {
    ProviderContainer* const c = &m_container;
    // A status change moves a request between the lists: every filter's list loads again.
    const auto reloadAll = [c] { c->invalidate(adminSupportProvider); };
    m_actions = adminRowActions(m_container, reloadAll, this, parent);
    connect(m_actions, &AdminRowActions::changed, this, &AdminSupportScreen::render);

    auto* body = new QWidget(parent);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new QWidget(body);
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(theme::spacing::xxl, theme::spacing::md, theme::spacing::xxl, 0);
    barRow->setSpacing(theme::spacing::sm);
    for (const SupportFilter& filter : supportFilters()) {
        auto* chip = new Chip(filter.label, filter.key, bar);
        const std::optional<QString> status = filter.status;
        connect(chip, &Chip::clicked, this, [this, status] { choose(status); });
        barRow->addWidget(chip);
        m_chipButtons.push_back(chip);
    }
    barRow->addStretch(1);
    column->addWidget(bar);

    // Reads m_filter at call time, so it reloads the list now chosen and leaves the other filters
    // alone.
    const AdminCardList list = adminCardList(
        QStringLiteral("adminSupportScroll"),
        [this] { m_container.invalidate(adminSupportProvider(m_filter)); }, body);
    m_host = list.host;
    m_list = list.column;
    column->addWidget(list.scroll, 1);
    // Makes the first subscription and draws the list, with "All" selected.
    choose(std::nullopt);
    return body;
}

// Selects a filter and subscribes to its list. The first call is told apart by the missing
// subscription: m_filter starts as nullopt, so choose(nullopt) from buildContent would otherwise
// look like a repeat and return with nothing subscribed. Later, going from "open" to "open" stops
// after the chips are updated.
void AdminSupportScreen::choose(std::optional<QString> filter) {
    const bool first = m_subscription == nullptr;
    const bool same = !first && filter == m_filter;
    m_filter = std::move(filter);
    // Done before the early return, so the clicked chip ends up selected even when the filter is
    // unchanged.
    for (std::size_t i = 0; i < m_chipButtons.size(); ++i)
        m_chipButtons[i]->setSelected(supportFilters()[i].status == m_filter);
    if (same)
        return;
    // The old subscription is closed first, so a change in the previous filter's list no longer
    // causes a redraw.
    if (m_subscription) {
        m_subscription->close();
        m_subscription->deleteLater();
    }
    // render may run inside this call, before m_subscription is assigned; it picks the provider by
    // m_filter, which is already new.
    m_subscription =
        m_container.listen(m_host, adminSupportProvider(m_filter),
                           [this](const auto&, const auto&) { render(); }, {.fireImmediately = true});
    render();
}

void AdminSupportScreen::render() {
    fillAdminCards(*m_list, m_host, m_container.read(adminSupportProvider(m_filter)),
                   QStringLiteral("No requests"), QStringLiteral("adminSupportEmpty"),
                   [this](const AdminSupportRequest& request) { return card(request, m_host); });
}

QWidget* AdminSupportScreen::card(const AdminSupportRequest& request, QWidget* parent) {
    auto* panel = new GlassPanel(GlassPanel::Options{.margin = theme::spacing::lg}, parent);
    panel->setObjectName(QStringLiteral("adminSupport:") + request.id());
    auto* body = new QWidget(panel);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(theme::spacing::xs);
    auto* top = new QHBoxLayout;
    auto* who = new QVBoxLayout;
    who->setSpacing(theme::spacing::xxs);
    const std::optional<QString> handle = request.handle();
    // Falls back from display name to handle to user id. With no display name and the handle sam,
    // the title reads sam and the line below it @sam. A missing value falls through; an empty one
    // is shown as it is.
    auto* name = plainLabel(request.displayName().value_or(
                                handle.value_or(request.userId().value_or(QStringLiteral("Unknown user")))),
                            body, QStringLiteral("adminSupportName"));
    name->setFont(theme::uiFont(15, QFont::Bold));
    who->addWidget(name);
    if (handle)
        who->addWidget(mutedNote(QStringLiteral("@") + *handle, body, QStringLiteral("adminSupportHandle")));
    top->addLayout(who, 1);
    const QString status = request.status();
    // Any status but "open" is drawn green and offers Reopen below, the same split that toggle
    // uses.
    top->addWidget(adminBadge(status, status == u"open" ? QColor(kAdminAmber) : QColor(kResolvedGreen),
                              QStringLiteral("adminSupportStatus"), body),
                   0, Qt::AlignTop);
    column->addLayout(top);
    if (const std::optional<QString> kind = request.kind()) {
        auto* label = plainLabel(kind->toUpper(), body, QStringLiteral("adminSupportKind"));
        label->setFont(theme::monoFont(11, QFont::DemiBold));
        label->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(kAdminAmber).name()));
        column->addWidget(label);
    }
    if (const std::optional<QString> subject = request.subject()) {
        auto* label = plainLabel(*subject, body, QStringLiteral("adminSupportSubject"));
        label->setFont(theme::uiFont(14, QFont::DemiBold));
        column->addWidget(label);
    }
    if (const std::optional<QString> text = request.body(); text && !text->isEmpty()) {
        auto* label = plainLabel(*text, body, QStringLiteral("adminSupportBody"));
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        column->addWidget(label);
    }
    if (const std::optional<QString> email = request.email())
        column->addWidget(mutedNote(*email, body, QStringLiteral("adminSupportEmail")));
    column->addWidget(mutedNote(adminDay(request.createdAt()), body, QStringLiteral("adminSupportDate")));
    auto* foot = new QHBoxLayout;
    foot->addStretch(1);
    // A busy request shows a spinner in place of the button, so a second change cannot be started
    // from the card.
    if (m_actions->isBusy(request.id())) {
        QWidget* spinner = adminLoadingSpinner(body);
        spinner->setMaximumWidth(120);
        foot->addWidget(spinner);
    } else {
        auto* button = new QPushButton(
            status == u"open" ? QStringLiteral("Mark Resolved") : QStringLiteral("Reopen"), body);
        button->setObjectName(QStringLiteral("adminSupportToggle"));
        button->setAccessibleName(button->text());
        theme::setVariant(*button, QStringLiteral("outlined"));
        // Copies the request, because the card outlives the reference passed in.
        connect(button, &QPushButton::clicked, this, [this, request] { toggle(request); });
        foot->addWidget(button);
    }
    column->addLayout(foot);
    panel->setChild(body);
    return panel;
}

// The new status comes from the request as drawn on the card: "open" becomes "resolved", and
// anything else becomes "open".
void AdminSupportScreen::toggle(const AdminSupportRequest& request) {
    m_container.read(hapticsProvider)->selectionClick();
    const QString id = request.id();
    const QString next = request.status() == u"open" ? QStringLiteral("resolved") : QStringLiteral("open");
    const auto repository = m_container.read(adminRepositoryProvider);
    m_actions->run(id, [repository, id, next] { return setStatusWith(repository, id, next); });
}

} // namespace dadav
