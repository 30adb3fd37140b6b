// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/market/ui/market_controls.h"

#include "core/theme/theme.h"
#include "features/market/market_controllers.h"
#include "features/market/market_rules.h"
#include "features/market/ui/market_ui.h"
#include "shared/icons.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace dadav {

namespace {

// Paints the market chips and builds the bars that hold a search field, sort chips and optional
// filter chips. A bar remembers the sort, direction and filter last given to show(), works a tap
// out against that copy and reports the outcome as a signal. The tap itself leaves the chips as
// they were; they change when the owner answers with another show(). Search text takes a separate
// path: it is forwarded as typed and show() does not touch the field.
QFont chipFont(bool bold) {
    return theme::monoFont(12, bold ? QFont::Bold : QFont::Normal);
}

} // namespace

MarketChip::Look MarketChip::sortLook() {
    return {marketColour(market_colour::kCyan), marketColour(market_colour::kLightGrey), false};
}

// Any label other than kSteady and kModerate falls through to red, so an unexpected class looks
// the same as a volatile one. The wash of 0.16 replaces the struct's default of 0.12.
MarketChip::Look MarketChip::steadinessLook(const QString& label) {
    const std::uint32_t colour = label == kSteady     ? market_colour::kGreen
                                 : label == kModerate ? market_colour::kAmber
                                                      : market_colour::kRed;
    return {marketColour(colour), marketColour(market_colour::kGrey), true, 0.16};
}

MarketChip::MarketChip(const QString& label, const QString& key, Look look, QWidget* parent)
    : QAbstractButton(parent)
    , m_label(label)
    , m_look(std::move(look)) {
    setObjectName(key);
    // text() keeps the label as given, because ValueControlsBar::show() looks it up in the filter
    // set. Capitals are added in shownText() alone.
    setText(label);
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void MarketChip::setSelected(bool selected) {
    if (m_selected == selected)
        return;
    m_selected = selected;
    // The chip is not made checkable, so the description is what tells assistive technology that
    // it is selected.
    setAccessibleDescription(selected ? QStringLiteral("Selected") : QString());
    // Selecting a chip that has a direction adds an arrow, which changes the width asked for in
    // sizeHint().
    updateGeometry();
    update();
}

void MarketChip::setDirection(std::optional<bool> ascending) {
    m_ascending = ascending;
    updateGeometry();
    update();
}

QString MarketChip::shownText() const {
    QString text = m_look.capitals ? m_label.toUpper() : m_label;
    // Both conditions are needed: an unselected chip shows no arrow even if a direction is still
    // set.
    if (m_selected && m_ascending)
        text += *m_ascending ? QStringLiteral(" \u2191") : QStringLiteral(" \u2193");
    return text;
}

QSize MarketChip::sizeHint() const {
    // Measured in bold whatever weight is painted, so the change of weight on selection does not
    // shift the neighbouring chips; the arrow alone alters the width.
    const QFontMetrics metrics(chipFont(true));
    return {metrics.horizontalAdvance(shownText()) + 2 * theme::spacing::md, 32};
}

void MarketChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the one-pixel border on pixel centres and inside the widget: a
    // width of 80 is outlined from 0.5 to 79.5.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, theme::radius::chip + 8, theme::radius::chip + 8);
    const QColor fill = m_selected ? theme::withAlpha(m_look.colour, m_look.wash) : QColor(0x16, 0x19, 0x22);
    painter.fillPath(shape, fill);
    QColor border = m_selected ? m_look.colour : QColor(0x27, 0x2C, 0x38);
    // Focus takes over the border colour, while a selected chip can still be told by its fill and
    // text.
    if (hasFocus())
        border = theme::color(theme::Role::Accent);
    painter.setPen(QPen(border, 1));
    painter.drawPath(shape);
    painter.setFont(chipFont(m_selected));
    painter.setPen(m_selected ? m_look.colour : m_look.idleLabel);
    painter.drawText(rect(), Qt::AlignCenter, shownText());
}

QWidget* marketChipRow(const std::vector<MarketChip*>& chips, QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    theme::setSeeThrough(*scroll);
    auto* row = new QWidget;
    theme::setSeeThrough(*row);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(theme::spacing::sm);
    // Adding a chip to the layout makes the row its parent, whatever parent it was created with,
    // and the scroll area then owns the row.
    for (MarketChip* chip : chips)
        line->addWidget(chip);
    line->addStretch(1);
    scroll->setWidget(row);
    scroll->setFixedHeight(36);
    return scroll;
}

