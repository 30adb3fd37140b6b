// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/time/timestamp.h"
#include "features/giveaways/creator_giveaway.h"
#include "features/giveaways/creator_giveaway_card.h"

#include <QAbstractListModel>
#include <QHash>
#include <QImage>
#include <QPointer>
#include <QRegion>
#include <QSet>
#include <QStyledItemDelegate>

#include <functional>
#include <vector>

class QListView;

namespace dadav {

class Clock;
class CreatorGiveawayEntryController;

// The hosted list as rows: the "Active" label, a card per active giveaway (or the empty panel),
// then, when there are past giveaways, the "Past" label and a row per past one.
class CreatorGiveawaysListModel final : public QAbstractListModel {
    Q_OBJECT

public:
    enum class RowKind { ActiveLabel, Card, Empty, PastLabel, Past };
    enum Roles { IdRole = Qt::UserRole + 1 };

    CreatorGiveawaysListModel(CreatorGiveawayEntryController& entry, Clock& clock, QObject* parent = nullptr);

    void setBrowse(CreatorGiveawayBrowse browse);
    [[nodiscard]] const CreatorGiveawayBrowse& browse() const { return m_browse; }

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;

    [[nodiscard]] RowKind kind(int row) const;
    // The card's or past row's giveaway.
    [[nodiscard]] const CreatorGiveaway& giveaway(int row) const;
    [[nodiscard]] CreatorGiveawayCardView cardView(int row) const;
    [[nodiscard]] CreatorGiveawayAction action(int row) const;
    [[nodiscard]] CreatorGiveawayPastRow pastRow(int row) const;
    [[nodiscard]] CreatorGiveawayEntryState entryState(int row) const;
    [[nodiscard]] bool hasPhoto(int row) const;
    [[nodiscard]] bool firstPast(int row) const { return row == m_pastStart; }
    [[nodiscard]] bool lastPast(int row) const { return row == rowCount() - 1 && kind(row) == RowKind::Past; }
    [[nodiscard]] Clock& clock() const { return m_clock; }

    // Photos arrive decoded; a missing one is asked for once through `pictureWanted`.
    [[nodiscard]] QImage picture(const QString& url) const;
    void setPicture(const QString& url, const QImage& picture);

Q_SIGNALS:
    void pictureWanted(const QString& url) const;

private:
    void entryChanged(const QString& id);

    CreatorGiveawayEntryController& m_entry;
    Clock& m_clock;
    CreatorGiveawayBrowse m_browse;
    QHash<QString, int> m_cardRow; // giveaway id to its card's row
    QHash<QString, bool> m_hasError;
    int m_pastStart = -1;
    QHash<QString, QImage> m_pictures;
    mutable QSet<QString> m_asked;
};

// Paints the rows of CreatorGiveawaysListModel: glass cards with their button and error line, the
// section labels, the empty panel and the past panel's rows.
class CreatorGiveawayCardDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Where a card's button sits, and its countdown line, inside a row of `rect` (view coordinates).
    [[nodiscard]] static QRect actionRect(const CreatorGiveawaysListModel& model, int row, const QRect& rect);
    [[nodiscard]] static QRect countdownRect(const CreatorGiveawaysListModel& model, int row,
                                             const QRect& rect);

    // What the once-a-second tick repaints in `list`'s viewport: the countdown line of each card in
    // view, or the whole card of one whose draw time has just passed (its action changes too).
    [[nodiscard]] static QRegion countdownRegion(const QListView& list,
                                                 const CreatorGiveawaysListModel& model);

Q_SIGNALS:
    void actionClicked(int row);
    void rowOpened(int row);

protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
};

} // namespace dadav
