// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/market/ui/finder_screen.h"

#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "features/market/market_providers.h"
#include "features/market/market_rules.h"
#include "features/market/ui/market_controls.h"
#include "shared/ambient_glow.h"
#include "shared/frosted_app_bar.h"
#include "shared/glass_panel.h"
#include "shared/page_parts.h"
#include "shared/pull_to_refresh.h"
#include "shared/section_label.h"

#include <QComboBox>
#include <QDoubleValidator>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <cmath>

namespace dadav {

namespace {

using Choice = FinderFilters::Choice;
using Field = FinderFilters::Field;

// Builds a page that filters and sorts catalogue rows and draws every match as a hand-painted
// card. The controls write into m_filters and then call rebuild(), which moves the results
// subscription to the current query; that subscription calls renderResults(), which fills the list
// model. The drop-down options come by a separate path, from the facets provider through
// renderFacets(). For drawing, sizeHint() and paint() share layoutCard(), so the space a row
// reserves and the places its parts are drawn come from one calculation.
constexpr int kPad = 16;
constexpr int kChipHeight = 22;
constexpr int kChipGap = 6;

// One source for the name font: layoutCard() measures the wrapped height with it and paint() cuts
// the lines with it.
QFont nameFont() {
    return theme::uiFont(15, QFont::Bold);
}
// Shared by layoutCard(), which sizes the chip boxes, and paint(), which centres the texts in
// them; the two must use the same font.
QFont chipTextFont() {
    return theme::monoFont(11);
}

// Where a card's parts go for a card `width` wide.
struct CardLayout {
    // All positions are relative to the card's top left corner; paint() translates the painter
    // there before using them.
    QRect name;
    int nameHeight = 0;
    // Stays a null rectangle when the row has no retention badge.
    QRect badge;
    int priceTop = 0;
    // One box for each text of finderSpecChips(), in the same order, since paint() pairs them by
    // index.
    std::vector<QRect> chips;
    // The card alone, without the gap below it that sizeHint() adds.
    int height = 0;
};

// Works from the top down: badge, name, price line, then the chips, each part starting where the
// one above ends. It depends on nothing but the row, the width and the fonts, so equal widths give
// equal layouts.
CardLayout layoutCard(const FinderRow& row, int width) {
    CardLayout layout;
    const auto badge = retentionChip(row.retention());
    const int inner = width - 2 * kPad;
    int badgeWidth = 0;
    if (badge) {
        const QSize size = marketPillSize(badge->label, marketPillFont());
        // The gap belongs to the reserved width, which keeps the name from touching the badge.
        badgeWidth = size.width() + theme::spacing::sm;
        layout.badge = QRect(width - kPad - size.width(), kPad + 2, size.width(), size.height());
    }
    const QFontMetrics metrics(nameFont());
    // Wraps the name in the width left beside the badge. The 1000 pixel height is just generous
    // room for measuring, and the lower limit of 1 keeps the rectangle valid on a very narrow
    // card.
    const QRect bound = metrics.boundingRect(QRect(0, 0, std::max(1, inner - badgeWidth), 1000),
                                             Qt::TextWordWrap, row.name());
    // Caps the name at two lines, the number paint() draws; a longer name does not make the card
    // taller.
    layout.nameHeight = std::min(bound.height(), 2 * metrics.lineSpacing());
    layout.name = QRect(kPad, kPad, inner - badgeWidth, layout.nameHeight);
    layout.priceTop = kPad + layout.nameHeight + 6;
    // The price line is drawn 30 pixels high, so the chips begin 2 pixels below it.
    int y = layout.priceTop + 32;
    int x = kPad;
    const QFontMetrics chipMetrics(chipTextFont());
    const QStringList chips = finderSpecChips(row);
    for (const QString& chip : chips) {
        const int w = chipMetrics.horizontalAdvance(chip) + 16;
        // Wraps to a new line when the chip would cross the right padding. At width 200 the limit
        // is 184: two 60 pixel chips sit at x 16 and 82, and a third at 148 would end at 208, so
        // it moves to x 16, 28 pixels lower. The x > kPad test lets a chip wider than the card
        // stay on its line instead of leaving an empty one.
        if (x > kPad && x + w > width - kPad) {
            x = kPad;
            y += kChipHeight + kChipGap;
        }
        layout.chips.emplace_back(x, y, w, kChipHeight);
        x += w + kChipGap;
    }
    // With a 20 pixel name the price line starts at 42 and y is 74. Without chips the height is 70
    // + 16 = 86; with one line of chips it is 74 + 22 + 16 = 112.
    layout.height = (chips.isEmpty() ? y - 4 : y + kChipHeight) + kPad;
    return layout;
}

} // namespace

// Both layoutCard() and paint() call this for the same row and match the results by index, so the
// output must depend on the row alone.
QStringList finderSpecChips(const FinderRow& row) {
    QStringList chips;
    if (const auto steel = row.bladeSteel(); steel && !steel->isEmpty())
        chips << *steel;
    if (const auto lock = row.lockType(); lock && !lock->isEmpty())
        chips << *lock;
    // One decimal is always shown, so a length of 3 reads 3.0".
    if (const auto inches = row.bladeLengthIn())
        chips << QString::number(*inches, 'f', 1) + u'"';
    // Borrows the money formatter for its number format; it adds no dollar sign itself.
    if (const auto grams = row.weightG())
        chips << wholeDollars(*grams) + QStringLiteral(" g");
    if (row.saleCount() > 0)
        chips << QString::number(row.saleCount()) + QStringLiteral(" sales");
    return chips;
}

// A median of 120 with an MSRP of 150 gives "$120" and "street · $150 MSRP". Without the median
// the price is empty, which paint() takes as the sign to start the note at the left edge.
FinderPriceLine finderPriceLine(const FinderRow& row) {
    const auto msrp = row.msrpUsd();
    if (const auto median = row.medianPrice()) {
        return {u'$' + wholeDollars(*median),
                msrp ? QStringLiteral("street \u00b7 $") + wholeDollars(*msrp) + QStringLiteral(" MSRP")
                     : QStringLiteral("street")};
    }
    return {QString(), (msrp ? u'$' + wholeDollars(*msrp) + QStringLiteral(" MSRP \u00b7 ") : QString()) +
                           QStringLiteral("no resale data yet")};
}

QSize FinderCardDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* model = static_cast<const FinderRowsModel*>(index.model());
    // Measures with the viewport's width when the view is known, because the wrapping of name and
    // chips depends on the final row width. The cast requires that this delegate is used in a
    // QListView.
    const int width = option.widget ? static_cast<const QListView*>(option.widget)->viewport()->width()
                                    : option.rect.width();
    // The extra spacing is the gap between cards; paint() takes the same amount off the bottom of
    // the row.
    return {width, layoutCard(model->row(index.row()), width).height + theme::spacing::sm};
}

void FinderCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    const auto* model = static_cast<const FinderRowsModel*>(index.model());
    const FinderRow& row = model->row(index.row());
    // Removes the gap that sizeHint() added, so the background covers the card and not the space
    // below it.
    const QRect card = option.rect.adjusted(0, 0, 0, -theme::spacing::sm);
    const CardLayout layout = layoutCard(row, card.width());
    const bool hover = option.state & QStyle::State_MouseOver;
    // Drawn before the translation, because card is still in the view's coordinates.
    paintGlassCard(*painter, card, theme::radius::card,
                   hover ? theme::color(theme::Role::Accent, 0.5) : theme::color(theme::Role::Line));
    // The view uses one painter for many rows, so the translation, font, pen and brush set below
    // must be undone by restore().
    painter->save();
    painter->translate(card.topLeft());
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setFont(nameFont());
    painter->setPen(theme::color(theme::Role::Text));
    const QFontMetrics metrics(nameFont());
    // Two lines at most, the second cut with an ellipsis.
    QString first = row.name();
    QString rest;
    const int nameWidth = layout.name.width();
    if (metrics.horizontalAdvance(first) > nameWidth) {
        int cut = first.size();
        // Drops one word from the end at a time until the first line fits. Without a space left to
        // cut at, lastIndexOf() returns -1 and the loop ends.
        while (cut > 0 && metrics.horizontalAdvance(first.left(cut)) > nameWidth)
            cut = first.lastIndexOf(u' ', cut - 1);
        // No word boundary gave a fitting line, so the name is split in the middle, with at least
        // one character on the first line.
        if (cut <= 0)
            cut = std::max<qsizetype>(1, first.size() / 2);
        // Trimming removes the space at the cut, which would otherwise indent the second line.
        rest = first.mid(cut).trimmed();
        first = first.left(cut);
    }
    painter->drawText(QRect(layout.name.left(), layout.name.top(), nameWidth, metrics.lineSpacing()),
                      Qt::AlignLeft | Qt::AlignVCenter, first);
    if (!rest.isEmpty())
        painter->drawText(QRect(layout.name.left(), layout.name.top() + metrics.lineSpacing(), nameWidth,
                                metrics.lineSpacing()),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          metrics.elidedText(rest, Qt::ElideRight, nameWidth));
    if (const auto badge = retentionChip(row.retention()))
        paintMarketPill(*painter, layout.badge, badge->label, marketColour(badge->colour), marketPillFont());

    const FinderPriceLine price = finderPriceLine(row);
    int x = kPad;
    if (!price.price.isEmpty()) {
        const QFont big = theme::monoFont(22, QFont::Bold, true);
        painter->setFont(big);
        painter->setPen(marketColour(market_colour::kCyan));
        const int w = QFontMetrics(big).horizontalAdvance(price.price);
        painter->drawText(QRect(x, layout.priceTop, w + 2, 30), Qt::AlignLeft | Qt::AlignVCenter,
                          price.price);
        // The note follows the price; without a median x is still kPad and the note gets the full
        // width.
        x += w + theme::spacing::sm;
    }
    const QFont small = theme::monoFont(12);
    painter->setFont(small);
    painter->setPen(theme::color(theme::Role::MutedText));
    painter->drawText(QRect(x, layout.priceTop, card.width() - x - kPad, 30),
                      Qt::AlignLeft | Qt::AlignVCenter, elided(price.note, small, card.width() - x - kPad));

    const QStringList chips = finderSpecChips(row);
    painter->setFont(chipTextFont());
    for (std::size_t i = 0; i < layout.chips.size(); ++i) {
        // The half pixel inset puts the 1 pixel outline on pixel centres, which keeps it sharp
        // under antialiasing.
        const QRectF box = QRectF(layout.chips[i]).adjusted(0.5, 0.5, -0.5, -0.5);
        painter->setPen(QPen(QColor(0x27, 0x2C, 0x38), 1));
        painter->setBrush(QColor(0x12, 0x14, 0x1A));
        painter->drawRoundedRect(box, 6, 6);
        painter->setPen(marketColour(market_colour::kLightGrey));
        painter->drawText(layout.chips[i], Qt::AlignCenter, chips[qsizetype(i)]);
    }
    painter->restore();
}

