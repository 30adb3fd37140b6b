// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/collection_screen/vault_collection.h"

#include "util/format.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numeric>
#include <utility>

namespace dadav {

namespace {

// Turns the collection into the list, counts and texts the vault screen shows. indexVaultItems
// copies each item into a shared record and works out its search text and sort keys once;
// visibleVaultItems then filters those entries and orders them through vaultSortOrder, handing out
// the same records. The label, category and portfolio functions read such records directly. The
// functions keep no state between calls, but the ranks in an entry have meaning only among entries
// indexed together.
double valueKey(const Knife& item) {
    return item.currentValue.value_or(item.purchasePrice.value_or(0));
}

// The purchase price alone, in whatever currency it was paid; shipping, tax and quantity count in
// the portfolio figures but not in this sort.
double investedKey(const Knife& item) {
    return item.purchasePrice.value_or(0);
}

// Price plus shipping and tax for an item bought in US dollars with a price; none otherwise.
std::optional<double> usdCostBasis(const Knife& item) {
    if (item.purchaseCurrency != u"USD" || !item.purchasePrice)
        return std::nullopt;
    // Missing shipping or tax counts as 0: a price of 100 with 10 shipping and no tax gives 110.
    return *item.purchasePrice + item.shippingCost.value_or(0) + item.taxPaid.value_or(0);
}

// Gives each entry the place of its text among the distinct texts of the list, ascending.
template <typename Text>
void rankTexts(std::vector<VaultEntry>& entries, Text text, std::uint32_t VaultEntry::*rank) {
    // Positions are sorted, not the entries, so the list keeps its order. Texts b, a, b give the
    // order 1, 0, 2 and the ranks 1, 0, 1. Equal texts share a rank, so it does not matter that
    // std::sort may swap them.
    std::vector<std::uint32_t> order(entries.size());
    std::iota(order.begin(), order.end(), 0U);
    std::sort(order.begin(), order.end(),
              [&](std::uint32_t a, std::uint32_t b) { return text(entries[a]) < text(entries[b]); });
    std::uint32_t place = 0;
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (i > 0 && text(entries[order[i - 1]]) != text(entries[order[i]]))
            ++place;
        entries[order[i]].*rank = place;
    }
}

// A number as a word whose unsigned order is the numbers' order (-0 and 0 alike).
std::uint64_t orderedBits(double number) {
    // Adding 0.0 turns -0 into +0; their bits differ, and they would otherwise get different keys
    // and not count as a tie.
    const double normal = number + 0.0;
    std::uint64_t bits = 0;
    std::memcpy(&bits, &normal, sizeof bits);
    // Negative numbers grow in bits as they fall in value, so all their bits are flipped; others
    // only get the top bit set, which puts them above every negative. The leading digits become
    // 3FFF for -2, 400F for -1 and BFF0 for 1, in rising order.
    return bits & (std::uint64_t(1) << 63) ? ~bits : bits | (std::uint64_t(1) << 63);
}

bool carriesAnyLabel(const Knife& item, const QSet<QString>& ids) {
    return std::any_of(item.labels.begin(), item.labels.end(),
                       [&](const KnifeLabel& label) { return ids.contains(label.id); });
}

} // namespace

