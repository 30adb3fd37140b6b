// SPDX-License-Identifier: GPL-3.0-or-later
// The care reminders and log against the local backend: the prefetch, the reminder writes through
// the web API, the restart of a reminder when its action is logged, sessions and the entry removal
// that keeps a session's cost, and another member who can change none of it.
#include "features/maintenance/maintenance_repository.h"

#include "core/api/api_client.h"
#include "core/api/api_exception.h"
#include "core/backend/backend_client.h"
#include "core/backend/backend_errors.h"
#include "features/maintenance/maintenance_log_form.h"
#include "features/vault/vault_test_harness.h"
#include "testing/devstack_members.h"
#include "testing/run_task.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QDateTime>

using namespace Qt::StringLiterals;

namespace dadav {
namespace {

using test::runTask;

// Gives the UTC calendar day as ISO text, so the expected due dates do not depend on the machine's
// time zone. For example, 1 on 2026-01-31 gives "2026-02-01". The clock is read at each call.
QString utcDayFromToday(int days) {
    return QDateTime::currentDateTimeUtc().date().addDays(days).toString(Qt::ISODate);
}

class MaintenanceE2eTest : public ::testing::Test {
protected:
    // Without the local stack the test fails instead of being skipped, and the fatal failure keeps
    // its body from running. The order matters: the harness is built over the signed-in client,
    // and the repository needs both. Each test signs up its own member, and counts such as one due
    // entry in the activity rely on that member starting with no rows.
    void SetUp() override {
        if (!members.available())
            GTEST_FAIL() << test::DevstackMembers::missingText();
        client = members.signInAs(test::DevstackMembers::newEmail("maintenance"));
        harness = std::make_unique<test::VaultHarness>(client);
        member = harness->member();
        repo = repositoryFor(client, *harness);
    }
    // Static and given its client and harness, so that a test can build a second member's
    // repository beside the fixture's own. The web API address comes from DADAV_API_BASE.
    static std::unique_ptr<MaintenanceRepository> repositoryFor(const std::shared_ptr<BackendClient>& member,
                                                                test::VaultHarness& harness) {
        return std::make_unique<MaintenanceRepository>(
            member, test::apiClientOver(member, QUrl(qEnvironmentVariable("DADAV_API_BASE"))),
            harness.sharedCache());
    }
    Knife insert(const char* brand) {
        Knife knife;
        knife.brand = QString::fromUtf8(brand);
        knife.model = QStringLiteral("Test");
        return runTask(harness->repo().insert(knife, GateContext()));
    }
    std::vector<Reminder> reminders(const QString& knifeId) {
        return runTask(repo->reminders(knifeId, true));
    }
    std::vector<Json> log(const QString& knifeId) { return runTask(repo->log(knifeId, true)); }

