// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/reports/documents/documents.h"

#include <QAbstractListModel>
#include <QStyledItemDelegate>

#include <vector>

namespace dadav {

// The schedule's lines, numbered from 1, for a list view with `ScheduleCardDelegate`. The display
// role is the card's text in reading order (for accessibility and tests); `RecordRole` hands out the
// line's position so the delegate reads the line itself.
class ScheduleLinesModel final : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { RecordRole = Qt::UserRole + 1 };

    explicit ScheduleLinesModel(QObject* parent = nullptr);

    // Every line at once (a new order or new data): one reset.
    void setLines(std::vector<ScheduleLine> lines, QString currency);
    [[nodiscard]] const ScheduleLine& line(int row) const { return m_lines[static_cast<std::size_t>(row)]; }
    [[nodiscard]] const QString& currency() const { return m_currency; }

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<ScheduleLine> m_lines;
    QString m_currency;
};

// The texts of one card: number, description, "×<quantity>", category, "Serial …", "Acquired …",
// cost and value ("—" when missing).
struct ScheduleCardTexts {
    QString number;
    QString description;
    QString quantity;
    QString category;
    QString serial;
    QString acquired;
    QString cost;
    QString value;
};
[[nodiscard]] ScheduleCardTexts scheduleCardTexts(const ScheduleLine& line, int row, const QString& currency);

// Paints a schedule line as a card: number and description with the quantity, the category,
// serial and acquired date under them, and the COST and VALUE figures on the right.
class ScheduleCardDelegate final : public QStyledItemDelegate {
public:
    static constexpr int kCardHeight = 96;
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

} // namespace dadav
