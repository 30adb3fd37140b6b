// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/collection_screen/table/collection_sort.h"

#include <algorithm>
#include <numeric>
#include <unordered_map>

namespace dadav {

namespace {

using Kind = CollectionSortKey::Kind;

// Code-unit order; the texts of one column mostly share their data (see lowerOf), which settles
// the many equal pairs without reading them.
int compareTexts(const QString& a, const QString& b) {
    if (a.constData() == b.constData() && a.size() == b.size())
        return 0;
    return QString::compare(a, b, Qt::CaseSensitive);
}

// A text by its data: equal texts of one column mostly share it.
struct TextData {
    // The address is borrowed from a QString, so a TextData holds good only while that string
    // lives unchanged. rankBy meets this by taking its texts from the const `keys`.
    const QChar* data;
    qsizetype size;
    friend bool operator==(const TextData&, const TextData&) = default;
};
// Hashes address and length, not characters. Equal texts in separate buffers therefore get
// separate slots, which rankBy joins again when it hands out ranks.
struct TextDataHash {
    std::size_t operator()(const TextData& t) const noexcept {
        return std::hash<const void*>()(t.data) ^ (static_cast<std::size_t>(t.size) << 1);
    }
};

// Cells with the same text get the same cached lower-case copy, and that shared buffer is what
// compareTexts and TextData recognise by address. Without a cache the text is lowered afresh on
// every call.
QString lowerOf(const QString& text, QHash<QString, QString>* cache) {
    if (!cache)
        return text.toLower();
    auto it = cache->constFind(text);
    if (it == cache->cend())
        it = cache->insert(text, text.toLower());
    return *it;
}

} // namespace

std::vector<CollectionSortLevel> collectionSortClick(std::vector<CollectionSortLevel> levels,
                                                     const QString& key,
                                                     const std::optional<QString>& headerKey,
                                                     bool headerAscending, bool command) {
    if (!command) {
        // An absent headerKey is unequal to any key, so a first click sorts ascending. With the
        // header on brand ascending, a click on brand gives descending and a click on model gives
        // model ascending. `levels` plays no part in this branch.
        const bool ascending = headerKey != key || !headerAscending;
        return {{key, ascending}};
    }
    // A key already in the list is changed or erased where it stands, so the other levels keep
    // their priority. A new key goes to the end, as the last one compared.
    const auto it = std::find_if(levels.begin(), levels.end(), [&](const auto& l) { return l.key == key; });
    if (it == levels.end())
        levels.push_back({key, true});
    else if (it->ascending)
        it->ascending = false;
    else
        levels.erase(it);
    return levels;
}

// Two entries per level keep the length even, as decodeCollectionSort requires. No levels give an
// empty list, which reads back as no stored sort rather than as a sort with zero levels.
QStringList encodeCollectionSort(const std::vector<CollectionSortLevel>& levels) {
    QStringList out;
    for (const CollectionSortLevel& level : levels)
        out << level.key << (level.ascending ? QStringLiteral("asc") : QStringLiteral("desc"));
    return out;
}

// An absent value and an empty vector mean different things: a list of even length whose pairs are
// all skipped still returns a vector, just an empty one.
std::optional<std::vector<CollectionSortLevel>> decodeCollectionSort(const std::optional<QStringList>& list) {
    if (!list || list->isEmpty() || list->size() % 2 != 0)
        return std::nullopt;
    std::vector<CollectionSortLevel> levels;
    for (qsizetype i = 0; i + 1 < list->size(); i += 2) {
        const QString& key = list->at(i);
        // A spec key passes on its form alone, with at least one character after the prefix.
        // Whether a column exists for it is settled later, in activeSortLevels.
        const bool known = catalogueField(key) != nullptr ||
                           (key.startsWith(kSpecKeyPrefix) && key.size() > kSpecKeyPrefix.size());
        // Compared with the levels accepted so far, so the first pair of a key wins, direction
        // included.
        const bool repeated =
            std::any_of(levels.begin(), levels.end(), [&](const auto& l) { return l.key == key; });
        if (!known || repeated)
            continue;
        // Only the exact text "desc" means descending; any other direction text keeps the level as
        // ascending.
        levels.push_back({key, list->at(i + 1) != u"desc"});
    }
    return levels;
}

QStringList distinctColumnOrder(const QStringList& keys) {
    QStringList out;
    QSet<QString> seen;
    for (const QString& key : keys)
        if (!seen.contains(key)) {
            seen.insert(key);
            out << key;
        }
    return out;
}

CollectionSortKey collectionSortKey(const CollectionSortCell& cell, const Knife& item,
                                    const QHash<QString, QString>& subVaultNames) {
    // A fresh key is Blank, and it is returned untouched for a cell that does not apply, a null
    // value, an empty text or a number that cannot be read. Unreadable input thus ends up with the
    // blanks instead of posing as 0.
    CollectionSortKey key;
    // The caller must have set `column`: it is dereferenced before anything else is checked.
    const CollectionField& column = *cell.column;
    if (!cell.applies)
        return key;
    // A column that cannot be edited takes its value from the item itself; cell.text is not looked
    // at on this path.
    if (!column.isEditableType()) {
        const Json value = column.value(item);
        if (value.is_null())
            return key;
        if (value.is_number()) {
            key.kind = Kind::Number;
            key.number = value.get<double>();
            key.text = collectionValueText(value);
        } else {
            key.kind = Kind::Text;
            key.text = value.is_string() ? collectionValueText(value).toLower() : collectionValueText(value);
        }
        return key;
    }
    // Gives the reference below something to bind to when there is no text. Both sides of the
    // conditional are const lvalues, so the cell's text is not copied.
    static const QString none;
    const QString& text = cell.text ? *cell.text : none;
    if (text.isEmpty())
        return key;
    switch (column.cellType) {
    case CollectionCellType::Number:
    case CollectionCellType::Integer: {
        bool ok = false;
        const double number = text.trimmed().toDouble(&ok);
        if (!ok)
            return key;
        key.kind = Kind::Number;
        key.number = number;
        // Only a column whose type follows each piece can meet texts.
        if (column.isAdditional())
            key.text = collectionValueText(Json(number));
        break;
    }
    case CollectionCellType::Toggle:
        key.kind = Kind::Text;
        // Any non-empty text other than "true" counts as false. Ascending order puts "false"
        // before "true", as the texts compare by code unit.
        key.text = text == u"true" ? QStringLiteral("true") : QStringLiteral("false");
        break;
    default:
        key.kind = Kind::Text;
        // Category and sub-vault sort by label or name instead of the stored value. A sub-vault id
        // without a name in the map falls back to the id itself.
        if (column.key == u"category")
            key.text = cell.categoryLabel.toLower();
        else if (column.key == u"sub_vault_id")
            key.text = lowerOf(subVaultNames.value(text, text), cell.lowered);
        else
            key.text = lowerOf(text, cell.lowered);
        break;
    }
    // Amounts are compared only within one currency. Ascending, 900 EUR comes before 100 USD,
    // because the groups are ranked first. A blank price has already returned and gets no group.
    if (column.key == u"purchase_price")
        key.group = cell.purchaseCurrency;
    return key;
}

// Ids and texts are first turned into integer ranks, then a list of row indices is sorted over
// those ranks, and finally rows and idRanks are rebuilt in that order. `keys` must hold
// rows.size() * ascending.size() entries, as it is indexed without a check. With no levels the
// rows come out in id order.
void sortCollectionRowsByKeys(std::vector<KnifeRef>& rows, const std::vector<CollectionSortKey>& keys,
                              const std::vector<bool>& ascending, std::vector<int>& idRanks) {
    const std::size_t levels = ascending.size();
    const std::size_t count = rows.size();
    // Size is the only sign of stale ranks, so a caller who swaps in as many other rows has to
    // clear the vector first, as refreshRows does with m_idRanks.
    if (idRanks.size() != count) {
        std::vector<std::size_t> byId(count);
        std::iota(byId.begin(), byId.end(), std::size_t{0});
        std::sort(byId.begin(), byId.end(), [&](std::size_t a, std::size_t b) {
            return QString::compare(rows[a]->id, rows[b]->id, Qt::CaseSensitive) < 0;
        });
        idRanks.assign(count, 0);
        // Inverts byId, from row at a place to place of a row. Ids c, a, b give byId 1, 2, 0 and
        // ranks 2, 0, 1.
        for (std::size_t n = 0; n < count; ++n)
            idRanks[byId[n]] = static_cast<int>(n);
    }
    // Each key packed into numbers once, so that the n log n comparisons compare no text: texts and
    // groups become their rank among the level's distinct values.
    struct Packed {
        double value = 0; // the number, or the text's rank
        // Stays 0 throughout a level in which no key has a group, so compareValues passes straight
        // on to the values.
        int group = 0;
        bool blank = true;
        bool text = false; // numbers first where a level mixes them with texts
    };
    const std::vector<char> up(ascending.begin(), ascending.end());
    std::vector<Packed> packed(keys.size());
    // Ranks `member` of the level's keys of kind `kind` (any non-blank kind when none). Texts are
    // gathered by their data first (a column's equal texts mostly share it), so that only the
    // distinct texts are sorted.
    const auto rankBy = [&](std::size_t level, QString CollectionSortKey::*member, std::optional<Kind> kind,
                            auto assign) {
        std::unordered_map<TextData, int, TextDataHash> slots;
        std::vector<const QString*> distinct;
        // -1 marks a row that takes no part in this ranking; its packed value is left as it was,
        // which is how numbers survive in a level that also holds texts.
        std::vector<int> slotOf(count, -1);
        for (std::size_t i = 0; i < count; ++i) {
            const CollectionSortKey& key = keys[i * levels + level];
            if (key.kind == Kind::Blank || (kind && key.kind != *kind))
                continue;
            const QString& text = key.*member;
            // An existing entry is left alone, so the size of `distinct` is used only for a new
            // text, and a slot number is also the index into `distinct`.
            const auto [it, added] =
                slots.try_emplace(TextData{text.constData(), text.size()}, static_cast<int>(distinct.size()));
            if (added)
                distinct.push_back(&text);
            slotOf[i] = it->second;
        }
        std::vector<int> byText(distinct.size());
        std::iota(byText.begin(), byText.end(), 0);
        std::sort(byText.begin(), byText.end(), [&](int a, int b) {
            return compareTexts(*distinct[static_cast<std::size_t>(a)],
                                *distinct[static_cast<std::size_t>(b)]) < 0;
        });
        std::vector<int> rankOf(distinct.size());
        int rank = 0;
        for (std::size_t n = 0; n < byText.size(); ++n) {
            // Equal texts from different buffers stand side by side after the sort and must share
            // a rank, or they would never tie and later levels would not be asked. Buffers holding
            // b, a, b get ranks 1, 0, 1.
            if (n > 0 && compareTexts(*distinct[static_cast<std::size_t>(byText[n])],
                                      *distinct[static_cast<std::size_t>(byText[n - 1])]) != 0)
                ++rank;
            rankOf[static_cast<std::size_t>(byText[n])] = rank;
        }
        for (std::size_t i = 0; i < count; ++i)
            if (slotOf[i] >= 0)
                assign(packed[i * levels + level], rankOf[static_cast<std::size_t>(slotOf[i])]);
    };
    for (std::size_t l = 0; l < levels; ++l) {
        bool grouped = false;
        for (std::size_t i = 0; i < count; ++i) {
            const CollectionSortKey& key = keys[i * levels + l];
            Packed& p = packed[i * levels + l];
            p.blank = key.kind == Kind::Blank;
            p.text = key.kind == Kind::Text;
            // For a text this is only a placeholder that the ranking below overwrites, so this
            // loop has to run before rankBy.
            p.value = key.number;
            grouped = grouped || !key.group.isEmpty();
        }
        // Ranks the group of every non-blank key, numbers and texts alike. An empty group gets the
        // lowest rank.
        if (grouped)
            rankBy(l, &CollectionSortKey::group, std::nullopt, [](Packed& p, int rank) { p.group = rank; });
        rankBy(l, &CollectionSortKey::text, Kind::Text, [](Packed& p, int rank) { p.value = rank; });
    }
    // <0, 0, >0 for two non-blank values of one level, before the direction is applied.
    const auto compareValues = [](const Packed& a, const Packed& b) {
        if (a.group != b.group)
            return a.group < b.group ? -1 : 1;
        // Comparing a number's text with a text breaks transitivity (2 < 10, "10" < "1x", "1x" < "2"),
        // which a sort does not survive; numbers go first instead.
        if (a.text != b.text)
            return a.text ? 1 : -1;
        return a.value < b.value ? -1 : (b.value < a.value ? 1 : 0);
    };
    std::vector<std::size_t> sorted(count);
    std::iota(sorted.begin(), sorted.end(), std::size_t{0});
    std::stable_sort(sorted.begin(), sorted.end(), [&](std::size_t a, std::size_t b) {
        for (std::size_t l = 0; l < levels; ++l) {
            const Packed& ka = packed[a * levels + l];
            const Packed& kb = packed[b * levels + l];
            // Returned without looking at up[l], which is what keeps blanks last in a descending
            // level too. Two blanks tie and leave the decision to the next level.
            if (ka.blank != kb.blank)
                return kb.blank;
            if (ka.blank)
                continue;
            // Descending tests c > 0 instead of negating c < 0, so the comparison stays strict; a
            // tie has already moved on to the next level.
            if (const int c = compareValues(ka, kb); c != 0)
                return up[l] ? c < 0 : c > 0;
        }
        // Id ranks are all different, so the result does not depend on how the rows stood before.
        // The direction of the levels does not reverse them.
        return idRanks[a] < idRanks[b];
    });
    std::vector<KnifeRef> out;
    std::vector<int> ranks;
    out.reserve(count);
    ranks.reserve(count);
    for (const std::size_t i : sorted) {
        // `sorted` names each index once, so no row is moved from twice. The ranks travel in the
        // same order and spare the next sort the id comparison.
        out.push_back(std::move(rows[i]));
        ranks.push_back(idRanks[i]);
    }
    rows = std::move(out);
    idRanks = std::move(ranks);
}

void sortCollectionRowsByOwner(std::vector<KnifeRef>& rows, const std::vector<KnifeRef>& ownerItems) {
    QHash<QString, int> position;
    position.reserve(static_cast<qsizetype>(ownerItems.size()));
    // If the owner lists an id twice, the later insert overwrites the first and its position
    // counts.
    for (std::size_t i = 0; i < ownerItems.size(); ++i)
        position.insert(ownerItems[i]->id, static_cast<int>(i));
    std::vector<std::pair<int, KnifeRef>> ranked;
    ranked.reserve(rows.size());
    // std::move is only a cast here; the row is really moved inside emplace_back, after its id has
    // been read for the position.
    for (KnifeRef& row : rows)
        ranked.emplace_back(position.value(row->id, 0), std::move(row));
    // Unlisted rows share position 0 with the owner's first row, and stability keeps the present
    // order among them. With owner a, b the rows b, x, a become x, a, b.
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    rows.clear();
    for (auto& [rank, row] : ranked)
        rows.push_back(std::move(row));
}

} // namespace dadav
