// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/vault/vault_collection.h"

#include "features/vault/vault_money_text.h"

#include <algorithm>
#include <cmath>

namespace dadav {

namespace {

double valueKey(const Knife& item) {
    return item.currentValue.value_or(item.purchasePrice.value_or(0));
}

double investedKey(const Knife& item) {
    return item.purchasePrice.value_or(0);
}

// Price plus shipping and tax for an item bought in US dollars with a price; none otherwise.
std::optional<double> usdCostBasis(const Knife& item) {
    if (item.purchaseCurrency != u"USD" || !item.purchasePrice)
        return std::nullopt;
    return *item.purchasePrice + item.shippingCost.value_or(0) + item.taxPaid.value_or(0);
}

bool carriesAnyLabel(const Knife& item, const QSet<QString>& ids) {
    return std::any_of(item.labels.begin(), item.labels.end(),
                       [&](const KnifeLabel& label) { return ids.contains(label.id); });
}

} // namespace

QString vaultSortName(VaultSort sort) {
    switch (sort) {
    case VaultSort::Recent:
        return QStringLiteral("recent");
    case VaultSort::Value:
        return QStringLiteral("value");
    case VaultSort::Name:
        return QStringLiteral("name");
    case VaultSort::Invested:
        return QStringLiteral("invested");
    }
    return QStringLiteral("recent");
}

QString vaultSortLabel(VaultSort sort) {
    switch (sort) {
    case VaultSort::Recent:
        return QStringLiteral("Recently added");
    case VaultSort::Value:
        return QStringLiteral("Highest value");
    case VaultSort::Name:
        return QStringLiteral("Name (A\u2013Z)");
    case VaultSort::Invested:
        return QStringLiteral("Most invested");
    }
    return QStringLiteral("Recently added");
}

std::optional<VaultSort> vaultSortFromName(const std::optional<QString>& name) {
    if (!name)
        return std::nullopt;
    for (VaultSort sort : kVaultSorts)
        if (vaultSortName(sort) == *name)
            return sort;
    return std::nullopt;
}

QString vaultSearchText(const Knife& item) {
    QStringList labelNames;
    labelNames.reserve(static_cast<qsizetype>(item.labels.size()));
    for (const KnifeLabel& label : item.labels)
        labelNames.append(label.name);
    const QStringList parts{item.brand,
                            item.model,
                            item.variant.value_or(QString()),
                            item.bladeSteel,
                            item.handleMaterial.value_or(QString()),
                            item.bladeShape.value_or(QString()),
                            item.lockType.value_or(QString()),
                            item.notes.value_or(QString()),
                            labelNames.join(u' ')};
    return parts.join(u' ').toLower();
}

std::vector<VaultEntry> indexVaultItems(const std::vector<Knife>& items) {
    std::vector<VaultEntry> entries;
    entries.reserve(items.size());
    for (const Knife& item : items) {
        auto knife = std::make_shared<const Knife>(item);
        QString search = vaultSearchText(*knife);
        QString name = knife->title().toLower();
        entries.push_back({std::move(knife), std::move(search), std::move(name)});
    }
    return entries;
}

std::vector<KnifeRef> knivesOf(const std::vector<VaultEntry>& entries) {
    std::vector<KnifeRef> knives;
    knives.reserve(entries.size());
    for (const VaultEntry& entry : entries)
        knives.push_back(entry.knife);
    return knives;
}

std::vector<VaultEntry> filterVaultItems(const std::vector<VaultEntry>& entries,
                                         const std::optional<QString>& category,
                                         const std::optional<QString>& subVaultId) {
    std::vector<VaultEntry> kept;
    for (const VaultEntry& entry : entries) {
        if (subVaultId && entry.knife->subVaultId != subVaultId)
            continue;
        if (category && entry.knife->category != *category)
            continue;
        kept.push_back(entry);
    }
    return kept;
}

void sortVaultEntries(std::vector<VaultEntry>& entries, VaultSort sort) {
    const auto by = [&](auto before) { std::stable_sort(entries.begin(), entries.end(), before); };
    switch (sort) {
    case VaultSort::Recent:
        // Newest first; a missing date counts as the empty text and so comes last.
        by([](const VaultEntry& a, const VaultEntry& b) {
            return a.knife->createdAt.value_or(QString()) > b.knife->createdAt.value_or(QString());
        });
        return;
    case VaultSort::Value:
        by([](const VaultEntry& a, const VaultEntry& b) { return valueKey(*a.knife) > valueKey(*b.knife); });
        return;
    case VaultSort::Name:
        by([](const VaultEntry& a, const VaultEntry& b) { return a.nameKey < b.nameKey; });
        return;
    case VaultSort::Invested:
        by([](const VaultEntry& a, const VaultEntry& b) {
            return investedKey(*a.knife) > investedKey(*b.knife);
        });
        return;
    }
}

bool passesVaultFilter(const VaultEntry& entry, const VaultFilter& filter, const QString& needle) {
    if (filter.favoritesOnly && !entry.knife->isFavorite)
        return false;
    if (!filter.labelIds.isEmpty() && !carriesAnyLabel(*entry.knife, filter.labelIds))
        return false;
    return needle.isEmpty() || entry.searchText.contains(needle);
}

std::vector<KnifeRef> visibleVaultItems(const std::vector<VaultEntry>& scoped, const VaultFilter& filter,
                                        VaultSort sort) {
    const QString needle = filter.query.trimmed().toLower();
    std::vector<VaultEntry> kept;
    for (const VaultEntry& entry : filterVaultItems(scoped, filter.category))
        if (passesVaultFilter(entry, filter, needle))
            kept.push_back(entry);
    sortVaultEntries(kept, sort);
    return knivesOf(kept);
}

std::vector<KnifeLabel> vaultLabelUniverse(const std::vector<KnifeRef>& items) {
    std::vector<KnifeLabel> labels;
    QHash<QString, std::size_t> placeOf;
    for (const KnifeRef& item : items) {
        for (const KnifeLabel& label : item->labels) {
            const auto found = placeOf.constFind(label.id);
            if (found != placeOf.constEnd()) {
                labels[*found] = label;
                continue;
            }
            placeOf.insert(label.id, labels.size());
            labels.push_back(label);
        }
    }
    sortLabelsByName(labels);
    return labels;
}

QHash<QString, int> vaultLabelCounts(const std::vector<KnifeRef>& items) {
    QHash<QString, int> counts;
    for (const KnifeRef& item : items)
        for (const KnifeLabel& label : item->labels)
            ++counts[label.id];
    return counts;
}

std::vector<const EdcCategory*> presentVaultCategories(const std::vector<KnifeRef>& items) {
    QSet<QString> present;
    for (const KnifeRef& item : items)
        present.insert(item->category);
    std::vector<const EdcCategory*> categories;
    for (const EdcCategory& category : edcCategories())
        if (present.contains(category.key.toString()))
            categories.push_back(&category);
    return categories;
}

PortfolioFigures portfolioFigures(const std::vector<KnifeRef>& items) {
    PortfolioFigures f;
    for (const KnifeRef& item : items) {
        const auto quantity = static_cast<double>(item->quantity);
        f.value += item->currentValue.value_or(0) * quantity;
        if (const std::optional<double> basis = usdCostBasis(*item)) {
            f.invested += *basis * quantity;
            if (item->currentValue) {
                f.gain += (*item->currentValue - *basis) * quantity;
                f.basisTotal += *basis * quantity;
                ++f.counted;
            }
        }
        if (item->isFavorite)
            ++f.favorites;
        ++f.pieces;
    }
    return f;
}

std::optional<PortfolioPill> portfolioPill(const PortfolioFigures& figures) {
    if (figures.counted <= 0)
        return std::nullopt;
    PortfolioPill pill;
    pill.up = figures.gain >= 0;
    pill.color = pill.up ? 0xFF49E5A6u : 0xFFFF5252u;
    pill.text =
        (pill.up ? QStringLiteral("+") : QStringLiteral("\u2212")) + vaultMoneyText(std::abs(figures.gain));
    if (figures.basisTotal > 0)
        pill.text += QStringLiteral("  ") +
                     QString::number(std::abs(figures.gain) / figures.basisTotal * 100, 'f', 1) + u'%';
    return pill;
}

QString vaultStatusLine(int visible, int scoped, VaultSort sort, bool favoritesOnly, int activeLabels) {
    QString line = QString::number(visible) + QStringLiteral(" of ") + QString::number(scoped) +
                   QStringLiteral(" \u00B7 ") + vaultSortLabel(sort);
    if (favoritesOnly)
        line += QStringLiteral(" \u00B7 favorites");
    if (activeLabels > 0)
        line += QStringLiteral(" \u00B7 ") + QString::number(activeLabels) +
                (activeLabels == 1 ? QStringLiteral(" label") : QStringLiteral(" labels"));
    return line;
}

} // namespace dadav
