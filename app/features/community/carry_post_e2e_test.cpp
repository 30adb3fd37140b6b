// SPDX-License-Identifier: GPL-3.0-or-later
// A post from the post sheet's draft against the running local backend: the member's row of
// `daily_carry` is upserted with the ticked pieces, sharing on, the trimmed caption and today's
// local date, and the feed shows the carry.
#include "features/community/carry_post_controller.h"

#include "core/backend/session_providers.h"
#include "core/platform/connectivity_providers.h"
#include "core/state/provider_container.h"
#include "features/community/carry_feed_providers.h"
#include "features/daily_carry/daily_carry_providers.h"
#include "features/profile/profile_providers.h"
#include "features/vault/vault_providers.h"
#include "features/vault/vault_screen_test_overrides.h"
#include "features/vault/vault_test_harness.h"
#include "testing/devstack_members.h"
#include "testing/run_task.h"

#include <QUuid>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using test::DevstackMembers;
using test::runTask;

// Takes a post all the way through a live backend: a signed-in member ticks pieces in the
// controller, the repository writes the row, and a separate feed repository reads it back, so the
// checks see what was stored. The scene is set with direct superuser writes, while the vault and
// the profile the controller reads are overridden with the same values. The pieces need real rows
// as well as the override, because the post sends ids and the feed is expected to return brands.
Knife ownPiece(const QString& owner, const char* brand, const char* model, const char* category) {
    Knife knife;
    knife.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    knife.userId = owner;
    knife.brand = QString::fromUtf8(brand);
    knife.model = QString::fromUtf8(model);
    knife.category = QString::fromUtf8(category);
    DevstackMembers::runAsSuperuser(
        "insert into public.knives (id, user_id, brand, model, category) values ($1, $2, $3, $4, $5)",
        {knife.id.toUtf8(), owner.toUtf8(), knife.brand.toUtf8(), knife.model.toUtf8(),
         knife.category.toUtf8()});
    return knife;
}

TEST(CarryPostE2eTest, APostUpsertsTodaysRowAndTheFeedShowsIt) {
    DevstackMembers members;
    // A missing backend fails the test instead of skipping it; the macro also returns, so nothing
    // below runs without one.
    if (!members.available())
        GTEST_FAIL() << DevstackMembers::missingText();
    const auto client = members.signIn("poster");
    const QString me = signedInUserId(*client).value();
    // The id form without dashes gives twelve hex digits after the prefix, new on every run, so an
    // earlier run's username does not collide.
    const QString handle = u"poster_"_s + QUuid::createUuid().toString(QUuid::Id128).left(12);
    // The stored profile has to agree with the overridden one below, which satisfies the
    // controller's demand for a public profile with a username.
    DevstackMembers::runAsSuperuser("update public.profiles set is_public = true, handle = $2 where id = $1",
                                    {me.toUtf8(), handle.toUtf8()});
    const std::vector<Knife> vault{ownPiece(me, "Spyderco", "Para 3", "knife"),
                                   ownPiece(me, "Olight", "i3T", "flashlight"),
                                   ownPiece(me, "Tactile Turn", "Bolt", "pen")};
    test::VaultHarness harness{client};
    ProviderContainer container{{
        overrideWithValue(supabaseProvider, client),
        test::overrideSignedInMember([me](Ref&) { return std::optional<QString>(me); }),
        overrideWith(vaultListProvider,
                     [vault](Ref&) -> QCoro::Task<std::vector<Knife>> { co_return vault; }),
        overrideWith(meProvider,
                     [me, handle](Ref&) -> QCoro::Task<std::optional<Me>> {
                         co_return Me::fromJson(Json{{"id", me.toStdString()},
                                                     {"is_public", true},
                                                     {"handle", handle.toStdString()}});
                     }),
        overrideWithValue(isOnlineProvider, true),
        overrideWithValue(dailyCarryRepositoryProvider,
                          std::make_shared<DailyCarryRepository>(client, harness.sharedCache())),
    }};

    // The second pass posts again on the same day. Its draft may start with the first row already
    // ticked, so ticking both pieces again must neither add an id nor change the order.
    for (const QString& caption : {u"  First try "_s, u" Desk day  "_s}) {
        CarryPostController sheet(container);
        ASSERT_TRUE(test::processEventsUntil([&] { return sheet.ready(); }, 10s));
        sheet.setTicked(vault[2].id, true);
        sheet.setTicked(vault[0].id, true);
        sheet.setCaption(caption);
        ASSERT_EQ(runTask(sheet.post()), CarryPostOutcome::Posted);
    }

    const std::vector<CarryFeedEntry> feed = runTask(CarryFeedRepository(client).list());
    // The feed may hold carries of other members, so only this member's entries are judged.
    std::vector<const CarryFeedEntry*> mine;
    for (const CarryFeedEntry& entry : feed)
        if (entry.userId == me)
            mine.push_back(&entry);
    ASSERT_EQ(mine.size(), 1u) << "one row per member and day";
    // No clock is overridden here, so both sides use the real local date.
    EXPECT_EQ(mine[0]->carryDate, localDateKey());
    EXPECT_EQ(mine[0]->handle, handle);
    // The second caption has replaced "First try", and its outer blanks are gone.
    EXPECT_EQ(mine[0]->caption, u"Desk day"_s);
    ASSERT_EQ(mine[0]->items.size(), 2u);
    // The pen is last in the vault but was ticked first, so it has to come back first.
    EXPECT_EQ(mine[0]->items[0].id, vault[2].id);
    EXPECT_EQ(mine[0]->items[1].id, vault[0].id);
    EXPECT_EQ(mine[0]->items[1].brand, u"Spyderco"_s);
}

} // namespace
} // namespace dadav
