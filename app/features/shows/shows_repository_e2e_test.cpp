// SPDX-License-Identifier: GPL-3.0-or-later
// The show directory against the local backend: every ShowsRepository operation for a member and a
// staff member, literal search texts, the paging past a row cap, listing visibility and the staff
// paths refused to a member.
#include "features/shows/shows_repository.h"

#include "core/api/api_client.h"
#include "core/api/api_exception.h"
#include "core/backend/backend_client.h"
#include "core/backend/backend_errors.h"
#include "core/backend/session_providers.h"
#include "core/time/zoned_time.h"
#include "testing/devstack_members.h"
#include "testing/run_task.h"

#include <nlohmann/json.hpp>

#include <QDateTime>

#include <gtest/gtest.h>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace dadav {
namespace {

using test::runTask;

// Drives the repository as two plain members and one made staff, against a real database that
// keeps its rows between tests. SetUp signs the three in and gives each a repository of their own;
// each test then adds shows through `add` and checks what the same or another member gets back.
// Show names start with a per-test tag, so a search finds this test's rows among others. Dates are
// day offsets from the device's local day, so the expectations do not depend on the date of the
// run. SQL run as superuser makes the staff member, approves listings and clears old shows.
LocalDate today() {
    return localDateOf(Timestamp::fromQDateTime(QDateTime::currentDateTimeUtc()));
}

class ShowsE2eTest : public ::testing::Test {
protected:
    void SetUp() override {
        // GTEST_FAIL returns from SetUp here, and a fatal failure in SetUp keeps the test body
        // from running, so the still null repositories are not used.
        if (!members.available())
            GTEST_FAIL() << test::DevstackMembers::missingText();
        ava = members.signIn("shows-a");
        ben = members.signIn("shows-b");
        staff = members.signIn("shows-staff");
        // The grant needs the account's user id, so it can run only after the sign-in.
        test::DevstackMembers::runAsSuperuser("select public.dev_make_staff($1::uuid)",
                                              {idOf(staff).toUtf8()});
        // The backend client and the API client belong to the same member, so direct reads and
        // staff calls go out under one identity.
        repoA = std::make_unique<ShowsRepository>(ava, test::DevstackMembers::api(ava));
        repoB = std::make_unique<ShowsRepository>(ben, test::DevstackMembers::api(ben));
        repoStaff = std::make_unique<ShowsRepository>(staff, test::DevstackMembers::api(staff));
        // Ten characters put before each show name and used as the search text.
        tag = test::DevstackMembers::newEmail("t").left(10);
    }
    [[nodiscard]] static QString idOf(const std::shared_ptr<BackendClient>& member) {
        return signedInUserId(*member).value_or(QString());
    }
    // Offsets count in days from today: -1 and 1 make a show that began yesterday and ends
    // tomorrow. Without `endIn` the draft has no end date, so the start date alone decides whether
    // the show is current. The returned record carries the id and creator that later steps need.
    Show add(ShowsRepository& repo, const QString& name, int startIn, std::optional<int> endIn,
             const QString& location = {}) {
        ShowDraft draft{.name = name, .location = location, .startDate = today().addDays(startIn)};
        if (endIn)
            draft.endDate = today().addDays(*endIn);
        return runTask(repo.createShow(draft));
    }
    // Keeps the order of the shows, so comparing the result also checks the sorting.
    [[nodiscard]] static QStringList names(const std::vector<Show>& shows) {
        QStringList out;
        for (const Show& show : shows)
            out << show.name;
        return out;
    }

