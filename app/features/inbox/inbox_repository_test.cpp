// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/inbox/inbox_repository.h"

#include "core/backend/backend_errors.h"
#include "core/backend/session_providers.h"
#include "core/state/provider_container.h"
#include "testing/run_task.h"
#include "testing/scripted_backend.h"

#include <gtest/gtest.h>

#include <functional>

#include <nlohmann/json.hpp>

namespace dadav {
namespace {

using test::runTask;
using test::ScriptedResponse;
using namespace Qt::StringLiterals;

// The scripted server matches answers and records requests by these paths, so the setup and the
// checks must use the same strings.
const QString kMessages = QStringLiteral("/rest/v1/messages");
const QString kFriendships = QStringLiteral("/rest/v1/friendships");
const QString kComparisons = QStringLiteral("/rest/v1/vault_comparisons");
const QString kReminders = QStringLiteral("/rest/v1/maintenance_reminders");
const QString kProfiles = QStringLiteral("/rest/v1/profiles");
const QString kLookup = QStringLiteral("/rest/v1/rpc/related_profiles");

// A backend whose inbox is empty: the four lists and the name lookup answer with no rows, and the
// profile update succeeds. A test replaces just the answers it cares about by calling on() again
// for the same method and path.
struct Inbox {
    Inbox() {
        for (const QString& path : {kMessages, kFriendships, kComparisons, kReminders})
            backend.server.on("GET", path, ScriptedResponse::json(200, "[]"));
        // A marking read updates the profile, so activity() with its default argument needs this
        // answer.
        backend.server.on("PATCH", kProfiles, ScriptedResponse::json(204, ""));
        backend.server.on("POST", kLookup, ScriptedResponse::json(200, "[]"));
    }
    test::ScriptedBackend backend;
    // The repository is built from the backend's client and clock, so it has to be declared after
    // the backend: members are initialized in declaration order.
    InboxRepository repository{backend.client, backend.clock};
};

// One friend request, three messages, one invite and two reminders give seven items, in that
// order. The rows are chosen so that nearly each one takes a different fallback for a missing
// name, subject, route or knife.
TEST(InboxRepository, ListsEachKindInItsOrderWithNamesRoutesAndTheUnreadFlag) {
    Inbox inbox;
    inbox.backend.server.on(
        "GET", kFriendships,
        ScriptedResponse::json(200, R"([{"id":"f1","requester_id":"u1","created_at":"t1"}])"));
    // The three rows differ on purpose: m1 is from staff yet has a conversation, m2 is a read
    // message in a conversation, and m3 lacks the body, read_at and conversation_id keys
    // altogether.
    inbox.backend.server.on("GET", kMessages, ScriptedResponse::json(200, R"([
            {"id":"m1","subject":"","body":null,"is_admin":true,"sender_id":"staff","conversation_id":"c9",
             "read_at":null,"created_at":"t2","message_kind":"drop"},
            {"id":"m2","subject":"Hi","body":"b","is_admin":false,"sender_id":"u2","conversation_id":"c1",
             "read_at":"t0","created_at":"t3","message_kind":null},
            {"id":"m3","subject":null,"is_admin":false,"sender_id":"u4","created_at":"t4"}])"));
    inbox.backend.server.on(
        "GET", kComparisons,
        ScriptedResponse::json(200, R"([{"id":"v1","initiator_id":"u3","created_at":"t5"}])"));
    // r1 has a knife without a model, r2 has neither a knife nor an action type.
    inbox.backend.server.on(
        "GET", kReminders,
        ScriptedResponse::json(200, R"([{"id":"r1","knife_id":"k1","action_type":"pivot_lubrication",
            "next_due":"2026-01-01","knives":{"brand":"Benchmade","model":null}},
            {"id":"r2","knife_id":"k2","action_type":null,"next_due":"2025-12-30","knives":null}])"));
    // The four senders cover the name's fallbacks: u1 has a display name, u2 an empty one with a
    // handle, u3 a null one without a handle, and u4 has no row at all.
    inbox.backend.server.on("POST", kLookup,
                            ScriptedResponse::json(200, R"([{"id":"u1","display_name":"Ana","handle":"ana"},
                                {"id":"u2","display_name":"","handle":"bo"},{"id":"u3","display_name":null}])"));

