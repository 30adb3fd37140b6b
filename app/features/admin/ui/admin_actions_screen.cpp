// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/admin/ui/admin_actions_screen.h"

#include "core/errors/failure_text.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "features/admin/admin_providers.h"
#include "features/admin/ui/admin_frame.h"
#include "shared/ambient_glow.h"
#include "shared/chip.h"
#include "shared/frosted_app_bar.h"
#include "shared/glass_panel.h"
#include "shared/page_parts.h"
#include "shared/pull_to_refresh.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace dadav {

namespace {

// Shows the log of admin actions, narrowed by a row of category chips. The access gate calls
// buildContent(), which makes the chips and the empty log and ends in choose(). choose() stores
// the filter and moves the one subscription to that category's provider, and each change there
// leads to renderLog(), which redraws the list from the provider's current state. The chips and
// adminActionsFilters() are matched by index, so their order must stay the same.
constexpr int kLogMaxWidth = 880;

// No category means the unfiltered log: it gives "adminActionsChip_all", while "security" gives
// "adminActionsChip_security".
QString chipKey(const std::optional<QString>& category) {
    return QStringLiteral("adminActionsChip_") + category.value_or(QStringLiteral("all"));
}

// Scroll areas over the ambient glow let it show through.
void seeThrough(QScrollArea& area) {
    // Call it after setWidget(): that call turns the content's background fill on, and before it
    // there is no content to change.
    area.viewport()->setAutoFillBackground(false);
    if (QWidget* content = area.widget())
        content->setAutoFillBackground(false);
}

QLabel* categoryBadge(const QString& category, QWidget* parent) {
    const QColor colour = adminCategoryColor(category);
    auto* badge = new QLabel(category.toUpper(), parent);
    badge->setObjectName(QStringLiteral("adminActionCategory"));
    badge->setFont(theme::monoFont(11, QFont::DemiBold));
    // arg() fills both uses of %1, so text and border share the colour. The background needs
    // HexArgb, because name() without it drops the alpha and the tint would be solid.
    badge->setStyleSheet(
        QStringLiteral("color: %1; background: %2; border: 1px solid %1; border-radius: 6px; "
                       "padding: 2px 8px;")
            .arg(colour.name(), theme::withAlpha(colour, 0.12).name(QColor::HexArgb)));
    return badge;
}

// Builds one entry. A missing actor, category or subject leaves its label out, while a missing
// event shows a dash so that the row keeps a title.
QWidget* actionRow(const AdminAction& action, int index, QWidget* parent) {
    auto* panel = new GlassPanel(GlassPanel::Options{.margin = theme::spacing::md}, parent);
    panel->setObjectName(QStringLiteral("adminActionRow%1").arg(index));
    auto* body = new QWidget(panel);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(theme::spacing::xxs);
    auto* top = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    left->setSpacing(theme::spacing::xxs);
    auto* title = new QLabel(action.event().value_or(QStringLiteral("\u2014")), body);
    title->setObjectName(QStringLiteral("adminActionEvent"));
    title->setFont(theme::uiFont(15, QFont::Bold));
    title->setWordWrap(true);
    left->addWidget(title);
    if (const std::optional<QString> actor = action.actorHandle())
        left->addWidget(mutedNote(QStringLiteral("@") + *actor, body, QStringLiteral("adminActionActor")));
    top->addLayout(left, 1);
    if (const std::optional<QString> category = action.category())
        top->addWidget(categoryBadge(*category, body), 0, Qt::AlignTop);
    column->addLayout(top);
    if (const std::optional<QString> subject = action.subjectHandle())
        column->addWidget(
            mutedNote(QStringLiteral("Subject: @") + *subject, body, QStringLiteral("adminActionSubject")));
    // The date part exactly as sent; an entry with no readable time shows none rather than a guess.
    const QString created = action.createdAt().value_or(QString());
    // Takes the first ten characters and converts no time zone: "2026-03-01T18:05:00Z" shows
    // "2026-03-01". A missing time is an empty string here and fails the length check.
    if (created.size() >= 10)
        column->addWidget(mutedNote(created.left(10), body, QStringLiteral("adminActionDate")));
    panel->setChild(body);
    return panel;
}

} // namespace

