// SPDX-License-Identifier: GPL-3.0-or-later
// Conversations against the running local backend: the list's unread and hidden rules, reads that
// must page past the backend's row cap, and providers that follow the signed-in member.
#include "features/messages/messages_providers.h"

#include "core/api/api_client.h"
#include "core/api/api_exception.h"
#include "core/api/api_providers.h"
#include "core/backend/session_providers.h"
#include "main/window_overrides.h"
#include "testing/devstack_members.h"
#include "testing/run_task.h"
#include "testing/temp_dir.h"
#include "testing/window_container.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

using test::awaited;
using test::runTask;
using namespace Qt::StringLiterals;

// Small, so that a read trusting one answer to hold everything misses rows.
constexpr int kCap = 3;

// Runs the messages repository and its providers against a live local backend, with one window per
// signed-in member. SetUp signs Ann in, caps her rows at kCap and builds her window; windowFor
// gives each window a repository whose page size is that same kCap, so longer reads have to page.
// The tests act as other members through their own clients, then check what Ann's repository or
// providers report. Provider values are cached, so the unread count goes through refreshedUnread,
// while direct repository calls ask again each time.
class MessagesE2eTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Without the backend the test fails instead of being skipped. The fatal failure returns
        // from SetUp, so GoogleTest does not run the test body, which would otherwise dereference
        // a null ann and container.
        if (!members.available() || qEnvironmentVariableIsEmpty("DADAV_API_BASE"))
            GTEST_FAIL() << test::DevstackMembers::missingText();
        annEmail = test::DevstackMembers::newEmail("ann");
        ann = members.signInAs(annEmail);
        // The cap and the repository's page size must stay equal. With a page size above the cap,
        // a capped answer would look like a short last page and end the read early.
        members.capRows(*ann, kCap);
        container = windowFor(ann);
    }

    // The override replaces only how the repository is built: it still takes its backend and web
    // API clients from the window's own providers, so each window acts as the member signed in on
    // the given client.
    [[nodiscard]] std::unique_ptr<ProviderContainer> windowFor(const std::shared_ptr<BackendClient>& client) {
        return test::devstackWindow(client, dir)
            .with(overrideWith(messagesRepositoryProvider,
                               [](Ref& ref) {
                                   return std::make_shared<MessagesRepository>(
                                       ref.watch(supabaseProvider), ref.watch(apiClientProvider), kCap);
                               }))
            .container();
    }

    // The reference owns nothing: the repository lives as long as the container or another holder
    // keeps it, so tests ask for it again at each use.
    [[nodiscard]] MessagesRepository& repositoryOf(ProviderContainer& window) {
        return *window.read(messagesRepositoryProvider);
    }
    [[nodiscard]] MessagesRepository& annRepository() { return repositoryOf(*container); }

    // The order matters: the list is invalidated, its new load awaited, and only then is the
    // derived count read. Skipping the first step would count the old list. An absent count is
    // nullopt, which does not equal 0, so expecting 0 also demands that a count exists.
    [[nodiscard]] std::optional<int> refreshedUnread() {
        container->invalidate(conversationsProvider);
        (void)runTask(awaited(container->future(conversationsProvider)));
        return container->read(unreadConversationCountProvider);
    }

    // Returns a pointer into the given list, or nullptr when the id is absent. It dangles once
    // that list is reassigned or destroyed, so look the conversation up again after each reload
    // and use a temporary list only within the same expression.
    [[nodiscard]] const Conversation* find(const std::vector<Conversation>& list, const QString& id) {
        for (const Conversation& c : list) {
            if (c.id == id)
                return &c;
        }
        return nullptr;
    }

    // Members are destroyed in reverse order: the container goes first, then the client, the
    // directory and the signed-in members it was built on. Keep container last.
    test::DevstackMembers members;
    TempDir dir;
    QString annEmail;
    std::shared_ptr<BackendClient> ann;
    std::unique_ptr<ProviderContainer> container;
};

