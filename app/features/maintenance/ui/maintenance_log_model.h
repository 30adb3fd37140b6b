// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"

#include <nlohmann/json.hpp>

#include <QAbstractListModel>
#include <QListView>
#include <QStringList>
#include <QStyledItemDelegate>

#include <optional>
#include <vector>

class QTimer;

namespace dadav {

// What one log card shows of a session (its entries newest first; the first is its representative).
struct MaintenanceLogCard {
    std::vector<Json> entries;
    // One label per entry, the action through `pretty`.
    QStringList actions;
    // The date, " · by <who>" when set, then the notes on a new line when there are any.
    QString subtitle;
    // "$" and the summed numeric costs with two decimals, when any entry has one.
    std::optional<QString> cost;
    // No cost, but some entry has notes.
    bool notesIcon = false;
};

[[nodiscard]] MaintenanceLogCard maintenanceLogCard(std::vector<Json> session);

// The sessions of an item's log, one row each. The card is handed out whole (CardRole).
class MaintenanceLogModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { CardRole = Qt::UserRole + 1, ActionsRole, SubtitleRole, CostRole, NotesIconRole };
    explicit MaintenanceLogModel(QObject* parent = nullptr);

    void setSessions(std::vector<std::vector<Json>> sessions);
    [[nodiscard]] const MaintenanceLogCard& card(int row) const { return m_cards[std::size_t(row)]; }
    // The row's height at `width`, measured once per width (wrapping text is costly to measure).
    [[nodiscard]] int height(int row, int width) const;

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<MaintenanceLogCard> m_cards;
    mutable std::vector<std::pair<int, int>> m_heights; // width, height
};

// A painted log card: the action (or one chip per entry, wrapped), the grey subtitle below, the
// summed cost in the accent colour or a notes mark on the right.
class MaintenanceLogDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The card's height at `width` for `card`.
    [[nodiscard]] static int heightFor(const MaintenanceLogCard& card, int width);
    // The rectangles of the card's chips inside `rect` (the row's rectangle); empty for a one-entry
    // session, whose title is plain text.
    [[nodiscard]] static std::vector<QRect> chipRects(const MaintenanceLogCard& card, const QRect& rect);
    // What the chip at `chip` shows of `action`: all of it, elided only when the card is too narrow
    // for the chip's whole text.
    [[nodiscard]] static QString chipText(const QString& action, const QRect& chip);
};

// The log list inside the page's scroll view: as tall as its rows (the page scrolls, not the list).
// A press held for kHoldMs, or a right-click, on a card of one entry or on one chip of a longer
// session reports that entry (Delete on a focused card of one entry too); nothing while disabled.
// Key: "maintenanceLog".
class MaintenanceLogView final : public QListView {
    Q_OBJECT
public:
    static constexpr int kHoldMs = 500;

    explicit MaintenanceLogView(QWidget* parent = nullptr);

    void setLogModel(MaintenanceLogModel* model);
    // The entry at `pos` (viewport coordinates): session row and entry index, or none.
    [[nodiscard]] std::optional<std::pair<int, int>> entryAt(const QPoint& pos) const;
    // Acts as a finished long press at `pos`.
    void longPress(const QPoint& pos);

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    void entryLongPressed(int session, int entry);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitHeight();

    MaintenanceLogModel* m_model = nullptr;
    QTimer* m_hold = nullptr;
    QPoint m_pressAt;
    int m_width = -1;
};

} // namespace dadav