FinderScreen::FinderScreen(ProviderContainer& container, MarketNavigation navigation, QWidget* parent)
    : QWidget(parent)
    , m_container(container)
    , m_navigation(std::move(navigation)) {
    setObjectName(QStringLiteral("finderScreen"));
    // A click on the page takes the focus from a field, which then rebuilds the query.
    setFocusPolicy(Qt::ClickFocus);
    auto* bar = new FrostedAppBar(QStringLiteral("Knife Finder"), this);
    QVBoxLayout* body = marketPage(*this, bar, AmbientGlow::defaultFirst(), AmbientGlow::defaultSecond());
    body->addWidget(mutedNote(
        QStringLiteral("Filter by specs \u2014 ranked by real sold prices, not spec sheets."), this));

    auto* panel = new GlassPanel(this);
    auto* grid = frameLayout<QGridLayout>(*panel);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(theme::spacing::md);
    grid->setVerticalSpacing(theme::spacing::xs);
    // The order matters: the loop index is cast to Choice and also picks the matching facet list
    // in renderFacets().
    const std::array<std::pair<const char*, QString>, 3> choices{
        {{"finderBrand", QStringLiteral("Brand")},
         {"finderSteel", QStringLiteral("Blade steel")},
         {"finderLock", QStringLiteral("Lock")}}};
    for (int i = 0; i < 3; ++i) {
        grid->addWidget(mutedNote(choices[std::size_t(i)].second, panel), 0, i);
        auto* box = new QComboBox(panel);
        box->setObjectName(QString::fromLatin1(choices[std::size_t(i)].first));
        box->setAccessibleName(choices[std::size_t(i)].second);
        box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        box->setMinimumContentsLength(8);
        // activated is emitted for the user's picks and not for setCurrentIndex(), so
        // renderFacets() can set the shown entry without starting another rebuild.
        connect(box, &QComboBox::activated, this, [this, i, box](int at) {
            marketSelectionClick(m_container);
            // Entry 0 stands for no filter and clears the choice; later entries filter by their
            // text.
            m_filters.choose(Choice(i), at <= 0 ? std::nullopt : std::optional(box->itemText(at)));
            rebuild();
        });
        m_choices[std::size_t(i)] = box;
        grid->addWidget(box, 1, i);
    }
    // Same order as the Field enumerators, since the index is cast to Field.
    const std::array<std::pair<const char*, QString>, 3> fields{
        {{"finderMinIn", QStringLiteral("Min in")},
         {"finderMaxIn", QStringLiteral("Max in")},
         {"finderMaxPrice", QStringLiteral("Max street $")}}};
    for (int i = 0; i < 3; ++i) {
        grid->addWidget(mutedNote(fields[std::size_t(i)].second, panel), 2, i);
        auto* field = new QLineEdit(panel);
        field->setObjectName(QString::fromLatin1(fields[std::size_t(i)].first));
        field->setAccessibleName(fields[std::size_t(i)].second);
        field->setFont(theme::monoFont(14, QFont::Normal, true));
        field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        // Typing is passed on as it happens but starts no lookup; that waits for the end of the
        // edit.
        connect(field, &QLineEdit::textEdited, this,
                [this, i](const QString& text) { m_filters.type(Field(i), text); });
        // Enter and the focus leaving both end the edit.
        connect(field, &QLineEdit::editingFinished, this, [this] {
            // The filters must take in the typed texts first, because the screen's rebuild() reads
            // the query from them.
            m_filters.rebuild();
            rebuild();
        });
        m_fields[std::size_t(i)] = field;
        grid->addWidget(field, 3, i);
    }
    grid->setRowMinimumHeight(4, theme::spacing::sm);
    grid->addWidget(new SectionLabel(QStringLiteral("Sort"), panel), 5, 0, 1, 3);
    // Same order as the FinderSort enumerators; rebuild() also relies on it to find the selected
    // chip by its position in m_sorts.
    const std::array<std::pair<QString, const char*>, 4> sorts{
        {{QStringLiteral("Most data"), "finderSortData"},
         {QStringLiteral("Retention"), "finderSortRetention"},
         {QStringLiteral("$ low\u2192high"), "finderSortCheap"},
         {QStringLiteral("$ high\u2192low"), "finderSortSpendy"}}};
    for (int i = 0; i < 4; ++i) {
        auto* chip =
            new MarketChip(sorts[std::size_t(i)].first, QString::fromLatin1(sorts[std::size_t(i)].second),
                           {marketColour(market_colour::kCyan), marketColour(market_colour::kGrey)}, panel);
        connect(chip, &QAbstractButton::clicked, this, [this, i] {
            marketSelectionClick(m_container);
            // A click on the current sort gives the selection feedback but leaves the results
            // alone.
            if (m_filters.sort() == FinderSort(i))
                return;
            m_filters.setSort(FinderSort(i));
            rebuild();
        });
        // "$ low→high" read aloud.
        if (i == 2)
            chip->setAccessibleName(QStringLiteral("Price low to high"));
        else if (i == 3)
            chip->setAccessibleName(QStringLiteral("Price high to low"));
        m_sorts.push_back(chip);
    }
    grid->addWidget(marketChipRow(m_sorts, panel), 6, 0, 1, 3);
    body->addWidget(panel);

    auto* content = new QWidget;
    auto* contentColumn = new QVBoxLayout(content);
    contentColumn->setContentsMargins(0, 0, 0, 0);
    contentColumn->setSpacing(theme::spacing::sm);
    contentColumn->addWidget(new SectionLabel(QStringLiteral("Catalog Matches"), content));
    m_model = new FinderRowsModel([](const FinderRow& row) { return row.name(); }, this);
    m_list = new MarketList(QStringLiteral("finderList"), QStringLiteral("Catalog Matches"), content);
    m_list->setModel(m_model);
    m_list->setItemDelegate(new FinderCardDelegate(m_list));
    contentColumn->addWidget(m_list, 1);
    new PullToRefresh(*m_list, [this]() -> QCoro::Task<void> {
        // Reads the query at the time of the pull, so the results now on show are refreshed and
        // not those from when the page was built. The task ends without waiting for the new rows.
        m_container.invalidate(finderResultsProvider(m_filters.query()));
        co_return;
    });
    m_results = new MarketLoadStates(container, QStringLiteral("finderResults"), content, this);
    body->addWidget(m_results, 1);
    connect(m_list, &MarketList::rowActivated, this, [this](int row) {
        const QString brand = m_model->row(row).brand();
        marketSelectionClick(m_container);
        marketPush(m_container, m_navigation, brandLocation(brand), brand);
    });

    // The subscriptions come after the widgets, because the callbacks use the drop-downs and
    // m_results without checking them for null.
    container.listen(this, finderFacetsProvider, [this](const auto&, const auto&) { renderFacets(); },
                     {.fireImmediately = true});
    renderFacets();
    rebuild();
    // Focus leaving a field rebuilds; the page holds the focus first, so no field starts edited.
    setFocus();
}

