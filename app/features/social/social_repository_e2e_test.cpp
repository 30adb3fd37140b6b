// SPDX-License-Identifier: GPL-3.0-or-later
// Friendships, people search, profiles and showcases against the running local backend.
#include "features/social/social_providers.h"

#include "core/api/api_exception.h"
#include "core/api/api_providers.h"
#include "core/backend/session_providers.h"
#include "main/window_overrides.h"
#include "testing/devstack_members.h"
#include "testing/run_task.h"
#include "testing/temp_dir.h"
#include "testing/window_container.h"

#include <QUuid>

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using test::DevstackMembers;
using test::runTask;

// Small, so that a read trusting one answer to hold everything misses rows.
constexpr int kCap = 2;

// Signs in throwaway members against the running backend and gives each a window of its own, so a
// test can play several people at once. A test calls member() for each person, drives the
// repository through social(), and uses direct SQL for state the repository has no call for, such
// as visibility or knives. All members of one test share the sign-in helper and the temporary
// directory.
class SocialE2eTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so a missing backend shows up
        // as a failure here instead of as confusing errors later. Both the members' backend and
        // the site address are needed, since the repository talks to both.
        if (!members.available() || qEnvironmentVariableIsEmpty("DADAV_API_BASE"))
            GTEST_FAIL() << DevstackMembers::missingText();
    }

    // Can be moved but not copied, because it owns its window. The reference from social() comes
    // out of that window's container, so keep the Member alive while using it.
    struct Member {
        std::shared_ptr<BackendClient> client;
        std::unique_ptr<ProviderContainer> window;
        QString id;
        SocialRepository& social() { return *window->read(socialRepositoryProvider); }
    };

    Member member(const char* who) {
        Member m;
        m.client = members.signIn(who);
        // value() throws when the sign-in left no user id, so no test goes on with an empty one.
        m.id = signedInUserId(*m.client).value();
        m.window =
            test::devstackWindow(m.client, dir)
                .with(overrideWith(socialRepositoryProvider,
                                   [](Ref& ref) {
                                       // Replaces the default page of 1000 rows with kCap, so that
                                       // a handful of friendships already takes several reads.
                                       return std::make_shared<SocialRepository>(
                                           ref.watch(supabaseProvider), ref.watch(apiClientProvider), kCap);
                                   }))
                .container();
        return m;
    }

    // A public member with a handle of its own, as the settings screen makes one.
    static QString makePublic(const Member& m, const char* prefix) {
        // Twelve hex digits of a fresh UUID, as in "ann_3f9c0a12b4de", keep handles from colliding
        // with those of earlier runs in the same database. The result is all lower case for a
        // lower-case prefix, which the upper-case lookups below rely on.
        const QString handle =
            QString::fromLatin1(prefix) + u'_' + QUuid::createUuid().toString(QUuid::Id128).left(12);
        // The display name becomes the bare prefix, without the random part, so tests can compare
        // it with a fixed text such as "ann".
        DevstackMembers::runAsSuperuser("update public.profiles set is_public = true, handle = $2, "
                                        "display_name = $3, bio = 'Slipjoints.' "
                                        "where id = $1",
                                        {m.id.toUtf8(), handle.toUtf8(), QByteArray(prefix)});
        return handle;
    }

    // Turns a refusal into its HTTP status. The 200 only means that no ApiException was thrown; it
    // is not read from an answer. Exceptions of other types pass through and fail the test.
    static int statusOf(const std::function<void()>& call) {
        try {
            call();
        } catch (const ApiException& refusal) {
            return refusal.status();
        }
        return 200;
    }

    // Points into `list`, so the result is valid only as long as that vector is neither changed
    // nor destroyed; null when nobody in it has the id.
    static const Friend* with(const std::vector<Friend>& list, const QString& otherId) {
        for (const Friend& f : list) {
            if (f.otherId == otherId)
                return &f;
        }
        return nullptr;
    }

    DevstackMembers members;
    TempDir dir;
};

