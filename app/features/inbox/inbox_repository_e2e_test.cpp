// SPDX-License-Identifier: GPL-3.0-or-later
// The inbox list against the running local backend: each kind reaches the member it names and no
// one else, and only a read that marks it seen stamps the profile.
#include "features/inbox/inbox_repository.h"

#include "core/backend/backend_client.h"
#include "core/backend/session_providers.h"
#include "testing/devstack_members.h"
#include "testing/run_task.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QUuid>

namespace dadav {
namespace {

using test::DevstackMembers;
using test::runTask;

// Ben is the acting side of every seeded row and Ava the receiving one. The rows go in as
// superuser, and the reads then go through each member's own signed-in client, so what comes back
// is what the backend lets that member see.
TEST(InboxE2eTest, EachKindReachesOnlyTheMemberItNamesAndOnlyAMarkingReadStampsTheProfile) {
    DevstackMembers members;
    // GTEST_FAIL also returns from the test, so a missing backend counts as a failure and no
    // sign-in is tried without one.
    if (!members.available())
        GTEST_FAIL() << DevstackMembers::missingText();
    const std::shared_ptr<BackendClient> ava = members.signIn("inbox-ava");
    const std::shared_ptr<BackendClient> ben = members.signIn("inbox-ben");
    const QByteArray avaId = requireSignedInUserId(*ava).toUtf8();
    const QByteArray benId = requireSignedInUserId(*ben).toUtf8();

    // In this insert and the ones below $1 is Ava and $2 is Ben, so swapping the two parameters
    // would turn every request around.
    DevstackMembers::runAsSuperuser(
        "insert into public.friendships (requester_id, addressee_id) values ($2::uuid, $1::uuid)",
        {avaId, benId});
    DevstackMembers::runAsSuperuser(
        "insert into public.vault_comparisons (initiator_id, partner_id) values ($2::uuid, $1::uuid)",
        {avaId, benId});
    // No read_at and no conversation_id are given, which is why the item is expected to be unread
    // below.
    DevstackMembers::runAsSuperuser(
        "insert into public.messages (sender_id, recipient_id, subject, body, is_admin, message_kind) "
        "values ($2::uuid, $1::uuid, 'Spring drop', 'Knives out', true, 'drop')",
        {avaId, benId});
    // The knife's generated id feeds the three reminders in one statement. Due today and enabled
    // passes; due tomorrow fails on the date; due yesterday fails on the enabled flag. Each
    // condition thus has one row that only it can keep out.
    DevstackMembers::runAsSuperuser(
        "with k as (insert into public.knives (user_id, brand, model) values ($1::uuid, 'Opinel', 'No. 8') "
        "returning id) insert into public.maintenance_reminders (user_id, knife_id, action_type, next_due, "
        "enabled) "
        "select $1::uuid, id, a, d, e from k, (values ('oiling', current_date, true), "
        "('sharpening', current_date + 1, true), ('stropping', current_date - 1, false)) as r(a, d, e)",
        {avaId});

    InboxRepository avaInbox(ava);
    // Passing false leaves the profile's stamp alone, which the null check further down depends
    // on.
    const std::vector<ActivityItem> items = runTask(avaInbox.activity(false));
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].type, ActivityType::friendRequest);
    EXPECT_EQ(items[1].type, ActivityType::message);
    EXPECT_EQ(items[1].messageKind, QStringLiteral("drop"));
    EXPECT_TRUE(items[1].isAdmin);
    EXPECT_TRUE(items[1].unread);
    EXPECT_EQ(items[2].type, ActivityType::comparisonInvite);
    EXPECT_EQ(items[3].type, ActivityType::maintenance) << "only the enabled reminder due today";
    EXPECT_EQ(items[3].subject, QStringLiteral("Opinel No. 8"));
    EXPECT_NE(items[0].subject, QStringLiteral("Someone")) << "the requester's name is readable";
    // The counts come from a call of their own, so the same four rows are checked once through the
    // list and once through the counters.
    EXPECT_EQ(runTask(avaInbox.counts()),
              (InboxCounts{.messages = 1, .friendRequests = 1, .comparisonInvites = 1, .maintenanceDue = 1}));

    // Each call runs a new query, so the value can be compared before and after a marking read.
    const auto seenAt = [&] {
        auto query = ava->from(QStringLiteral("profiles"));
        query.select(QStringLiteral("alerts_seen_at")).eq(QStringLiteral("id"), QString::fromUtf8(avaId));
        return runTask(query.execute()).data.at(0).at("alerts_seen_at");
    };
    // Still null after activity(false) and counts(). The next call leaves the argument out, and
    // the default marks the inbox as seen.
    EXPECT_TRUE(seenAt().is_null());
    (void)runTask(avaInbox.activity());
    EXPECT_TRUE(seenAt().is_string());

    InboxRepository benInbox(ben);
    EXPECT_TRUE(runTask(benInbox.activity(false)).empty()) << "what names Ava is not Ben's to read";
    EXPECT_EQ(runTask(benInbox.counts()), InboxCounts{}) << "nor are her counts Ben's";
    // This goes past the repository and asks for Ava's reminders by her id, so the empty answer
    // comes from the backend's own row access and not from a filter in InboxRepository.
    auto peek = ben->from(QStringLiteral("maintenance_reminders"));
    peek.select(QStringLiteral("id")).eq(QStringLiteral("user_id"), QString::fromUtf8(avaId));
    EXPECT_TRUE(runTask(peek.execute()).data.empty());
}