// vaultSortFromName compares against these words, so changing one makes a name stored earlier read
// back as none.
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
    // The lookup goes through kVaultSorts, so a new sort must be added there as well, or its own
    // name would not be recognised.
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
    // Because the parts are joined by a space, a search can run across two of them: "spyderco
    // para" matches the brand and the start of the model.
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
        // The keys are taken before the record's pointer is moved into the entry, after which
        // `knife` is null.
        const double value = valueKey(*knife);
        const double invested = investedKey(*knife);
        entries.push_back({.knife = std::move(knife),
                           .searchText = std::move(search),
                           .nameKey = std::move(name),
                           .valueKey = value,
                           .investedKey = invested});
    }
    // A missing date counts as the empty text.
    static const QString kNoDate;
    // The lambda returns a reference, so the empty text for a missing date has to outlive the
    // call, hence the static. Dates are ranked as text, which is order of time only while they
    // share one format; missing ones rank lowest and come last under Recent.
    rankTexts(
        entries,
        [](const VaultEntry& e) -> const QString& {
            return e.knife->createdAt ? *e.knife->createdAt : kNoDate;
        },
        &VaultEntry::createdRank);
    rankTexts(
        entries, [](const VaultEntry& e) -> const QString& { return e.nameKey; }, &VaultEntry::nameRank);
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
        // A given sub-vault also drops items that belong to none. Leaving the id out means every
        // item, not just those outside a sub-vault.
        if (subVaultId && entry.knife->subVaultId != subVaultId)
            continue;
        if (category && entry.knife->category != *category)
            continue;
        kept.push_back(entry);
    }
    return kept;
}

std::vector<std::uint32_t> vaultSortOrder(const std::vector<VaultEntry>& entries, VaultSort sort) {
    // Each entry's key as one word, ascending in the sort's order; its position breaks ties.
    const auto keyOf = [sort](const VaultEntry& e) -> std::uint64_t {
        switch (sort) {
        case VaultSort::Recent: // newest first
            // Flipping the bits makes the highest rank the smallest key, so an ascending sort puts
            // the newest first. Reversing a finished list instead would also reverse the entries
            // with equal keys.
            return ~std::uint64_t(e.createdRank);
        case VaultSort::Value: // highest first
            return ~orderedBits(e.valueKey);
        case VaultSort::Name:
            return e.nameRank;
        case VaultSort::Invested:
            return ~orderedBits(e.investedKey);
        }
        return 0;
    };
    struct Keyed {
        std::uint64_t key;
        std::uint32_t at;
    };
    const std::size_t n = entries.size();
    std::vector<Keyed> keyed(n);
    std::vector<Keyed> spare(n);
    // A least-significant-byte radix sort: each pass is stable, so entries keep their order among
    // equal keys, and a pass is skipped where every key has the same byte (a list's ranks differ
    // only in their low two or three bytes). Comparison sorts took most of a sort change.
    constexpr int kBytes = sizeof(std::uint64_t);
    // All eight bytes are counted in one walk over the keys. The counts stay right for later
    // passes, because a pass moves keys about without changing them.
    std::array<std::array<std::uint32_t, 256>, kBytes> counts{};
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t key = keyOf(entries[i]);
        keyed[i] = {key, std::uint32_t(i)};
        for (int b = 0; b < kBytes; ++b)
            ++counts[b][(key >> (8 * b)) & 0xFF];
    }
    // Starting from the lowest byte works because each later pass keeps the order made so far
    // among equal bytes. The test on n also keeps keyed[0] from being read in an empty list.
    for (int b = 0; b < kBytes && n > 1; ++b) {
        auto& count = counts[b];
        if (count[(keyed[0].key >> (8 * b)) & 0xFF] == n)
            continue;
        // Turns the counts into start positions: counts 2, 0, 3 become 0, 2, 2, the places where
        // each byte value's run begins.
        std::uint32_t start = 0;
        for (std::uint32_t& c : count)
            start += std::exchange(c, start);
        // Entries are taken front to back and each start moves on by one, which is what keeps the
        // pass stable.
        for (const Keyed& k : keyed)
            spare[count[(k.key >> (8 * b)) & 0xFF]++] = k;
        // `keyed` holds the latest order after each pass, so skipped passes need no copy and the
        // result is read from it at the end.
        keyed.swap(spare);
    }
    std::vector<std::uint32_t> order;
    order.reserve(n);
    for (const Keyed& k : keyed)
        order.push_back(k.at);
    return order;
}

