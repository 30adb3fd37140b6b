// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Test equipment: an AuthRepository and the haptics of the sign-in screen over one backend client
// (scripted, the local backend's, or one nobody answers), with the vault's snapshot cache, outbox
// and refresh gate in a throw-away folder.

#include "core/async/clock.h"
#include "core/backend/auth_session.h"
#include "core/backend/backend_client.h"
#include "core/backend/session_store.h"
#include "core/platform/haptics.h"
#include "features/auth/auth_repository.h"
#include "features/vault/vault_test_harness.h"

#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace dadav::test {

class AuthHarness final {
public:
    // Over `client`; the repository's and the haptics' time comes from `clock`.
    explicit AuthHarness(std::shared_ptr<BackendClient> client, Clock& clock = Clock::system());
    // Over a new signed-out client of `url` with the anonymous key `anonKey`.
    AuthHarness(const QUrl& url, const QString& anonKey);

    // An address on this machine that nobody answers: a port that was listened on and closed.
    [[nodiscard]] static QUrl closedPortUrl();

    [[nodiscard]] const std::shared_ptr<AuthRepository>& repository() const { return m_repository; }
    [[nodiscard]] const std::shared_ptr<Haptics>& haptics() const { return m_haptics; }
    [[nodiscard]] BackendClient& client() const { return *m_client; }
    [[nodiscard]] VaultHarness& vault() { return *m_vault; }
    // The signed-in member's id; empty when signed out.
    [[nodiscard]] QString member() const;
    [[nodiscard]] std::optional<AuthUser> user() const { return m_repository->user(); }

private:
    std::unique_ptr<InMemorySessionStore> m_store; // for a client of its own
    std::shared_ptr<BackendClient> m_client;
    std::unique_ptr<VaultHarness> m_vault;
    std::shared_ptr<Haptics> m_haptics;
    std::shared_ptr<AuthRepository> m_repository;
};

} // namespace dadav::test
