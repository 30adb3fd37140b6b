// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/presence/app_presence.h"

#include "core/api/api_client.h"
#include "core/api/api_providers.h"
#include "core/async/future.h"
#include "core/backend/session_providers.h"
#include "core/http/cancel_token.h"
#include "core/json/json.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <utility>

namespace dadav {

struct AppPresence::State {
    std::shared_ptr<ApiClient> api;
    SignedInMemberReader member;
    std::optional<QString> platform;
    Clock* clock = nullptr;

    std::optional<QString> lastMember;
    bool registered = false;
    std::uint64_t generation = 0;
    std::optional<SharedFuture<bool>> inFlight;
    std::optional<CancelToken> cancel;

    void cancelPost(const QString& reason) {
        if (cancel)
            cancel->cancel(reason);
        cancel.reset();
    }
    // Whether a try for `member` made under `taken` still speaks for the signed-in member.
    [[nodiscard]] bool stillFor(const QString& forMember, std::uint64_t taken) const {
        return generation == taken && member() == forMember;
    }
};

namespace {

[[nodiscard]] bool answeredOk(const Json& body) {
    if (!body.is_object())
        return false;
    const auto ok = body.find("ok");
    return ok != body.end() && ok->is_boolean() && ok->get<bool>();
}

QCoro::Task<bool> registerPresence(std::shared_ptr<AppPresence::State> state, QString member,
                                   std::uint64_t generation, CancelToken cancel) {
    const QString platform = state->platform.value_or(QString());
    for (int attempt = 0; attempt < AppPresence::kTries; ++attempt) {
        if (attempt > 0)
            co_await state->clock->sleep(AppPresence::kRetryDelay);
        if (!state->stillFor(member, generation))
            co_return false;
        HttpRequest request =
            ApiClient::request("POST", kAppSeenPath, Json{{"platform", platform.toStdString()}}, member);
        request.cancel = cancel;
        Json body;
        bool answered = false;
        try {
            body = co_await ApiCall::json(*state->api, std::move(request));
            answered = true;
        } catch (const ApiException&) {
            // Refused, unreachable, timed out or cancelled: the next try.
        } catch (const JsonFormatError&) {
            // An answer that is not JSON is not an "ok".
        }
        // A failure or an answer for a member who is gone (the post was cancelled for the change)
        // ends the registration now instead of after one more wait.
        if (!state->stillFor(member, generation))
            co_return false;
        if (answered && answeredOk(body)) {
            state->registered = true;
            co_return true;
        }
    }
    co_return false;
}

} // namespace

std::optional<QString> appPresencePlatform() {
    return QStringLiteral("windows");
}

AppPresence::AppPresence(std::shared_ptr<ApiClient> api, SignedInMemberReader member,
                         std::optional<QString> platform, Clock& clock)
    : m_state(std::make_shared<State>()) {
    m_state->api = std::move(api);
    m_state->member = std::move(member);
    m_state->platform = std::move(platform);
    m_state->clock = &clock;
}

AppPresence::~AppPresence() {
    dispose();
}

QCoro::Task<bool> AppPresence::ensureRegistered(bool force) {
    const std::shared_ptr<State> state = m_state;
    const std::optional<QString> member = state->member();
    if (member != state->lastMember) {
        state->cancelPost(QStringLiteral("Account changed"));
        ++state->generation;
        state->lastMember = member;
        state->registered = false;
        state->inFlight.reset();
    }
    if (!member || !state->platform)
        co_return false;
    if (state->inFlight) {
        const SharedFuture<bool> running = *state->inFlight;
        co_return co_await running;
    }
    if (state->registered && !force)
        co_return true;

    const std::uint64_t generation = state->generation;
    CancelToken cancel;
    state->cancel = cancel;
    SharedFuture<bool> registration = share(registerPresence(state, *member, generation, cancel));
    if (!registration.isReady()) {
        state->inFlight = registration;
        registration.onSettled([weak = std::weak_ptr<State>(state), generation] {
            const auto alive = weak.lock();
            if (alive && alive->generation == generation) {
                alive->inFlight.reset();
                alive->cancel.reset();
            }
        });
    }
    co_return co_await registration;
}

void AppPresence::dispose() {
    ++m_state->generation;
    m_state->cancelPost(QStringLiteral("App presence disposed"));
    m_state->inFlight.reset();
}

const Provider<std::shared_ptr<AppPresence>> appPresenceProvider(
    [](Ref& ref) {
        // The container owns the backend client; presence must not keep it alive.
        std::weak_ptr<BackendClient> backend = ref.watch(supabaseProvider);
        auto presence = std::make_shared<AppPresence>(
            ref.watch(apiClientProvider), [backend]() -> std::optional<QString> {
                const auto client = backend.lock();
                return client ? signedInUserId(*client) : std::nullopt;
            });
        ref.onDispose([weak = std::weak_ptr<AppPresence>(presence)] {
            if (const auto alive = weak.lock())
                alive->dispose();
        });
        return presence;
    },
    {.name = "appPresenceProvider"});

} // namespace dadav
