// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/market/ui/brands_screen.h"

#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "features/market/market_providers.h"
#include "features/market/market_rules.h"
#include "features/market/ui/market_controls.h"
#include "shared/ambient_glow.h"
#include "shared/frosted_app_bar.h"
#include "shared/glass_panel.h"
#include "shared/pull_to_refresh.h"
#include "shared/section_label.h"

#include <QPainter>
#include <QVBoxLayout>

namespace dadav {

namespace {

// Shows the brands as a list of painted cards that can be searched, filtered and ordered. A change
// in the provider or in a control ends in render(), which takes the loaded rows, applies the
// stored choices and passes the result to the list's model, from which the delegate paints.
// Choosing a card opens the brand's page, and pulling the list down invalidates the provider so
// that the rows are loaded again.
constexpr int kCardHeight = 76;

// A brand with 42 sales and 7 models reads "42 sales · 7 models".
QString brandSummary(const BrandValue& row) {
    return QString::number(row.saleCount()) + QStringLiteral(" sales \u00b7 ") +
           QString::number(row.modelCount()) + QStringLiteral(" models");
}

} // namespace

// The row is the card's height plus one small gap, which paint() leaves empty below the card.
QSize BrandCardDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return {option.rect.width(), kCardHeight + theme::spacing::sm};
}

void BrandCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    // This unchecked cast relies on the list using a BrandRowsModel directly, with no proxy model
    // in between.
    const auto* model = static_cast<const BrandRowsModel*>(index.model());
    const BrandValue& row = model->row(index.row());
    const QRect card = option.rect.adjusted(0, 0, 0, -theme::spacing::sm);
    const bool hover = option.state & QStyle::State_MouseOver;
    paintGlassCard(*painter, card, theme::radius::card,
                   hover ? theme::color(theme::Role::Accent, 0.5) : theme::color(theme::Role::Line));
    const QRect inner =
        card.adjusted(theme::spacing::lg, theme::spacing::md, -theme::spacing::lg, -theme::spacing::md);
    const QString median = marketMoney(row.medianPrice());
    const QFont medianFont = theme::monoFont(18, QFont::Bold, true);
    const QString steadiness = row.steadiness();
    const QSize badge = SteadinessBadge::size(steadiness);
    // The median and the badge share one right-hand column, as wide as the wider of them: with a
    // median of 70 and a badge of 90 it takes 90. Both text lines on the left are shortened to the
    // rest, so neither runs under the column.
    const int right = std::max(QFontMetrics(medianFont).horizontalAdvance(median), badge.width());
    const int textWidth = inner.width() - right - theme::spacing::lg;
    painter->save();
    const QFont brandFont = theme::uiFont(16, QFont::Bold);
    painter->setFont(brandFont);
    painter->setPen(theme::color(theme::Role::Text));
    painter->drawText(QRect(inner.left(), inner.top(), textWidth, 26), Qt::AlignLeft | Qt::AlignVCenter,
                      elided(row.brand(), brandFont, textWidth));
    const QFont summaryFont = theme::monoFont(12);
    painter->setFont(summaryFont);
    painter->setPen(theme::color(theme::Role::MutedText));
    painter->drawText(QRect(inner.left(), inner.top() + 28, textWidth, 20), Qt::AlignLeft | Qt::AlignVCenter,
                      elided(brandSummary(row), summaryFont, textWidth));
    painter->setFont(medianFont);
    painter->setPen(theme::color(theme::Role::Text));
    // QRect::right() is the last pixel inside the rectangle, so a box that starts "right" pixels
    // before it and is one pixel wider ends exactly on it.
    painter->drawText(QRect(inner.right() - right, inner.top(), right + 1, 26),
                      Qt::AlignRight | Qt::AlignVCenter, median);
    // QRectF measures to the true edge, one past QRect::right(). With inner.right() at 299 and a
    // badge 90 wide, the badge runs from 210 to 300 and lines up with the median above it.
    SteadinessBadge::paint(
        *painter, QRectF(inner.right() + 1 - badge.width(), inner.top() + 30, badge.width(), badge.height()),
        steadiness);
    painter->restore();
}