// One long scenario in which each step builds on the previous one; the expected counts below hold
// only in this order.
TEST_F(MessagesE2eTest, UnreadCountFollowsReadHiddenAndEmptyConversationsAcrossRefreshes) {
    auto bob = members.signIn("bob");
    auto cat = members.signIn("cat");
    auto bobWindow = windowFor(bob);
    auto catWindow = windowFor(cat);
    const QString bobId = signedInUserId(*bob).value();
    const QString catId = signedInUserId(*cat).value();

    const QString withBob = runTask(annRepository().startWith(bobId));
    EXPECT_EQ(runTask(annRepository().startWith(bobId)), withBob) << "one direct conversation per pair";
    const QString withCat = runTask(annRepository().startWith(catId));
    const QString staff = runTask(annRepository().startStaff());

    std::vector<Conversation> list = runTask(annRepository().conversations());
    ASSERT_EQ(list.size(), 3u);
    for (const Conversation& c : list) {
        EXPECT_FALSE(c.unread) << "a conversation without messages is never unread";
        EXPECT_EQ(c.lastBody, std::nullopt);
    }
    EXPECT_EQ(refreshedUnread(), 0);

    // More messages than one capped read answers: the newest must still be the one shown.
    for (int i = 1; i <= 5; ++i)
        runTask(repositoryOf(*bobWindow).send(withBob, QStringLiteral("bob %1").arg(i), std::nullopt));
    // Cat writes after all of Bob's messages, which is what puts her conversation at the front of
    // the list below.
    runTask(repositoryOf(*catWindow).send(withCat, QStringLiteral("hi ann"), std::nullopt));
    list = runTask(annRepository().conversations());
    ASSERT_NE(find(list, withBob), nullptr);
    EXPECT_EQ(find(list, withBob)->lastBody, QStringLiteral("bob 5"));
    EXPECT_TRUE(find(list, withBob)->unread);
    EXPECT_EQ(list.front().id, withCat) << "newest activity first";
    // Conversations are counted, not messages: Bob's five and Cat's one give 2.
    EXPECT_EQ(refreshedUnread(), 2);

    // Five messages at three per page take a full page and then a short one of two. The thread
    // runs oldest first, unlike the conversation list.
    const std::vector<Message> thread = runTask(annRepository().thread(withBob));
    ASSERT_EQ(thread.size(), 5u) << "the whole thread, past the row cap";
    EXPECT_EQ(thread.front().body, QStringLiteral("bob 1"));
    EXPECT_EQ(thread.back().body, QStringLiteral("bob 5"));
    EXPECT_EQ(thread.back().senderId, bobId);

    // Only Bob's conversation is marked, so the count drops from 2 to 1 and Cat's stays unread.
    runTask(annRepository().markRead(withBob));
    EXPECT_EQ(refreshedUnread(), 1);

    // Cat's message is still unread when her conversation is hidden, so the count of 0 shows that
    // a hidden conversation does not count.
    runTask(annRepository().hideConversation(withCat));
    list = runTask(annRepository().conversations());
    EXPECT_EQ(find(list, withCat), nullptr) << "hidden after its last message";
    EXPECT_EQ(refreshedUnread(), 0);

    runTask(repositoryOf(*catWindow).send(withCat, QStringLiteral("still there?"), std::nullopt));
    list = runTask(annRepository().conversations());
    ASSERT_NE(find(list, withCat), nullptr) << "a later message brings it back";
    EXPECT_EQ(find(list, withCat)->lastBody, QStringLiteral("still there?"));
    EXPECT_EQ(refreshedUnread(), 1);

    const std::vector<IncomingMessage> incoming = runTask(annRepository().recentIncoming());
    // Five from Bob and two from Cat make 7. Neither reading Bob's conversation nor having hidden
    // Cat's removes messages here, and the newest comes first.
    ASSERT_EQ(incoming.size(), 7u);
    EXPECT_EQ(incoming.front().conversationId, withCat);
    EXPECT_TRUE(incoming.front().unread);

    // The staff conversation never had a message, yet it has to disappear along with the others.
    runTask(annRepository().hideAll());
    EXPECT_TRUE(runTask(annRepository().conversations()).empty());
    EXPECT_EQ(find(runTask(annRepository().conversations()), staff), nullptr);
}

