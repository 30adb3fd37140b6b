// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/admin/ui/admin_home_screen.h"

#include "core/async/clock.h"
#include "core/errors/failure_text.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "features/admin/admin_date.h"
#include "features/admin/admin_providers.h"
#include "features/admin/ui/admin_card_list.h"
#include "features/admin/ui/admin_frame.h"
#include "shared/ambient_glow.h"
#include "shared/flow_layout.h"
#include "shared/frosted_app_bar.h"
#include "shared/glass_panel.h"
#include "shared/hero_card.h"
#include "shared/icons.h"
#include "shared/section_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace dadav {

namespace {

constexpr int kTileWidth = 220;
constexpr int kRecentActions = 5;
constexpr int kContentMaxWidth = 1040;

// The tile's key: its path after "/admin/", with "/" as "_" ("adminTile_users_unconfirmed").
QString tileKey(const QString& path) {
    QString tail = path.mid(QStringLiteral("/admin/").size());
    tail.replace(u'/', u'_');
    return QStringLiteral("adminTile_") + tail;
}

QWidget* recentActionRow(const AdminAction& action, Timestamp now, int index, QWidget* parent) {
    auto* panel = new GlassPanel(GlassPanel::Options{.margin = theme::spacing::md}, parent);
    panel->setObjectName(QStringLiteral("adminRecentAction%1").arg(index));
    auto* body = new QWidget(panel);
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(theme::spacing::xxs);
    auto* line = new QLabel(action.actorHandle().value_or(QStringLiteral("System")) +
                                QStringLiteral(" \u2192 ") + action.label(),
                            body);
    line->setObjectName(QStringLiteral("adminRecentActionLine"));
    line->setWordWrap(true);
    texts->addWidget(line);
    if (const std::optional<QString> target =
            action.subjectHandle() ? action.subjectHandle() : action.targetId()) {
        auto* sub = new QLabel(QStringLiteral("Target: ") + *target, body);
        sub->setObjectName(QStringLiteral("adminRecentActionTarget"));
        theme::setVariant(*sub, QStringLiteral("muted"));
        sub->setFont(theme::uiFont(12));
        texts->addWidget(sub);
    }
    row->addLayout(texts, 1);
    // An entry without a readable time shows no age.
    auto* age = new QLabel(adminTimeAgo(action.createdAt().value_or(QString()), now), body);
    age->setObjectName(QStringLiteral("adminRecentActionAge"));
    theme::setVariant(*age, QStringLiteral("muted"));
    row->addWidget(age, 0, Qt::AlignTop);
    panel->setChild(body);
    return panel;
}

} // namespace

const std::vector<AdminSectionTile>& adminSectionTiles() {
    auto i = [](Icon icon) { return static_cast<int>(icon); };
    static const std::vector<AdminSectionTile> tiles{
        {QStringLiteral("Users"), QStringLiteral("/admin/users"), i(Icon::People)},
        {QStringLiteral("Giveaway management"), QStringLiteral("/admin/giveaways"), i(Icon::CardGiftcard)},
        {QStringLiteral("Creator defaults & metrics"), QStringLiteral("/admin/creators"),
         i(Icon::VideoLibrary)},
        {QStringLiteral("Active users"), QStringLiteral("/admin/activity"), i(Icon::PeopleAlt)},
        {QStringLiteral("Vazez analytics"), QStringLiteral("/admin/vazez"), i(Icon::QueryStats)},
        {QStringLiteral("Credits"), QStringLiteral("/admin/credits"), i(Icon::Token)},
        {QStringLiteral("Send history"), QStringLiteral("/admin/communications"), i(Icon::MarkEmailRead)},
        {QStringLiteral("P&L"), QStringLiteral("/admin/pnl"), i(Icon::Wallet)},
        {QStringLiteral("Price reports"), QStringLiteral("/admin/price-reports"), i(Icon::PriceCheck)},
        {QStringLiteral("Reference catalog"), QStringLiteral("/admin/catalog"), i(Icon::MenuBookOutlined)},
        {QStringLiteral("Knives"), QStringLiteral("/admin/knives"), i(Icon::Straighten)},
        {QStringLiteral("Comparisons"), QStringLiteral("/admin/comparisons"), i(Icon::CompareArrows)},
        {QStringLiteral("Images"), QStringLiteral("/admin/images"), i(Icon::Image)},
        {QStringLiteral("Sponsors"), QStringLiteral("/admin/sponsors"), i(Icon::Campaign)},
        {QStringLiteral("Support"), QStringLiteral("/admin/support"), i(Icon::SupportAgent)},
        {QStringLiteral("Reports"), QStringLiteral("/admin/reports"), i(Icon::FlagOutlined)},
        {QStringLiteral("Appeals"), QStringLiteral("/admin/appeals"), i(Icon::Gavel)},
        {QStringLiteral("Activity"), QStringLiteral("/admin/actions"), i(Icon::List)},
        {QStringLiteral("Newsletter"), QStringLiteral("/admin/newsletter"), i(Icon::Email)},
        {QStringLiteral("Invites"), QStringLiteral("/admin/invites"), i(Icon::PersonAdd)},
        {QStringLiteral("Appearance"), QStringLiteral("/admin/appearance"), i(Icon::Palette)},
        {QStringLiteral("Unconfirmed"), QStringLiteral("/admin/users/unconfirmed"), i(Icon::PersonOff)},
    };
    return tiles;
}