// Built on the first call and kept for the whole run, so the reference stays valid. The order here
// is the order of the chips on screen.
const std::vector<AdminActionsFilter>& adminActionsFilters() {
    static const std::vector<AdminActionsFilter> filters{
        {QStringLiteral("All"), std::nullopt},
        {QStringLiteral("Moderation"), QStringLiteral("moderation")},
        {QStringLiteral("Security"), QStringLiteral("security")},
        {QStringLiteral("Destructive"), QStringLiteral("destructive")},
        {QStringLiteral("Social"), QStringLiteral("social")},
        {QStringLiteral("System"), QStringLiteral("system")},
    };
    return filters;
}

// The match is exact and case-sensitive. Social, system and unknown categories fall through to
// grey.
QColor adminCategoryColor(const QString& category) {
    if (category == u"destructive")
        return QColor(kAdminAlertRed);
    if (category == u"security")
        return QColor(kAdminAmber);
    if (category == u"moderation")
        return QColor(0x8B7BFF);
    return QColor(0x8A909C);
}

AdminActionsScreen::AdminActionsScreen(ProviderContainer& container, QWidget* parent)
    : QWidget(parent)
    , m_container(container) {
    setObjectName(QStringLiteral("AdminActionsScreen"));
    new AmbientGlow(AmbientGlow::defaultFirst(), AmbientGlow::defaultSecond(), *this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new FrostedAppBar(QStringLiteral("Activity"), this));
    // The router's redirect alone would leave the log open while the profile is unknown.
    column->addWidget(new AdminAccessGate(
                          container, [this](QWidget* p) { return buildContent(p); }, this),
                      1);
}

QWidget* AdminActionsScreen::buildContent(QWidget* parent) {
    // A fresh body each time the role comes (back): the filter starts at "All" again.
    m_filter.reset();
    // These pointers belong to the previous body, so they go before new chips are added; otherwise
    // the indexes would no longer match the filters.
    m_chips.clear();
    // With no subscription, choose() at the end takes its first-time path: it neither returns
    // early because the filter is unchanged nor touches the old subscription.
    m_subscription = nullptr;
    auto* body = new QWidget(parent);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(theme::spacing::xxl, theme::spacing::md, theme::spacing::xxl, 0);
    column->setSpacing(theme::spacing::md);

    auto* chipScroll = new QScrollArea(body);
    chipScroll->setObjectName(QStringLiteral("adminActionsChips"));
    chipScroll->setFrameShape(QFrame::NoFrame);
    chipScroll->setWidgetResizable(true);
    chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* chipLine = new QWidget(chipScroll);
    auto* chips = new QHBoxLayout(chipLine);
    chips->setContentsMargins(0, 0, 0, 0);
    chips->setSpacing(theme::spacing::sm);
    const QString accent = theme::color(theme::Role::Accent).name();
    for (const AdminActionsFilter& filter : adminActionsFilters()) {
        auto* chip = new Chip(filter.label, chipKey(filter.category), chipLine);
        // Cyan while chosen, grey otherwise.
        chip->setStyleSheet(
            QStringLiteral("QPushButton:checked { background: %1; border-color: %1; }").arg(accent));
        // The handler keeps its own copy of the category, so it does not depend on the loop's
        // reference.
        const std::optional<QString> category = filter.category;
        connect(chip, &QPushButton::clicked, this, [this, category] { choose(category); });
        chips->addWidget(chip);
        m_chips.push_back(chip);
    }
    chips->addStretch(1);
    chipScroll->setWidget(chipLine);
    seeThrough(*chipScroll);
    // Measured after the chips are in the line, since before that the size hint would not include
    // them.
    chipScroll->setFixedHeight(chipLine->sizeHint().height() + theme::spacing::sm);
    column->addWidget(chipScroll);

    auto* logScroll = new QScrollArea(body);
    logScroll->setObjectName(QStringLiteral("adminActionsLog"));
    logScroll->setFrameShape(QFrame::NoFrame);
    logScroll->setWidgetResizable(true);
    auto* viewport = new QWidget(logScroll);
    auto* centring = new QHBoxLayout(viewport);
    centring->setContentsMargins(0, 0, 0, theme::spacing::xxl);
    m_logHost = new QWidget(viewport);
    m_logHost->setMaximumWidth(kLogMaxWidth);
    m_logLayout = new QVBoxLayout(m_logHost);
    m_logLayout->setContentsMargins(0, 0, 0, 0);
    m_logLayout->setSpacing(theme::spacing::sm);
    centring->addWidget(m_logHost);
    logScroll->setWidget(viewport);
    seeThrough(*logScroll);
    column->addWidget(logScroll, 1);
    // The pull only marks the provider as stale and ends at once, without waiting for the reload.
    // m_filter is read at the moment of the pull, so it follows the chip chosen last.
    new PullToRefresh(*logScroll, [this]() -> QCoro::Task<void> {
        // Only the category shown; the answer replaces the list when it comes.
        m_container.invalidate(adminActionsProvider(m_filter));
        co_return;
    });
    // Has to come last: it uses the chips, the log's host and its layout, all set above.
    choose(std::nullopt);
    return body;
}

