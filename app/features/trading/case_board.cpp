// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/trading/case_board.h"

#include "core/async/clock.h"
#include "core/async/detached.h"
#include "core/media/member_media.h"
#include "util/format.h"

#include <QPointer>

#include <algorithm>

namespace dadav {

namespace {

// Turns a feed of listings and wants into one filtered, sorted list of tiles, supplies the tile
// texts and column count, and holds the filter that the board is built from. The setters copy the
// current filter, change one field and pass it to apply, which stores it and signals only a real
// difference. Search text takes a detour through settle, which waits on the clock first. The list
// itself is built by a pure function of feed, filter and origin, so it can be rebuilt after each
// signal.
bool matches(const QString& candidate, const QString& query) {
    return query.isEmpty() || candidate.contains(query, Qt::CaseInsensitive);
}

} // namespace

std::vector<CaseEntry> caseBoardEntries(const CaseFeed& feed, const CaseBrowseFilter& filter,
                                        const QUrl& backendOrigin) {
    const QString query = filter.q.toLower();
    // An unset kind differs from "iso", so it lets listings in here and wants in below; with
    // "sell" only this flag is true, with "iso" only the next.
    const bool listings = filter.kind != QStringLiteral("iso");
    const bool wants = !filter.kind || *filter.kind == u"iso";
    std::vector<CaseEntry> entries;
    entries.reserve((listings ? feed.items.size() : 0) + (wants ? feed.wants.size() : 0));
    if (listings) {
        for (const CaseListing& listing : feed.items) {
            if (!isShareSafeImageUrl(listing.coverImageUrl(), backendOrigin))
                continue;
            if (filter.category && listing.category() != *filter.category)
                continue;
            // The kind must match exactly: a listing marked "both" is not shown under "sell" or
            // "trade".
            if (filter.kind && listing.askKind() != *filter.kind)
                continue;
            // Brand and model are searched as one text, so a query may span the blank: "co sh"
            // finds "Spyderco Shaman".
            if (!matches(listing.brand() + u' ' + listing.model(), query))
                continue;
            entries.push_back(
                {listing, std::nullopt, listing.listedAt().value_or(QString()), listing.viewCount()});
        }
    }
    if (wants) {
        for (const CaseWant& want : feed.wants) {
            if (filter.category && want.category() != *filter.category)
                continue;
            if (!matches(want.title() + u' ' + want.brand().value_or(QString()) + u' ' +
                             want.model().value_or(QString()),
                         query))
                continue;
            entries.push_back({std::nullopt, want, want.createdAt().value_or(QString()), want.viewCount()});
        }
    }
    const bool byViews = filter.sort == u"views";
    // Entries equal in every key keep their feed order, with listings ahead of wants, because the
    // sort is stable.
    std::stable_sort(entries.begin(), entries.end(), [byViews](const CaseEntry& a, const CaseEntry& b) {
        if (byViews && a.views != b.views)
            return a.views > b.views;
        // The times are compared as text, which follows time order only while they share one
        // sortable format such as "2026-01-05"; an empty text is the smallest and so lands last.
        return QString::compare(a.at, b.at) > 0;
    });
    return entries;
}

int caseBoardColumns(int width) {
    if (width >= 1100)
        return 4;
    if (width >= 800)
        return 3;
    if (width >= 430)
        return 2;
    return 1;
}

QString caseTileAskLabel(const std::optional<QString>& kind) {
    if (kind == u"sell")
        return QStringLiteral("SELL");
    if (kind == u"trade")
        return QStringLiteral("TRADE");
    if (kind == u"both")
        return QStringLiteral("SELL / TRADE");
    return QStringLiteral("AVAILABLE");
}

QString caseEntryAskLabel(const std::optional<QString>& kind) {
    if (kind == u"sell")
        return QStringLiteral("FOR SALE");
    if (kind == u"trade")
        return QStringLiteral("FOR TRADE");
    if (kind == u"both")
        return QStringLiteral("SALE / TRADE");
    return QStringLiteral("AVAILABLE");
}

QString caseMemberLabel(const std::optional<QString>& handle, const QString& name) {
    return handle ? u'@' + *handle : name;
}

QString caseJoinedNames(const std::optional<QString>& brand, const std::optional<QString>& model) {
    QStringList parts;
    // Trimming serves only the blank test; a kept part is joined with its own outer spaces intact.
    for (const auto& part : {brand, model})
        if (part && !part->trimmed().isEmpty())
            parts << *part;
    return parts.join(u' ');
}

QString caseViewsText(std::int64_t views) {
    return QString::number(views) + QStringLiteral(" views");
}

CaseBoardFilters::CaseBoardFilters(Clock& clock, QObject* parent)
    : QObject(parent)
    , m_clock(clock) {}

void CaseBoardFilters::apply(CaseBrowseFilter next) {
    if (next == m_filter)
        return;
    // The new filter is stored before the signal, so a slot that calls filter() sees the new
    // value.
    m_filter = std::move(next);
    Q_EMIT changed();
}

void CaseBoardFilters::setSort(const QString& sort) {
    CaseBrowseFilter next = m_filter;
    next.sort = sort;
    apply(std::move(next));
}

void CaseBoardFilters::setKind(const std::optional<QString>& kind) {
    CaseBrowseFilter next = m_filter;
    next.kind = kind;
    apply(std::move(next));
}

void CaseBoardFilters::setCategory(const std::optional<QString>& category) {
    CaseBrowseFilter next = m_filter;
    next.category = category;
    apply(std::move(next));
}

void CaseBoardFilters::setSearchText(const QString& text) {
    // Raising the generation makes every earlier waiting settle stale; those still wake up, but
    // leave without effect.
    runDetached(settle(++m_generation, text), QStringLiteral("Case search debounce"));
}

QCoro::Task<void> CaseBoardFilters::settle(std::uint64_t generation, QString text) {
    // Taken before the wait, while the object surely exists.
    QPointer<CaseBoardFilters> self(this);
    co_await m_clock.sleep(kDebounce);
    // The pointer test must come first, since m_generation belongs to an object that may be gone.
    if (!self || generation != m_generation)
        co_return;
    // Copied after the wait, so a sort, kind or category chosen during it is kept.
    CaseBrowseFilter next = m_filter;
    next.q = text.trimmed();
    apply(std::move(next));
}

} // namespace dadav
