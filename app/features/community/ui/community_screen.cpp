// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/community/ui/community_screen.h"

#include "core/platform/haptics.h"
#include "core/router/feature_routes.h"
#include "core/router/router.h"
#include "core/router/router_provider.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "shared/ambient_glow.h"
#include "shared/frosted_app_bar.h"
#include "shared/glass_panel.h"
#include "shared/page_parts.h"
#include "shared/section_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace dadav {

namespace {

// Builds the hub as one scrolling page of tappable tiles, laid out from a static table of
// sections. The constructor walks that table once, and each tile's tap handler passes its route to
// go(), which gives haptic feedback and then pushes the route. App bar actions and floating
// buttons come from the screen slots when that provider has a value, and they navigate through the
// same go(). The floating buttons sit outside the layouts, so every resize places them again by
// hand.
const QColor kGreen(0x49, 0xE5, 0xA6);
const QColor kCyan(0x00, 0xE5, 0xFF);
const QColor kAmber(0xFF, 0xAB, 0x00);
const QColor kViolet(0x8B, 0x7B, 0xFF);
const QColor kRed(0xFF, 0x52, 0x52);
// Used both in the tile table and in communityTileSingledOut, so the highlight follows the tile if
// the path changes. It has to match the path that communityRoutes registers for the feed.
const QString kFeedRoute = QStringLiteral("/community/carry-feed");

constexpr int kTileMargin = 16;
constexpr int kIconBox = 46;
constexpr int kIconSize = 22;

// The tile's icon in a 46-point box washed and bordered with its accent.
class TileIcon final : public QWidget {
public:
    TileIcon(Icon icon, QColor accent, QWidget* parent)
        : QWidget(parent)
        , m_icon(icon)
        , m_accent(accent) {
        setFixedSize(kIconBox, kIconBox);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A 1-wide pen is centred on its path, so the box is pulled in by half a unit. The
        // 46-point box becomes 0.5 to 45.5 and the stroke covers 0 to 1 and 45 to 46; without the
        // inset its outer half would be clipped.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        // The wash runs diagonally, from 16% of the accent at the top left to 2% at the bottom
        // right.
        QLinearGradient wash(box.topLeft(), box.bottomRight());
        wash.setColorAt(0, theme::withAlpha(m_accent, 0.16));
        wash.setColorAt(1, theme::withAlpha(m_accent, 0.02));
        QPainterPath shape;
        shape.addRoundedRect(box, 13, 13);
        painter.fillPath(shape, wash);
        painter.setPen(QPen(theme::withAlpha(m_accent, 0.3), 1));
        painter.drawPath(shape);
        // Centres the icon: (46 - 22) / 2 leaves 12 points on each side.
        const qreal inset = (kIconBox - kIconSize) / 2.0;
        paintIcon(painter, m_icon, QRectF(inset, inset, kIconSize, kIconSize), m_accent);
    }

private:
    Icon m_icon;
    QColor m_accent;
};

} // namespace