    const std::vector<ActivityItem> items = runTask(inbox.repository.activity(false));
    ASSERT_EQ(items.size(), 7u);
    // Comparing the whole item also checks the fields not named here, which must keep their
    // defaults.
    EXPECT_EQ(items[0], (ActivityItem{.type = ActivityType::friendRequest,
                                      .id = QStringLiteral("f1"),
                                      .subject = QStringLiteral("Ana"),
                                      .subtitle = QStringLiteral("wants to connect"),
                                      .route = QStringLiteral("/messages/friends"),
                                      .createdAt = QStringLiteral("t1")}));
    // The empty subject is replaced by the staff title, and the null body becomes an empty string,
    // not an absent one. The conversation id is kept although no route is built from it.
    EXPECT_EQ(items[1], (ActivityItem{.type = ActivityType::message,
                                      .id = QStringLiteral("m1"),
                                      .subject = QStringLiteral("Message from DADAV"),
                                      .subtitle = QStringLiteral("from DADAV Team"),
                                      .body = QString(),
                                      .createdAt = QStringLiteral("t2"),
                                      .unread = true,
                                      .isAdmin = true,
                                      .messageKind = QStringLiteral("drop"),
                                      .conversationId = QStringLiteral("c9")}))
        << "a staff message opens no conversation";
    // An empty display name counts as missing, so the handle is shown with an @ in front.
    EXPECT_EQ(items[2].subtitle, QStringLiteral("from @bo"));
    EXPECT_EQ(items[2].route, QStringLiteral("/messages/c1"));
    EXPECT_FALSE(items[2].unread) << "read";
    // A null subject on a member's message gives the plain title, unlike the staff title of m1.
    EXPECT_EQ(items[3].subject, QStringLiteral("Message"));
    EXPECT_EQ(items[3].subtitle, QStringLiteral("from Someone")) << "no profile row";
    EXPECT_EQ(items[3].route, std::nullopt) << "no conversation";
    EXPECT_EQ(items[4].type, ActivityType::comparisonInvite);
    EXPECT_EQ(items[4].subject, QStringLiteral("Someone"));
    // With a null model the brand stands alone, without a trailing space.
    EXPECT_EQ(items[5].subject, QStringLiteral("Benchmade"));
    // The underscore becomes a space and each word gets a capital: "pivot_lubrication" is shown as
    // "Pivot Lubrication".
    EXPECT_EQ(items[5].subtitle, QStringLiteral("Pivot Lubrication · due 2026-01-01"));
    EXPECT_EQ(items[5].route, QStringLiteral("/vault/k1/maintenance"));
    // A reminder's due date fills the createdAt field.
    EXPECT_EQ(items[5].createdAt, QStringLiteral("2026-01-01"));
    // Without a knife row the subject falls back to a general word, and a null action type is
    // shown as a dash.
    EXPECT_EQ(items[6].subject, QStringLiteral("An item"));
    EXPECT_EQ(items[6].subtitle, QStringLiteral("— · due 2025-12-30"));
    EXPECT_TRUE(inbox.backend.server.requestsTo(kProfiles).isEmpty()) << "not marked read";

    const Json lookup = inbox.backend.server.requestsTo(kLookup).front().jsonBody();
    // The ids are gathered from friend requests, then invites, then messages, which puts u3 before
    // u2 although the invite is listed after the messages.
    EXPECT_EQ(lookup, Json::parse(R"({"p_ids":["u1","u3","u2","u4"]})")) << "staff senders are not looked up";
    // The scripted server returns its rows whatever the query says, so the filters can only be
    // checked in the request itself. With lte a reminder due on the day itself is included.
    const QString reminders = inbox.backend.server.requestsTo(kReminders).front().decodedQuery();
    EXPECT_TRUE(reminders.contains(QStringLiteral("next_due=lte.2026-01-01"))) << reminders.toStdString();
    EXPECT_TRUE(reminders.contains(QStringLiteral("enabled=eq.true")));
}

// Two cases share one backend: the default read stamps the profile even when there is nothing to
// list, and a messages table without the kind column is read again without failing the list.
TEST(InboxRepository, EmptyInboxStampsTheSeenTimeAndABackendWithoutTheKindColumnStillLists) {
    Inbox inbox;
    EXPECT_TRUE(runTask(inbox.repository.activity()).empty());
    EXPECT_TRUE(inbox.backend.server.requestsTo(kLookup).isEmpty()) << "no names to look up";
    ASSERT_EQ(inbox.backend.server.requestsTo(kProfiles).size(), 1);
    EXPECT_TRUE(inbox.backend.server.requestsTo(kProfiles).front().jsonBody().contains("alerts_seen_at"));

    // This answer serves only the first read and the one set by on() serves those after it, so the
    // list can only succeed if the repository asks a second time.
    inbox.backend.server.onceThen(
        "GET", kMessages,
        ScriptedResponse::json(
            400, R"({"code":"42703","message":"column messages.message_kind does not exist"})"));
    inbox.backend.server.on("GET", kMessages,
                            ScriptedResponse::json(200, R"([{"id":"m1","is_admin":true,"created_at":"t"}])"));
    const std::vector<ActivityItem> items = runTask(inbox.repository.activity(false));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].messageKind, std::nullopt);

    // The code is the same 42703 but the column is another one, so the repository has to tell the
    // two apart by more than the code. This answer also stays in place, so a second try would not
    // help.
    inbox.backend.server.on(
        "GET", kMessages,
        ScriptedResponse::json(400,
                               R"({"code":"42703","message":"column messages.subject does not exist"})"));
    EXPECT_THROW(runTask(inbox.repository.activity(false)), PostgrestException) << "another column fails";
}

