// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/backend/session_store.h"

namespace dadav {

QCoro::Task<std::optional<QByteArray>> InMemorySessionStore::read(QString key) {
    co_return value(key);
}

QCoro::Task<void> InMemorySessionStore::write(QString key, QByteArray value) {
    if (m_failWrites)
        throw SessionStoreError("the session store refused the write");
    ++m_writes;
    m_values.insert(key, value);
    co_return;
}

QCoro::Task<void> InMemorySessionStore::remove(QString key) {
    m_values.remove(key);
    co_return;
}

std::optional<QByteArray> InMemorySessionStore::value(const QString& key) const {
    const auto it = m_values.find(key);
    if (it == m_values.end())
        return std::nullopt;
    return *it;
}

} // namespace dadav