// Four messages are set up: three to Ava (one in a conversation, two outside any) and one to Ben.
// Each write is checked by reading the row back, because a write that matches no row ends without
// an error.
TEST(InboxE2eTest, WritesTouchOnlyTheMembersReceivedRowsAndNeverDeleteAConversationsMessage) {
    DevstackMembers members;
    if (!members.available())
        GTEST_FAIL() << DevstackMembers::missingText();
    const std::shared_ptr<BackendClient> ava = members.signIn("inbox-writes-ava");
    const std::shared_ptr<BackendClient> ben = members.signIn("inbox-writes-ben");
    const QByteArray avaId = requireSignedInUserId(*ava).toUtf8();
    const QByteArray benId = requireSignedInUserId(*ben).toUtf8();
    // The ids are made here so that single rows can be addressed later. They carry no braces
    // because the backend returns them that way, and the conversation id is compared as text at
    // the end.
    const auto newId = [] { return QUuid::createUuid().toString(QUuid::WithoutBraces); };
    const QString conversation = newId(), inThread = newId(), notice = newId(), second = newId(),
                  bens = newId();
    // The conversation goes in first, since the membership and message rows after it refer to its
    // id.
    DevstackMembers::runAsSuperuser("insert into public.conversations (id) values ($1::uuid)",
                                    {conversation.toUtf8()});
    DevstackMembers::runAsSuperuser("insert into public.conversation_members (conversation_id, user_id) "
                                    "values ($1::uuid, $2::uuid), ($1::uuid, $3::uuid)",
                                    {conversation.toUtf8(), avaId, benId});
    // The numbering shifts here: $3 is Ava, the recipient, and $4 is Ben, the sender.
    DevstackMembers::runAsSuperuser(
        "insert into public.messages (id, conversation_id, sender_id, recipient_id, body) "
        "values ($1::uuid, $2::uuid, $4::uuid, $3::uuid, 'Still trading?')",
        {inThread.toUtf8(), conversation.toUtf8(), avaId, benId});
    // Now $4 is Ava and $5 is Ben. The first two rows go to Ava, the third goes from her to Ben.
    DevstackMembers::runAsSuperuser(
        "insert into public.messages (id, recipient_id, sender_id, subject, is_admin) values "
        "($1::uuid, $4::uuid, $5::uuid, 'Notice', true), ($2::uuid, $4::uuid, $5::uuid, 'Second', true), "
        "($3::uuid, $5::uuid, $4::uuid, 'For Ben', true)",
        {notice.toUtf8(), second.toUtf8(), bens.toUtf8(), avaId, benId});

    // What `member` sees of message `id`: none when it is gone (or never was theirs to read).
    const auto row = [](const std::shared_ptr<BackendClient>& member,
                        const QString& id) -> std::optional<Json> {
        auto query = member->from(QStringLiteral("messages"));
        query.select(QStringLiteral("id, read_at")).eq(QStringLiteral("id"), id);
        const Json rows = runTask(query.execute()).data;
        return rows.empty() ? std::nullopt : std::optional<Json>(rows.at(0));
    };
    InboxRepository avaInbox(ava);
    InboxRepository benInbox(ben);

    runTask(avaInbox.setMessageRead(bens, true));
    EXPECT_TRUE(row(ben, bens)->at("read_at").is_null()) << "Ben's message is not Ava's to mark";
    runTask(avaInbox.setMessageRead(notice, true));
    EXPECT_TRUE(row(ava, notice)->at("read_at").is_string());
    runTask(avaInbox.setMessageRead(notice, false));
    EXPECT_TRUE(row(ava, notice)->at("read_at").is_null());
    // Three are unread: the conversation's message, the notice that was just set back to unread,
    // and the second notice.
    EXPECT_EQ(runTask(avaInbox.counts()).messages, 3);

    runTask(avaInbox.markAllRead());
    EXPECT_EQ(runTask(avaInbox.counts()).messages, 0);
    EXPECT_TRUE(row(ava, inThread)->at("read_at").is_string()) << "a conversation's message is marked too";
    EXPECT_EQ(runTask(benInbox.counts()).messages, 1) << "Ben's unread message stays unread";

    // Ben sent this message and can read it, so his client shows whether the row itself survived.
    runTask(avaInbox.deleteMessage(inThread));
    EXPECT_TRUE(row(ben, inThread)) << "a conversation's message stays for the other member";
    runTask(avaInbox.deleteMessage(bens));
    EXPECT_TRUE(row(ben, bens)) << "Ben's message is not Ava's to delete";
    runTask(avaInbox.deleteMessage(notice));
    EXPECT_FALSE(row(ava, notice));

    // Of Ava's messages only the second notice and the conversation's message are left, and only
    // the notice has no conversation.
    runTask(avaInbox.deleteAll());
    EXPECT_FALSE(row(ava, second));
    EXPECT_TRUE(row(ava, inThread)) << "delete all leaves the conversations' messages";
    EXPECT_TRUE(row(ben, bens));
    const std::vector<ActivityItem> left = runTask(avaInbox.activity(false));
    // The size is asserted before left[0] is used, because indexing an empty vector is undefined.
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].conversationId, conversation);
    EXPECT_FALSE(left[0].deletable());
}

} // namespace
} // namespace dadav