// Each case names one write and the exact request it must send. The recipient filter is in every
// query, and both deletes also require a null conversation_id, which is what keeps the messages of
// a conversation.
TEST(InboxRepository, WritesTouchOnlyTheMembersReceivedRowsAndDeleteNoConversationsMessage) {
    const QString member = test::kScriptedMember;
    // The fraction has six digits, so a clock value cut to milliseconds on its way into read_at
    // would fail the comparison.
    const QString now = QStringLiteral("2026-03-04T05:06:07.123456Z");
    const struct {
        const char* name;
        std::function<QCoro::Task<void>(InboxRepository&)> write;
        QByteArray method;
        QString query;
        Json body;
    } cases[] = {
        {"read", [](InboxRepository& r) { return r.setMessageRead(QStringLiteral("m 1"), true); }, "PATCH",
         u"id=eq.m 1&recipient_id=eq."_s + member, Json{{"read_at", now.toStdString()}}},
        {"unread", [](InboxRepository& r) { return r.setMessageRead(QStringLiteral("m1"), false); }, "PATCH",
         u"id=eq.m1&recipient_id=eq."_s + member, Json{{"read_at", nullptr}}},
        {"all read", [](InboxRepository& r) { return r.markAllRead(); }, "PATCH",
         u"recipient_id=eq."_s + member + u"&read_at=is.null"_s, Json{{"read_at", now.toStdString()}}},
        {"delete", [](InboxRepository& r) { return r.deleteMessage(QStringLiteral("m1")); }, "DELETE",
         u"id=eq.m1&recipient_id=eq."_s + member + u"&conversation_id=is.null"_s, Json()},
        {"delete all", [](InboxRepository& r) { return r.deleteAll(); }, "DELETE",
         u"recipient_id=eq."_s + member + u"&conversation_id=is.null"_s, Json()},
    };
    // Each case gets a fresh backend, so the request count starts at zero and no earlier write can
    // satisfy the checks.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Inbox inbox;
        // The repository takes read_at from this clock, which makes the sent time predictable.
        inbox.backend.clock.setNow(Timestamp::parse(now));
        inbox.backend.server.on(c.method, kMessages, ScriptedResponse::json(204, ""));
        runTask(c.write(inbox.repository));
        // Exactly one request means the write does not read the row first; the filters in the
        // query do all the checking.
        ASSERT_EQ(inbox.backend.server.requestsTo(kMessages).size(), 1);
        const test::RecordedRequest sent = inbox.backend.server.requestsTo(kMessages).front();
        EXPECT_EQ(sent.method, c.method);
        EXPECT_EQ(sent.decodedQuery(), c.query);
        // A null Json marks the deletes, which have no body to compare. The "unread" case is still
        // compared, because its body is an object that holds a null.
        if (!c.body.is_null()) {
            EXPECT_EQ(sent.jsonBody(), c.body);
        }

        // An empty member stands for nobody signed in. The write has to throw before it sends,
        // since without a member there is no recipient to filter by.
        test::ScriptedBackend signedOut({.member = QString()});
        InboxRepository nobody(signedOut.client, signedOut.clock);
        EXPECT_ANY_THROW(runTask(c.write(nobody)));
        EXPECT_TRUE(signedOut.server.requests().isEmpty()) << "nothing is sent signed out";
    }
}