TEST_F(SocialE2eTest, RequestAnswerAndRemoveBetweenTwoMembers) {
    Member ann = member("ann");
    Member ben = member("ben");
    makePublic(ann, "ann");

    EXPECT_EQ(statusOf([&] { runTask(ann.social().request(ann.id)); }), 400) << "no request to oneself";
    runTask(ann.social().request(ben.id));
    // The pair counts without regard to direction: ben asking ann clashes with ann's earlier
    // request to ben.
    EXPECT_EQ(statusOf([&] { runTask(ben.social().request(ann.id)); }), 409) << "one friendship per pair";

    std::vector<Friend> bens = runTask(ben.social().friends());
    ASSERT_EQ(bens.size(), 1u);
    // `incoming` depends on who reads: the same row is incoming for ben, the addressee, and
    // outgoing for ann, who asked.
    EXPECT_TRUE(bens[0].incoming);
    EXPECT_EQ(bens[0].status, u"pending"_s);
    EXPECT_EQ(bens[0].displayName, u"ann"_s) << "the requester's profile comes along";
    const std::vector<Friend> anns = runTask(ann.social().friends());
    ASSERT_EQ(anns.size(), 1u);
    EXPECT_FALSE(anns[0].incoming);

    // Ann passes the right friendship id but is its requester, and the refusal is a 404, the same
    // as for an id that does not exist.
    EXPECT_EQ(statusOf([&] { runTask(ann.social().respond(anns[0].id, true)); }), 404)
        << "only the addressee answers";
    runTask(ben.social().respond(bens[0].id, true));
    EXPECT_EQ(runTask(ann.social().friends()).at(0).status, u"accepted"_s);

    Member cat = member("cat");
    // Removing somebody else's friendship raises no error, so only the count read afterwards shows
    // that the row survived.
    runTask(cat.social().remove(bens[0].id)); // not cat's: nothing goes
    EXPECT_EQ(runTask(ann.social().friends()).size(), 1u);
    runTask(ben.social().remove(bens[0].id)); // either side removes
    EXPECT_TRUE(runTask(ann.social().friends()).empty());

    // Once the row is gone the pair can start over. This time ben asks, which makes ann the one
    // allowed to decline. A declined friendship stays in the list with its new status.
    runTask(ben.social().request(ann.id));
    const std::vector<Friend> again = runTask(ann.social().friends());
    ASSERT_EQ(again.size(), 1u);
    runTask(ann.social().respond(again[0].id, false));
    EXPECT_EQ(runTask(ben.social().friends()).at(0).status, u"declined"_s);
}

TEST_F(SocialE2eTest, ACappedRowCountHidesNoFriend) {
    Member ann = member("ann");
    // With two rows a read, the five friendships below arrive as 2, 2 and 1, and the short third
    // answer ends the reading. A repository that stopped after one read would return only two.
    members.capRows(*ann.client, kCap);
    std::vector<QString> others;
    for (const char* who : {"bo", "cy", "di", "ed", "fay"}) {
        // The requests run strictly one after another, so the last name in the list owns the
        // newest friendship, which the final check depends on.
        Member other = member(who);
        runTask(other.social().request(ann.id));
        others.push_back(other.id);
    }
    const std::vector<Friend> list = runTask(ann.social().friends());
    ASSERT_EQ(list.size(), others.size());
    for (const QString& id : others)
        EXPECT_NE(with(list, id), nullptr) << id.toStdString();
    EXPECT_EQ(list.front().otherId, others.back()) << "newest first";
}