// Built on the first call and kept for the life of the program, so callers may hold the reference.
// That first call must come after this file's constants are initialised, since the entries copy
// them. The order here is the order on screen, and each route must stay unique because it also
// forms the tile's object name.
const std::vector<CommunitySection>& communitySections() {
    static const std::vector<CommunitySection> sections{
        {QStringLiteral("Community"),
         {
             {QStringLiteral("Rizaz Aviv"), QStringLiteral("See today\u2019s carries and post your own"),
              kFeedRoute, Icon::BackpackOutlined, kGreen},
             {QStringLiteral("Find people"), QStringLiteral("Search public usernames and collector names"),
              QStringLiteral("/community/people"), Icon::PersonSearch, kCyan},
             {QStringLiteral("Drops"), QStringLiteral("New releases, restocks & price cuts"),
              QStringLiteral("/market/drops"), Icon::Bolt, kAmber},
             {QStringLiteral("My Watch"), QStringLiteral("Products & brands you follow"),
              QStringLiteral("/market/watch"), Icon::Bell, kViolet},
             {QStringLiteral("Dir Ozeda"), QStringLiteral("Creator videos \u2014 every upload, no algorithm"),
              QStringLiteral("/creators"), Icon::PlayCircle, kRed},
             {QStringLiteral("The Case"), QStringLiteral("Buy, sell, trade & ISO between members"),
              QStringLiteral("/case"), Icon::Storefront, kGreen},
             {QStringLiteral("Friends"), QStringLiteral("Your collectors, requests & invites"),
              QStringLiteral("/community/friends"), Icon::People, kCyan},
             {QStringLiteral("Face-Offs"), QStringLiteral("Vote and argue matchups"),
              QStringLiteral("/fights"), Icon::CompareArrows, kRed},
             {QStringLiteral("Knife Finder"), QStringLiteral("Filter knives by specs and resale value"),
              QStringLiteral("/market/finder"), Icon::ManageSearch, kCyan},
             {QStringLiteral("Leaderboard"), QStringLiteral("Collection rankings & boards"),
              QStringLiteral("/leaderboard"), Icon::Leaderboard, kCyan},
             {QStringLiteral("Best in Show"), QStringLiteral("Weekly cover-photo contest"),
              QStringLiteral("/best-in-show"), Icon::Trophy, kAmber},
             {QStringLiteral("Giveaways"), QStringLiteral("Free entry \u2014 drawn live on stream"),
              QStringLiteral("/giveaways"), Icon::CardGiftcard, kViolet},
             {QStringLiteral("Market Intel"), QStringLiteral("Resale trends, brands & knife finder"),
              QStringLiteral("/market"), Icon::ShowChart, kCyan},
             {QStringLiteral("Shows"), QStringLiteral("Find exhibitors at knife & gun shows"),
              QStringLiteral("/shows"), Icon::Event, kCyan},
         }},
        {QStringLiteral("On Air"),
         {
             {QStringLiteral("Spin Wheel"), QStringLiteral("Live draws, prizes & winner history"),
              QStringLiteral("/on-air/wheel"), Icon::Casino, kAmber},
             {QStringLiteral("Tier Lists"), QStringLiteral("Rank your collection with your audience"),
              QStringLiteral("/on-air/tiers"), Icon::ViewColumn, kViolet},
             {QStringLiteral("Carry Wall"), QStringLiteral("Bring viewer submissions on air"),
              QStringLiteral("/on-air/carry"), Icon::PhotoLibrary, kGreen},
             {QStringLiteral("This or That"), QStringLiteral("Audience matchups & live voting"),
              QStringLiteral("/on-air/versus"), Icon::CompareArrows, kCyan},
             {QStringLiteral("Hosted Giveaways"), QStringLiteral("Manage your giveaways & winners"),
              QStringLiteral("/giveaways/creators"), Icon::CardGiftcard, kAmber},
         }},
    };
    return sections;
}

// Compares the route, not the title, so rewording the tile does not lose its highlight. The
// constructor gives a match a border in its accent at 60% in place of the ordinary line colour.
bool communityTileSingledOut(const CommunityTile& tile) {
    return tile.route == kFeedRoute;
}