// Switches the log to a category, or to the whole log when there is none. buildContent() makes the
// first call; the chips make the later ones.
void AdminActionsScreen::choose(std::optional<QString> category) {
    const bool first = m_subscription == nullptr;
    // Clicking the chosen chip again only restores the chips' marks, since the click may have
    // changed them. The subscription and the list stay as they are.
    if (!first && category == m_filter) {
        for (std::size_t i = 0; i < m_chips.size(); ++i)
            m_chips[i]->setSelected(adminActionsFilters()[i].category == m_filter);
        return;
    }
    m_filter = std::move(category);
    for (std::size_t i = 0; i < m_chips.size(); ++i)
        m_chips[i]->setSelected(adminActionsFilters()[i].category == m_filter);
    // The old subscription is closed before the new one opens, so changes in the category just
    // left no longer redraw the list.
    if (m_subscription) {
        m_subscription->close();
        m_subscription->deleteLater();
    }
    // m_filter must already hold the new category: both the provider chosen here and renderLog(),
    // which may be called at once, read it.
    m_subscription =
        m_container.listen(m_logHost, adminActionsProvider(m_filter),
                           [this](const auto&, const auto&) { renderLog(); }, {.fireImmediately = true});
    renderLog();
}

// Rebuilds the list from nothing each time, so it can be called repeatedly without doubling rows.
void AdminActionsScreen::renderLog() {
    adminClearLayout(*m_logLayout);
    const AsyncValue<std::vector<AdminAction>> state = m_container.read(adminActionsProvider(m_filter));
    // Failure is tested first, then a missing value, then an empty list. The spinner needs a state
    // without a value, so a reload that still holds the old one keeps its rows on screen.
    if (state.isError() || (!state.hasValue() && state.hasError())) {
        m_logLayout->addWidget(adminFailureLine(failureText(state.error()), m_logHost));
    } else if (!state.hasValue()) {
        m_logLayout->addWidget(adminLoadingSpinner(m_logHost));
    } else if (state.value().empty()) {
        auto* none = new QLabel(QStringLiteral("No actions"), m_logHost);
        none->setObjectName(QStringLiteral("adminActionsEmpty"));
        none->setAlignment(Qt::AlignCenter);
        theme::setVariant(*none, QStringLiteral("muted"));
        none->setContentsMargins(0, theme::spacing::xxl, 0, 0);
        m_logLayout->addWidget(none);
    } else {
        int index = 0;
        for (const AdminAction& action : state.value())
            m_logLayout->addWidget(actionRow(action, index++, m_logHost));
    }
    // The stretch keeps a short list at the top. It is part of the layout that is cleared at the
    // start, so it is added again on each redraw.
    m_logLayout->addStretch(1);
}

} // namespace dadav