ValueControlsBar::ValueControlsBar(ProviderContainer& container, const QString& prefix, const QString& hint,
                                   const QStringList& sortLabels, bool withFilter, QWidget* parent)
    : QWidget(parent)
    , m_container(container) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(theme::spacing::sm);
    m_search = new QLineEdit(this);
    m_search->setObjectName(prefix + QStringLiteral("Search"));
    m_search->setPlaceholderText(hint);
    m_search->setAccessibleName(hint);
    m_search->addAction(makeIcon(Icon::Search, theme::color(theme::Role::MutedText), 18),
                        QLineEdit::LeadingPosition);
    m_search->setClearButtonEnabled(true);
    connect(m_search, &QLineEdit::textChanged, this, &ValueControlsBar::queryChanged);
    column->addWidget(m_search);

    for (int i = 0; i < sortLabels.size(); ++i) {
        auto* chip = new MarketChip(sortLabels[i], prefix + QStringLiteral("Sort") + sortLabels[i],
                                    MarketChip::sortLook(), this);
        // The tap is computed on local copies, so the members still hold the shown state until
        // show() is called. One signal leaves per tap: if the sort changed, the direction in the
        // local copy is dropped and the owner decides it; otherwise the direction is sent.
        connect(chip, &QAbstractButton::clicked, this, [this, i] {
            marketSelectionClick(m_container);
            int sort = m_sort;
            bool ascending = m_ascending;
            tapSortChip(i, sort, ascending);
            if (sort != m_sort)
                Q_EMIT sortChanged(sort);
            else
                Q_EMIT ascendingChanged(ascending);
        });
        m_sorts.push_back(chip);
    }
    column->addWidget(marketChipRow(m_sorts, this));
    if (withFilter) {
        for (const QString& label : {kSteady, kModerate, kVolatile}) {
            auto* chip = new MarketChip(label, prefix + QStringLiteral("Filter") + label,
                                        MarketChip::steadinessLook(label), this);
            // The label is captured by value because the list it is read from is gone once the
            // loop ends.
            connect(chip, &QAbstractButton::clicked, this, [this, label] {
                marketSelectionClick(m_container);
                Q_EMIT filterChanged(toggledSteadiness(m_filter, label));
            });
            m_filters.push_back(chip);
        }
        column->addWidget(marketChipRow(m_filters, this));
    }
}

// Emits nothing, so an owner may call it from its own handler for the bar's signals without
// starting a loop. A sort outside the list leaves all the sort chips unselected.
void ValueControlsBar::show(int sort, bool ascending, const QSet<QString>& filter) {
    m_sort = sort;
    m_ascending = ascending;
    m_filter = filter;
    for (int i = 0; i < int(m_sorts.size()); ++i) {
        m_sorts[std::size_t(i)]->setSelected(i == sort);
        m_sorts[std::size_t(i)]->setDirection(i == sort ? std::optional(ascending) : std::nullopt);
    }
    for (MarketChip* chip : m_filters)
        chip->setSelected(filter.contains(chip->text()));
}

// The position of a label in this list is the number sent with sortChanged and expected by show(),
// so the order must match the owner's sort values.
BrandControlsBar::BrandControlsBar(ProviderContainer& container, QWidget* parent)
    : ValueControlsBar(container, QStringLiteral("brand"), QStringLiteral("Search brands\u2026"),
                       {QStringLiteral("Median"), QStringLiteral("Sales"), QStringLiteral("Models"),
                        QStringLiteral("Steady"), QStringLiteral("Name")},
                       true, parent) {}

// "Name" is sort 2 here but 4 in the brand bar, so sort numbers cannot be passed between the two
// bars.
ModelControlsBar::ModelControlsBar(ProviderContainer& container, QWidget* parent)
    : ValueControlsBar(container, QStringLiteral("model"), QStringLiteral("Search models\u2026"),
                       {QStringLiteral("Median"), QStringLiteral("Sales"), QStringLiteral("Name")}, false,
                       parent) {}

} // namespace dadav
