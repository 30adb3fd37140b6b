// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/async/clock.h"
#include "core/json/json.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace dadav {

class BackendClient;

// The pages a member may choose to open on, in the order the settings list them.
struct HomeChoice {
    QString key;
    QString label;
    QString path;
};
[[nodiscard]] const std::vector<HomeChoice>& homeChoices();

// The auth user's metadata entry that holds the choice.
inline constexpr const char* kPreferredHomeKey = "preferred_home";

// The key a stored value names: the value itself when it is exactly one of the keys (case and
// spaces count), else "vault".
[[nodiscard]] QString preferredHome(const Json& value);
// The path of the choice in a user's metadata; the vault without metadata.
[[nodiscard]] QString preferredHomePath(const std::optional<Json>& userMetadata);
// Where a member enters after sign-in or a gate: the requested destination, else the chosen home.
// `safeRequested` has passed the route table's safety check (safeAppDestination of app/routes): none
// when nothing was requested or the request was refused.
[[nodiscard]] QString entryDestination(const std::optional<QString>& safeRequested,
                                       const std::optional<Json>& userMetadata);

// The path "/start" opens: the loader's value, or the fallback's when the loader fails or takes more
// than three seconds on `clock`, turned into its home path. A late loader is left to finish unheard.
[[nodiscard]] QCoro::Task<QString> startupHomePath(std::function<Json()> fallback,
                                                   std::function<QCoro::Task<Json>()> loader, Clock& clock);

// The member's start-screen choice, kept in the auth user's metadata so it follows them to every
// device.
class HomePreferenceRepository final {
public:
    explicit HomePreferenceRepository(std::shared_ptr<BackendClient> backend);

    // The stored key for `userId`, read afresh from the auth service. Fails with StateError "Your
    // account changed." when the session is not that member's before or after the read.
    [[nodiscard]] QCoro::Task<QString> load(QString userId);
    // Stores one of the keys (any other value stores "vault"). StateError "Sign in first." when
    // signed out.
    [[nodiscard]] QCoro::Task<void> save(QString key);

    // "/start" for the member signed in now: their stored home, falling back to the copy the session
    // holds; none when signed out.
    [[nodiscard]] QCoro::Task<std::optional<QString>> startupPathForSignedIn();

private:
    std::shared_ptr<BackendClient> m_backend;
};

} // namespace dadav
