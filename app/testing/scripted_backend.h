// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/backend/backend_client.h"
#include "core/backend/backend_config.h"
#include "core/backend/session_store.h"
#include "core/json/json.h"
#include "core/time/timestamp.h"
#include "testing/http_faults.h"
#include "testing/manual_clock.h"
#include "testing/scripted_http_server.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <memory>

namespace dadav::test {

// The member a ScriptedBackend signs in unless told otherwise.
inline const QString kScriptedMember = QStringLiteral("11111111-1111-4111-8111-111111111111");

// A session as the service hands it out (a sign-in or renewal answer) and as the client stores it.
struct StoredSession {
    QString member = kScriptedMember;
    QString accessToken = QStringLiteral("access-1");
    QString refreshToken = QStringLiteral("refresh-1");
    // From the clock's now; negative for a session that has already expired.
    std::chrono::seconds expiresIn{3600};
    // Members of the user object beyond its id ("email", "user_metadata", ...); they replace the
    // defaults of the same name.
    Json user = Json::object();
};

// The session's JSON, expiring `session.expiresIn` after `now`.
[[nodiscard]] QByteArray sessionJson(Timestamp now, const StoredSession& session = {});

struct ScriptedBackendOptions {
    // Signed in as this member from the start, from a stored session (no round trip); empty for
    // a client that starts signed out.
    QString member = kScriptedMember;
    // The client renews its token on the manual clock by itself, as the app's client does. Off,
    // tests that advance the clock see no renewal they did not script.
    bool autoRefreshToken = false;
    // The constructor puts the stored session in place. Off for tests of that step itself: they
    // fill the store or listen first, then call `client->auth().initialize()`.
    bool initialize = true;
};

// A backend client over a scripted loopback server, on a manual clock, with its session in memory,
// and HTTP faults installed on it. Members are public: tests script the server and move the clock.
class ScriptedBackend final {
public:
    explicit ScriptedBackend(ScriptedBackendOptions options = {});
    // Lets reads that are still running finish first (see the definition).
    ~ScriptedBackend();
    ScriptedBackend(const ScriptedBackend&) = delete;
    ScriptedBackend& operator=(const ScriptedBackend&) = delete;

    // The client's configuration: the server's address and the anonymous key "anon-key".
    [[nodiscard]] BackendConfig config() const;
    // The member signed in on the client now; empty when signed out.
    [[nodiscard]] QString member() const;
    // A session by the manual clock's now (for a stored session or the answer of a sign-in).
    [[nodiscard]] QByteArray sessionJson(const StoredSession& session = {}) const;
    // Puts the session where the client looks for it when it starts.
    void storeSession(const StoredSession& session = {});

    ScriptedHttpServer server;
    ManualClock clock;
    // Shared, for start-up code that keeps its store alive with the client it makes.
    std::shared_ptr<InMemorySessionStore> store = std::make_shared<InMemorySessionStore>(clock);
    std::shared_ptr<BackendClient> client;
    HttpFaults faults;
};

} // namespace dadav::test
