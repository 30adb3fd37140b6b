// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The vault screen's pure steps over the collection list: the sorts, the scope of a sub-vault, the
// search and filters, the labels and categories present, the portfolio figures and the status line.
// Items travel as shared pointers to const records, so that every list made from one collection
// list holds the very same records (the collection table relies on that identity).

#include "data/edc_category.h"
#include "data/knife_label.h"
#include "data/knife_ref.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace dadav {

enum class VaultSort { Recent, Value, Name, Invested };

// In the order of the sort menu and of the stored names' lookup.
inline constexpr std::array<VaultSort, 4> kVaultSorts{VaultSort::Recent, VaultSort::Value, VaultSort::Name,
                                                      VaultSort::Invested};

// The stored name: "recent", "value", "name", "invested".
[[nodiscard]] QString vaultSortName(VaultSort sort);
// The menu's words: "Recently added", "Highest value", "Name (A–Z)", "Most invested".
[[nodiscard]] QString vaultSortLabel(VaultSort sort);
// The sort whose name equals the text exactly; none for any other text or none.
[[nodiscard]] std::optional<VaultSort> vaultSortFromName(const std::optional<QString>& name);

// One item of the collection list with what the filters and sorts read of it, computed once per
// list change rather than on every keystroke.
struct VaultEntry {
    KnifeRef knife;
    // brand, model, variant, blade steel, handle material, blade shape, lock type, notes and the
    // label names, joined by single spaces and lower-cased (missing parts leave their space).
    QString searchText;
    // The title, lower-cased: the key of the name sort.
    QString nameKey;
    // What the sorts compare, made with the list by indexVaultItems: the places of the item's
    // creation date and name key among the list's distinct ones (so comparable only between entries
    // of one list), its value and what it cost.
    std::uint32_t createdRank = 0;
    std::uint32_t nameRank = 0;
    double valueKey = 0;
    double investedKey = 0;
};

[[nodiscard]] QString vaultSearchText(const Knife& item);
// One entry per item, in the list's order, each over a new shared record.
[[nodiscard]] std::vector<VaultEntry> indexVaultItems(const std::vector<Knife>& items);
[[nodiscard]] std::vector<KnifeRef> knivesOf(const std::vector<VaultEntry>& entries);

// The entries, in order, whose `sub_vault_id` equals `subVaultId` and whose `category` equals
// `category`, each only when given; exact comparison.
[[nodiscard]] std::vector<VaultEntry>
filterVaultItems(const std::vector<VaultEntry>& entries,
                 const std::optional<QString>& category = std::nullopt,
                 const std::optional<QString>& subVaultId = std::nullopt);

// The positions of the entries in the sort's order, the entries left where they are: by the sort's
// key (texts code unit by code unit), entries with equal keys in their order, so that sorting before
// or after filtering gives the same list.
[[nodiscard]] std::vector<std::uint32_t> vaultSortOrder(const std::vector<VaultEntry>& entries,
                                                        VaultSort sort);

// What keeps an item on screen beside its scope.
struct VaultFilter {
    QString query; // as typed: trimmed and lower-cased before use
    bool favoritesOnly = false;
    QSet<QString> labelIds; // any-of; empty: no label filter
    std::optional<QString> category;
};

// Whether the entry passes the favourites, labels and search tests of the filter (not its category).
// `needle` is the filter's query trimmed and lower-cased.
[[nodiscard]] bool passesVaultFilter(const VaultEntry& entry, const VaultFilter& filter,
                                     const QString& needle);

// The visible items: the scoped entries of the filter's category that pass it, in the sort's order.
[[nodiscard]] std::vector<KnifeRef> visibleVaultItems(const std::vector<VaultEntry>& scoped,
                                                      const VaultFilter& filter, VaultSort sort);

// Every label of the items once, by id (a later occurrence of an id replaces the label kept), sorted
// by lower-cased name.
[[nodiscard]] std::vector<KnifeLabel> vaultLabelUniverse(const std::vector<KnifeRef>& items);
// The number of items that carry each label id.
[[nodiscard]] QHash<QString, int> vaultLabelCounts(const std::vector<KnifeRef>& items);
// The categories of the fixed table, in its order, that at least one item has.
[[nodiscard]] std::vector<const EdcCategory*> presentVaultCategories(const std::vector<KnifeRef>& items);

// The portfolio bar's figures over the scoped items, in US dollars as stored. Only items bought in
// USD have a cost basis (price plus shipping and tax); gain needs a basis and a current value.
struct PortfolioFigures {
    double value = 0;
    double invested = 0;
    double gain = 0;
    double basisTotal = 0;
    int counted = 0; // items in the gain
    int favorites = 0;
    int pieces = 0; // items, not the sum of quantities
};
[[nodiscard]] PortfolioFigures portfolioFigures(const std::vector<KnifeRef>& items);

// The gain pill of the portfolio bar, shown only when `counted` is above 0.
struct PortfolioPill {
    bool up = true;          // gain of 0 or more
    std::uint32_t color = 0; // 0xAARRGGBB, green #49E5A6 up, red #FF5252 down; filled at 14%
    QString text;            // "+$70  30.4%", "−$5"
};
[[nodiscard]] std::optional<PortfolioPill> portfolioPill(const PortfolioFigures& figures);

// "<visible> of <scoped> · <sort label>", then " · favorites", then " · <n> label(s)" for active labels.
[[nodiscard]] QString vaultStatusLine(int visible, int scoped, VaultSort sort, bool favoritesOnly,
                                      int activeLabels);

} // namespace dadav
