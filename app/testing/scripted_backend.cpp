// SPDX-License-Identifier: GPL-3.0-or-later
#include "testing/scripted_backend.h"

#include "core/backend/auth_client.h"
#include "core/backend/session_providers.h"
#include "testing/run_task.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

namespace dadav::test {

namespace {

BackendConfig configFor(const ScriptedHttpServer& server, const ScriptedBackendOptions& options) {
    BackendConfig config;
    config.url = server.url();
    config.anonKey = QStringLiteral("anon-key");
    config.autoRefreshToken = options.autoRefreshToken;
    return config;
}

} // namespace

QByteArray sessionJson(Timestamp now, const StoredSession& session) {
    Json user{
        {"id", session.member.toStdString()}, {"is_anonymous", false}, {"user_metadata", Json::object()}};
    for (const auto& [name, value] : session.user.items())
        user[name] = value;
    const auto nowSeconds = std::chrono::duration_cast<std::chrono::seconds>(now.sinceEpoch()).count();
    return dumpJson(Json{{"access_token", session.accessToken.toStdString()},
                         {"token_type", "bearer"},
                         {"expires_in", session.expiresIn.count()},
                         {"expires_at", nowSeconds + session.expiresIn.count()},
                         {"refresh_token", session.refreshToken.toStdString()},
                         {"user", std::move(user)}});
}

ScriptedBackend::ScriptedBackend(ScriptedBackendOptions options)
    : client(std::make_shared<BackendClient>(configFor(server, options), *store, clock))
    , faults(client->http()) {
    if (!options.member.isEmpty())
        storeSession({.member = options.member});
    if (options.initialize)
        runTask(client->auth().initialize());
}

ScriptedBackend::~ScriptedBackend() {
    // A read that a test left running (a reload after its last action, say) keeps the client alive
    // through its repository, and the client uses this server and this clock. Left alone it would
    // go on in the next test, over a destroyed clock. The client is ours alone once every such read
    // has ended.
    server.endScripts();
    QDeadlineTimer deadline(std::chrono::seconds(5));
    while (client.use_count() > 1 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (client.use_count() > 1)
        qWarning("ScriptedBackend: the client is still in use as the test ends");
}

BackendConfig ScriptedBackend::config() const {
    return client->config();
}

QString ScriptedBackend::member() const {
    return signedInUserId(*client).value_or(QString());
}

QByteArray ScriptedBackend::sessionJson(const StoredSession& session) const {
    return test::sessionJson(clock.nowUtc(), session);
}

void ScriptedBackend::storeSession(const StoredSession& session) {
    store->put(config().sessionKey(), sessionJson(session));
}

} // namespace dadav::test
