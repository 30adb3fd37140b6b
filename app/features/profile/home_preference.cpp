// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/profile/home_preference.h"

#include "core/async/timeout.h"
#include "core/backend/backend_client.h"
#include "core/backend/session_providers.h"
#include "core/errors/errors.h"

#include <nlohmann/json.hpp>

#include <chrono>

namespace dadav {

namespace {

// Turns a member's stored home key into the path the app opens on, and reads and writes that key
// through the auth service's user metadata. Stored values pass through preferredHome, so unknown
// input ends as the first choice. At start-up the repository hands startupHomePath a loader, which
// asks the auth service, and a fallback, which reads the session. The loader gets the time limit
// below; the fallback runs only if it brings no value.
constexpr std::chrono::seconds kStartupLoadLimit{3};

// Json::value() throws on anything but an object, so other metadata becomes null here, which
// preferredHome reads as the default.
Json metadataEntry(const Json& metadata) {
    return metadata.is_object() ? metadata.value(kPreferredHomeKey, Json()) : Json();
}

} // namespace

// The first entry is also the default: preferredHome and pathOfKey fall back to front(), so
// reordering the list changes it.
const std::vector<HomeChoice>& homeChoices() {
    static const std::vector<HomeChoice> choices = {
        {QStringLiteral("vault"), QStringLiteral("Vault"), QStringLiteral("/vault")},
        {QStringLiteral("carry-feed"), QStringLiteral("Rizaz Aviv"), QStringLiteral("/community/carry-feed")},
        {QStringLiteral("community"), QStringLiteral("Community"), QStringLiteral("/community")},
        {QStringLiteral("friends"), QStringLiteral("Friends"), QStringLiteral("/community/friends")},
    };
    return choices;
}

QString preferredHome(const Json& value) {
    if (value.is_string()) {
        const QString text = QString::fromStdString(value.get<std::string>());
        for (const HomeChoice& choice : homeChoices()) {
            if (choice.key == text)
                return choice.key;
        }
    }
    return homeChoices().front().key;
}

namespace {

QString pathOfKey(const QString& key) {
    for (const HomeChoice& choice : homeChoices()) {
        if (choice.key == key)
            return choice.path;
    }
    return homeChoices().front().path;
}

} // namespace

QString preferredHomePath(const std::optional<Json>& userMetadata) {
    return pathOfKey(preferredHome(userMetadata ? metadataEntry(*userMetadata) : Json()));
}

QString entryDestination(const std::optional<QString>& safeRequested,
                         const std::optional<Json>& userMetadata) {
    return safeRequested.value_or(preferredHomePath(userMetadata));
}

QCoro::Task<QString> startupHomePath(std::function<Json()> fallback,
                                     std::function<QCoro::Task<Json>()> loader, Clock& clock) {
    std::optional<Json> loaded;
    try {
        // loader() is called inside the try, so a throw while it creates the task also leads to
        // the fallback.
        loaded = co_await withTimeout(clock, loader(), kStartupLoadLimit);
    } catch (...) {
        // A slow or unreachable auth service must not hold up start-up: the session's copy will do.
    }
    co_return pathOfKey(preferredHome(loaded ? *loaded : fallback()));
}

HomePreferenceRepository::HomePreferenceRepository(std::shared_ptr<BackendClient> backend)
    : m_backend(std::move(backend)) {}

namespace {

// Holds what it reads: "/start" leaves a late load running after it has answered.
QCoro::Task<QString> loadFor(std::shared_ptr<BackendClient> backend, QString userId) {
    if (signedInUserId(*backend) != userId)
        throw StateError("Your account changed.");
    const AuthUser user = co_await backend->auth().fetchUser();
    // The account can change while the request is suspended, so the session is checked again, and
    // the returned user must match too.
    if (signedInUserId(*backend) != userId || user.id != userId)
        throw StateError("Your account changed.");
    co_return preferredHome(metadataEntry(user.userMetadata));
}

// Wraps the key as a JSON string, the form startupHomePath takes from both sources.
QCoro::Task<Json> loadAsValue(std::shared_ptr<BackendClient> backend, QString userId) {
    co_return Json((co_await loadFor(std::move(backend), std::move(userId))).toStdString());
}

} // namespace

QCoro::Task<QString> HomePreferenceRepository::load(QString userId) {
    return loadFor(m_backend, std::move(userId));
}

QCoro::Task<void> HomePreferenceRepository::save(QString key) {
    if (!m_backend->auth().currentSession())
        throw StateError("Sign in first.");
    // Normalised before sending: "Friends" is stored as "vault".
    Json data = {{kPreferredHomeKey, preferredHome(Json(key.toStdString())).toStdString()}};
    (void)co_await m_backend->auth().updateUserMetadata(std::move(data));
}

QCoro::Task<std::optional<QString>> HomePreferenceRepository::startupPathForSignedIn() {
    const std::optional<QString> member = signedInUserId(*m_backend);
    if (!member)
        co_return std::nullopt;
    // Captures the backend rather than `this`, and reads the session when called, not when built;
    // with no session left the result is the default home.
    auto fallback = [backend = m_backend] {
        const auto& session = backend->auth().currentSession();
        return session ? metadataEntry(session->user.userMetadata) : Json();
    };
    auto loader = [backend = m_backend, id = *member] { return loadAsValue(backend, id); };
    co_return co_await startupHomePath(std::move(fallback), std::move(loader), m_backend->clock());
}

} // namespace dadav
