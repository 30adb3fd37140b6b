// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The redirect that runs before every navigation: signed-out visitors to the landing page (public
// link pages excepted), signed-in members on from the sign-in pages, banned members to "/banned",
// members who have not accepted the current terms to "/welcome", non-admins out of "/admin".

#include "core/router/route_location.h"
#include "core/state/provider.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace dadav {

// What the gates read of the member's profile row.
struct MemberStanding {
    QString role = QStringLiteral("user"); // "user" when the row has none
    bool banned = false;                   // role "banned"
    bool acceptedCurrentTerms = false;     // terms accepted, and of the current version

    friend bool operator==(const MemberStanding&, const MemberStanding&) = default;
};

// The one way the router reads the profile feature. Each function reads its providers when called
// (never subscribed), so the router can call it at any navigation.
struct EntryGates {
    // The row as `meProvider` holds it now: none until a row has loaded, and none when signed out.
    std::function<std::optional<MemberStanding>()> standing;
    // Where a member goes on from a sign-in or welcome page: `next` when safeAppDestination accepts
    // it, else the preferred home path in the current auth user's metadata ("/vault" by default).
    std::function<QString(const std::optional<QString>& next)> entryDestination;
    // The home path "/start" opens for the signed-in member: loaded within 3 seconds, else the
    // metadata the device holds; never fails.
    std::function<QCoro::Task<QString>()> startupHomePath;
};

// Over the profile feature: the standing of `meProvider`'s row (none until it loads, so the ban and
// terms gates wait), its entry destination after the route table's safety check, and the member's
// start screen.
extern const Provider<EntryGates> entryGatesProvider;

struct EntryGateInputs {
    bool signedIn = false;
    std::optional<MemberStanding> standing;
    std::function<QString(const std::optional<QString>& next)> entryDestination;
};

// The global redirect: the new location, or none to stay. Pure.
[[nodiscard]] std::optional<QString> entryRedirect(const RouteLocation& location,
                                                   const EntryGateInputs& inputs);

} // namespace dadav
