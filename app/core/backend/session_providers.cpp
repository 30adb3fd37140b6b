// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/backend/session_providers.h"

#include "core/backend/auth_client.h"
#include "core/errors/errors.h"

namespace dadav {

const Provider<std::shared_ptr<BackendClient>> supabaseProvider(
    [](Ref&) -> std::shared_ptr<BackendClient> {
        throw StateError(QStringLiteral("supabaseProvider was read before start-up put the window's backend "
                                        "client in place (override it with the client initSupabase() made)"));
    },
    {.name = "supabaseProvider"});

const StreamProvider<AuthStateEvent> authStateProvider(
    // The client's own stream already hands a new subscriber the latest event first.
    [](Ref& ref) { return ref.watch(supabaseProvider)->auth().authStateStream(); },
    {.name = "authStateProvider"});

const Provider<std::optional<AuthUser>> currentUserProvider(
    [](Ref& ref) -> std::optional<AuthUser> {
        const auto event = ref.watch(authStateProvider);
        // Before the first event the client's own session is the truth.
        std::optional<AuthUser> user;
        if (const auto* latest = event.valueOrNull())
            user = latest->session ? std::optional(latest->session->user) : std::nullopt;
        else
            user = ref.watch(supabaseProvider)->auth().currentUser();
        if (user && user->id.isEmpty())
            return std::nullopt;
        return user;
    },
    {.name = "currentUserProvider"});

const Provider<std::optional<QString>> currentUserIdProvider(
    [](Ref& ref) -> std::optional<QString> {
        const auto user = ref.watch(currentUserProvider);
        return user ? std::optional(user->id) : std::nullopt;
    },
    {.name = "currentUserIdProvider"});

std::optional<QString> signedInUserId(BackendClient& client) {
    const auto& session = client.auth().currentSession();
    if (!session || session->user.id.isEmpty())
        return std::nullopt;
    return session->user.id;
}

std::function<bool(const QString&)> signedInMemberCheck(std::weak_ptr<BackendClient> client) {
    return [client = std::move(client)](const QString& member) {
        const auto c = client.lock();
        return c && !member.isEmpty() && signedInUserId(*c) == member;
    };
}

QString requireSignedInUserId(BackendClient& client) {
    if (auto member = signedInUserId(client))
        return *member;
    throw StateError("No member is signed in.");
}

const Provider<bool> isSignedInProvider([](Ref& ref) { return ref.watch(currentUserIdProvider).has_value(); },
                                        {.name = "isSignedInProvider"});

} // namespace dadav
