// SPDX-License-Identifier: GPL-3.0-or-later
#include "routes/entry_gates.h"

#include "routes/app_destinations.h"

namespace dadav {

namespace {

QCoro::Task<QString> vaultHome() {
    co_return QStringLiteral("/vault");
}

} // namespace

const Provider<EntryGates> entryGatesProvider(
    [](Ref&) {
        return EntryGates{
            .standing = [] { return std::optional<MemberStanding>(); },
            .entryDestination =
                [](const std::optional<QString>& next) {
                    return safeAppDestination(next).value_or(QStringLiteral("/vault"));
                },
            .startupHomePath = [] { return vaultHome(); },
        };
    },
    {.name = "entryGatesProvider"});

std::optional<QString> entryRedirect(const RouteLocation& location, const EntryGateInputs& inputs) {
    const QString& path = location.path;
    const bool authPage = path == QStringLiteral("/login") || path == QStringLiteral("/landing");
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
    if (!inputs.standing)
        return std::nullopt;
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
    return gateLocation(QStringLiteral("/welcome"), location.text);
}

} // namespace dadav
