// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/market/ui/market_hub_screen.h"

#include "core/theme/theme.h"
#include "features/market/market_rules.h"
#include "shared/ambient_glow.h"
#include "shared/frosted_app_bar.h"
#include "shared/glass_panel.h"
#include "shared/icons.h"
#include "shared/page_parts.h"
#include "shared/section_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace dadav {

namespace {

// Builds the market landing page from a fixed table, turning each row into a glass panel with an
// icon, two lines of text and a chevron. The panels stand in a centred column of limited width, in
// the order of the table. A tap calls marketSelectionClick and then pushes the row's route through
// the navigation given to the constructor. The screen has no state of its own to refresh: the
// whole page is made once, and the tap handlers carry what they need.
struct HubTile {
    const char* key;
    QString title;
    QString subtitle;
    Icon icon;
    QString route;
    std::uint32_t accent;
};

// The icon in a small rounded square tinted with the tile's accent.
class TileIcon final : public QWidget {
public:
    TileIcon(Icon icon, QColor accent, QWidget* parent)
        : QWidget(parent)
        , m_icon(icon)
        , m_accent(accent) {
        setFixedSize(44, 44);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(theme::withAlpha(m_accent, 0.35), 1));
        painter.setBrush(theme::withAlpha(m_accent, 0.14));
        // The half-pixel inset keeps the one-pixel outline inside the square and sharp on its
        // straight sides.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        // A 22-pixel icon placed at 11 leaves 11 pixels on each side of the 44-pixel square, so
        // these numbers must change together with the fixed size.
        paintIcon(painter, m_icon, QRectF(11, 11, 22, 22), m_accent);
    }

private:
    Icon m_icon;
    QColor m_accent;
};

} // namespace

MarketHubScreen::MarketHubScreen(ProviderContainer& container, MarketNavigation navigation, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("marketHubScreen"));
    auto* bar = new FrostedAppBar(QStringLiteral("Market Intel"), {.automaticallyImplyLeading = false}, this);
    QVBoxLayout* body = marketPage(*this, bar, AmbientGlow::defaultFirst(), AmbientGlow::defaultSecond());
    auto* column = new QVBoxLayout;
    column->setSpacing(theme::spacing::md);
    column->addWidget(new SectionLabel(QStringLiteral("Resale Terminal"), this));
    // The row order is the order on screen. Keys are read as Latin-1 when they become object
    // names, so they should stay plain ASCII.
    const HubTile tiles[] = {
        {"marketTileVazez", QStringLiteral("Vazez"),
         QStringLiteral("Live value of any lot \u2014 screenshot or search"), Icon::PriceCheck,
         QStringLiteral("/market/vazez"), market_colour::kGreen},
        {"marketTileBrands", QStringLiteral("Brands"), QStringLiteral("Which brands hold value"),
         Icon::QueryStats, QStringLiteral("/market/brands"), market_colour::kCyan},
        {"marketTileFinder", QStringLiteral("Knife Finder"),
         QStringLiteral("Search by specs \u2014 ranked by resale value"), Icon::Search,
         QStringLiteral("/market/finder"), market_colour::kCyan},
        {"marketTileDrops", QStringLiteral("Drops"), QStringLiteral("New drops, restocks, price cuts"),
         Icon::LocalFireDepartmentOutlined, QStringLiteral("/market/drops"), market_colour::kAmber},
        {"marketTileWatch", QStringLiteral("My Watch"), QStringLiteral("Products & brands you follow"),
         Icon::Campaign, QStringLiteral("/market/watch"), market_colour::kViolet},
    };
    for (const HubTile& tile : tiles) {
        auto* panel = new GlassPanel(this);
        panel->setObjectName(QString::fromLatin1(tile.key));
        panel->setAccessibleName(tile.title);
        auto* row = frameLayout<QHBoxLayout>(*panel);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(theme::spacing::md);
        row->addWidget(new TileIcon(tile.icon, marketColour(tile.accent), panel));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(
            themedLabel(tile.title, theme::uiFont(16, QFont::DemiBold), theme::Role::Text, panel));
        texts->addWidget(mutedNote(tile.subtitle, panel));
        // The stretch gives the texts all the spare width, which pushes the chevron to the right
        // edge.
        row->addLayout(texts, 1);
        auto* chevron = new QLabel(panel);
        chevron->setPixmap(
            iconPixmap(Icon::ChevronRight, theme::color(theme::Role::MutedText), 20, devicePixelRatioF()));
        row->addWidget(chevron);
        const QString route = tile.route;
        // The table is local to the constructor, so the handler holds its own copies of the route
        // and the navigation. The container is held by reference and must outlive the panel.
        panel->setTapHandler([&container, navigation, route] {
            marketSelectionClick(container);
            marketPush(container, navigation, route);
        });
        column->addWidget(panel);
    }
    // Takes up the spare height so that the tiles stay together at the top.
    column->addStretch(1);
    auto* centred = new QHBoxLayout;
    centred->addStretch(1);
    auto* holder = new QWidget(this);
    holder->setLayout(column);
    // The stretches share the width 1:3:1 until this cap applies. A page 1000 wide gives the
    // column about 600; at 1500 its share would be 900, so it stops at 720 and the sides take the
    // rest.
    holder->setMaximumWidth(720);
    centred->addWidget(holder, 3);
    centred->addStretch(1);
    body->addLayout(centred, 1);
}

} // namespace dadav
