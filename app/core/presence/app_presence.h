// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/async/clock.h"
#include "core/state/provider.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace dadav {

class ApiClient;

// Where the app says that the signed-in member uses it on this platform.
inline const QString kAppSeenPath = QStringLiteral("/api/app/seen");

// The platform name the server records ("ios", "android", "windows" or "macos"); this edition is
// the Windows one and always answers "windows".
[[nodiscard]] std::optional<QString> appPresencePlatform();

// The member signed in at the moment of the call, or none.
using SignedInMemberReader = std::function<std::optional<QString>()>;

// Makes sure the server holds, for the signed-in member, the record that they use the app (some
// server actions require it). Once per member per run it posts kAppSeenPath, with up to three
// tries 5 seconds apart; a try that belongs to a member who is no longer signed in is dropped.
// Failures are never shown: the caller gets false. Lives on the UI thread.
class AppPresence final {
public:
    AppPresence(std::shared_ptr<ApiClient> api, SignedInMemberReader member,
                std::optional<QString> platform = appPresencePlatform(), Clock& clock = Clock::system());
    ~AppPresence();
    AppPresence(const AppPresence&) = delete;
    AppPresence& operator=(const AppPresence&) = delete;

    // True when the record is known to exist for the signed-in member. Calls while one registration
    // runs share it; `force` registers again even when the record is known (after the server said
    // the app was required).
    [[nodiscard]] QCoro::Task<bool> ensureRegistered(bool force = false);
    // Cancels the post under way; later answers change nothing.
    void dispose();

    static constexpr int kTries = 3;
    static constexpr Clock::Duration kRetryDelay = std::chrono::seconds(5);

    struct State;

private:
    std::shared_ptr<State> m_state;
};

// The window's one AppPresence over apiClientProvider and the backend client's session; disposed
// with the provider.
extern const Provider<std::shared_ptr<AppPresence>> appPresenceProvider;

} // namespace dadav
