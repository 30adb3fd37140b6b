// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/market/ui/model_value_screen.h"

#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "features/market/market_providers.h"
#include "features/market/market_rules.h"
#include "shared/ambient_glow.h"
#include "shared/frosted_app_bar.h"
#include "shared/glass_panel.h"
#include "shared/hero_card.h"
#include "shared/icons.h"
#include "shared/page_parts.h"
#include "shared/section_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace dadav {

namespace {

// Builds the page that shows what one model resells for, and paints its price range bar. The
// screen follows the provider for its key; each run of `render` passes the state through
// `MarketLoadStates`, which puts up the spinner or error panel itself, and goes on only with a
// value. The content is then rebuilt from scratch as one widget above a fixed stretch, so no label
// needs updating in place. `RangeBar` keeps just its five figures and takes positions and texts
// from `rangeBarGeometry`.
constexpr int kBarHeight = 16;
constexpr int kLabelGap = 8;
constexpr int kLabelHeight = 16;

// The value label is named after the tile: key "modelFloor" gives a label "modelFloorValue".
// Renaming a key therefore renames both.
QWidget* statTile(const QString& label, const QString& value, std::uint32_t colour, const QString& key,
                  QWidget* parent) {
    auto* tile = new GlassPanel(parent);
    tile->setObjectName(key);
    auto* column = frameLayout<QVBoxLayout>(*tile);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(theme::spacing::xs);
    column->addWidget(new SectionLabel(label, tile));
    auto* text = new QLabel(value, tile);
    text->setObjectName(key + QStringLiteral("Value"));
    text->setFont(theme::monoFont(20, QFont::Bold, true));
    // `name()` yields "#rrggbb", so any alpha in the colour is dropped here.
    text->setStyleSheet(QStringLiteral("color: %1;").arg(marketColour(colour).name()));
    column->addWidget(text);
    return tile;
}

// A soft glow under a rounded shape, painted as a few widening translucent rings.
void glow(QPainter& painter, const QRectF& box, const QColor& colour, qreal blur, qreal spread) {
    const QRectF base = box.adjusted(-spread, -spread, spread, spread);
    for (int i = 1; i <= 4; ++i) {
        const qreal grow = blur * i / 8;
        QPainterPath ring;
        ring.addRoundedRect(base.adjusted(-grow, -grow, grow, grow), 3 + grow, 3 + grow);
        painter.fillPath(ring, theme::withAlpha(colour, 0.10));
    }
}

} // namespace