// Writing is not waiting to be read: the sender's own message never counts for the sender.
TEST_F(MessagesE2eTest, TheMembersOwnMessagesNeverMakeAConversationUnread) {
    auto bob = members.signIn("bob");
    auto bobWindow = windowFor(bob);
    const QString withBob = runTask(annRepository().startWith(signedInUserId(*bob).value()));

    runTask(annRepository().send(withBob, QStringLiteral("Hi Bob"), std::nullopt));
    std::vector<Conversation> list = runTask(annRepository().conversations());
    ASSERT_NE(find(list, withBob), nullptr);
    EXPECT_EQ(find(list, withBob)->lastBody, QStringLiteral("Hi Bob"));
    EXPECT_FALSE(find(list, withBob)->unread) << "Ann wrote it and never opened the conversation";
    EXPECT_EQ(refreshedUnread(), 0);
    // Unread is judged per member: the same message is read for Ann, who wrote it, and waiting for
    // Bob.
    const std::vector<Conversation> bobs = runTask(repositoryOf(*bobWindow).conversations());
    ASSERT_NE(find(bobs, withBob), nullptr);
    EXPECT_TRUE(find(bobs, withBob)->unread) << "for Bob it waits";

    // Bob reads and answers: now it waits for Ann, and not for Bob.
    runTask(repositoryOf(*bobWindow).markRead(withBob));
    // Bob marks the conversation read before he answers, so Ann's message is behind him and his
    // own answer does not count for him. Ann never marked it, so his answer gives her 1.
    runTask(repositoryOf(*bobWindow).send(withBob, QStringLiteral("Hi Ann"), std::nullopt));
    EXPECT_FALSE(find(runTask(repositoryOf(*bobWindow).conversations()), withBob)->unread);
    EXPECT_EQ(refreshedUnread(), 1);
}

TEST_F(MessagesE2eTest, ThreadAndPeerFollowTheSignedInMember) {
    auto bob = members.signIn("bob");
    const QString bobId = signedInUserId(*bob).value();
    const QString withBob = runTask(annRepository().startWith(bobId));
    runTask(annRepository().send(withBob, QStringLiteral("for bob only"), std::nullopt));

    // Both providers are loaded as Ann first, so the change of member has real values to replace.
    EXPECT_EQ(runTask(awaited(container->future(threadProvider(withBob)))).size(), 1u);
    EXPECT_EQ(runTask(awaited(container->future(conversationPeerProvider(withBob)))), bobId);
    // The callbacks do nothing; the listeners matter because, as locals, they keep both providers
    // in use through the change of member, as an open conversation would.
    const ProviderListener thread =
        container->listen(threadProvider(withBob), [](const auto&, const auto&) {});
    const ProviderListener peer =
        container->listen(conversationPeerProvider(withBob), [](const auto&, const auto&) {});

    // Someone else signs in on this computer: Ann's thread must not stay on show.
    members.signInOn(*ann, test::DevstackMembers::newEmail("dan"));
    // A provider that is still loading does not pass: the value must be data and empty. Events are
    // processed for at most five seconds while the reload arrives.
    ASSERT_TRUE(test::processEventsUntil(
        [&] {
            const auto value = container->read(threadProvider(withBob));
            return value.isData() && value.value().empty();
        },
        std::chrono::seconds(5)));
    // The new member has no part in this conversation, so there is no peer to name.
    EXPECT_EQ(runTask(awaited(container->future(conversationPeerProvider(withBob)))), std::nullopt);
}

// One member's message nested 63 levels made the other's conversation unreadable, and bodies of
// megabytes the thread and the list too large: the server refuses both, and a row stored too deep
// anyway is left out of the thread alone while the list reads one body per conversation.
TEST_F(MessagesE2eTest, ADeepOrHugeMessageIsRefusedAndOneStoredAnywayLeavesTheRestReadable) {
    auto bob = members.signIn("bob");
    MessagesRepository bobs(bob, test::DevstackMembers::api(bob), kCap);
    const QString withAnn = runTask(bobs.startWith(signedInUserId(*ann).value()));
    // The empty object is level 1 and the loop wraps it 62 times, which gives 63 nested objects.
    Json deep = Json::object();
    for (int level = 1; level < 63; ++level)
        deep = Json{{"a", deep}};
    // Each case breaks one rule only: a body of 4001 characters without an attachment, then a
    // short body with the deep attachment, so each 400 has a single cause.
    for (const auto& [body, attachment] : {std::pair{QString(4001, u'x'), std::optional<Json>()},
                                           std::pair{QStringLiteral("hi"), std::optional(deep)}}) {
        try {
            runTask(bobs.send(withAnn, body, attachment));
            // A non-fatal failure, so the second case still runs when the first is wrongly
            // accepted.
            ADD_FAILURE() << "accepted";
        } catch (const ApiException& e) {
            EXPECT_EQ(e.status(), 400) << e.what();
        }
    }
    for (const char* text : {"one", "two", "three", "four"})
        runTask(bobs.send(withAnn, QString::fromLatin1(text), std::nullopt));
    // As if written before the server checked: a row too deep for anyone to read.
    test::DevstackMembers::runAsSuperuser(
        "update public.messages set attachment = $1::jsonb where conversation_id = $2::uuid and body = 'two'",
        {dumpJson(Json{{"a", Json::array({deep})}}), withAnn.toUtf8()});

    // The stored attachment puts an object and an array around the 63 levels, 65 in all. "two"
    // falls in the first page of three; if the read judged that page by the two messages it kept,
    // it would look short and "four" would be missed.
    const std::vector<Message> thread = runTask(annRepository().thread(withAnn));
    QStringList bodies;
    for (const Message& m : thread)
        bodies << m.body;
    EXPECT_EQ(bodies, (QStringList{u"one"_s, u"three"_s, u"four"_s})) << "paged on past the left-out row";
    const std::vector<Conversation> list = runTask(annRepository().conversations());
    const Conversation* conversation = find(list, withAnn);
    ASSERT_TRUE(conversation);
    EXPECT_EQ(conversation->lastBody, u"four"_s);
}

