// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/media/member_media.h"

#include <QByteArray>
#include <QHash>

#include <cstdint>
#include <list>
#include <optional>

namespace dadav {

struct PrivateMediaCacheEntry {
    QByteArray bytes;
    std::optional<QString> validator; // the entity tag
};

// The member-only pictures fetched in this run, least recently used first, within 32 MiB and 1024
// entries. One per signed-in member: another account never sees them.
class PrivateMediaMemoryCache final {
public:
    static constexpr std::int64_t kByteBudget = 32 * 1024 * 1024;
    static constexpr int kEntryBudget = 1024;

    // The entry (which counts as a use), or none.
    [[nodiscard]] std::optional<PrivateMediaCacheEntry> get(const PrivateMediaKey& key);
    // Replaces any entry of the key; bytes shorter than 2 or over the budget are not kept.
    void put(const PrivateMediaKey& key, QByteArray bytes, std::optional<QString> validator);
    // Every entry of that picture, whatever the context, member or width.
    void forget(const QString& bucket, const QString& path);
    void clear();

    [[nodiscard]] std::int64_t totalBytes() const { return m_total; }
    [[nodiscard]] int size() const { return static_cast<int>(m_order.size()); }

private:
    using Order = std::list<std::pair<PrivateMediaKey, PrivateMediaCacheEntry>>;
    void erase(Order::iterator at);

    Order m_order;
    QHash<PrivateMediaKey, Order::iterator> m_index;
    std::int64_t m_total = 0;
};

} // namespace dadav