// With a page size of 2 the first answer is a full page of two rows, so another is requested. The
// second has one row, fewer than 2, and ends the reading. That makes 2 + 1 = 3 items a kind and 6
// for both.
TEST(InboxRepository, FriendRequestsAndInvitesPageUntilAShortPage) {
    test::ScriptedBackend backend;
    // The third argument is the page size, kept small so that two rows already fill a page.
    InboxRepository repository(backend.client, backend.clock, 2);
    for (const QString& path : {kMessages, kReminders})
        backend.server.on("GET", path, ScriptedResponse::json(200, "[]"));
    backend.server.on("PATCH", kProfiles, ScriptedResponse::json(204, ""));
    backend.server.on("POST", kLookup, ScriptedResponse::json(200, "[]"));
    // The rows carry both requester_id and initiator_id, so the same answers serve friend requests
    // and invites.
    for (const QString& path : {kFriendships, kComparisons}) {
        backend.server.onceThen(
            "GET", path, ScriptedResponse::json(200, R"([{"id":"a","requester_id":"u1","initiator_id":"u1"},
                                                              {"id":"b","requester_id":"u2","initiator_id":"u2"}])"));
        backend.server.on(
            "GET", path,
            ScriptedResponse::json(200, R"([{"id":"c","requester_id":"u3","initiator_id":"u3"}])"));
    }
    const std::vector<ActivityItem> items = runTask(repository.activity(false));
    EXPECT_EQ(items.size(), 6u);
    EXPECT_EQ(backend.server.requestsTo(kFriendships).size(), 2);
    // The second page starts after the two rows already read.
    EXPECT_TRUE(backend.server.requestsTo(kComparisons).back().decodedQuery().endsWith(u"offset=2&limit=2"));
    EXPECT_EQ(backend.server.requestsTo(kMessages).size(), 1) << "messages stay one read of 50";
}

// Only the first row of an array counts, so the later 9 is ignored. An empty array, a null and a
// bare object all give zeros, and 2.7 is cut to 2.
TEST(InboxCounts, ReadsTheFirstRowCuttingFractionsAndCountingWhatIsMissingAsZero) {
    const struct {
        const char* answer;
        InboxCounts counts;
    } cases[] = {
        {R"([])", {}},
        {R"(null)", {}},
        {R"({"messages":5})", {}},
        {R"([{"messages":2.7}])", {.messages = 2}},
        {R"([{"messages":1,"friend_requests":null,"comparison_invites":3,"maintenance_due":4}])",
         {.messages = 1, .comparisonInvites = 3, .maintenanceDue = 4}},
        {R"([{"friend_requests":2},{"friend_requests":9}])", {.friendRequests = 2}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(inboxCountsFromAnswer(Json::parse(c.answer)), c.counts) << c.answer;
    // A missing or null counter is zero, but one of the wrong type is an error: a number in
    // quotes, a boolean, or a row that is not an object must throw and not pass as zero.
    for (const char* bad : {R"([{"messages":"2"}])", R"([{"maintenance_due":true}])", R"([3])"})
        EXPECT_THROW((void)inboxCountsFromAnswer(Json::parse(bad)), std::exception) << bad;
}

// The procedure's answer is checked through the repository, first as a good row and then as a
// server error, which must reach the caller and not turn into zero counts.
TEST(InboxCounts, ComeFromTheCountsProcedure) {
    Inbox inbox;
    inbox.backend.server.on("POST", QStringLiteral("/rest/v1/rpc/get_inbox_counts"),
                            ScriptedResponse::json(200, R"([{"messages":1,"friend_requests":2,
                                "comparison_invites":0,"maintenance_due":3}])"));
    // The zero for comparison_invites equals the field's default, so it is left out here.
    EXPECT_EQ(runTask(inbox.repository.counts()),
              (InboxCounts{.messages = 1, .friendRequests = 2, .maintenanceDue = 3}));
    inbox.backend.server.on("POST", QStringLiteral("/rest/v1/rpc/get_inbox_counts"),
                            ScriptedResponse::json(500, R"({"code":"XX000","message":"boom"})"));
    EXPECT_THROW(runTask(inbox.repository.counts()), PostgrestException) << "failures pass through";
}

// The provider is tested here, not the repository: with no user id it has to give zeros by itself.
TEST(InboxCounts, AreAllZeroWithoutAskingTheBackendWhileNobodyIsSignedIn) {
    Inbox inbox;
    const auto counter = QStringLiteral("/rest/v1/rpc/get_inbox_counts");
    // The answer of 7 differs from the expected zeros, so a request that slipped through would
    // show in the counts too.
    inbox.backend.server.on("POST", counter, ScriptedResponse::json(200, R"([{"messages":7}])"));
    // The shared_ptr shares ownership with an empty one, so it points at the fixture's repository
    // without ever deleting it. The fixture is declared before the container and therefore
    // outlives it.
    ProviderContainer container({
        overrideWith(currentUserIdProvider, [](Ref&) { return std::optional<QString>(); }),
        overrideWithValue(inboxRepositoryProvider,
                          std::shared_ptr<InboxRepository>(std::shared_ptr<void>(), &inbox.repository)),
    });
    EXPECT_EQ(runTask(test::awaited(container.future(inboxCountsProvider))), InboxCounts{});
    EXPECT_TRUE(inbox.backend.server.requestsTo(counter).isEmpty());
}

} // namespace
} // namespace dadav