TEST_F(MessagesE2eTest, ABlockStopsStartingAndSendingBothWays) {
    auto bob = members.signIn("bob");
    auto bobWindow = windowFor(bob);
    const QString bobId = signedInUserId(*bob).value();
    const QString annId = signedInUserId(*ann).value();
    const QString withBob = runTask(annRepository().startWith(bobId));
    // Sent before the block, so a conversation already exists and holds the one message counted at
    // the end.
    runTask(repositoryOf(*bobWindow).send(withBob, QStringLiteral("before"), std::nullopt));

    ApiClient& api = *container->read(apiClientProvider);
    (void)runTask(ApiCall::json(api, ApiClient::request("POST", QStringLiteral("/api/blocks"),
                                                        Json{{"user_id", bobId.toStdString()}})));
    // Runs the attempt to its end and returns the ApiException it threw, or nullopt when it
    // succeeded. Any other exception passes through and fails the test.
    const auto refusal = [](QCoro::Task<void> attempt) -> std::optional<ApiException> {
        try {
            runTask(std::move(attempt));
        } catch (const ApiException& e) {
            return e;
        }
        return std::nullopt;
    };
    const auto startRefusal = [&](MessagesRepository& repository, const QString& peer) {
        // Wraps startWith, which yields an id, into the void task that refusal takes. The
        // repository and the id are parameters, kept in the coroutine's frame; captures would live
        // only as long as the lambda object.
        return refusal([](MessagesRepository& r, QString id) -> QCoro::Task<void> {
            (void)co_await r.startWith(std::move(id));
        }(repository, peer));
    };
    // All four attempts have run by the time the first is checked: starting from each side, then
    // sending from each side.
    for (const std::optional<ApiException>& refused :
         {startRefusal(repositoryOf(*bobWindow), annId), startRefusal(annRepository(), bobId),
          refusal(repositoryOf(*bobWindow).send(withBob, QStringLiteral("hi"), std::nullopt)),
          refusal(annRepository().send(withBob, QStringLiteral("hi"), std::nullopt))}) {
        ASSERT_TRUE(refused.has_value());
        EXPECT_EQ(refused->status(), 403);
        EXPECT_EQ(refused->error(), QStringLiteral("blocked"));
    }
    // The one message is "before"; both refused sends left no row behind.
    EXPECT_EQ(runTask(annRepository().thread(withBob)).size(), 1u) << "nothing reached Ann";
}

TEST_F(MessagesE2eTest, ABannedMemberCanStillWriteToStaff) {
    // The role changes after SetUp signed Ann in, so she goes on with the session she already has.
    test::DevstackMembers::runAsSuperuser("update public.profiles set role = 'banned' where id = $1::uuid",
                                          {signedInUserId(*ann).value().toUtf8()});
    const QString staff = runTask(annRepository().startStaff());
    EXPECT_EQ(runTask(annRepository().startStaff()), staff) << "the same staff conversation again";
    runTask(annRepository().send(staff, QStringLiteral("Why was I suspended?"), std::nullopt));
    EXPECT_EQ(runTask(annRepository().thread(staff)).back().body, QStringLiteral("Why was I suspended?"));
}

} // namespace
} // namespace dadav
