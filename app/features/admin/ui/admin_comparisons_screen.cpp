// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/admin/ui/admin_comparisons_screen.h"

#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "features/admin/admin_providers.h"
#include "features/admin/admin_row_actions.h"
#include "features/admin/ui/admin_card_list.h"
#include "features/admin/ui/admin_frame.h"
#include "shared/glass_panel.h"
#include "shared/page_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace dadav {

namespace {

// Lists the comparisons as cards showing the two handles, a status badge and the dates. When
// AdminPage's gate grants access it calls buildContent, which creates the list, stores its host
// and column and listens to the provider; render then rebuilds all cards from the provider's
// current state. Pulling to refresh only invalidates the provider, and the new state arrives
// through that same listener. m_host and m_list are null before buildContent has run, so render
// must not be called earlier.
constexpr QRgb kComparisonGreen = 0x4CD97B;
constexpr QRgb kComparisonViolet = 0xB388FF;

// Picks the badge's tint by an exact, case-sensitive match. A status outside the three known ones,
// an empty one included, gets amber.
QColor comparisonStatusColour(const QString& status) {
    if (status == u"active")
        return QColor(kComparisonGreen);
    if (status == u"completed")
        return QColor(kComparisonViolet);
    if (status == u"expired")
        return theme::color(theme::Role::MutedText);
    return QColor(kAdminAmber);
}

QWidget* comparisonCard(const AdminComparison& comparison, QWidget* parent) {
    auto* panel = new GlassPanel(GlassPanel::Options{.margin = theme::spacing::lg}, parent);
    panel->setObjectName(QStringLiteral("adminComparison"));
    auto* body = new QWidget(panel);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(theme::spacing::xs);
    auto* top = new QHBoxLayout;
    // A missing handle is shown as a question mark, so a comparison with no partner handle reads
    // "anna vs ?".
    auto* pair =
        plainLabel(comparison.initiatorHandle().value_or(QStringLiteral("?")) + QStringLiteral(" vs ") +
                       comparison.partnerHandle().value_or(QStringLiteral("?")),
                   body, QStringLiteral("adminComparisonPair"));
    pair->setFont(theme::uiFont(14, QFont::Bold));
    top->addWidget(pair, 1);
    top->addWidget(adminBadge(comparison.status(), comparisonStatusColour(comparison.status()),
                              QStringLiteral("adminComparisonStatus"), body),
                   0, Qt::AlignTop);
    column->addLayout(top);
    auto* dates = new QHBoxLayout;
    dates->setSpacing(theme::spacing::lg);
    dates->addWidget(adminDateLine(QStringLiteral("Created ") + adminDay(comparison.createdAt()), body,
                                   QStringLiteral("adminComparisonCreated")));
    // A comparison without an expiry gets no second date at all; the stretch below keeps one or
    // two dates at the left edge.
    if (const std::optional<QString> expires = comparison.expiresAt())
        dates->addWidget(adminDateLine(QStringLiteral("Expires ") + adminDay(*expires), body,
                                       QStringLiteral("adminComparisonExpires")));
    dates->addStretch(1);
    column->addLayout(dates);
    panel->setChild(body);
    return panel;
}

} // namespace

AdminComparisonsScreen::AdminComparisonsScreen(ProviderContainer& container, QWidget* parent)
    : QWidget(parent)
    , m_container(container) {
    setObjectName(QStringLiteral("AdminComparisonsScreen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new AdminPage(
        container, QStringLiteral("Comparisons"), [this](QWidget* p) { return buildContent(p); }, this));
}

// Runs again each time access is granted anew, and then points m_host and m_list at the new list,
// while the old widgets may still await deletion.
QWidget* AdminComparisonsScreen::buildContent(QWidget* parent) {
    ProviderContainer* const c = &m_container;
    const AdminCardList list = adminCardList(
        QStringLiteral("adminComparisonsScroll"), [c] { c->invalidate(adminComparisonsProvider); }, parent);
    m_host = list.host;
    m_list = list.column;
    // The host is the listener's owner, not the screen, because the gate discards this content and
    // may build it again while the screen lives on.
    m_container.listen(m_host, adminComparisonsProvider, [this](const auto&, const auto&) { render(); },
                       {.fireImmediately = true});
    render();
    return list.scroll;
}

void AdminComparisonsScreen::render() {
    // The state is read here and not taken from the listener. The spinner needs a state without a
    // value, so a reload that keeps its old rows does not blank the list.
    fillAdminCards(*m_list, m_host, m_container.read(adminComparisonsProvider),
                   QStringLiteral("No comparisons found"), QStringLiteral("adminComparisonsEmpty"),
                   [this](const AdminComparison& comparison) { return comparisonCard(comparison, m_host); });
}

} // namespace dadav
