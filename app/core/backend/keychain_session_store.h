// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/backend/session_store.h"

#include <QHash>

namespace dadav {

class Preferences;

// Keeps the values in the desktop secret store. The preferences store only notes, under the same
// key, that a value waits in the secret store (the text "secret-store"), so that a first start asks
// the secret store nothing; it never holds a secret. Where no secret store answers, values live in
// memory only and the note is removed, so the member signs in again at the next start. The secret
// store's work runs on a thread of its own, started with the first job; callers resume on their own
// thread.
class KeychainSessionStore final : public SessionStore {
public:
    static inline const QString kMarker = QStringLiteral("secret-store");

    KeychainSessionStore(Preferences& preferences, QString service = QStringLiteral("dadav-desktop"),
                         Clock& clock = Clock::system());

    // True once the secret store failed to answer and values are kept in memory.
    [[nodiscard]] bool isMemoryOnly() const { return m_memoryOnly; }

protected:
    QCoro::Task<std::optional<QByteArray>> readValue(QString key) override;
    QCoro::Task<void> writeValue(QString key, QByteArray value) override;
    QCoro::Task<void> removeValue(QString key) override;

private:
    Preferences& m_preferences;
    QString m_service;
    QHash<QString, QByteArray> m_memory;
    bool m_memoryOnly = false;
};

} // namespace dadav