    // Declared before the clients and repositories, so it is destroyed after them.
    test::DevstackMembers members;
    std::shared_ptr<BackendClient> ava;
    std::shared_ptr<BackendClient> ben;
    std::shared_ptr<BackendClient> staff;
    std::unique_ptr<ShowsRepository> repoA;
    std::unique_ptr<ShowsRepository> repoB;
    std::unique_ptr<ShowsRepository> repoStaff;
    QString tag;
};

TEST_F(ShowsE2eTest, ADirectoryOfCurrentShowsFoundByLiteralText) {
    const Show running = add(*repoA, tag + u" running"_s, -1, 1, u"Atlanta, GA"_s);
    EXPECT_EQ(running.createdBy, idOf(ava));
    (void)add(*repoA, tag + u" ended"_s, -3, -1);
    (void)add(*repoA, tag + u" one day yesterday"_s, -1, std::nullopt);
    (void)add(*repoA, tag + u" later"_s, 20, std::nullopt);
    // Two of the four remain: "ended" had its last day yesterday, and "one day yesterday" has no
    // end date, so its start counts. The rest come by start date, day -1 before day 20. Ben reads
    // what Ava added, so current shows are not limited to their creator.
    EXPECT_EQ(names(runTask(repoB->browse(tag))), QStringList({tag + u" running"_s, tag + u" later"_s}));

    // Each text holds characters with a meaning in a filter list, a quoted value or a pattern.
    const QString odd[] = {u"a,b (c)"_s, u"say \"hi\""_s, u"100%"_s, u"x_y"_s, u"back\\slash*"_s};
    for (const QString& text : odd)
        (void)add(*repoA, tag + u" "_s + text, 2, 3);
    (void)add(*repoA, tag + u" 100X"_s, 2, 3);
    (void)add(*repoA, tag + u" xzy"_s, 2, 3);
    // "100X" and "xzy" are decoys: with "%" or "_" read as a wildcard, "100%" or "x_y" would find
    // a second show and the one-name list would not match.
    for (const QString& text : odd) {
        const std::vector<Show> found = runTask(repoB->browse(tag + u" "_s + text));
        EXPECT_EQ(names(found), QStringList{tag + u" "_s + text}) << text.toStdString();
    }
    // The location counts, in any case.
    EXPECT_EQ(names(runTask(repoB->browse(u"atlanta, ga"_s))).filter(tag).size(), 1);
    // Nine tagged shows are current: "running", "later", the five odd texts and the two decoys.
    // That is below the search's limit of 10, so none is cut off.
    EXPECT_EQ(runTask(repoB->searchShows(tag)).size(), std::min<std::size_t>(10, 9));
    EXPECT_TRUE(runTask(repoB->searchShows(u"a"_s)).empty());
}

TEST_F(ShowsE2eTest, BrowsePagesPastTheBackendsRowCap) {
    for (int i = 0; i < 5; ++i)
        (void)add(*repoA, tag + u" paged %1"_s.arg(i), 1 + i, std::nullopt);
    members.capRows(*ben, 2);
    // With two rows a page, the five shows take reads of 2, 2 and 1; the short third page ends the
    // loop.
    ShowsRepository capped(ben, test::DevstackMembers::api(ben), 2);
    EXPECT_EQ(runTask(capped.browse(tag)).size(), 5u);
}

TEST_F(ShowsE2eTest, ShowsReadOneAtATimeAndOnlyStaffEditOrRemoveThem) {
    const Show show = add(*repoA, tag + u" detail"_s, 3, 4, u"Reno"_s);
    EXPECT_EQ(runTask(repoB->showDetail(show.id)).location, u"Reno"_s);
    EXPECT_EQ(runTask(repoB->visibleShow(show.id))->name, show.name);
    // A well-formed UUID, so the lookup fails for want of a row and not because of the id's form.
    // The same missing row is an empty optional from visibleShow and an exception from showDetail.
    const QString missing = u"00000000-0000-4000-8000-000000000000"_s;
    EXPECT_FALSE(runTask(repoB->visibleShow(missing)));
    EXPECT_THROW((void)runTask(repoB->showDetail(missing)), PostgrestException);

    ShowDraft edit{.name = tag + u" edited"_s,
                   .location = u"Reno, NV"_s,
                   .startDate = show.startDate,
                   .url = u"bladeshow.example"_s};
    // Ava created the show and Ben did not; both are refused, so having created a show gives no
    // right to change it.
    for (ShowsRepository* member : {repoA.get(), repoB.get()}) {
        try {
            (void)runTask(member->updateShow(show.id, edit));
            ADD_FAILURE() << "a member edited a show";
        } catch (const ApiException& e) {
            EXPECT_EQ(e.status(), 403);
        }
        // Tried separately from the edit, so a refused edit does not skip the removal check.
        try {
            runTask(member->removeShow(show.id));
            ADD_FAILURE() << "a member removed a show";
        } catch (const ApiException& e) {
            EXPECT_EQ(e.status(), 403);
        }
    }
    const Show edited = runTask(repoStaff->updateShow(show.id, edit));
    EXPECT_EQ(edited.name, tag + u" edited"_s);
    EXPECT_EQ(edited.url, u"https://bladeshow.example"_s);
    runTask(repoStaff->removeShow(show.id));
    EXPECT_FALSE(runTask(repoB->visibleShow(show.id)));
}

TEST_F(ShowsE2eTest, ListingsAreSeenByTheirOwnerUntilApprovedAndCountedWhenApproved) {
    const Show show = add(*repoA, tag + u" booths"_s, 0, 2);
    const ExhibitorListing own = runTask(
        repoB->createListing(show.id, u" Ben's Blades "_s, u" 7 "_s, u" "_s, u"https://ben.example"_s));
    // createListing sends no status, so this value is the backend's.
    EXPECT_EQ(own.status, u"pending"_s);
    EXPECT_EQ(own.userId, idOf(ben));
    EXPECT_EQ(own.displayName, u"Ben's Blades"_s);
    // A blurb of one blank was sent as null and reads back as no value.
    EXPECT_EQ(own.blurb, std::nullopt);

    // The pending listing is Ben's, so Ava gets nothing, whether she passes no viewer or her own
    // id.
    EXPECT_TRUE(runTask(repoA->listingsForShow(show.id, std::nullopt)).empty());
    EXPECT_TRUE(runTask(repoA->listingsForShow(show.id, idOf(ava))).empty());
    ASSERT_EQ(runTask(repoB->listingsForShow(show.id, idOf(ben))).size(), 1u);
    EXPECT_EQ(runTask(repoB->listing(own.id)).id, own.id);
    EXPECT_THROW((void)runTask(repoA->listing(own.id)), PostgrestException);

    const ExhibitorListing updated = runTask(repoB->updateListing(own.id, Json{{"blurb", "Damascus"}}));
    EXPECT_EQ(updated.blurb, u"Damascus"_s);
    // An update that reaches no row throws, whereas the delete below, which also reaches none,
    // ends quietly.
    EXPECT_THROW((void)runTask(repoA->updateListing(own.id, Json{{"blurb", "mine"}})), PostgrestException);
    runTask(repoA->deleteListing(own.id)); // someone else's: nothing happens
    test::DevstackMembers::runAsSuperuser(
        "update public.exhibitor_listings set status = 'approved' where id = $1::uuid", {own.id.toUtf8()});
    // With the status approved, Ava sees the listing without passing a viewer id.
    ASSERT_EQ(runTask(repoA->listingsForShow(show.id, std::nullopt)).size(), 1u);

    runTask(repoB->deleteListing(own.id));
    EXPECT_TRUE(runTask(repoB->listingsForShow(show.id, idOf(ben))).empty());
}

TEST_F(ShowsE2eTest, UpcomingKeepsTheFiveEarliestShowsWithApprovedListings) {
    // The window is the whole database's: earlier runs' shows leave it first.
    test::DevstackMembers::runAsSuperuser(
        "delete from public.shows where start_date between current_date - 1 and current_date + 31");
    QStringList expected;
    // Days 0 and 30 are the window's two ends. Seven shows qualify, so the limit of five keeps
    // days 0, 3, 6, 9 and 12 and drops 15 and 30.
    for (int day : {0, 3, 6, 9, 12, 15, 30}) {
        const Show show = add(*repoA, tag + u" in %1 days"_s.arg(day), day, std::nullopt);
        for (int booth = 0; booth < (day == 3 ? 2 : 1); ++booth) {
            const ExhibitorListing listing =
                runTask(repoB->createListing(show.id, u"Booth"_s, std::nullopt, std::nullopt, std::nullopt));
            test::DevstackMembers::runAsSuperuser(
                "update public.exhibitor_listings set status = 'approved' where id = $1::uuid",
                {listing.id.toUtf8()});
        }
        if (expected.size() < 5)
            expected << show.name;
        // The waiting show starts on day 1, so if it were counted it would come second and push
        // day 12 out of the five.
        if (day == 0) {
            // A show whose only listing waits for review is left out.
            const Show waiting = add(*repoA, tag + u" pending only"_s, 1, std::nullopt);
            (void)runTask(
                repoB->createListing(waiting.id, u"Booth"_s, std::nullopt, std::nullopt, std::nullopt));
        }
    }
    (void)add(*repoA, tag + u" in 32 days"_s, 32, std::nullopt);
    const std::vector<UpcomingShow> upcoming = runTask(repoA->upcomingWithExhibitors());
    QStringList got;
    for (const UpcomingShow& u : upcoming)
        got << u.show.name;
    EXPECT_EQ(got, expected);
    ASSERT_EQ(upcoming.size(), 5u);
    // Index 1 is the show of day 3, the one given two booths; a count of shows instead of listings
    // would give 1.
    EXPECT_EQ(upcoming[1].exhibitorCount, 2);
}

} // namespace
} // namespace dadav