FinderScreen::~FinderScreen() = default;

void FinderScreen::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    QWidget::mousePressEvent(event);
}

// Brings the controls in line with m_filters, then replaces the subscription if the query has
// changed. Losing focus without an edit also ends up here, so repeated calls with the same query
// must stay cheap.
void FinderScreen::rebuild() {
    for (int i = 0; i < int(m_sorts.size()); ++i)
        m_sorts[std::size_t(i)]->setSelected(FinderSort(i) == m_filters.sort());
    renderFacets();
    // The null check lets the first call through even when the starting query equals the default
    // m_watched.
    if (m_resultsSubscription && m_watched == m_filters.query())
        return;
    // Set before listening, because renderResults() reads m_watched and may run from the callback.
    m_watched = m_filters.query();
    // Ends the old query's notifications, which would otherwise keep calling renderResults().
    delete m_resultsSubscription;
    m_resultsSubscription =
        m_container.listen(this, finderResultsProvider(m_watched),
                           [this](const auto&, const auto&) { renderResults(); }, {.fireImmediately = true});
    renderResults();
}

void FinderScreen::renderFacets() {
    const AsyncValue<FinderFacets> state = readMarketState(m_container, finderFacetsProvider);
    // While loading or after an error the lists are empty, and the boxes are still filled from
    // what finderChoices() makes of them.
    const FinderFacets facets = state.isData() ? state.value() : FinderFacets{};
    // An error leaves the boxes enabled; loading is the one state that locks them.
    const bool enabled = !state.isLoading();
    const std::array<const QStringList*, 3> lists{&facets.brands, &facets.steels, &facets.locks};
    for (int i = 0; i < 3; ++i) {
        QComboBox* box = m_choices[std::size_t(i)];
        const QStringList options = finderChoices(*lists[std::size_t(i)]);
        const QString shown = finderShownChoice(m_filters.selection(Choice(i)), *lists[std::size_t(i)]);
        // Keeps the refill and the index change below from sending the box's signals.
        const QSignalBlocker quiet(box);
        QStringList current;
        for (int at = 0; at < box->count(); ++at)
            current << box->itemText(at);
        // Refills when the options differ, so an ordinary rebuild leaves the items in place.
        if (current != options) {
            box->clear();
            box->addItems(options);
        }
        // A choice missing from the options gives -1, which is raised to 0, the entry without a
        // filter.
        box->setCurrentIndex(std::max(0, int(options.indexOf(shown))));
        box->setEnabled(enabled);
    }
}

void FinderScreen::renderResults() {
    const auto rows =
        m_results->follow(finderResultsProvider(m_watched), QStringLiteral("Couldn't load catalog matches."));
    if (!rows)
        return;
    // An empty result is a successful answer, so it gets a hint of its own and not the load error
    // text.
    if (rows->empty()) {
        m_results->showMessage(QStringLiteral("No matches \u2014 loosen a filter or two."));
        return;
    }
    // The model is filled before the list is shown, so the earlier rows do not appear first.
    m_model->setRows(*rows);
    m_results->showContent();
}

} // namespace dadav
