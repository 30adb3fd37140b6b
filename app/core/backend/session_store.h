// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/async/clock.h"
#include "core/async/future.h"
#include "core/async/value_stream.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>

namespace dadav {

class SessionStoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where the auth client keeps the session and the PKCE verifier between runs. Values are secrets:
// a store must never put them where other programs or backups read them in the clear.
//
// A desktop secret store can hold an operation for as long as its own prompt waits (unlock the
// keyring, choose a password for a new one), so the store says when it waits: screens tell the
// member what they are waiting for instead of spinning in silence.
class SessionStore {
public:
    // How long an operation runs before the store counts as waiting: one that answers within it
    // shows nothing.
    static constexpr std::chrono::milliseconds kWaitingAfter{400};

    explicit SessionStore(Clock& clock = Clock::system());
    virtual ~SessionStore();
    SessionStore(const SessionStore&) = delete;
    SessionStore& operator=(const SessionStore&) = delete;

    [[nodiscard]] QCoro::Task<std::optional<QByteArray>> read(QString key);
    // Throws SessionStoreError when the value could not be kept at all.
    [[nodiscard]] QCoro::Task<void> write(QString key, QByteArray value);
    [[nodiscard]] QCoro::Task<void> remove(QString key);

    // True once an operation has been running for kWaitingAfter, false again when none runs; starts
    // false. A new listener first receives the current value.
    [[nodiscard]] ValueStream<bool> waitingStream() const;

protected:
    [[nodiscard]] virtual QCoro::Task<std::optional<QByteArray>> readValue(QString key) = 0;
    [[nodiscard]] virtual QCoro::Task<void> writeValue(QString key, QByteArray value) = 0;
    [[nodiscard]] virtual QCoro::Task<void> removeValue(QString key) = 0;

private:
    struct Activity;
    class Running;

    std::shared_ptr<Activity> m_activity;
};

// Values in memory only: the member signs in again at the next start. Also the store of tests,
// which can make writes fail, hold operations until they let them go, and look at what was kept.
class InMemorySessionStore final : public SessionStore {
public:
    explicit InMemorySessionStore(Clock& clock = Clock::system())
        : SessionStore(clock) {}

    void setFailWrites(bool fail) { m_failWrites = fail; }
    // Operations started from now on wait until `releaseOperations` (a secret store held up by its
    // prompt).
    void holdOperations();
    void releaseOperations();
    [[nodiscard]] std::optional<QByteArray> value(const QString& key) const;
    void put(const QString& key, const QByteArray& value) { m_values.insert(key, value); }
    [[nodiscard]] int writeCount() const { return m_writes; }

protected:
    QCoro::Task<std::optional<QByteArray>> readValue(QString key) override;
    QCoro::Task<void> writeValue(QString key, QByteArray value) override;
    QCoro::Task<void> removeValue(QString key) override;

private:
    [[nodiscard]] QCoro::Task<void> waitWhileHeld();

    QHash<QString, QByteArray> m_values;
    std::optional<Completer<void>> m_hold;
    bool m_failWrites = false;
    int m_writes = 0;
};

} // namespace dadav
