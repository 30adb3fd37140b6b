// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/media/private_media_cache.h"

namespace dadav {

std::optional<PrivateMediaCacheEntry> PrivateMediaMemoryCache::get(const PrivateMediaKey& key) {
    const auto found = m_index.constFind(key);
    if (found == m_index.constEnd())
        return std::nullopt;
    m_order.splice(m_order.end(), m_order, *found);
    return m_order.back().second;
}

void PrivateMediaMemoryCache::put(const PrivateMediaKey& key, QByteArray bytes,
                                  std::optional<QString> validator) {
    if (const auto found = m_index.constFind(key); found != m_index.constEnd())
        erase(*found);
    const std::int64_t length = bytes.size();
    if (length < 2 || length > kByteBudget)
        return;
    while (!m_order.empty() && (m_total + length > kByteBudget || size() >= kEntryBudget))
        erase(m_order.begin());
    m_order.emplace_back(key, PrivateMediaCacheEntry{std::move(bytes), std::move(validator)});
    m_index.insert(key, std::prev(m_order.end()));
    m_total += length;
}

void PrivateMediaMemoryCache::forget(const QString& bucket, const QString& path) {
    for (auto it = m_order.begin(); it != m_order.end();) {
        const auto next = std::next(it);
        if (it->first.bucket == bucket && it->first.path == path)
            erase(it);
        it = next;
    }
}

void PrivateMediaMemoryCache::clear() {
    m_order.clear();
    m_index.clear();
    m_total = 0;
}

void PrivateMediaMemoryCache::erase(Order::iterator at) {
    m_total -= at->second.bytes.size();
    m_index.remove(at->first);
    m_order.erase(at);
}

} // namespace dadav
