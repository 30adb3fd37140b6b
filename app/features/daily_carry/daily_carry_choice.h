// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The choice both carry sheets return, and the pick sheet's checklist without a window.

#include "features/vault/vault_collection.h"

#include <QHash>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace dadav {

// What the pick or the spin sheet hands back to be saved as today's carry.
struct DailyCarryChoice {
    QStringList itemIds; // in carry order
    QStringList categories;
    QStringList excludedLabelIds;

    friend bool operator==(const DailyCarryChoice&, const DailyCarryChoice&) = default;
};

// The carry's category key of an item: its category trimmed and in lower case, "other" when that
// is empty or missing. Grouping, chip labels and saved categories all use keys.
[[nodiscard]] QString categoryKey(const std::optional<QString>& category);

// The pick sheet's checklist: the member's pieces, the ticked ones in the order they were ticked,
// and the search over brand, model and category.
class DailyCarryPickState final {
public:
    // Initially selected ids that are not among `items` are dropped.
    DailyCarryPickState(std::vector<KnifeRef> items, const QStringList& initiallySelected,
                        QStringList excludedLabelIds);

    // Trimmed and lower-cased before use.
    void setQuery(const QString& text);
    [[nodiscard]] const QString& query() const { return m_query; }
    // The items, in their order, whose brand, model and category contain the query.
    [[nodiscard]] std::vector<KnifeRef> visible() const;

    // Unticks a ticked id, else ticks it at the end. Hidden pieces keep their state.
    void toggle(const QString& id);
    [[nodiscard]] bool isSelected(const QString& id) const { return m_selected.contains(id); }
    [[nodiscard]] const QStringList& selected() const { return m_selected; }

    // The ticked ids, the distinct keys of their categories in the same order, and the excluded
    // label ids as given.
    [[nodiscard]] DailyCarryChoice choice() const;

private:
    std::vector<KnifeRef> m_items;
    QHash<QString, KnifeRef> m_byId;
    QStringList m_selected;
    QStringList m_excludedLabelIds;
    QString m_query;
};

// A row's second line: the category key, " · " and the value's money text ("—" without one).
[[nodiscard]] QString dailyCarryPickSubtitle(const Knife& item);
// The trimmed title, or "Untitled item".
[[nodiscard]] QString dailyCarryPieceTitle(const Knife& item);

} // namespace dadav

Q_DECLARE_METATYPE(dadav::DailyCarryChoice)
