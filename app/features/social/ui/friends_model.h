// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/social/social_records.h"

#include <QAbstractListModel>
#include <QSet>
#include <QStyledItemDelegate>

#include <vector>

namespace dadav {

class AvatarPictures;

enum class FriendRowKind { Header, Request, Friend, Pending };

// The sections as one list: a caption row before each non-empty section, then its tiles.
class FriendsModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { KindRole = Qt::UserRole + 1, NameRole, SubtitleRole, IdRole, BusyRole, TappableRole };

    explicit FriendsModel(QObject* parent = nullptr);
    void setSections(const FriendSections& sections);
    // Whose delete is running; a friendship no longer listed loses its flag.
    void setBusy(const QString& friendshipId, bool busy);
    [[nodiscard]] bool isBusy(const QString& friendshipId) const { return m_busy.contains(friendshipId); }

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] FriendRowKind kind(int row) const { return m_rows.at(std::size_t(row)).kind; }
    // The friendship of a tile row.
    [[nodiscard]] const Friend& friendAt(int row) const { return m_rows.at(std::size_t(row)).entry; }
    // The first row whose friendship has `id`, or -1.
    [[nodiscard]] int rowOf(const QString& friendshipId) const;

private:
    struct Row {
        FriendRowKind kind = FriendRowKind::Header;
        QString caption;
        Friend entry;
    };
    std::vector<Row> m_rows;
    QSet<QString> m_busy;
};

// The painted rows: the captions in small spaced accent capitals, and the tiles with their avatar
// (an hourglass for one's own request), name, subtitle and end controls.
class FriendsDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    FriendsDelegate(AvatarPictures& avatars, QObject* parent);

    static constexpr int kTileHeight = 64;
    static constexpr int kHeaderHeight = 36;
    static constexpr int kAvatar = 40;
    static constexpr int kButton = 36;

    // The end controls of a tile at `rect`: the accept or message button, and the decline, remove or
    // cancel button.
    [[nodiscard]] static QRect firstButton(const QRect& rect);
    [[nodiscard]] static QRect secondButton(const QRect& rect, FriendRowKind kind);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

private:
    AvatarPictures& m_avatars;
};

} // namespace dadav
