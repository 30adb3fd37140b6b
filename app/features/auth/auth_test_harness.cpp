// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/auth/auth_test_harness.h"

#include "core/backend/auth_client.h"
#include "core/backend/session_providers.h"
#include "features/vault/vault_outbox_store.h"
#include "testing/run_task.h"

#include <QTcpServer>

namespace dadav::test {

namespace {

// Builds a working AuthRepository for tests, either over a client handed in or over a signed-out
// client of its own for a given address. In both cases the vault harness is made from the client
// first, and the repository then borrows that harness's cache, outbox and gate. A test can
// therefore inspect through the vault what a sign-out did.
std::shared_ptr<BackendClient> signedOutClient(const QUrl& url, const QString& anonKey, SessionStore& store) {
    BackendConfig config;
    config.url = url;
    config.anonKey = anonKey;
    auto client = std::make_shared<BackendClient>(config, store);
    runTask(client->auth().initialize());
    return client;
}

// Sign-out empties the test stores' outbox, as the window's container binds it to the vault's.
ClearMemberOutbox clearOutboxOf(std::shared_ptr<VaultOutboxStore> outbox) {
    // The returned function shares ownership of the outbox, so the store lives as long as a
    // repository can still call it.
    return [outbox = std::move(outbox)](QString member) { return outbox->clear(std::move(member)); };
}

} // namespace

// The parameter is moved from first, so the later initializers read m_client; this depends on the
// order in which the header declares the members. m_store stays null.
AuthHarness::AuthHarness(std::shared_ptr<BackendClient> client, Clock& clock)
    : m_client(std::move(client))
    , m_vault(std::make_unique<VaultHarness>(m_client))
    , m_haptics(std::make_shared<Haptics>(clock))
    , m_repository(std::make_shared<AuthRepository>(m_client, m_vault->sharedCache(),
                                                    clearOutboxOf(m_vault->sharedOutbox()),
                                                    m_vault->sharedGate(), clock)) {}

AuthHarness::AuthHarness(const QUrl& url, const QString& anonKey)
    : m_store(std::make_unique<InMemorySessionStore>()) {
    // The client refers to the store, so the store is made first, and being declared before
    // m_client it is also destroyed after it.
    m_client = signedOutClient(url, anonKey, *m_store);
    m_vault = std::make_unique<VaultHarness>(m_client);
    m_haptics = std::make_shared<Haptics>();
    m_repository = std::make_shared<AuthRepository>(
        m_client, m_vault->sharedCache(), clearOutboxOf(m_vault->sharedOutbox()), m_vault->sharedGate());
}

QUrl AuthHarness::closedPortUrl() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost))
        throw std::runtime_error("no loopback port to probe");
    // Read before close(), since a server that no longer listens reports port 0.
    const quint16 port = probe.serverPort();
    probe.close();
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
}

QString AuthHarness::member() const {
    return signedInUserId(*m_client).value_or(QString());
}

} // namespace dadav::test