    // Members are destroyed in reverse order, so the repository goes before the harness whose
    // cache it was given.
    test::DevstackMembers members;
    std::shared_ptr<BackendClient> client;
    std::unique_ptr<test::VaultHarness> harness;
    QString member;
    std::unique_ptr<MaintenanceRepository> repo;
};

TEST_F(MaintenanceE2eTest, ThePrefetchReadsTheRemindersAndLogOfTheMembersItems) {
    const Knife knife = insert("Cared");
    const std::string id = knife.id.toStdString();
    // The rows are written through the client, not the repository, so the repository can learn of
    // them only by reading them itself.
    runTask(
        client->from(QStringLiteral("maintenance_reminders"))
            .insert(Json{
                {"knife_id", id}, {"action_type", "oil"}, {"interval_days", 30}, {"next_due", "2026-03-01"}})
            .execute());
    // The older entry goes in first, so finding "strop" at index 0 below shows sorting by date and
    // not insertion order.
    runTask(
        client->from(QStringLiteral("maintenance_log"))
            .insert(Json::array(
                {Json{{"knife_id", id}, {"action_type", "clean"}, {"action_date", "2026-01-01T10:00:00Z"}},
                 Json{{"knife_id", id}, {"action_type", "strop"}, {"action_date", "2026-02-01T10:00:00Z"}}}))
            .execute());
    harness->setOfflineAccess(member, true);

    runTask(repo->prefetchForKnives({knife.id}));

    const auto cached = runTask(repo->reminders(knife.id));
    ASSERT_EQ(cached.size(), 1U);
    EXPECT_EQ(cached[0].intervalDays, 30);
    EXPECT_EQ(cached[0].nextDue, QStringLiteral("2026-03-01"));
    const auto rows = runTask(repo->log(knife.id));
    ASSERT_EQ(rows.size(), 2U);
    EXPECT_EQ(rows[0].at("action_type"), "strop"); // newest first
}

TEST_F(MaintenanceE2eTest, AReminderIsAddedRestartedByMarkingDoneChangedAndRemoved) {
    const Knife knife = insert("Sharp");
    runTask(repo->addReminder(knife.id, u"sharpening"_s, 30));
    runTask(repo->addReminder(knife.id, u"sharpening"_s, 60)); // the same action: new interval, from today
    auto schedule = reminders(knife.id);
    // The second add replaced the first instead of standing beside it: one reminder, with 60 days
    // and not 30.
    ASSERT_EQ(schedule.size(), 1U);
    const Reminder added = schedule[0];
    EXPECT_EQ(added.actionType, u"sharpening"_s);
    EXPECT_EQ(added.intervalDays, 60);
    EXPECT_EQ(added.nextDue, utcDayFromToday(60));
    EXPECT_TRUE(added.enabled);

    // Overdue now: the activity's due list shows it with its item.
    runTask(client->from(u"maintenance_reminders"_s)
                .update(Json{{"next_due", "2020-01-01"}})
                .eq(u"id"_s, added.id)
                .execute());
    const Json activity = runTask(repo->activity());
    ASSERT_EQ(activity.at("due").size(), 1U);
    // A due row carries its item nested under "knives", so the list can name the item without
    // another read.
    EXPECT_EQ(activity.at("due")[0].at("knives").at("brand"), "Sharp");
    EXPECT_EQ(Reminder::fromRow(activity.at("due")[0]).dueLabel().endsWith(u"d overdue"_s), true);

    runTask(repo->logAction(knife.id, u"sharpening"_s));
    const auto rows = log(knife.id);
    ASSERT_EQ(rows.size(), 1U);
    EXPECT_EQ(rows[0].at("action_type"), "sharpening");
    EXPECT_EQ(rows[0].at("user_id"), member.toStdString());
    // Logging the action moved next_due from 2020-01-01 to today plus the interval of 60 days,
    // which also empties the due list checked next.
    EXPECT_EQ(reminders(knife.id).at(0).nextDue, utcDayFromToday(60)); // restarted
    EXPECT_TRUE(runTask(repo->activity()).at("due").empty());
    EXPECT_EQ(runTask(repo->activity()).at("log").size(), 1U);

    // The result is the number of reminders added. With sharpening already there two are new, a
    // second call adds none, and the item ends with three.
    EXPECT_EQ(runTask(repo->applyRecommended(knife.id)), 2); // sharpening was there already
    EXPECT_EQ(runTask(repo->applyRecommended(knife.id)), 0);
    EXPECT_EQ(reminders(knife.id).size(), 3U);

    runTask(repo->setInterval(added.id, 14));
    runTask(repo->setEnabled(added.id, false));
    schedule = reminders(knife.id);
    // The item now has three reminders, so the changed one is found by id and not by its place in
    // the list.
    const auto changed =
        std::find_if(schedule.begin(), schedule.end(), [&](const Reminder& r) { return r.id == added.id; });
    ASSERT_NE(changed, schedule.end());
    EXPECT_EQ(changed->intervalDays, 14);
    EXPECT_FALSE(changed->enabled);

    // These are the values just outside the accepted range of 1 to 3650.
    for (int bad : {0, 3651}) {
        try {
            runTask(repo->setInterval(added.id, bad));
            ADD_FAILURE() << bad << " accepted";
        } catch (const ApiException& error) {
            EXPECT_EQ(error.status(), 400);
            EXPECT_EQ(error.message(), u"Enter 1–3650 days."_s);
        }
    }
    EXPECT_THROW(runTask(repo->addReminder(knife.id, u"clean"_s, 0)), ApiException);

    runTask(repo->remove(added.id));
    // Three reminders less the removed one.
    EXPECT_EQ(reminders(knife.id).size(), 2U);
}

TEST_F(MaintenanceE2eTest, ASessionSharesOneInsertAndDeletingItsCostEntryMovesTheCost) {
    const Knife knife = insert("Logged");
    MaintenanceLogForm form;
    // The two lists differ in order on purpose: entries follow offered, so sharpening comes first
    // and takes the cost and duration, although clean was chosen first.
    form.offered = {u"sharpening"_s, u"clean"_s};
    form.chosen = {u"clean"_s, u"sharpening"_s};
    form.cost = u"25"_s;
    form.duration = u"40"_s;
    form.angle = u"17"_s;
    // Built by hand instead of by checkMaintenanceLogForm, so the form's own date and time play no
    // part and the expected moment is fixed.
    const MaintenanceLogAccepted accepted{.durationMinutes = 40, .actionDate = u"2025-03-09T13:30:00.000Z"_s};
    runTask(repo->logEntries(knife.id, maintenanceLogEntries(form, accepted)));

    auto rows = log(knife.id);
    ASSERT_EQ(rows.size(), 2U);
    // Both rows came from one insert and share created_at, and they must come back as a single
    // session of two.
    EXPECT_EQ(rows[0].at("created_at"), rows[1].at("created_at"));
    const auto sessions = maintenanceSessions(rows);
    ASSERT_EQ(sessions.size(), 1U);
    ASSERT_EQ(sessions[0].size(), 2U);
    // Returns a copy, so the sharpening row stays usable after rows is read again below. The
    // action must be present, as the end of the list is not checked.
    const auto byAction = [&](const char* action) {
        return *std::find_if(rows.begin(), rows.end(),
                             [&](const Json& r) { return r.at("action_type") == action; });
    };
    const Json sharpening = byAction("sharpening");
    EXPECT_EQ(sharpening.at("cost").get<double>(), 25.0);
    EXPECT_EQ(sharpening.at("duration_minutes"), 40);
    EXPECT_EQ(sharpening.at("sharpening_angle").get<double>(), 17.0);
    EXPECT_TRUE(byAction("clean").at("cost").is_null());
    // The moments are compared after parsing because the same time can be written in more than one
    // way, here with and without milliseconds.
    EXPECT_EQ(Timestamp::parse(QString::fromStdString(sharpening.at("action_date").get<std::string>())),
              Timestamp::parse(std::string_view("2025-03-09T13:30:00Z")));

    // This removes the entry that held the session's cost. The 25 and the 40 minutes must pass to
    // the remaining clean entry, whose cost was null until now.
    runTask(repo->deleteEntry(knife.id, QString::fromStdString(sharpening.at("id").get<std::string>())));

    rows = log(knife.id);
    ASSERT_EQ(rows.size(), 1U);
    EXPECT_EQ(rows[0].at("action_type"), "clean");
    EXPECT_EQ(rows[0].at("cost").get<double>(), 25.0);
    EXPECT_EQ(rows[0].at("duration_minutes"), 40);

    // Two calls are two sessions.
    runTask(repo->logAction(knife.id, u"clean"_s));
    // The clean entry left from the first session and the one just logged must not be joined,
    // though their action is the same.
    EXPECT_EQ(maintenanceSessions(log(knife.id)).size(), 2U);
}

TEST_F(MaintenanceE2eTest, AnotherMembersRemindersAndEntriesNeverChange) {
    const Knife knife = insert("Theirs");
    runTask(repo->addReminder(knife.id, u"sharpening"_s, 30));
    // The entry names a false owner and a false item; the repository must replace both with the
    // signed-in member and the item passed in.
    runTask(repo->logEntries(
        knife.id, {Json{{"action_type", "clean"}, {"cost", 5}, {"user_id", "x"}, {"knife_id", "y"}}}));
    const Reminder reminder = reminders(knife.id).at(0);
    const Json entry = log(knife.id).at(0);
    EXPECT_EQ(entry.at("user_id"), member.toStdString()); // the entry's own keys could not name another
    EXPECT_EQ(entry.at("knife_id"), knife.id.toStdString());

    // The second member gets a separate client, harness and repository, so nothing is shared with
    // the owner's cache.
    auto other = members.signInAs(test::DevstackMembers::newEmail("maintenance-other"));
    test::VaultHarness otherHarness(other);
    const auto theirs = repositoryFor(other, otherHarness);
    // Takes the task by value because running it consumes it. An exception thrown inside the
    // coroutine comes out when runTask waits for it, which is within the try.
    const auto expect404 = [](QCoro::Task<void> write, const char* name) {
        try {
            runTask(std::move(write));
            ADD_FAILURE() << name << " accepted";
        } catch (const ApiException& error) {
            EXPECT_EQ(error.status(), 404) << name;
        }
    };
    expect404(theirs->addReminder(knife.id, u"clean"_s, 30), "addReminder");
    expect404(theirs->setInterval(reminder.id, 5), "setInterval");
    expect404(theirs->setEnabled(reminder.id, false), "setEnabled");
    expect404(theirs->remove(reminder.id), "remove");
    // This call returns a count, so it does not fit the Task<void> helper and repeats the check by
    // hand.
    try {
        (void)runTask(theirs->applyRecommended(knife.id));
        ADD_FAILURE() << "applyRecommended accepted";
    } catch (const ApiException& error) {
        EXPECT_EQ(error.status(), 404);
    }
    // Refused log writes surface as PostgrestException, while the refused reminder writes above
    // carry an API status of 404.
    EXPECT_THROW(runTask(theirs->logAction(knife.id, u"sharpening"_s)), PostgrestException);
    EXPECT_THROW(
        runTask(theirs->deleteEntry(knife.id, QString::fromStdString(entry.at("id").get<std::string>()))),
        PostgrestException);
    // Reading is not an error for the other member: the lists simply come back empty.
    EXPECT_TRUE(runTask(theirs->reminders(knife.id, true)).empty());
    EXPECT_TRUE(runTask(theirs->activity()).at("log").empty());

    // The owner's rows are compared whole with the copies taken before the attempts, so a change
    // to any compared field would show, not just a missing row.
    const auto after = reminders(knife.id);
    ASSERT_EQ(after.size(), 1U);
    EXPECT_EQ(after[0], reminder);
    const auto rows = log(knife.id);
    ASSERT_EQ(rows.size(), 1U);
    EXPECT_EQ(rows[0], entry);
}

} // namespace
} // namespace dadav