bool passesVaultFilter(const VaultEntry& entry, const VaultFilter& filter, const QString& needle) {
    if (filter.favoritesOnly && !entry.knife->isFavorite)
        return false;
    // An item needs just one of the chosen labels, and with none chosen the test is passed over.
    // The needle must arrive lower-cased, as the search text is; an empty one lets every entry
    // through.
    if (!filter.labelIds.isEmpty() && !carriesAnyLabel(*entry.knife, filter.labelIds))
        return false;
    return needle.isEmpty() || entry.searchText.contains(needle);
}

std::vector<KnifeRef> visibleVaultItems(const std::vector<VaultEntry>& scoped, const VaultFilter& filter,
                                        VaultSort sort) {
    const QString needle = filter.query.trimmed().toLower();
    std::vector<VaultEntry> kept;
    // The category is applied here and the other tests by passesVaultFilter. The sub-vault is not
    // looked at, so the caller passes entries already narrowed to it.
    for (const VaultEntry& entry : filterVaultItems(scoped, filter.category))
        if (passesVaultFilter(entry, filter, needle))
            kept.push_back(entry);
    std::vector<KnifeRef> knives;
    knives.reserve(kept.size());
    // Sorting after filtering leaves fewer keys to order. The ranks still compare correctly, since
    // the kept entries come from one indexed list.
    for (const std::uint32_t at : vaultSortOrder(kept, sort))
        knives.push_back(kept[at].knife);
    return knives;
}

std::vector<KnifeLabel> vaultLabelUniverse(const std::vector<KnifeRef>& items) {
    std::vector<KnifeLabel> labels;
    QHash<QString, std::size_t> placeOf;
    for (const KnifeRef& item : items) {
        for (const KnifeLabel& label : item->labels) {
            const auto found = placeOf.constFind(label.id);
            if (found != placeOf.constEnd()) {
                // Overwrites in place, so when items carry different versions of a label, the one
                // read last decides its name.
                labels[*found] = label;
                continue;
            }
            // The size before the push is the index the label is about to take. Indices are stored
            // because growing the vector would invalidate pointers into it.
            placeOf.insert(label.id, labels.size());
            labels.push_back(label);
        }
    }
    sortLabelsByName(labels);
    return labels;
}

QHash<QString, int> vaultLabelCounts(const std::vector<KnifeRef>& items) {
    QHash<QString, int> counts;
    // Counts list entries and ignores quantity, so an item with quantity 3 adds 1 to each label it
    // carries.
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
    // Walking the table and not the items gives the table's order; an item category the table
    // lacks is left out.
    for (const EdcCategory& category : edcCategories())
        if (present.contains(category.key.toString()))
            categories.push_back(&category);
    return categories;
}

PortfolioFigures portfolioFigures(const std::vector<KnifeRef>& items) {
    PortfolioFigures f;
    for (const KnifeRef& item : items) {
        const auto quantity = static_cast<double>(item->quantity);
        // Value takes in every item whatever its purchase currency, and a missing value counts as
        // 0.
        f.value += item->currentValue.value_or(0) * quantity;
        if (const std::optional<double> basis = usdCostBasis(*item)) {
            f.invested += *basis * quantity;
            // An item without a current value adds to invested but not to basisTotal, so the
            // percentage compares gain with the cost of the same items. Quantity 2, cost 110 and
            // value 150 give value 300, invested 220, gain 80 and basisTotal 220.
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
    pill.text = (pill.up ? QStringLiteral("+") : QStringLiteral("\u2212")) + money(std::abs(figures.gain));
    // Items that cost nothing can leave the basis at 0, and the pill then shows the amount without
    // a percentage. A gain of 70 on a basis of 230 adds 30.4%.
    if (figures.basisTotal > 0)
        pill.text += QStringLiteral("  ") +
                     QString::number(std::abs(figures.gain) / figures.basisTotal * 100, 'f', 1) + u'%';
    return pill;
}

// With 3 visible of 12, the name sort, favorites on and one label, the line reads "3 of 12 · Name
// (A–Z) · favorites · 1 label".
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