BrandsScreen::BrandsScreen(ProviderContainer& container, MarketNavigation navigation, QWidget* parent)
    : QWidget(parent)
    , m_container(container)
    , m_navigation(std::move(navigation)) {
    setObjectName(QStringLiteral("brandsScreen"));
    auto* bar = new FrostedAppBar(QStringLiteral("Brands"), this);
    QVBoxLayout* body = marketPage(*this, bar, AmbientGlow::defaultFirst(), AmbientGlow::defaultSecond());
    m_controls = new BrandControlsBar(container, this);
    // The controls sit outside the load states, so they stay in reach when a message replaces the
    // list. Otherwise a search that matches nothing could not be changed.
    body->addWidget(m_controls);

    auto* content = new QWidget;
    auto* contentColumn = new QVBoxLayout(content);
    contentColumn->setContentsMargins(0, 0, 0, 0);
    contentColumn->setSpacing(theme::spacing::sm);
    contentColumn->addWidget(new SectionLabel(QStringLiteral("Resale Leaderboard"), content));
    // The callback puts a row into words: brand, median and steadiness, separated by commas.
    m_model = new BrandRowsModel(
        [](const BrandValue& row) -> QString {
            return row.brand() + QStringLiteral(", ") + marketMoney(row.medianPrice()) +
                   QStringLiteral(", ") + row.steadiness();
        },
        this);
    m_list = new MarketList(QStringLiteral("brandList"), QStringLiteral("Resale Leaderboard"), content);
    m_list->setModel(m_model);
    m_list->setItemDelegate(new BrandCardDelegate(m_list));
    contentColumn->addWidget(m_list, 1);
    // The task finishes as soon as the provider is invalidated and doesn't wait for the new rows.
    // They arrive through the listener below, which calls render().
    new PullToRefresh(*m_list, [this]() -> QCoro::Task<void> {
        m_container.invalidate(brandsProvider);
        co_return;
    });
    m_body = new MarketLoadStates(container, QStringLiteral("brandsBody"), content, this);
    body->addWidget(m_body, 1);

    // The row refers to the filtered and sorted list in m_model. The brand is copied out before
    // navigation starts, so it doesn't depend on the rows staying the same.
    connect(m_list, &MarketList::rowActivated, this, [this](int row) {
        const QString brand = m_model->row(row).brand();
        marketSelectionClick(m_container);
        marketPush(m_container, m_navigation, brandLocation(brand), brand);
    });
    connect(m_controls, &ValueControlsBar::queryChanged, this, [this](const QString& text) {
        m_query = text;
        render();
    });
    // The order arrives as an integer and is cast back to BrandSort; render() casts it the other
    // way for the bar.
    connect(m_controls, &ValueControlsBar::sortChanged, this, [this](int sort) {
        m_sort = BrandSort(sort);
        render();
    });
    connect(m_controls, &ValueControlsBar::ascendingChanged, this, [this](bool ascending) {
        m_ascending = ascending;
        render();
    });
    connect(m_controls, &ValueControlsBar::filterChanged, this, [this](const QSet<QString>& filter) {
        m_filter = filter;
        render();
    });
    // Registered after the controls, model and load states exist, since render() uses them and may
    // be called during registration.
    container.listen(this, brandsProvider, [this](const auto&, const auto&) { render(); },
                     {.fireImmediately = true});
    render();
}

// Safe to repeat: it keeps no state of its own and works from the provider and the four stored
// choices.
void BrandsScreen::render() {
    m_controls->show(int(m_sort), m_ascending, m_filter);
    const auto rows = m_body->follow(brandsProvider, QStringLiteral("Couldn't load brand values."));
    if (!rows)
        return;
    // Checked before the controls are applied, so that a feed with no brands at all isn't reported
    // as a search without matches.
    if (rows->empty()) {
        m_body->showMessage(QStringLiteral("No resale data yet."));
        return;
    }
    auto shown = applyBrandControls(*rows, m_ascending, m_query, m_sort, m_filter);
    // The model keeps its earlier rows here, but the message stands in for the list until a later
    // render finds matches.
    if (shown.empty()) {
        m_body->showMessage(QStringLiteral("No brands match."));
        return;
    }
    // The new rows go in before the content is shown, so the list doesn't reappear with the
    // earlier ones.
    m_model->setRows(std::move(shown));
    m_body->showContent();
}

} // namespace dadav
