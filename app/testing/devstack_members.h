// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/backend/backend_client.h"
#include "core/backend/backend_config.h"
#include "core/backend/session_store.h"
#include "core/json/json.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace dadav {
class ApiClient;
}

namespace dadav::test {

// Members of the running local backend (scripts/test starts it), each signed in on a client of
// its own with a one-time code read from the backend's code mailbox.
class DevstackMembers final {
public:
    // Reads DADAV_BACKEND_URL and DADAV_ANON_KEY; `available()` is false when either is missing.
    DevstackMembers();

    [[nodiscard]] bool available() const { return !m_config.url.isEmpty() && !m_config.anonKey.isEmpty(); }
    // What to print when `available()` is false.
    [[nodiscard]] static const char* missingText();
    [[nodiscard]] const BackendConfig& config() const { return m_config; }

    // A new member with a fresh address ("<who>-<random>@example.com"), signed in. Fails the
    // running test (and throws) when the sign-in does not complete.
    std::shared_ptr<BackendClient> signIn(const char* who);
    // Signs `email` in on a new client (the same member again, or a chosen address).
    std::shared_ptr<BackendClient> signInAs(const QString& email);

    // Signs `email` in on an existing client, replacing whoever was signed in there.
    void signInOn(BackendClient& client, const QString& email);

    [[nodiscard]] static QString newEmail(const char* who);

    // A web-API client of the local backend (DADAV_API_BASE) that signs its calls as the member
    // signed in on `member`, without keeping that client alive.
    [[nodiscard]] static std::shared_ptr<ApiClient> api(const std::shared_ptr<BackendClient>& member);

    // The demo members of the backend's demo data (`scripts/devstack up --seed`, which scripts/test
    // uses); tests only read them. Signing in an address the backend lacks would make a new, empty
    // member of it, so a test asks `demoMembersPresent()` first: false, with a failure saying how
    // to start the backend with them, when they are missing.
    static inline const QString kDemoAva = QStringLiteral("ava@example.com");
    static inline const QString kDemoBen = QStringLiteral("ben@example.com");
    [[nodiscard]] static bool demoMembersPresent();

    // The latest code the local backend sent to `contact`, from its code mailbox; `kind` is "email"
    // or "phone". Fails the running test (and throws) when there is none.
    [[nodiscard]] static QString latestCode(BackendClient& client, const QString& kind,
                                            const QString& contact);
    // Makes the code waiting at `contact` expire at once.
    static void expireCode(BackendClient& client, const QString& kind, const QString& contact);
    // The member's next `method` request to `path` (on the backend or the web API) is answered with
    // `status` by the local backend, once; other members' calls are not touched.
    void failNext(BackendClient& member, const QByteArray& method, const QString& path, int status = 500);
    // The member's next `method` request to `path` is carried out, and then its connection closes
    // without an answer, once (the local backend's "close" fault): an answer lost after the server
    // acted. A transport that sent it again would be answered.
    void loseNextAnswer(BackendClient& member, const QByteArray& method, const QString& path);
    // The member's next reply of a collection AI path (or of the board's want post) differs as
    // `control` says ("/__dev/ai": {"path", "flags", "endAfter", "extraLine"}), once.
    void shapeNextAiReply(BackendClient& member, const Json& control);
    // The member's table reads answer at most `rows` rows from now on, as a hosted backend's row cap
    // does, so that a read that must page shows when it does not.
    void capRows(BackendClient& member, int rows);
    // Runs one statement on the local backend's database as its superuser (DADAV_DEVSTACK_PG), with
    // `params` bound as $1, $2, ... (without parameters it may hold several statements): what staff
    // tools do, beyond any member's rights. Fails the running test (and throws) on an error.
    static void runAsSuperuser(const QByteArray& sql, const QList<QByteArray>& params = {});
    // As runAsSuperuser, answering the rows it returns: each row its columns' texts, an SQL NULL as
    // a null QString.
    static QList<QStringList> queryAsSuperuser(const QByteArray& sql, const QList<QByteArray>& params = {});
    // Sets the signed-in member's AI credits (`credit_balance`, `allowance_balance`) as staff tools
    // do; none stores SQL NULL.
    static void setCredits(BackendClient& member, std::optional<double> credits,
                           std::optional<double> allowance);

private:
    // Arms one "/__dev/fault" of the member.
    void armFault(BackendClient& member, Json fault);

    BackendConfig m_config;
    // Clients keep a reference to their store; the stores live as long as this object.
    std::vector<std::unique_ptr<InMemorySessionStore>> m_stores;
};

} // namespace dadav::test