AdminHomeScreen::AdminHomeScreen(ProviderContainer& container, Push push, Clock& clock, QWidget* parent)
    : QWidget(parent)
    , m_container(container)
    , m_push(std::move(push))
    , m_clock(clock) {
    setObjectName(QStringLiteral("AdminHomeScreen"));
    new AmbientGlow(AmbientGlow::defaultFirst(), AmbientGlow::defaultSecond(), *this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new FrostedAppBar(QStringLiteral("Admin"), this));
    column->addWidget(new AdminAccessGate(
                          container, [this](QWidget* p) { return buildContent(p); }, this),
                      1);
}

QWidget* AdminHomeScreen::buildContent(QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    scroll->setObjectName(QStringLiteral("adminHomeContent"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* viewport = new QWidget(scroll);
    auto* centring = new QHBoxLayout(viewport);
    centring->setContentsMargins(theme::spacing::xxl, theme::spacing::lg, theme::spacing::xxl,
                                 theme::spacing::xxl);
    auto* page = new QWidget(viewport);
    page->setMaximumWidth(kContentMaxWidth);
    centring->addWidget(page);
    auto* list = new QVBoxLayout(page);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(theme::spacing::md);
    scroll->setWidget(viewport);

    // The overview block, redrawn by the state of its provider.
    auto* overview = new QWidget(page);
    overview->setObjectName(QStringLiteral("adminOverview"));
    auto* overviewColumn = new QVBoxLayout(overview);
    overviewColumn->setContentsMargins(0, 0, 0, 0);
    overviewColumn->setSpacing(theme::spacing::md);
    list->addWidget(overview);
    m_container.listen(
        overview, adminOverviewProvider,
        [this, overview, overviewColumn](const auto&, const AsyncValue<AdminOverview>& state) {
            adminClearLayout(*overviewColumn);
            if (!state.hasValue() && !state.isError()) {
                overviewColumn->addWidget(adminLoadingSpinner(overview));
                return;
            }
            if (state.isError()) {
                auto* failure = new QLabel(QStringLiteral("Error: ") + failureText(state.error()), overview);
                failure->setObjectName(QStringLiteral("adminOverviewError"));
                failure->setAlignment(Qt::AlignCenter);
                failure->setWordWrap(true);
                overviewColumn->addWidget(failure);
                return;
            }
            const AdminOverview& data = state.value();
            auto* hero = new HeroCard(AmbientGlow::defaultFirst(), theme::spacing::xl, overview);
            hero->setObjectName(QStringLiteral("adminOverviewFigures"));
            auto* figures = new QWidget(hero);
            auto* lines = new QVBoxLayout(figures);
            lines->setContentsMargins(0, 0, 0, 0);
            lines->setSpacing(theme::spacing::lg);
            lines->addLayout(
                adminStatLine({adminStat(QStringLiteral("Users"), data.users(),
                                         QStringLiteral("adminStatUsers"), std::nullopt, figures),
                               adminStat(QStringLiteral("Knives"), data.knives(),
                                         QStringLiteral("adminStatKnives"), std::nullopt, figures),
                               adminStat(QStringLiteral("Invites"), data.invites(),
                                         QStringLiteral("adminStatInvites"), std::nullopt, figures)}));
            lines->addLayout(
                adminStatLine({adminStat(QStringLiteral("Banned"), data.banned(),
                                         QStringLiteral("adminStatBanned"), QColor(kAdminAlertRed), figures),
                               adminStat(QStringLiteral("Comps"), data.comparisons(),
                                         QStringLiteral("adminStatComps"), std::nullopt, figures)}));
            hero->setChild(figures);
            overviewColumn->addWidget(hero);
            overviewColumn->addWidget(new SectionLabel(QStringLiteral("Recent actions"), overview));
            if (data.actions().empty()) {
                auto* none = new QLabel(QStringLiteral("No recent actions"), overview);
                none->setObjectName(QStringLiteral("adminNoRecentActions"));
                theme::setVariant(*none, QStringLiteral("muted"));
                overviewColumn->addWidget(none);
                return;
            }
            const Timestamp now = m_clock.nowUtc();
            const int shown = std::min<int>(kRecentActions, static_cast<int>(data.actions().size()));
            for (int i = 0; i < shown; ++i)
                overviewColumn->addWidget(
                    recentActionRow(data.actions()[static_cast<std::size_t>(i)], now, i, overview));
        },
        {.fireImmediately = true});

    list->addWidget(new SectionLabel(QStringLiteral("Sections"), page));
    auto* grid = new QWidget(page);
    grid->setObjectName(QStringLiteral("adminTiles"));
    auto* flow = new FlowLayout(grid, theme::spacing::md);
    flow->setUniformItemWidth(kTileWidth);
    for (const AdminSectionTile& tile : adminSectionTiles()) {
        auto* panel = new GlassPanel(GlassPanel::Options{.margin = theme::spacing::lg}, grid);
        panel->setObjectName(tileKey(tile.path));
        panel->setAccessibleName(tile.title);
        auto* body = new QWidget(panel);
        auto* row = new QHBoxLayout(body);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(theme::spacing::sm);
        auto* glyph = new QLabel(body);
        glyph->setPixmap(iconPixmap(static_cast<Icon>(tile.icon), theme::color(theme::Role::Accent), 20,
                                    devicePixelRatioF()));
        row->addWidget(glyph);
        auto* title = new QLabel(tile.title, body);
        title->setFont(theme::uiFont(14, QFont::DemiBold));
        row->addWidget(title, 1);
        panel->setChild(body);
        const QString path = tile.path;
        panel->setTapHandler([this, path] {
            if (m_push)
                m_push(path);
        });
        flow->addWidget(panel);
    }
    list->addWidget(grid);
    list->addStretch(1);
    return scroll;
}

} // namespace dadav
