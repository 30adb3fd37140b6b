// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/home/home_shell_controller.h"

#include "core/backend/session_providers.h"
#include "core/platform/app_environment_providers.h"
#include "core/platform/connectivity_providers.h"
#include "core/router/route_builders.h"
#include "core/router/router.h"
#include "core/state/provider_container.h"
#include "features/messages/messages_providers.h"
#include "features/profile/profile_providers.h"
#include "features/vault/vault_errors.h"
#include "features/vault/vault_providers.h"
#include "shell/home/home_shell_test_fixture.h"
#include "testing/manual_clock.h"
#include "testing/run_task.h"
#include "testing/scripted_host_channel.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono;
using test::kMember;

struct HomeShellControllerTest : ::testing::Test, test::HomeShellWorld {};

// --- the banner's rules, as a table --------------------------------------------------------------

TEST(OfflineBannerViewTest, TextsAndButtonsFollowConnectionQueueAndOfflineAccess) {
    const test::ManualClock clock;
    const OfflineAccessState off{.loading = false, .enabled = false};
    const OfflineAccessState loading{};
    const OfflineAccessState onNeverSynced{.loading = false, .enabled = true};
    const OfflineAccessState onSynced{
        .loading = false, .enabled = true, .lastSyncedAt = clock.nowUtc() - hours(3)};
    const auto failure = std::optional(u"The server said no."_s);
    const struct {
        const char* name;
        OfflineBannerInput input;
        bool shown;
        std::optional<QString> status;
        QStringList lines;
        bool review, retry, syncing;
    } cases[] = {
        {"online, nothing queued",
         {.online = true, .pendingCount = 0, .offlineAccess = off},
         false,
         {},
         {},
         false,
         false,
         false},
        {"online, count unknown", {.online = true, .offlineAccess = off}, false, {}, {}, false, false, false},
        {"online, one queued",
         {.online = true, .pendingCount = 1, .offlineAccess = off},
         true,
         {},
         {u"1 change waiting to sync"_s},
         true,
         true,
         false},
        {"online, three queued after a failed flush",
         {.online = true, .pendingCount = 3, .offlineAccess = off, .lastFlushFailure = failure},
         true,
         {},
         {u"3 changes waiting to sync"_s, *failure},
         true,
         true,
         false},
        {"the flush message waits while a sync runs",
         {.online = true,
          .pendingCount = 3,
          .offlineAccess = off,
          .syncRunning = true,
          .lastFlushFailure = failure},
         true,
         {},
         {u"3 changes waiting to sync"_s},
         true,
         true,
         true},
        {"outbox unreadable, sync running",
         {.online = true, .readError = kOutboxReadError, .offlineAccess = off, .syncRunning = true},
         true,
         {},
         {u"Saved-change count unavailable"_s, kOutboxReadError},
         false,
         true,
         true},
        {"offline, Offline access off, nothing queued",
         {.online = false, .pendingCount = 0, .offlineAccess = off},
         true,
         u"You’re offline. Knife edits sync later; enable Offline access in Settings to keep a saved copy."_s,
         {},
         false,
         false,
         false},
        {"offline, Offline access loading",
         {.online = false, .pendingCount = 0, .offlineAccess = loading},
         true,
         u"You’re offline. Checking for your saved copy…"_s,
         {},
         false,
         false,
         false},
        {"offline, Offline access on, no refresh yet",
         {.online = false, .pendingCount = 2, .offlineAccess = onNeverSynced},
         true,
         u"Offline · no complete saved copy is available yet. Connect and refresh in Settings."_s,
         {u"2 changes waiting to sync"_s},
         true,
         true,
         false},
        {"offline, Offline access on, refreshed",
         {.online = false, .pendingCount = 0, .offlineAccess = onSynced},
         true,
         u"Offline · showing your saved copy from 3h ago. Knife edits sync later; photos and online tools are unavailable."_s,
         {},
         false,
         false,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(offlineBannerShown(c.input), c.shown);
        const OfflineBannerView view = offlineBannerView(c.input, clock);
        EXPECT_EQ(view.offline, !c.input.online);
        EXPECT_EQ(view.statusLine, c.status);
        EXPECT_EQ(view.lines, c.lines);
        EXPECT_EQ(view.review, c.review);
        EXPECT_EQ(view.retry, c.retry);
        EXPECT_EQ(view.syncing, c.syncing);
    }
}

// --- the member's figures ------------------------------------------------------------------------

Me row(Json fields) {
    return Me::fromJson(std::move(fields));
}

AuthUser user(const QString& id, std::optional<QString> email = {}, std::optional<QString> phone = {}) {
    AuthUser u;
    u.id = id;
    u.email = std::move(email);
    u.phone = std::move(phone);
    return u;
}

TEST(HomeShellFiguresTest, AccountNameFallsBackFromDisplayNameToAccount) {
    const AuthUser both = user(u"m1"_s, u"ann@example.com"_s, u"+15550100"_s);
    const struct {
        const char* name;
        std::optional<Me> row;
        std::optional<AuthUser> user;
        QString expected;
    } cases[] = {
        {"display name", row({{"id", "m1"}, {"display_name", "Ann"}, {"handle", "ann"}}), both, u"Ann"_s},
        {"blank display name", row({{"id", "m1"}, {"display_name", "  "}, {"handle", "ann"}}), both,
         u"ann"_s},
        {"handle", row({{"id", "m1"}, {"handle", "ann"}}), both, u"ann"_s},
        {"e-mail", row({{"id", "m1"}}), both, u"ann@example.com"_s},
        {"phone", std::nullopt, user(u"m1"_s, std::nullopt, u"+15550100"_s), u"+15550100"_s},
        {"nothing known", std::nullopt, user(u"m1"_s), u"Account"_s},
        {"signed out", std::nullopt, std::nullopt, u"Account"_s},
    };
    for (const auto& c : cases)
        EXPECT_EQ(accountNameFor(c.row, c.user), c.expected) << c.name;
}

TEST(HomeShellFiguresTest, AvatarIsTheUploadThenTheIdenticonOfTheHash) {
    const struct {
        const char* name;
        std::optional<Me> row;
        std::optional<QString> expected;
    } cases[] = {
        {"upload",
         row({{"id", "m1"},
              {"avatar_source", "upload"},
              {"avatar_url", "https://cdn.test/a.png"},
              {"email_hash", "abc"}}),
         u"https://cdn.test/a.png"_s},
        {"upload without address", row({{"id", "m1"}, {"avatar_source", "upload"}, {"email_hash", "abc"}}),
         u"https://gravatar.test/avatar/abc?d=identicon&s=96"_s},
        {"address of another source",
         row({{"id", "m1"},
              {"avatar_source", "gravatar"},
              {"avatar_url", "https://cdn.test/a.png"},
              {"email_hash", "abc"}}),
         u"https://gravatar.test/avatar/abc?d=identicon&s=96"_s},
        {"a hash cannot leave the avatar path", row({{"id", "m1"}, {"email_hash", "../x?y"}}),
         u"https://gravatar.test/avatar/..%2Fx%3Fy?d=identicon&s=96"_s},
        {"neither", row({{"id", "m1"}, {"avatar_source", "upload"}}), std::nullopt},
        {"no row", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(avatarAddressFor(c.row, u"https://gravatar.test/"_s), c.expected) << c.name;
}

TEST(HomeShellFiguresTest, OutboxFailureIsTheReadErrorAndARefreshKeepsTheLastOutcome) {
    using Outbox = AsyncValue<std::vector<VaultMutation>>;
    const auto failed = Outbox::error(std::make_exception_ptr(VaultOutboxReadException()));
    const auto two = Outbox::data(std::vector<VaultMutation>(2));

    EXPECT_EQ(outboxCount(Outbox::loading()).pending, std::nullopt);
    EXPECT_EQ(outboxCount(two).pending, 2);
    EXPECT_EQ(outboxCount(two.asReloading()).pending, 2);
    EXPECT_EQ(outboxCount(failed).readError, kOutboxReadError);
    EXPECT_EQ(outboxCount(failed).pending, std::nullopt);
    EXPECT_EQ(outboxCount(failed.asReloading()).readError, kOutboxReadError);
    EXPECT_EQ(outboxCount(two).readError, std::nullopt);
}

// --- the controller over providers -----------------------------------------------------------------

TEST_F(HomeShellControllerTest, RisingNoticeCountersEachShowOneNotice) {
    auto& shell = makeController();
    std::vector<ShellNotice> notices;
    QObject::connect(&shell, &HomeShellController::noticeRaised,
                     [&notices](const ShellNotice& notice) { notices.push_back(notice); });

    raise(vaultOfflineSaveNoticeProvider);
    settle();
    ASSERT_EQ(notices.size(), 1);
    const auto saved = notices.at(0);
    EXPECT_EQ(saved.text, u"Saved offline — syncs when you’re back online"_s);
    EXPECT_EQ(saved.duration, seconds(4));
    EXPECT_FALSE(saved.opensLoans);

    // Rebuilds of what the shell shows are no rise.
    setOnline(false);
    container->invalidate(meProvider);
    settle();
    EXPECT_EQ(notices.size(), 1);

    // A fall is no rise either.
    container->notifier(vaultOfflineSaveNoticeProvider).setState(0);
    settle();
    EXPECT_EQ(notices.size(), 1);

    raise(vaultSyncRejectionNoticeProvider);
    raise(vaultLoanBlockedNoticeProvider);
    settle();
    ASSERT_EQ(notices.size(), 3);
    EXPECT_EQ(
        notices.at(1).text,
        u"One or more offline changes need review. They remain saved on this device. Other changes kept syncing."_s);
    const auto loans = notices.at(2);
    EXPECT_EQ(loans.text,
              u"Loaned item changes are saved on this device. Close or cancel the loan in Loans, then "
              "sync again. Other items kept syncing."_s);
    EXPECT_TRUE(loans.opensLoans);
    EXPECT_EQ(loans.duration, std::nullopt);

    shell.openLoans();
    EXPECT_EQ(router->location(), u"/loans"_s);
}

TEST_F(HomeShellControllerTest, AProfileRowOfThePreviousMemberIsIgnored) {
    signIn(user(u"m1"_s, u"ann@example.com"_s));
    setRow(row({{"id", "m1"}, {"display_name", "Ann"}, {"role", "admin"}}));
    auto& shell = makeController();
    settle();
    EXPECT_EQ(shell.state().accountName, u"Ann"_s);
    EXPECT_TRUE(shell.state().isAdmin);

    // Ben signs in; Ann's row is still the one loaded.
    signIn(user(u"m2"_s, std::nullopt, u"+15550100"_s));
    settle();
    EXPECT_EQ(shell.state().accountName, u"+15550100"_s);
    EXPECT_FALSE(shell.state().isAdmin);

    setRow(row({{"id", "m2"}, {"handle", "ben"}}));
    settle();
    EXPECT_EQ(shell.state().accountName, u"ben"_s);
}

TEST_F(HomeShellControllerTest, CountsFollowTheConversationsAndTheInbox) {
    conversations = {Conversation{.id = u"c1"_s, .unread = true}, Conversation{.id = u"c2"_s},
                     Conversation{.id = u"c3"_s, .unread = true}};
    inbox = InboxCounts{.messages = 2, .friendRequests = 1, .comparisonInvites = 3, .maintenanceDue = 4};
    auto& shell = makeController();
    settle();
    EXPECT_EQ(shell.state().unreadConversations, 2);
    EXPECT_EQ(shell.state().inboxTotal, 10);

    setOnline(false); // unread conversations count only while online
    settle();
    EXPECT_EQ(shell.state().unreadConversations, 0);
    EXPECT_EQ(shell.state().inboxTotal, 10);
}

TEST_F(HomeShellControllerTest, TheCountsTheSyncAndTheHotKeyWaitForTheWindowsFirstFrame) {
    conversations = {Conversation{.id = u"c1"_s, .unread = true}};
    inbox = InboxCounts{.messages = 2, .friendRequests = 1};
    queued(1);
    hostRegisters = true;
    container->notifier(firstFrameDrawnProvider).setState(false);
    auto& shell = makeController(fakeHost());
    settle();
    EXPECT_EQ(inboxLoads, 0);
    EXPECT_EQ(conversationLoads, 0);
    EXPECT_EQ(syncRuns, 0);
    EXPECT_TRUE(registrations.empty());
    EXPECT_EQ(shell.state().inboxTotal, 0);
    EXPECT_EQ(shell.state().creditBalance, std::nullopt);
    EXPECT_EQ(shell.state().banner.lines, QStringList{u"1 change waiting to sync"_s})
        << "the queue is the device's own: on the first frame";
    shell.appResumed(); // nothing is followed yet, so nothing is refreshed
    settle();
    EXPECT_EQ(inboxLoads, 0);

    container->notifier(firstFrameDrawnProvider).setState(true);
    settle();
    EXPECT_EQ(inboxLoads, 1);
    EXPECT_EQ(conversationLoads, 1);
    EXPECT_EQ(syncRuns, 1);
    EXPECT_EQ(registrations.size(), 1u);
    EXPECT_EQ(shell.state().unreadConversations, 1);
    EXPECT_EQ(shell.state().inboxTotal, 3);
    EXPECT_TRUE(shell.state().shortcutOn);
}

TEST_F(HomeShellControllerTest, AnUnreadableOutboxShowsTheReadErrorAndRetryReadsAgain) {
    queued(-1);
    auto& shell = makeController();
    settle();
    EXPECT_TRUE(shell.state().bannerShown);
    EXPECT_EQ(shell.state().banner.lines,
              (QStringList{u"Saved-change count unavailable"_s, kOutboxReadError}));
    EXPECT_FALSE(shell.state().banner.review);
    EXPECT_TRUE(shell.state().banner.retry);

    const int checks = connectivity->checkCount();
    const int runs = syncRuns;
    queued(0);
    shell.retry();
    settle();
    EXPECT_EQ(connectivity->checkCount(), checks + 1);
    EXPECT_EQ(syncRuns, runs + 1);
    EXPECT_FALSE(shell.state().bannerShown);
}

TEST_F(HomeShellControllerTest, ResumingRefreshesCountsConnectivityAndTheSync) {
    auto& shell = makeController();
    settle();
    const int conversationsBefore = conversationLoads;
    const int inboxBefore = inboxLoads;
    const int checksBefore = connectivity->checkCount();
    const int runsBefore = syncRuns;

    shell.appResumed();
    settle();
    EXPECT_EQ(conversationLoads, conversationsBefore + 1);
    EXPECT_EQ(inboxLoads, inboxBefore + 1);
    EXPECT_EQ(connectivity->checkCount(), checksBefore + 1);
    EXPECT_EQ(syncRuns, runsBefore + 1);

    shell.appPaused(); // hands the badge on; refreshes nothing
    settle();
    EXPECT_EQ(conversationLoads, conversationsBefore + 1);
    EXPECT_EQ(syncRuns, runsBefore + 1);
}

TEST_F(HomeShellControllerTest, HotKeyPressesInOneTurnNavigateOnce) {
    hostRegisters = true;
    auto& shell = makeController(fakeHost());
    settle();
    ASSERT_TRUE(shell.state().shortcutOn);
    ASSERT_TRUE(handler);

    handler();
    handler(); // same turn: dropped
    EXPECT_EQ(shell.captureNumber(), 1);
    EXPECT_EQ(router->location(), u"/market/vazez?pick=1&capture=1"_s);
    const auto depth = router->state().branch(1).size();

    settle();
    handler(); // on the capture page already: replaced, not stacked
    EXPECT_EQ(router->location(), u"/market/vazez?pick=1&capture=2"_s);
    EXPECT_EQ(router->state().branch(1).size(), depth);
}

TEST_F(HomeShellControllerTest, TheHotKeyFollowsTheMember) {
    hostRegisters = true;
    holdRegistrations = true;
    auto& shell = makeController(fakeHost());
    settle();
    ASSERT_EQ(registrations.size(), 1u);
    EXPECT_EQ(registrations[0], std::optional(kMember));
    auto annsPress = handler;

    // Ben signs in while Ann's registration is still unanswered.
    signIn(user(u"m2"_s));
    settle();
    ASSERT_EQ(registrations.size(), 2u);
    EXPECT_EQ(registrations[1], std::optional(u"m2"_s));
    answerRegistration(1, true);
    answerRegistration(0, false); // late: changes nothing
    settle();
    EXPECT_TRUE(shell.state().shortcutOn);

    annsPress(); // bound to Ann: ignored while Ben is signed in
    EXPECT_EQ(shell.captureNumber(), 0);

    signOut();
    settle();
    ASSERT_EQ(registrations.size(), 3u);
    EXPECT_EQ(registrations[2], std::nullopt);
    answerRegistration(2, false);
    settle();
    EXPECT_FALSE(shell.state().shortcutOn);
}

TEST_F(HomeShellControllerTest, WithoutAHostTheHotKeyStaysOffAndLeavingClearsIt) {
    auto& placeholder = makeController();
    settle();
    EXPECT_FALSE(placeholder.state().shortcutOn);
    controller.reset();

    hostRegisters = true;
    (void)makeController(fakeHost());
    settle();
    controller.reset(); // the shell goes: its handler is cleared
    settle();
    ASSERT_FALSE(registrations.empty());
    EXPECT_EQ(registrations.back(), std::nullopt);
}

TEST_F(HomeShellControllerTest, TheHotKeyIsRegisteredWithTheWindowsHost) {
    const QString channel = u"app.dadav/desktop_window"_s;
    test::ScriptedHostChannel host(hostLink.host(), channel);
    host.answerValue(u"setVazezShortcutEnabled"_s, engine::EncodableValue(true));
    auto& shell = makeController();
    settle();
    EXPECT_TRUE(shell.state().shortcutOn);

    // The host's press opens the snipe price check.
    engine::MethodChannel(hostLink.host(), channel).invokeMethod(u"vazezShortcut"_s);
    settle();
    EXPECT_EQ(router->location(), u"/market/vazez?pick=1&capture=1"_s);

    controller.reset(); // leaving unregisters the key
    settle();
    ASSERT_EQ(host.count(u"setVazezShortcutEnabled"_s), 2);
    EXPECT_EQ(host.calls().back().arguments, engine::EncodableValue(false));
}

} // namespace
} // namespace dadav