TEST_F(SocialE2eTest, SearchProfileAndShowcase) {
    Member ann = member("ann");
    Member ben = member("ben");
    const QString handle = makePublic(ann, "ann");

    // Blanks, "@" and upper case are all undone by the normalisation, which leaves exactly the
    // handle. Its random part makes a single hit certain to be ann.
    const std::vector<PublicProfile> found = runTask(ben.social().search(u"  @"_s + handle.toUpper()));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].id(), ann.id);
    EXPECT_EQ(found[0].handle(), handle);
    // Other public members may be in the database too, so the check asks only for some profile
    // with a handle; ann guarantees that one exists.
    bool browsed = false;
    for (const PublicProfile& p : runTask(ben.social().search(u"*"_s)))
        browsed = browsed || p.handle().has_value();
    EXPECT_TRUE(browsed) << "\"*\" browses public members with a handle";

    const std::optional<PublicProfile> profile = runTask(ben.social().byHandle(handle));
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->name(), u"ann"_s);
    EXPECT_EQ(profile->bio(), u"Slipjoints."_s);
    EXPECT_EQ(runTask(ben.social().byHandle(handle.toUpper())), std::nullopt)
        << "the handle is not normalised";

    EXPECT_EQ(runTask(ben.social().showcase(u"nobody_"_s + handle)), std::nullopt) << "404";
    // The first knife is a favourite and not for sale, the second the reverse. Each must therefore
    // land in just one of the two lists, which the sizes of one below confirm.
    DevstackMembers::runAsSuperuser("insert into public.knives (user_id, brand, model, is_favorite) "
                                    "values ($1, 'Acme', 'One', true)",
                                    {ann.id.toUtf8()});
    DevstackMembers::runAsSuperuser(
        "insert into public.knives (user_id, brand, model, for_sale_at, ask_kind, "
        "ask_price) values ($1, 'Acme', 'Two', now(), 'sell', 90)",
        {ann.id.toUtf8()});
    const std::optional<Showcase> showcase = runTask(ben.social().showcase(handle));
    ASSERT_TRUE(showcase);
    ASSERT_EQ(showcase->items().size(), 1u);
    EXPECT_EQ(showcase->items()[0].model(), u"One"_s);
    ASSERT_EQ(showcase->forSale().size(), 1u);
    EXPECT_EQ(showcase->forSale()[0].askKind(), u"sell"_s);
    EXPECT_EQ(showcase->forSale()[0].askPrice(), 90.0);

    // Switches off the showcase while the profile itself stays public. The caller sees the same
    // empty result as for an unknown handle.
    DevstackMembers::runAsSuperuser("update public.profiles set public_showcase = 'none' where id = $1",
                                    {ann.id.toUtf8()});
    EXPECT_EQ(runTask(ben.social().showcase(handle)), std::nullopt);
}

// A private member's page opens for the member and their accepted friends, as the friends list
// links to it, and for nobody else; their showcase stays unshown.
TEST_F(SocialE2eTest, APrivateProfileOpensOnlyForItsFriends) {
    Member ann = member("ann");
    Member ben = member("ben");
    Member cat = member("cat");
    const QString handle = makePublic(ann, "ann");
    // Only the visibility is taken back; the handle, name and bio set by makePublic() stay, so the
    // lookups below have something to find.
    DevstackMembers::runAsSuperuser("update public.profiles set is_public = false where id = $1",
                                    {ann.id.toUtf8()});
    // Without a favourite knife the empty showcase at the end could be put down to an empty
    // collection instead of the private profile.
    DevstackMembers::runAsSuperuser("insert into public.knives (user_id, brand, model, is_favorite) "
                                    "values ($1, 'Acme', 'One', true)",
                                    {ann.id.toUtf8()});
    runTask(ben.social().request(ann.id));
    EXPECT_EQ(runTask(ben.social().byHandle(handle)), std::nullopt) << "a pending request is no friendship";
    runTask(ann.social().respond(runTask(ann.social().friends()).at(0).id, true));

    const std::optional<PublicProfile> asFriend = runTask(ben.social().byHandle(handle));
    ASSERT_TRUE(asFriend);
    EXPECT_EQ(asFriend->id(), ann.id);
    EXPECT_EQ(asFriend->bio(), u"Slipjoints."_s);
    EXPECT_TRUE(runTask(ann.social().byHandle(handle))) << "one's own page";
    EXPECT_EQ(runTask(cat.social().byHandle(handle)), std::nullopt) << "a stranger";
    EXPECT_EQ(runTask(ben.social().showcase(handle)), std::nullopt);
    // Even the exact handle finds nothing, so a private member cannot be discovered through the
    // search.
    EXPECT_TRUE(runTask(cat.social().search(handle)).empty());
}

} // namespace
} // namespace dadav
