// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/admin/ui/admin_invites_screen.h"

#include "core/errors/failure_text.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "features/admin/admin_providers.h"
#include "features/admin/admin_row_actions.h"
#include "features/admin/ui/admin_card_list.h"
#include "features/admin/ui/admin_frame.h"
#include "shared/glass_panel.h"
#include "shared/page_parts.h"
#include "shared/section_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace dadav {

namespace {

// Builds the invitations page from adminInvitesProvider. buildContent prepares the scrolling
// column and subscribes to the provider; render then runs at each change, empties the column and
// fills it with a failure line, a spinner, or the figures followed by one card per invite. No card
// is kept between redraws, so anything a card shows must come from its record.
constexpr QRgb kListGreen = 0x4CD97B;

// The match is exact and case-sensitive: "pending" is amber and "accepted" green, while other
// words, "Pending" included, get the muted text colour.
QColor inviteStatusColour(const QString& status) {
    if (status == u"pending")
        return QColor(kAdminAmber);
    if (status == u"accepted")
        return QColor(kListGreen);
    return theme::color(theme::Role::MutedText);
}

// Inviter and expiry are optional in the record; when one is absent its line is left out and no
// blank is kept for it.
QWidget* inviteCard(const AdminInvite& invite, QWidget* parent) {
    auto* panel = new GlassPanel(GlassPanel::Options{.margin = theme::spacing::lg}, parent);
    panel->setObjectName(QStringLiteral("adminInvite"));
    auto* body = new QWidget(panel);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(theme::spacing::xs);
    auto* top = new QHBoxLayout;
    auto* who = new QVBoxLayout;
    auto* email = plainLabel(invite.inviteeEmail(), body, QStringLiteral("adminInviteEmail"));
    email->setFont(theme::uiFont(14, QFont::DemiBold));
    who->addWidget(email);
    if (const std::optional<QString> inviter = invite.inviterHandle())
        who->addWidget(
            adminDateLine(QStringLiteral("from @") + *inviter, body, QStringLiteral("adminInviteFrom")));
    // Stretch 1 against the badge's 0 gives the spare width to the address and keeps the badge at
    // its own size on the right.
    top->addLayout(who, 1);
    top->addWidget(adminBadge(invite.status(), inviteStatusColour(invite.status()),
                              QStringLiteral("adminInviteStatus"), body),
                   0, Qt::AlignTop);
    column->addLayout(top);
    auto* dates = new QHBoxLayout;
    dates->setSpacing(theme::spacing::lg);
    dates->addWidget(adminDateLine(QStringLiteral("Sent ") + adminDay(invite.createdAt()), body,
                                   QStringLiteral("adminInviteSent")));
    if (const std::optional<QString> expires = invite.expiresAt())
        dates->addWidget(adminDateLine(QStringLiteral("Expires ") + adminDay(*expires), body,
                                       QStringLiteral("adminInviteExpires")));
    dates->addStretch(1);
    column->addLayout(dates);
    panel->setChild(body);
    return panel;
}

} // namespace

AdminInvitesScreen::AdminInvitesScreen(ProviderContainer& container, QWidget* parent)
    : QWidget(parent)
    , m_container(container) {
    setObjectName(QStringLiteral("AdminInvitesScreen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new AdminPage(
        container, QStringLiteral("Invites"), [this](QWidget* p) { return buildContent(p); }, this));
}

QWidget* AdminInvitesScreen::buildContent(QWidget* parent) {
    ProviderContainer* const c = &m_container;
    // Refreshing only invalidates the provider; the new rows come back through the listener below.
    const AdminCardList list = adminCardList(
        QStringLiteral("adminInvitesScroll"), [c] { c->invalidate(adminInvitesProvider); }, parent);
    m_host = list.host;
    m_list = list.column;
    // m_host and m_list must be set first, because the immediate firing can call render before
    // listen returns.
    m_container.listen(m_host, adminInvitesProvider, [this](const auto&, const auto&) { render(); },
                       {.fireImmediately = true});
    render();
    return list.scroll;
}

void AdminInvitesScreen::render() {
    adminClearLayout(*m_list);
    const AsyncValue<AdminCounted<AdminInvite>> state = m_container.read(adminInvitesProvider);
    // The failure line replaces the list only if the state is an error or has no value; a value
    // that carries an error beside it is still shown.
    if (state.isError() || (!state.hasValue() && state.hasError())) {
        m_list->addWidget(adminFailureLine(failureText(state.error()), m_host));
    } else if (!state.hasValue()) {
        m_list->addWidget(adminLoadingSpinner(m_host));
    } else {
        const AdminCounted<AdminInvite>& data = state.value();
        // Total counts the rows received, while Pending is the provider's own count, so the
        // pending figure is not worked out from the cards below.
        const auto total = static_cast<std::int64_t>(data.rows.size());
        m_list->addWidget(adminStatsCard(
            QStringLiteral("adminInvitesFigures"),
            [&](QWidget* card) {
                return adminStatLine(
                    {adminStat(QStringLiteral("Pending"), data.count, QStringLiteral("adminInvitesPending"),
                               QColor(kAdminAmber), card),
                     adminStat(QStringLiteral("Total"), total, QStringLiteral("adminInvitesTotal"),
                               std::nullopt, card)});
            },
            m_host));
        m_list->addWidget(new SectionLabel(QStringLiteral("Invites"), m_host));
        // With no rows the figures and the heading stay, this note follows them, and the loop
        // after it adds nothing.
        if (data.rows.empty()) {
            QLabel* none =
                mutedNote(QStringLiteral("No invites found"), m_host, QStringLiteral("adminInvitesEmpty"));
            none->setAlignment(Qt::AlignCenter);
            m_list->addWidget(none);
        }
        for (const AdminInvite& invite : data.rows)
            m_list->addWidget(inviteCard(invite, m_host));
    }
    // Keeps the content at the top when it is shorter than the page.
    m_list->addStretch(1);
}

} // namespace dadav
