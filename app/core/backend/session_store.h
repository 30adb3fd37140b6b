// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QString>

#include <optional>
#include <stdexcept>

namespace dadav {

class SessionStoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where the auth client keeps the session and the PKCE verifier between runs. Values are secrets:
// a store must never put them where other programs or backups read them in the clear.
class SessionStore {
public:
    virtual ~SessionStore() = default;
    [[nodiscard]] virtual QCoro::Task<std::optional<QByteArray>> read(QString key) = 0;
    // Throws SessionStoreError when the value could not be kept at all.
    [[nodiscard]] virtual QCoro::Task<void> write(QString key, QByteArray value) = 0;
    [[nodiscard]] virtual QCoro::Task<void> remove(QString key) = 0;
};

// Values in memory only: the member signs in again at the next start. Also the store of tests,
// which can make writes fail and look at what was kept.
class InMemorySessionStore final : public SessionStore {
public:
    QCoro::Task<std::optional<QByteArray>> read(QString key) override;
    QCoro::Task<void> write(QString key, QByteArray value) override;
    QCoro::Task<void> remove(QString key) override;

    void setFailWrites(bool fail) { m_failWrites = fail; }
    [[nodiscard]] std::optional<QByteArray> value(const QString& key) const;
    void put(const QString& key, const QByteArray& value) { m_values.insert(key, value); }
    [[nodiscard]] int writeCount() const { return m_writes; }

private:
    QHash<QString, QByteArray> m_values;
    bool m_failWrites = false;
    int m_writes = 0;
};

} // namespace dadav
