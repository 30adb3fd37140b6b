// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/reports/ui/schedule_lines_model.h"

#include "core/theme/theme.h"
#include "data/pretty.h"

#include <QPainter>
#include <QPainterPath>

namespace dadav {

namespace {

// Turns insurance schedule lines into card texts and paints each as a card. setLines stores the
// lines with their currency, and scheduleCardTexts formats one line for both the model's text
// roles and the delegate, so the accessible text and the painted card agree. The delegate reads
// the line and the currency straight from a ScheduleLinesModel instead of going through data(), so
// it has to be used on that model directly. Absent values appear as this dash.
const QString kMissing = QStringLiteral("\u2014");

} // namespace

ScheduleLinesModel::ScheduleLinesModel(QObject* parent)
    : QAbstractListModel(parent) {}

// Lines and currency change inside one reset, so a view cannot draw new amounts with the old
// currency.
void ScheduleLinesModel::setLines(std::vector<ScheduleLine> lines, QString currency) {
    beginResetModel();
    m_lines = std::move(lines);
    m_currency = std::move(currency);
    endResetModel();
}

int ScheduleLinesModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_lines.size());
}

QVariant ScheduleLinesModel::data(const QModelIndex& index, int role) const {
    // The row is checked against the present count, because it is used to fetch a line below.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    // The record is the row's own position in the stored lines.
    if (role == RecordRole)
        return index.row();
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
        const ScheduleCardTexts t = scheduleCardTexts(line(index.row()), index.row(), m_currency);
        return QStringList{t.number,
                           t.description,
                           t.quantity,
                           t.category,
                           t.serial,
                           t.acquired,
                           QStringLiteral("COST ") + t.cost,
                           QStringLiteral("VALUE ") + t.value}
            .join(QStringLiteral(" \u00B7 "));
    }
    return {};
}

// The row counts from zero and the printed number from one, so row 0 is headed "1".
ScheduleCardTexts scheduleCardTexts(const ScheduleLine& line, int row, const QString& currency) {
    const auto orDash = [](const std::optional<QString>& text) {
        // An empty string counts as missing, just like an absent one.
        return text && !text->isEmpty() ? *text : kMissing;
    };
    const auto money = [&](const std::optional<double>& amount) {
        // Only an absent amount becomes the dash; a cost of 0 is a real figure and is printed as
        // money.
        return amount ? documentMoney(currency, *amount) : kMissing;
    };
    return {
        .number = QString::number(row + 1),
        .description = line.description,
        .quantity = QStringLiteral("\u00D7") + QString::number(line.quantity),
        .category = line.category.isEmpty() ? kMissing : pretty(line.category),
        .serial = QStringLiteral("Serial ") + orDash(line.serialNumber),
        .acquired = QStringLiteral("Acquired ") + orDash(line.acquiredDate),
        .cost = money(line.cost),
        .value = money(line.value),
    };
}

QSize ScheduleCardDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return {option.rect.width(), kCardHeight};
}

void ScheduleCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    // Gives null for any other model, a proxy included, and the row then stays blank. Leaving
    // before save() keeps the painter's state stack balanced.
    const auto* model = qobject_cast<const ScheduleLinesModel*>(index.model());
    if (!model)
        return;
    const ScheduleCardTexts t = scheduleCardTexts(model->line(index.row()), index.row(), model->currency());
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The trim at the top and bottom is what separates neighbouring cards, as the rows themselves
    // touch.
    const QRectF card = QRectF(option.rect).adjusted(0, theme::spacing::xs, 0, -theme::spacing::xs);
    QPainterPath path;
    path.addRoundedRect(card, theme::radius::card, theme::radius::card);
    painter->fillPath(path, theme::color(theme::Role::Surface));
    painter->setPen(QPen(theme::color(theme::Role::Line), 1));
    painter->drawPath(path);

    const int pad = theme::spacing::lg;
    const QRect inner = card.toRect().adjusted(pad, theme::spacing::md, -pad, -theme::spacing::md);
    // The figures keep a fixed width, so COST and VALUE line up from card to card and the left
    // side alone gives way when the list narrows.
    const int figuresWidth = 300;
    const QRect left(inner.left(), inner.top(), inner.width() - figuresWidth - pad, inner.height());
    const QRect right(inner.right() - figuresWidth, inner.top(), figuresWidth, inner.height());

    // Number and description, the quantity after them.
    const QFont numberFont = theme::monoFont(13, QFont::Bold);
    painter->setFont(numberFont);
    painter->setPen(theme::color(theme::Role::Accent));
    const int numberWidth = QFontMetrics(numberFont).horizontalAdvance(t.number) + theme::spacing::md;
    const int lineHeight = 22;
    painter->drawText(QRect(left.left(), left.top(), numberWidth, lineHeight),
                      Qt::AlignLeft | Qt::AlignVCenter, t.number);
    const QFont titleFont = theme::uiFont(15, QFont::DemiBold);
    const QFontMetrics titleMetrics(titleFont);
    // Measured before the title is cut, and in the font the quantity is drawn with below, so that
    // a long description leaves room for it.
    const int quantityWidth =
        QFontMetrics(theme::monoFont(12)).horizontalAdvance(t.quantity) + theme::spacing::md;
    // With 400 pixels on the left, 30 for the number and 40 for the quantity, the title gets 330.
    // On a very narrow card the sum would fall below zero, so it stops at 0.
    const int titleRoom = std::max(0, left.width() - numberWidth - quantityWidth);
    const QString title = titleMetrics.elidedText(t.description, Qt::ElideRight, titleRoom);
    painter->setFont(titleFont);
    painter->setPen(theme::color(theme::Role::Text));
    // The width after cutting, so the quantity follows the visible text closely. quantityWidth
    // already includes the gap, so even after a title that fills its room the quantity ends inside
    // the left side.
    const int titleWidth = titleMetrics.horizontalAdvance(title);
    painter->drawText(QRect(left.left() + numberWidth, left.top(), titleRoom, lineHeight),
                      Qt::AlignLeft | Qt::AlignVCenter, title);
    painter->setFont(theme::monoFont(12));
    painter->setPen(theme::color(theme::Role::SecondAccent));
    painter->drawText(QRect(left.left() + numberWidth + titleWidth + theme::spacing::md, left.top(),
                            quantityWidth, lineHeight),
                      Qt::AlignLeft | Qt::AlignVCenter, t.quantity);

    // Category, serial and acquired date.
    const QFont detailFont = theme::monoFont(11);
    const QFontMetrics detailMetrics(detailFont);
    painter->setFont(detailFont);
    painter->setPen(theme::color(theme::Role::MutedText));
    // Joined before cutting, so when space is short the acquired date is lost first, then the
    // serial, and the category last.
    const QString details = detailMetrics.elidedText(t.category + QStringLiteral("   ") + t.serial +
                                                         QStringLiteral("   ") + t.acquired,
                                                     Qt::ElideRight, left.width() - numberWidth);
    painter->drawText(QRect(left.left() + numberWidth, left.top() + lineHeight + theme::spacing::sm,
                            left.width() - numberWidth, 20),
                      Qt::AlignLeft | Qt::AlignVCenter, details);

    // COST and VALUE, captions over figures.
    const int half = right.width() / 2;
    // Draws one caption with its amount below, right-aligned in the half that starts at x. The
    // caption takes 18 pixels and the amount starts at 22, which leaves 4 between them.
    const auto figure = [&](int x, const QString& caption, const QString& amount, bool strong) {
        painter->setFont(theme::monoFont(10));
        painter->setPen(theme::color(theme::Role::MutedText));
        painter->drawText(QRect(x, right.top(), half, 18), Qt::AlignRight | Qt::AlignVCenter, caption);
        const QFont amountFont = strong ? theme::monoFont(15, QFont::Bold) : theme::monoFont(14);
        painter->setFont(amountFont);
        painter->setPen(theme::color(strong ? theme::Role::Accent : theme::Role::Text));
        painter->drawText(QRect(x, right.top() + 22, half, 26), Qt::AlignRight | Qt::AlignVCenter,
                          QFontMetrics(amountFont).elidedText(amount, Qt::ElideLeft, half));
    };
    figure(right.left(), QStringLiteral("COST"), t.cost, false);
    figure(right.left() + half, QStringLiteral("VALUE"), t.value, true);
    painter->restore();
}

} // namespace dadav
