// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/inbox/inbox_activity.h"

#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>

#include <vector>

namespace dadav {

class SwipeToDismiss;

// What a row of the inbox offers: read toggling for messages, deleting for messages outside
// conversations (a conversation's message is the other member's thread too), a tap for rows with a
// route and for messages.
struct InboxTileActions {
    bool toggleRead = false;
    bool remove = false;
    bool tappable = false;
};
[[nodiscard]] InboxTileActions inboxTileActions(const ActivityItem& item);
// "inbox-msg-<id>" for a row that can be swiped away, else "inbox-<kind>-<id>".
[[nodiscard]] QString inboxRowKey(const ActivityItem& item);

// The inbox's rows, in the order the repository gave them.
class InboxListModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { KeyRole = Qt::UserRole + 1 };

    using QAbstractListModel::QAbstractListModel;

    void setItems(std::vector<ActivityItem> items);
    // Takes the row out at once (a swiped row); the reload brings the truth.
    void removeItem(const QString& id);
    [[nodiscard]] const ActivityItem& item(int row) const { return m_items[std::size_t(row)]; }
    [[nodiscard]] const std::vector<ActivityItem>& items() const { return m_items; }
    // The row of `key` (inboxRowKey), -1 when none.
    [[nodiscard]] int rowOfKey(const QString& key) const;

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<ActivityItem> m_items;
};

// Paints one tile: the kind's icon in its square (accent and a glowing dot when unread), subject,
// subtitle, up to three lines of a message's body, the menu control and the chevron.
class InboxTileDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    InboxTileDelegate(const SwipeToDismiss* swipe, QObject* parent);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The tile inside a row, which keeps the gap to the next below it.
    [[nodiscard]] static QRect tileRect(const QRect& row);
    // Where the menu control sits in a tile.
    [[nodiscard]] static QRect menuRect(const QRect& tile);

private:
    void paintTile(QPainter& painter, const QRect& tile, const ActivityItem& item, bool focused) const;
    const SwipeToDismiss* m_swipe;
};

// The list: a click on a tile's menu control asks for its menu (so does the menu key), a click
// elsewhere on a tappable tile or Enter taps it. Key: "inboxList".
class InboxListView final : public QListView {
    Q_OBJECT
public:
    explicit InboxListView(QWidget* parent = nullptr);

Q_SIGNALS:
    void tapped(int row);
    void menuRequested(int row, QPoint globalPos);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace dadav