// Everything is created here once; afterwards only the floating buttons move. The table and theme
// colours are read during construction, so a later change to either does not reach tiles already
// built.
CommunityScreen::CommunityScreen(ProviderContainer& container, QWidget* parent)
    : QWidget(parent)
    , m_container(container) {
    setObjectName(QStringLiteral("communityScreen"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // Falls back to a null pointer, so a container without slots still gives a working screen with
    // no extra actions or floating buttons.
    const auto slots = readOr(container, screenSlotsProvider, std::shared_ptr<const ScreenSlots>());
    // Slot widgets navigate through this callback, which gives them the same haptics and push as
    // the tiles. It captures this, so it must not be called once the screen is gone.
    const SlotContext context{.go = [this](const QString& location) { go(location); }};
    FrostedAppBar::Options bar;
    bar.automaticallyImplyLeading = false;
    if (slots)
        bar.actions = slots->make(slot_names::communityAppBarAction, context, container, this);
    outer->addWidget(new FrostedAppBar(QStringLiteral("Community"), bar, this));

    // Parent of the glow, the scroll area and the floating buttons. It takes all the height below
    // the app bar, and placeFab measures against it.
    auto* body = new QWidget(this);
    new AmbientGlow(AmbientGlow::defaultFirst(), AmbientGlow::defaultSecond(), *body);
    auto* bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(body, 1);

    auto* scroll = new QScrollArea(body);
    scroll->setObjectName(QStringLiteral("communityList"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The page follows the viewport's width. With the horizontal bar off, a row too wide for it
    // could not be scrolled into view.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    // Has no parent until setWidget below hands it to the scroll area, which then owns it along
    // with the labels and panels created under it.
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(theme::spacing::lg, theme::spacing::md, theme::spacing::lg, 28);
    // Spacing is zero because the gaps are added by hand: 18 before every section but the first,
    // 14 under a label and 10 between tiles. Five tiles, for example, get four gaps, 40 in all.
    column->setSpacing(0);
    const auto& sections = communitySections();
    for (std::size_t s = 0; s < sections.size(); ++s) {
        const CommunitySection& section = sections[s];
        if (s > 0)
            column->addSpacing(18);
        auto* label = new SectionLabel(section.title, theme::color(theme::Role::MutedText), page);
        label->setObjectName(QStringLiteral("communitySection-") + section.title);
        column->addWidget(label);
        column->addSpacing(14);
        for (std::size_t t = 0; t < section.tiles.size(); ++t) {
            const CommunityTile& tile = section.tiles[t];
            if (t > 0)
                column->addSpacing(10);
            const QColor border = communityTileSingledOut(tile) ? theme::withAlpha(tile.accent, 0.6)
                                                                : theme::color(theme::Role::Line);
            auto* panel = new GlassPanel(
                {.margin = kTileMargin, .radius = theme::radius::card, .border = border}, page);
            panel->setObjectName(QStringLiteral("communityTile-") + tile.route);
            // Title and subtitle are set on the panel as well because it is the part that reacts
            // to a tap; assistive technology then gets the tile's text from the control itself.
            panel->setAccessibleName(tile.title);
            panel->setAccessibleDescription(tile.subtitle);
            auto* content = new QWidget;
            auto* row = new QHBoxLayout(content);
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(0);
            row->addWidget(new TileIcon(tile.icon, tile.accent, content));
            row->addSpacing(14);
            auto* texts = new QVBoxLayout;
            texts->setSpacing(3);
            QLabel* title = plainLabel(tile.title, content, QStringLiteral("communityTileTitle"));
            title->setFont(theme::uiFont(16, QFont::DemiBold));
            texts->addWidget(title);
            QLabel* subtitle = plainLabel(tile.subtitle, content, QStringLiteral("communityTileSubtitle"),
                                          QStringLiteral("muted"));
            subtitle->setFont(theme::uiFont(12.5));
            texts->addWidget(subtitle);
            // The stretch gives the texts all the spare width, which pushes the chevron to the
            // right edge whatever the length of the title.
            row->addLayout(texts, 1);
            row->addSpacing(theme::spacing::sm);
            auto* chevron = new QLabel(content);
            // The pixmap is made for the display's pixel ratio, so that the 20-point chevron stays
            // sharp on dense screens.
            chevron->setPixmap(iconPixmap(Icon::ChevronRight, theme::color(theme::Role::MutedText), 20,
                                          devicePixelRatioF()));
            row->addWidget(chevron);
            panel->setChild(content);
            // The handler keeps its own copy of the route, as it runs long after the loop
            // variables are gone.
            const QString route = tile.route;
            panel->setTapHandler([this, route] { go(route); });
            column->addWidget(panel);
        }
    }
    // Takes up the leftover height when the page is taller than its tiles, so they stay packed at
    // the top.
    column->addStretch(1);
    scroll->setWidget(page);
    bodyColumn->addWidget(scroll);

    // A child of body that is deliberately in no layout, so it floats over the list instead of
    // taking space from it. It exists even when no slot fills it, in which case it is simply
    // empty.
    m_fabs = new QWidget(body);
    auto* fabColumn = new QVBoxLayout(m_fabs);
    fabColumn->setContentsMargins(0, 0, 0, 0);
    if (slots)
        for (QWidget* floating : slots->make(slot_names::communityFloatingButton, context, container, m_fabs))
            fabColumn->addWidget(floating, 0, Qt::AlignRight);
    m_fabs->adjustSize();
}

// Shared by tiles and slot widgets. Both lookups may come back null: without haptics the
// navigation still happens, and without a router the tap has no further effect. The route is
// pushed, so the hub stays beneath it on the stack.
void CommunityScreen::go(const QString& route) {
    if (const auto haptics = readOr(m_container, hapticsProvider, std::shared_ptr<Haptics>()))
        haptics->selectionClick();
    if (const auto router = readOr(m_container, routerProvider, std::shared_ptr<Router>()))
        (void)router->push(route);
}

// Qt lets the layout handle a resize event before this handler runs, so body already has its new
// size when placeFab measures it.
void CommunityScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeFab();
}

// Anchors the holder to body's bottom right corner, xxl in from both edges, and does nothing while
// there is no holder or parent. The size is refreshed first because the position depends on it: in
// a body 800 wide, a holder 56 wide gets its left edge at 744 less xxl.
void CommunityScreen::placeFab() {
    if (!m_fabs || !m_fabs->parentWidget())
        return;
    m_fabs->adjustSize();
    const QWidget* body = m_fabs->parentWidget();
    m_fabs->move(body->width() - m_fabs->width() - theme::spacing::xxl,
                 body->height() - m_fabs->height() - theme::spacing::xxl);
    // The scroll area is a sibling that covers the same space, so the holder has to be on top to
    // be seen and to receive clicks.
    m_fabs->raise();
}

} // namespace dadav
