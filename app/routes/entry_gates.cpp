// SPDX-License-Identifier: GPL-3.0-or-later
#include "routes/entry_gates.h"

#include "routes/app_destinations.h"

#include "core/backend/session_providers.h"
#include "core/json/json.h"
#include "features/profile/home_preference.h"
#include "features/profile/profile_providers.h"
#include "features/profile/profile_records.h"

#include <nlohmann/json.hpp>

#include <memory>

namespace dadav {

namespace {

// Decides whether a navigation stays put or moves elsewhere, and supplies the profile lookups
// behind that decision. The provider bundles closures over session and profile state, while
// entryRedirect touches no provider and works only from the inputs it is handed. Its checks run in
// a fixed order: signed in, sign-in page, row loaded, ban, terms, admin. The first one that
// applies returns, so moving a check changes who wins.
const QString kVaultHome = QStringLiteral("/vault");

std::optional<MemberStanding> standingOf(const Me& row) {
    return MemberStanding{
        .role = row.role(), .banned = row.isBanned(), .acceptedCurrentTerms = row.acceptedCurrentTerms()};
}

// The repository is taken by value so the coroutine frame keeps it alive across the co_await; the
// caller passes a temporary that a reference would outlive.
QCoro::Task<QString> startupHomeFor(std::shared_ptr<HomePreferenceRepository> homes) {
    if (!homes)
        co_return kVaultHome;
    const std::optional<QString> path = co_await homes->startupPathForSignedIn();
    co_return path.value_or(kVaultHome);
}

} // namespace

// The functions read the window's providers when the router calls them, so they hold the ref and
// answer as signed out once the provider is gone.
const Provider<EntryGates> entryGatesProvider(
    [](Ref& ref) {
        return EntryGates{
            .standing = [ref]() -> std::optional<MemberStanding> {
                if (!ref.isAlive())
                    return std::nullopt;
                const auto state = ref.read(meProvider);
                const auto* row = state.valueOrNull();
                // Two kinds of empty end here: no value held, and a loaded value without a row.
                // Both must be ruled out before the double dereference below.
                if (!row || !row->has_value())
                    return std::nullopt;
                return standingOf(**row);
            },
            .entryDestination =
                [ref](const std::optional<QString>& next) {
                    // Only a destination the route table knows rides through `next`.
                    const std::optional<QString> safe = safeAppDestination(next);
                    if (!ref.isAlive())
                        return safe.value_or(kVaultHome);
                    const std::optional<AuthUser> user = ref.read(currentUserProvider);
                    return entryDestination(safe,
                                            user ? std::optional<Json>(user->userMetadata) : std::nullopt);
                },
            .startupHomePath =
                [ref]() {
                    return startupHomeFor(ref.isAlive() ? ref.read(homePreferenceRepositoryProvider)
                                                        : nullptr);
                },
        };
    },
    {.name = "entryGatesProvider"});

std::optional<QString> entryRedirect(const RouteLocation& location, const EntryGateInputs& inputs) {
    const QString& path = location.path;
    const bool authPage = path == QStringLiteral("/login") || path == QStringLiteral("/landing");
    // The closing slash limits these to paths below the prefix: "/k/abc" is public, "/k" is not.
    const bool publicPage = path.startsWith(QStringLiteral("/k/")) ||
                            path.startsWith(QStringLiteral("/p/")) || path.startsWith(QStringLiteral("/r/"));
    if (!inputs.signedIn) {
        if (authPage || publicPage)
            return std::nullopt;
        return gateLocation(QStringLiteral("/landing"), location.text);
    }
    const auto onward = [&] { return inputs.entryDestination(location.queryValue(QStringLiteral("next"))); };
    if (authPage)
        return onward();
    // Guards the dereferences below; until a row loads, even "/admin" stays where it is.
    if (!inputs.standing)
        return std::nullopt;
    // Tested before the terms, so a banned member who has not accepted them goes from "/welcome"
    // to "/banned". Staying on "/banned" itself avoids a redirect loop.
    if (inputs.standing->banned) {
        if (path == QStringLiteral("/banned") || path.startsWith(QStringLiteral("/messages")))
            return std::nullopt;
        return QStringLiteral("/banned");
    }
    if (inputs.standing->acceptedCurrentTerms) {
        if (path == QStringLiteral("/welcome") || path == QStringLiteral("/banned"))
            return onward();
        return adminRouteRedirect(path, inputs.standing->role);
    }
    if (path == QStringLiteral("/welcome"))
        return std::nullopt;
    // The location travels as `next`: "/vault/7" becomes "/welcome?next=%2Fvault%2F7", which
    // onward() reads once the terms are accepted.
    return gateLocation(QStringLiteral("/welcome"), location.text);
}

} // namespace dadav
