// SPDX-License-Identifier: GPL-3.0-or-later
#include "routes/entry_gates.h"

#include "routes/app_destinations.h"

#include "core/backend/session_providers.h"
#include "core/json/json.h"
#include "core/state/provider_container.h"
#include "features/profile/profile_providers.h"
#include "features/profile/profile_records.h"
#include "testing/run_task.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;

// The profile's rule as far as these cases need it: a safe `next`, else the preferred home.
QString onward(const std::optional<QString>& next) {
    return safeAppDestination(next).value_or(u"/community/friends"_s);
}

TEST(EntryRedirect, GatesInOrder) {
    const std::optional<MemberStanding> unloaded;
    const MemberStanding good{.acceptedCurrentTerms = true};
    const MemberStanding banned{.role = u"banned"_s, .banned = true};
    const MemberStanding bannedNoTerms{.role = u"banned"_s, .banned = true, .acceptedCurrentTerms = false};
    const MemberStanding noTerms{};
    const MemberStanding admin{.role = u"admin"_s, .acceptedCurrentTerms = true};
    struct Case {
        QString location;
        bool signedIn;
        std::optional<MemberStanding> standing;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        // Signed out: the landing page, with `next` when the destination is safe.
        {u"/vault"_s, false, unloaded, u"/landing?next=%2Fvault"_s},
        {u"/start"_s, false, unloaded, u"/landing"_s},
        {u"/"_s, false, unloaded, u"/landing"_s},
        {u"/k/abc"_s, false, unloaded, std::nullopt},
        {u"/p/abc"_s, false, unloaded, std::nullopt},
        {u"/r/abc"_s, false, unloaded, std::nullopt},
        {u"/landing"_s, false, unloaded, std::nullopt},
        {u"/login?next=%2Fvault"_s, false, unloaded, std::nullopt},
        {u"/w/abc"_s, false, unloaded, u"/landing?next=%2Fw%2Fabc"_s},
        {u"/invite/abc"_s, false, unloaded, u"/landing?next=%2Finvite%2Fabc"_s},
        {u"/admin"_s, false, good, u"/landing?next=%2Fadmin"_s},
        // Signed in on a sign-in page: on to `next` or the preferred home, row or no row.
        {u"/login?next=%2Fvault%2F7"_s, true, unloaded, u"/vault/7"_s},
        {u"/login?next=%2Flogin"_s, true, good, u"/community/friends"_s},
        {u"/landing"_s, true, good, u"/community/friends"_s},
        {u"/login?next=https%3A%2F%2Fevil.example"_s, true, good, u"/community/friends"_s},
        // No row yet: nothing more is checked.
        {u"/admin"_s, true, unloaded, std::nullopt},
        {u"/welcome"_s, true, unloaded, std::nullopt},
        // Banned: held on "/banned", conversations open; the ban wins over the terms.
        {u"/vault"_s, true, banned, u"/banned"_s},
        {u"/banned"_s, true, banned, std::nullopt},
        {u"/messages"_s, true, banned, std::nullopt},
        {u"/messages/c1"_s, true, banned, std::nullopt},
        {u"/welcome"_s, true, bannedNoTerms, u"/banned"_s},
        // Terms not accepted: held on "/welcome", with `next`.
        {u"/vault/7"_s, true, noTerms, u"/welcome?next=%2Fvault%2F7"_s},
        {u"/welcome"_s, true, noTerms, std::nullopt},
        {u"/banned"_s, true, noTerms, u"/welcome"_s},
        // Accepted: on from the welcome and ban pages; the admin gate.
        {u"/welcome?next=%2Fcase"_s, true, good, u"/case"_s},
        {u"/welcome"_s, true, good, u"/community/friends"_s},
        {u"/banned"_s, true, good, u"/community/friends"_s},
        {u"/vault"_s, true, good, std::nullopt},
        {u"/admin"_s, true, good, u"/vault"_s},
        {u"/admin/users"_s, true, good, u"/vault"_s},
        {u"/administrator"_s, true, good, std::nullopt},
        {u"/admin/users"_s, true, admin, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.location.toStdString() + (c.signedIn ? " signed in" : " signed out"));
        const auto result =
            entryRedirect(RouteLocation::parse(c.location),
                          {.signedIn = c.signedIn, .standing = c.standing, .entryDestination = onward});
        EXPECT_EQ(result, c.expected);
    }
}

// The gates over the profile feature: the row's standing, and the route table's check before the
// member's preferred home.
TEST(EntryGatesProvider, ReadsTheProfileRowAndChecksNextBeforeThePreferredHome) {
    AuthUser user;
    user.id = u"member-1"_s;
    user.userMetadata = Json{{"preferred_home", "friends"}};
    std::optional<Me> row;
    ProviderContainer container(std::vector<Override>{
        overrideWith(meProvider, [&row](Ref&) -> QCoro::Task<std::optional<Me>> { co_return row; }),
        overrideWithValue(currentUserProvider, std::optional<AuthUser>(user)),
    });
    const EntryGates gates = container.read(entryGatesProvider);
    const auto keepRow = container.listen(meProvider, [](const auto&, const auto&) {});

    EXPECT_EQ(gates.standing(), std::nullopt); // not loaded yet
    EXPECT_EQ(gates.entryDestination(u"/vault/7"_s), u"/vault/7"_s);
    EXPECT_EQ(gates.entryDestination(u"//evil.example/vault"_s), u"/community/friends"_s);
    EXPECT_EQ(gates.entryDestination(u"/login"_s), u"/community/friends"_s);
    EXPECT_EQ(gates.entryDestination(std::nullopt), u"/community/friends"_s);

    row = Me::fromJson(Json{{"id", "member-1"}, {"role", "banned"}});
    container.invalidate(meProvider);
    (void)test::runTask(test::awaited(container.future(meProvider)));
    const std::optional<MemberStanding> standing = gates.standing();
    ASSERT_TRUE(standing.has_value());
    EXPECT_TRUE(standing->banned);
    EXPECT_FALSE(standing->acceptedCurrentTerms);
}

} // namespace
} // namespace dadav
