// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/collection_screen/ui/knife_grid_model.h"

#include "features/vault/widgets/ui/knife_thumbnails.h"

#include <QImage>

#include <utility>

namespace dadav {

namespace {

// What the card paints beside its title, for assistive technology.
QString cardDescription(const KnifeCardContent& card) {
    // The amount comes first in every description. Optional parts are skipped rather than added
    // empty, so the separator stands just between parts that are there.
    QStringList parts{card.amount};
    if (card.steel)
        parts << *card.steel;
    if (card.quantityBadge)
        parts << *card.quantityBadge;
    if (card.favorite)
        parts << QStringLiteral("Favorite");
    if (card.bestInShowTooltip)
        parts << kCardBestInShow;
    if (card.pending)
        parts << kCardPendingTooltip;
    return parts.join(QStringLiteral(" \u00B7 "));
}

} // namespace

// The thumbnails are held by reference and must outlive the model. Pictures come later through the
// signal: data() asks for one, and coverReady() announces the rows that can now show it.
KnifeGridModel::KnifeGridModel(KnifeThumbnails& thumbnails, QObject* parent)
    : QAbstractListModel(parent)
    , m_thumbnails(thumbnails) {
    connect(&thumbnails, &KnifeThumbnails::coverReady, this, &KnifeGridModel::coverReady);
}

void KnifeGridModel::setItems(std::vector<KnifeRef> items, const QSet<QString>& pendingIds) {
    // With the same list, the scroll position and current card survive, because no reset is sent.
    // Only rows whose pending state flipped are announced.
    if (items == m_items) {
        if (pendingIds == m_pending)
            return;
        const QSet<QString> before = std::exchange(m_pending, pendingIds);
        for (int row = 0; row < int(m_items.size()); ++row) {
            const QString& id = m_items[row]->id;
            if (before.contains(id) != m_pending.contains(id)) {
                // The cached content was built with the old pending state. It is dropped before
                // the signal, as a view may read ContentRole at once.
                m_contents[row].reset();
                const QModelIndex at = index(row);
                Q_EMIT dataChanged(at, at, {PendingRole, ContentRole});
            }
        }
        return;
    }
    beginResetModel();
    m_items = std::move(items);
    m_pending = pendingIds;
    // One empty slot per row, filled by content() on demand. It must stay as long as m_items,
    // since both are indexed by row.
    m_contents.assign(m_items.size(), std::nullopt);
    m_rowsOfCover.clear();
    for (int row = 0; row < int(m_items.size()); ++row) {
        // Several items may share a picture, hence a multi hash from address to rows. Items
        // without a cover are left out.
        if (const auto& url = m_items[row]->coverImageUrl; url && !url->isEmpty())
            m_rowsOfCover.insert(*url, row);
    }
    endResetModel();
}

void KnifeGridModel::setSelection(const std::optional<QStringList>& selection) {
    std::optional<QSet<QString>> next;
    // The set drops order and duplicates, so the comparison below sees real changes only. An empty
    // list still means selection mode, with nothing ticked; no list means the mode is off.
    if (selection)
        next = QSet<QString>(selection->cbegin(), selection->cend());
    if (next == m_selection)
        return;
    m_selection = std::move(next);
    changedAll({SelectionModeRole, SelectedRole});
}

void KnifeGridModel::changedAll(const QList<int>& roles) {
    // An empty model has no last row to name, so nothing is sent.
    if (!m_items.empty())
        Q_EMIT dataChanged(index(0), index(int(m_items.size()) - 1), roles);
}

int KnifeGridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_items.size());
}

// Builds a row's content on first use and keeps it until its pending state flips or the list is
// replaced. The reference is good for no longer than that.
const KnifeCardContent& KnifeGridModel::content(int row) const {
    auto& slot = m_contents[row];
    if (!slot)
        slot = knifeCardContent(*m_items[row], m_pending.contains(m_items[row]->id));
    return *slot;
}

QVariant KnifeGridModel::data(const QModelIndex& index, int role) const {
    // Rejects invalid indexes, those of another model and rows out of range, so m_items can be
    // indexed without a further check.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const int row = index.row();
    const Knife& item = *m_items[row];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return item.title();
    case Qt::AccessibleDescriptionRole:
        return cardDescription(content(row));
    case KnifeRole:
        return QVariant::fromValue(m_items[row]);
    case ContentRole:
        return QVariant::fromValue(content(row));
    case PendingRole:
        return m_pending.contains(item.id);
    case SelectionModeRole:
        return m_selection.has_value();
    case SelectedRole:
        // False for every item outside selection mode.
        return m_selection && m_selection->contains(item.id);
    case CoverRole:
        if (item.coverImageUrl && !item.coverImageUrl->isEmpty())
            return m_thumbnails.cover(*item.coverImageUrl);
        return QImage();
    case DoodleRole:
        // Cover and doodle exclude each other: an item with a cover address has a null doodle even
        // while the cover is loading.
        if (item.coverImageUrl && !item.coverImageUrl->isEmpty())
            return QImage();
        return m_thumbnails.doodle(item.id);
    default:
        return {};
    }
}

QHash<int, QByteArray> KnifeGridModel::roleNames() const {
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(KnifeRole, "knife");
    names.insert(ContentRole, "content");
    names.insert(PendingRole, "pending");
    names.insert(SelectionModeRole, "selectionMode");
    names.insert(SelectedRole, "selected");
    names.insert(CoverRole, "cover");
    names.insert(DoodleRole, "doodle");
    return names;
}

// Equal keys lie next to each other in a QMultiHash, so the walk starts at the first match and
// ends at the first other key. An address no row uses sends nothing.
void KnifeGridModel::coverReady(const QString& url) {
    // Only the cards of that picture repaint.
    for (auto it = m_rowsOfCover.constFind(url); it != m_rowsOfCover.cend() && it.key() == url; ++it) {
        const QModelIndex at = index(it.value());
        Q_EMIT dataChanged(at, at, {CoverRole});
    }
}

} // namespace dadav
