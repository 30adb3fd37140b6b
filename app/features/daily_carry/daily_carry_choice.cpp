// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/daily_carry/daily_carry_choice.h"

#include "util/format.h"

namespace dadav {

// Keeps the ticked pieces of the pick sheet and turns them into the choice to be saved, with the
// texts for its rows. Search only narrows what visible returns; ticks live in a separate ordered
// list and survive any query.
QString categoryKey(const std::optional<QString>& category) {
    const QString key = category ? category->trimmed().toLower() : QString();
    return key.isEmpty() ? QStringLiteral("other") : key;
}

DailyCarryPickState::DailyCarryPickState(std::vector<KnifeRef> items, const QStringList& initiallySelected,
                                         QStringList excludedLabelIds)
    : m_items(std::move(items))
    , m_excludedLabelIds(std::move(excludedLabelIds)) {
    // Items must not be null, as their ids are read unchecked here and their fields in the search.
    for (const KnifeRef& item : m_items)
        m_byId.insert(item->id, item);
    for (const QString& id : initiallySelected) {
        if (m_byId.contains(id) && !m_selected.contains(id))
            m_selected << id;
    }
}

void DailyCarryPickState::setQuery(const QString& text) {
    m_query = text.trimmed().toLower();
}

std::vector<KnifeRef> DailyCarryPickState::visible() const {
    std::vector<KnifeRef> shown;
    for (const KnifeRef& item : m_items) {
        // Joining the fields with spaces lets a query run across brand and model. An empty query
        // is contained in every text, so it shows all items.
        const QString haystack = (item->brand + u' ' + item->model + u' ' + item->category).toLower();
        if (haystack.contains(m_query))
            shown.push_back(item);
    }
    return shown;
}

void DailyCarryPickState::toggle(const QString& id) {
    // Unticking and ticking again moves a piece to the end of the carry order.
    if (!m_selected.removeOne(id))
        m_selected << id;
}

DailyCarryChoice DailyCarryPickState::choice() const {
    QStringList categories;
    for (const QString& id : m_selected) {
        // Every ticked id must belong to an item, because an unknown one would yield a null piece
        // here; toggle does not check. Categories "Knife" and " knife " share the key "knife" and
        // are listed once.
        const QString key = categoryKey(m_byId.value(id)->category);
        if (!categories.contains(key))
            categories << key;
    }
    return {.itemIds = m_selected, .categories = categories, .excludedLabelIds = m_excludedLabelIds};
}

QString dailyCarryPickSubtitle(const Knife& item) {
    return categoryKey(item.category) + QStringLiteral(" \u00b7 ") + money(item.currentValue);
}

QString dailyCarryPieceTitle(const Knife& item) {
    const QString title = item.title().trimmed();
    return title.isEmpty() ? QStringLiteral("Untitled item") : title;
}

} // namespace dadav
