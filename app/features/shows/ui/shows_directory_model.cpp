// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/shows/ui/shows_directory_model.h"

#include "core/theme/theme.h"
#include "features/shows/shows_rules.h"
#include "shared/icons.h"

#include <QPainter>
#include <QPainterPath>

namespace dadav {

// Feeds the shows directory to a list view and paints each show as a card. setShows() swaps the
// whole list inside a model reset and works out one date text per show, so m_shows and m_dates
// stay equal in length and order and data() can read both by the same row. The delegate gets its
// texts only through the model's roles, and its paint() and sizeHint() must agree on the gap under
// each card.
void ShowsDirectoryModel::setShows(std::vector<Show> shows) {
    beginResetModel();
    m_shows = std::move(shows);
    m_dates.clear();
    m_dates.reserve(static_cast<qsizetype>(m_shows.size()));
    for (const Show& show : m_shows)
        m_dates.push_back(showDateRange(show, ShowDateStyle::Short));
    endResetModel();
}

int ShowsDirectoryModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: a valid parent is itself a show and has no rows beneath it.
    return parent.isValid() ? 0 : static_cast<int>(m_shows.size());
}

QVariant ShowsDirectoryModel::data(const QModelIndex& index, int role) const {
    // Rejecting rows past the end here keeps the at() calls below within range.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const Show& entry = show(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return entry.name;
    case Qt::AccessibleTextRole:
        // Reads as name, dates and place, separated by commas. Without a place the text ends after
        // the dates, with no trailing comma.
        return QString(entry.name + QStringLiteral(", ") + m_dates.at(index.row()) +
                       (entry.location && !entry.location->isEmpty() ? QStringLiteral(", ") + *entry.location
                                                                     : QString()));
    case IdRole:
        return entry.id;
    case DatesRole:
        return m_dates.at(index.row());
    case LocationRole:
        // Missing and empty locations both become an empty string, which paint() takes to mean
        // there is no third line.
        return entry.location.value_or(QString());
    default:
        return {};
    }
}

void ShowCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The gap comes off the bottom of the row, so the 94 pixels asked for in sizeHint() leave a
    // card of 84.
    const QRectF card = QRectF(option.rect).adjusted(theme::spacing::md, 0, -theme::spacing::md, -kGap);
    QPainterPath shape;
    // A pen 1 wide is centred on its path, so the half-pixel inset keeps the whole outline inside
    // the card.
    shape.addRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), theme::radius::card, theme::radius::card);
    const bool hovered = option.state & QStyle::State_MouseOver;
    const bool focused = option.state & QStyle::State_HasFocus;
    painter->fillPath(shape, theme::color(theme::Role::Surface, hovered ? 0.95 : 0.8));
    painter->setPen(QPen(focused ? theme::color(theme::Role::Accent) : theme::color(theme::Role::Line), 1));
    painter->drawPath(shape);

    const qreal tile = 44;
    const QRectF tileBox(card.left() + theme::spacing::lg, card.center().y() - tile / 2, tile, tile);
    QPainterPath tileShape;
    tileShape.addRoundedRect(tileBox, 12, 12);
    painter->fillPath(tileShape, theme::color(theme::Role::Accent, 0.14));
    // An inset of 11 on each side leaves a 22 pixel icon in the 44 pixel tile.
    paintIcon(*painter, Icon::Storefront, tileBox.adjusted(11, 11, -11, -11),
              theme::color(theme::Role::Accent));

    const qreal chevron = 20;
    paintIcon(*painter, Icon::ChevronRight,
              QRectF(card.right() - theme::spacing::lg - chevron, card.center().y() - chevron / 2, chevron,
                     chevron),
              theme::color(theme::Role::MutedText));

    const qreal left = tileBox.right() + theme::spacing::md;
    // The text may run up to a small space before the chevron; longer text is elided in `line`.
    const qreal width = card.right() - theme::spacing::lg - chevron - theme::spacing::sm - left;
    const QString location = index.data(ShowsDirectoryModel::LocationRole).toString();
    const QFont dateFont = theme::monoFont(11);
    const QFont nameFont = theme::uiFont(16, QFont::Bold);
    const QFont placeFont = theme::uiFont(13);
    const qreal lineGap = 2;
    // Two lines have one gap and three have two. With line heights of 14, 20 and 16, the block is
    // 36 without a place and 54 with one, and it is centred on the card either way.
    const qreal block = QFontMetricsF(dateFont).height() + QFontMetricsF(nameFont).height() +
                        (location.isEmpty() ? 0 : QFontMetricsF(placeFont).height() + lineGap) + lineGap;
    qreal y = card.center().y() - block / 2;
    // Each call moves y down by its line's height and the gap, so the order of the calls is the
    // order on the card.
    const auto line = [&](const QString& text, const QFont& font, const QColor& colour) {
        const QFontMetricsF metrics(font);
        painter->setFont(font);
        painter->setPen(colour);
        painter->drawText(QRectF(left, y, width, metrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          metrics.elidedText(text, Qt::ElideRight, width));
        y += metrics.height() + lineGap;
    };
    line(index.data(ShowsDirectoryModel::DatesRole).toString(), dateFont, theme::color(theme::Role::Accent));
    line(index.data(Qt::DisplayRole).toString(), nameFont, theme::color(theme::Role::Text));
    if (!location.isEmpty())
        line(location, placeFont, theme::color(theme::Role::MutedText));
    painter->restore();
}

QSize ShowCardDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return {option.rect.width(), kCardHeight + kGap};
}

} // namespace dadav