RangeBar::RangeBar(std::optional<double> low, std::optional<double> high, std::optional<double> q1,
                   std::optional<double> q3, std::optional<double> median, QWidget* parent)
    : QWidget(parent)
    , m_low(low)
    , m_high(high)
    , m_q1(q1)
    , m_q3(q3)
    , m_median(median) {
    setObjectName(QStringLiteral("modelRangeBar"));
    setAccessibleName(QStringLiteral("Price range"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Hidden explicitly when there is no range, so the layout around it gives it no space. The
    // figures can't change after construction, so this is decided once.
    setVisible(hasRange());
}

// The width of 100 is only a probe: the geometry is thrown away, and just its presence counts.
bool RangeBar::hasRange() const {
    return rangeBarGeometry(m_low, m_high, m_q1, m_q3, m_median, 100).has_value();
}

// 16 for the bar, 8 for the gap, 16 for the labels and 4 spare make 44 pixels; the width is a mere
// starting point, as the policy lets it expand.
QSize RangeBar::sizeHint() const {
    return {200, kBarHeight + kLabelGap + kLabelHeight + 4};
}

void RangeBar::paintEvent(QPaintEvent*) {
    const double width = this->width();
    // Worked out anew for each paint at the current width, so a resize needs no stored positions.
    const auto g = rangeBarGeometry(m_low, m_high, m_q1, m_q3, m_median, width);
    if (!g)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The track is 5 high and centred in the 16 pixel bar, so it starts at 5.5, the same top the
    // band uses below. The half pixel inset at the sides keeps the 1 pixel border inside the
    // widget.
    const QRectF track(0.5, (kBarHeight - 5) / 2.0, width - 1, 5);
    painter.setPen(QPen(QColor(0x27, 0x2C, 0x38), 1));
    painter.setBrush(QColor(0x12, 0x14, 0x1A));
    painter.drawRoundedRect(track, 3, 3);
    const QRectF band(g->bandX, 5.5, g->bandWidth, 5);
    const QColor cyan = marketColour(market_colour::kCyan);
    glow(painter, band, cyan, 10, -2);
    QLinearGradient fill(band.topLeft(), band.topRight());
    fill.setColorAt(0, QColor(0x00, 0x91, 0xAD));
    fill.setColorAt(1, cyan);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(band, 3, 3);
    // The marker is optional even when the band is drawn. At 14 high from y 1 it stands out above
    // and below the band, and it is painted after it to lie on top.
    if (g->markerX) {
        const QRectF marker(*g->markerX, 1, 10, 14);
        const QColor light(0xE6, 0xE9, 0xEF);
        glow(painter, marker, light, 8, -2);
        painter.setBrush(light);
        painter.drawRoundedRect(marker, 3, 3);
    }
    // All three texts share this one rectangle and differ only in alignment, so the middle one
    // sits at the widget's centre, not under the marker.
    const QRect labels(0, kBarHeight + kLabelGap, int(width), kLabelHeight);
    painter.setFont(theme::monoFont(11, QFont::Normal, true));
    painter.setPen(theme::color(theme::Role::MutedText));
    painter.drawText(labels, Qt::AlignLeft | Qt::AlignVCenter, g->lowText);
    painter.drawText(labels, Qt::AlignRight | Qt::AlignVCenter, g->highText);
    painter.setPen(cyan);
    painter.drawText(labels, Qt::AlignHCenter | Qt::AlignVCenter, g->midText);
}

ModelValueScreen::ModelValueScreen(ProviderContainer& container, ModelKey key, MarketNavigation navigation,
                                   QWidget* parent)
    : QWidget(parent)
    , m_container(container)
    , m_key(std::move(key))
    , m_navigation(std::move(navigation)) {
    setObjectName(QStringLiteral("modelValueScreen"));
    auto* bar = new FrostedAppBar(m_key.model, this);
    QVBoxLayout* page = marketPage(*this, bar, AmbientGlow::defaultFirst(), AmbientGlow::defaultSecond());
    const MarketScrollPage scrollPage = marketScrollPage(this);
    m_column = scrollPage.column;
    // The stretch stays last: `render` inserts the content at index 0, above it, which keeps short
    // content at the top of the page.
    m_column->addStretch(1);
    m_body = new MarketLoadStates(container, QStringLiteral("modelBody"), scrollPage.scroll, this);
    page->addWidget(m_body, 1);
    // The listener may call `render` during this call, so `m_body` and `m_column` have to be set
    // before it.
    container.listen(this, modelProvider(m_key), [this](const auto&, const auto&) { render(); },
                     {.fireImmediately = true});
    render();
}

// Safe to repeat: every run with a value replaces the whole content, while a run without one
// leaves the old widget untouched behind the spinner or error panel.
void ModelValueScreen::render() {
    const auto found =
        m_body->follow(modelProvider(m_key), QStringLiteral("Couldn't load this model value."));
    if (!found)
        return;
    // Two levels of absence: an empty `found` means loading or failed, already shown by `follow`;
    // an empty value inside it means the lookup succeeded but has no figures.
    if (!*found) {
        m_body->showMessage(QStringLiteral("No resale data."));
        return;
    }
    const ModelValue row = **found;
    // Deleting the old content also takes it out of `m_column`, so two versions never stand
    // together. On the first run the pointer is null, which `delete` accepts.
    delete m_content;
    m_content = new QWidget;
    theme::setSeeThrough(*m_content);
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(theme::spacing::md);

    auto* brand = themedLabel(row.brand().toUpper(), theme::spaced(theme::monoFont(12, QFont::Bold), 2.4),
                              theme::Role::Accent, m_content, QStringLiteral("modelBrand"));
    column->addWidget(brand);
    column->addWidget(themedLabel(row.model(), theme::uiFont(30, QFont::Bold), theme::Role::Text, m_content,
                                  QStringLiteral("modelName")));

    auto* hero = new HeroCard(theme::color(theme::Role::Accent), theme::spacing::xl, m_content);
    auto* heroColumn = frameLayout<QVBoxLayout>(*hero);
    heroColumn->setContentsMargins(0, 0, 0, 0);
    heroColumn->setSpacing(theme::spacing::md);
    auto* top = new QHBoxLayout;
    top->addWidget(new SectionLabel(QStringLiteral("Median Resale"), hero));
    top->addStretch(1);
    top->addWidget(new SteadinessBadge(row.steadiness(), hero));
    heroColumn->addLayout(top);
    heroColumn->addWidget(themedLabel(marketMoney(row.medianPrice()), theme::monoFont(52, QFont::Bold, true),
                                      theme::Role::Text, hero, QStringLiteral("modelMedian")));
    heroColumn->addWidget(
        new RangeBar(row.minPrice(), row.maxPrice(), row.p25(), row.p75(), row.medianPrice(), hero));
    column->addWidget(hero);

    column->addWidget(new SectionLabel(QStringLiteral("Snapshot"), m_content));
    auto* first = new QHBoxLayout;
    first->setSpacing(theme::spacing::md);
    // Both tiles of a row get stretch 1, so they share the width evenly however long their values
    // are.
    first->addWidget(statTile(QStringLiteral("Typical range"), typicalRangeText(row.p25(), row.p75()),
                              market_colour::kCyan, QStringLiteral("modelTypicalRange"), m_content),
                     1);
    first->addWidget(statTile(QStringLiteral("Recent sales"), QString::number(row.saleCount()),
                              market_colour::kLightGrey, QStringLiteral("modelRecentSales"), m_content),
                     1);
    column->addLayout(first);
    auto* second = new QHBoxLayout;
    second->setSpacing(theme::spacing::md);
    second->addWidget(statTile(QStringLiteral("Floor"), marketMoney(row.minPrice()), market_colour::kGreen,
                               QStringLiteral("modelFloor"), m_content),
                      1);
    second->addWidget(statTile(QStringLiteral("Ceiling"), marketMoney(row.maxPrice()), market_colour::kAmber,
                               QStringLiteral("modelCeiling"), m_content),
                      1);
    column->addLayout(second);

    auto* compare = new QPushButton(makeIcon(Icon::CompareArrows, theme::color(theme::Role::Accent), 18),
                                    QStringLiteral("Compare with another model"), m_content);
    compare->setObjectName(QStringLiteral("modelCompare"));
    theme::setVariant(*compare, QStringLiteral("outlined"));
    // The key is built from the loaded row, not from `m_key`, and captured by value because `row`
    // is gone by the time the button is clicked.
    const ModelKey stored{row.brand(), row.model()};
    connect(compare, &QPushButton::clicked, this, [this, stored] {
        marketSelectionClick(m_container);
        marketPush(m_container, m_navigation, QStringLiteral("/market/compare"), QVariant::fromValue(stored));
    });
    column->addWidget(compare, 0, Qt::AlignLeft);
    // The insert also gives the parentless content its parent, and with it an owner.
    m_column->insertWidget(0, m_content);
    m_body->showContent();
}

} // namespace dadav
