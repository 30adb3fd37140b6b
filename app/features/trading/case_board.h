// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/trading/case_records.h"
#include "features/trading/case_repository.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <optional>
#include <vector>

namespace dadav {

class Clock;

// One tile of the board: a listing or a want, with the time text and view count it sorts by.
struct CaseEntry {
    std::optional<CaseListing> listing;
    std::optional<CaseWant> want;
    QString at; // the listing's listedAt or the want's createdAt; "" when absent
    std::int64_t views = 0;

    [[nodiscard]] bool isWant() const { return want.has_value(); }
    // The entry page's id: the item's id or the want's.
    [[nodiscard]] QString id() const { return want ? want->id() : listing->knifeId(); }
};

// The board as shown: the listings that keep (a share-safe cover, the category, the kind, the
// query in "brand model"), then the wants that keep (the category, the query in "title brand
// model"), sorted by views when `filter.sort` is "views", then later time text first (no time
// last). "iso" shows only wants; "sell", "trade" or "both" only listings.
[[nodiscard]] std::vector<CaseEntry> caseBoardEntries(const CaseFeed& feed, const CaseBrowseFilter& filter,
                                                      const QUrl& backendOrigin);

// The board's columns at `width` logical pixels: 4 from 1100, 3 from 800, 2 from 430, else 1.
[[nodiscard]] int caseBoardColumns(int width);
inline constexpr double kCaseTileWidthToHeight = 0.64;

// "SELL", "TRADE", "SELL / TRADE" or "AVAILABLE" on a tile; the entry page's "FOR SALE",
// "FOR TRADE", "SALE / TRADE" or "AVAILABLE".
[[nodiscard]] QString caseTileAskLabel(const std::optional<QString>& kind);
[[nodiscard]] QString caseEntryAskLabel(const std::optional<QString>& kind);
// "@handle" when there is a handle, else the display name.
[[nodiscard]] QString caseMemberLabel(const std::optional<QString>& handle, const QString& name);
// The non-blank parts joined by a blank ("" when none).
[[nodiscard]] QString caseJoinedNames(const std::optional<QString>& brand,
                                      const std::optional<QString>& model);
// "<n> views" (also for 1).
[[nodiscard]] QString caseViewsText(std::int64_t views);

// The board screen's filters: the sort, kind and category take effect at once; the search text
// 250 ms after the last change (on `clock`), trimmed. `filter()` is the board key to show.
class CaseBoardFilters final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kDebounce{250};

    CaseBoardFilters(Clock& clock, QObject* parent = nullptr);

    [[nodiscard]] const CaseBrowseFilter& filter() const { return m_filter; }
    void setSort(const QString& sort);
    void setKind(const std::optional<QString>& kind);
    void setCategory(const std::optional<QString>& category);
    // Each change restarts the wait; a pending one is dropped when this object goes.
    void setSearchText(const QString& text);

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<void> settle(std::uint64_t generation, QString text);
    void apply(CaseBrowseFilter next);

    Clock& m_clock;
    CaseBrowseFilter m_filter;
    std::uint64_t m_generation = 0;
};

} // namespace dadav
