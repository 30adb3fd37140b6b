// SPDX-License-Identifier: GPL-3.0-or-later
// The entry gates against the running local backend: a suspended member still reaches the staff,
// and the welcome gate lets a member in only once the row shows this app's terms.
#include "features/profile/ui/banned_screen.h"
#include "features/profile/ui/welcome_screen.h"

#include "features/messages/messages_providers.h"
#include "features/profile/profile_providers.h"
#include "features/profile/welcome_controller.h"
#include "main/window_overrides.h"
#include "shared/snack_bar.h"
#include "testing/devstack_members.h"
#include "testing/run_task.h"
#include "testing/temp_dir.h"
#include "testing/widget_test.h"
#include "testing/window_container.h"

#include <QLabel>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace dadav {
namespace {

using test::runTask;

// Drives the suspended and the welcome screen against a live backend, with a member signed in for
// each test. SetUp() builds a window container around that member's client and keeps the member's
// id. The tests press buttons by key, wait for a signal or a text, and call freshMe() to see what
// the backend now holds. Two of them first change the database as superuser, to bring about a
// state the screens themselves do not offer.
class EntryGatesE2eTest : public test::WidgetTest {
protected:
    void SetUp() override {
        // A missing backend fails the test instead of skipping it. GTEST_FAIL returns from
        // SetUp(), so the sign-in below is not tried.
        if (!members.available() || qEnvironmentVariableIsEmpty("DADAV_API_BASE"))
            GTEST_FAIL() << test::DevstackMembers::missingText();
        client = members.signIn("gate");
        container = test::devstackWindow(client, dir).container();
        // Needs the container made on the line before, because freshMe() reads through it.
        member = freshMe().id();
    }

    // Drops the cached profile before reading, so that a change made directly in the database, or
    // by a screen, shows in the result.
    [[nodiscard]] Me freshMe() {
        container->invalidate(meProvider);
        return runTask(test::awaited(container->future(meProvider))).value();
    }

    // Compares the whole text and passes over hidden labels, so a message that is present but not
    // yet shown does not count.
    [[nodiscard]] bool showsText(const QString& text) const {
        for (const QLabel* label : root().findChildren<QLabel*>()) {
            if (label->text() == text && label->isVisible())
                return true;
        }
        return false;
    }

    // Members are destroyed in reverse order: the container goes first, before the client and the
    // directory it was built with.
    test::DevstackMembers members;
    TempDir dir;
    std::shared_ptr<BackendClient> client;
    QString member;
    std::unique_ptr<ProviderContainer> container;
};

// The ban is written straight to the profile row, and freshMe() confirms that the app sees it
// before the screen is shown.
TEST_F(EntryGatesE2eTest, ASuspendedMemberSeesTheSuspensionAndLandsInTheStaffConversation) {
    test::DevstackMembers::runAsSuperuser("update public.profiles set role = 'banned' where id = $1::uuid",
                                          {member.toUtf8()});
    ASSERT_TRUE(freshMe().isBanned());
    auto& screen = show(std::make_unique<BannedScreen>(*container));
    EXPECT_TRUE(showsText(QStringLiteral("Account suspended")));

    QSignalSpy opened(&screen, &BannedScreen::openConversation);
    click(QStringLiteral("banned_message_button"));
    ASSERT_TRUE(waitFor([&] { return opened.count() == 1; }));
    const QString path = opened.front().front().toString();
    ASSERT_TRUE(path.startsWith(u"/messages/")) << path.toStdString();
    // What follows the prefix is the conversation's id: "/messages/abc" gives "abc".
    const QString conversation = path.mid(QStringLiteral("/messages/").size());

    MessagesRepository& messages = *container->read(messagesRepositoryProvider);
    // Sent through the suspended member's own container, so this also proves that the ban leaves
    // writing to the staff open.
    runTask(messages.send(conversation, QStringLiteral("Please review my suspension."), std::nullopt));
    EXPECT_EQ(runTask(messages.thread(conversation)).back().body,
              QStringLiteral("Please review my suspension."));
}

TEST_F(EntryGatesE2eTest, AcceptingTheTermsEntersWhereTheMemberWasHeading) {
    // The test means something only for a member who has yet to accept, so it stops here
    // otherwise.
    ASSERT_FALSE(freshMe().acceptedCurrentTerms());
    auto& screen = show(std::make_unique<WelcomeScreen>(*container, QStringLiteral("/case/42")));
    QSignalSpy entered(&screen, &WelcomeScreen::enter);
    click(QStringLiteral("welcome_accept_button"));
    // Checked with no wait after the click: the button has to be disabled by the click itself,
    // before the backend has answered.
    EXPECT_FALSE(find(QStringLiteral("welcome_accept_button")).isEnabled()) << "busy while accepting";
    ASSERT_TRUE(waitFor([&] { return entered.count() == 1; }));
    EXPECT_EQ(entered.front().front().toString(), QStringLiteral("/case/42"));
    EXPECT_TRUE(freshMe().acceptedCurrentTerms());
}

// For a member listed in the stale table, the trigger puts '2025-01-01' over whatever version an
// update writes, so the write succeeds but the row still shows old terms. PostgreSQL fires
// triggers of one kind in name order, hence the "zz_" prefix to run late. The statements can be
// repeated on a database that already has these objects.
TEST_F(EntryGatesE2eTest, AServerThatKeepsTheOldTermsLeavesTheMemberAtTheGate) {
    // Staff-side equipment: this member's acceptances are recorded with an older version. The
    // trigger reads its table with its owner's rights, as every member's profile write fires it.
    test::DevstackMembers::runAsSuperuser(R"(
        create table if not exists public.devstack_stale_terms (user_id uuid primary key);
        create or replace function public.devstack_stale_terms() returns trigger language plpgsql
            security definer set search_path = public as $$
        begin
            if exists (select 1 from public.devstack_stale_terms s where s.user_id = new.id) then
                new.terms_version := '2025-01-01';
            end if;
            return new;
        end $$;
        drop trigger if exists zz_devstack_stale_terms on public.profiles;
        create trigger zz_devstack_stale_terms before update on public.profiles
            for each row execute function public.devstack_stale_terms();)");
    test::DevstackMembers::runAsSuperuser(
        "insert into public.devstack_stale_terms (user_id) values ($1::uuid) on conflict do nothing",
        {member.toUtf8()});

    auto& screen = show(std::make_unique<WelcomeScreen>(*container, QStringLiteral("/vault")));
    QSignalSpy entered(&screen, &WelcomeScreen::enter);
    click(QStringLiteral("welcome_accept_button"));
    ASSERT_TRUE(waitFor([&] { return showsText(kAcceptTermsFailed); }));
    // Waited for separately, as the text may appear before the button is enabled again.
    ASSERT_TRUE(waitFor([&] { return find(QStringLiteral("welcome_accept_button")).isEnabled(); }))
        << "the member can try again";
    // Counted after the failure has been shown; an earlier zero could just mean that the answer
    // was still on its way.
    EXPECT_EQ(entered.count(), 0);
    EXPECT_FALSE(freshMe().acceptedCurrentTerms());
}

} // namespace
} // namespace dadav
