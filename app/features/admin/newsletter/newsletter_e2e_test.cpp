// SPDX-License-Identifier: GPL-3.0-or-later
// Newsletters against the running local backend: a test and a real send are recorded (never sent)
// and appear in the send history with their recipients, read through the history's own paths; the
// composer's fixed-rule helpers answer; a member who is not staff is refused on every path.
#include "features/admin/newsletter/communications_history.h"
#include "features/admin/newsletter/newsletter_composer.h"

#include "core/api/api_exception.h"
#include "core/backend/backend_client.h"
#include "features/admin/admin_access.h"
#include "features/admin/admin_providers.h"
#include "features/admin/admin_read_repository.h"
#include "features/admin/admin_repository.h"
#include "main/window_overrides.h"
#include "testing/devstack_members.h"
#include "testing/manual_clock.h"
#include "testing/run_task.h"
#include "testing/temp_dir.h"
#include "testing/window_container.h"

#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using test::runTask;

// Exercises newsletter sending end to end, with one signed-in client for staff and one for an
// ordinary member. SetUp changes both accounts directly in the database, then builds a window
// container on the staff client. Tests write through the admin repository and check through the
// read repository, on the paths that CommunicationsHistoryState builds. Subjects carry a
// millisecond timestamp, so a test can find its own dispatch among rows left by other runs. The
// refusal test adds a second container on the member client, and a refusal arrives as an
// ApiException thrown out of runTask.
class NewsletterE2eTest : public ::testing::Test {
protected:
    void SetUp() override {
        // GTEST_FAIL returns from SetUp, and gtest then leaves the test body out, so nothing below
        // runs on null clients. A missing backend therefore shows up as a failure, not as a
        // skipped test.
        if (!members.available() || qEnvironmentVariableIsEmpty("DADAV_API_BASE"))
            GTEST_FAIL() << test::DevstackMembers::missingText();
        member = members.signIn("member");
        staff = members.signIn("staff");
        // Both updates bypass the API and run before a test sends anything: the staff role opens
        // the admin paths, and the member's opt-in puts at least one person in the "subscribers"
        // audience.
        test::DevstackMembers::runAsSuperuser("select public.dev_make_staff($1::uuid)", {staffId().toUtf8()});
        test::DevstackMembers::runAsSuperuser(
            "update public.profiles set newsletter_opt_in = true where id = $1::uuid", {memberId().toUtf8()});
        window = test::devstackWindow(staff, dir).container();
        repository = window->read(adminRepositoryProvider);
        reader = window->read(adminReadRepositoryProvider);
    }
    [[nodiscard]] QString staffId() const { return staff->auth().currentUser()->id; }
    [[nodiscard]] QString memberId() const { return member->auth().currentUser()->id; }

    // The dispatch titled `subject` on the first history page, opened with its recipients.
    std::optional<Json> opened(const QString& subject) {
        // One state serves both reads. Its first path gives the list in which the id is looked up;
        // after open() its path gives the answer that also holds "selected", "recipients" and
        // "profiles".
        CommunicationsHistoryState state;
        state.chooseType(u"email"_s);
        const Json list = runTask(reader->read(state.path()));
        for (const Json& row : list.at("history").at("rows")) {
            if (row.at("title") != subject.toStdString())
                continue;
            state.open(QString::fromStdString(row.at("id").get<std::string>()), u"email"_s);
            return runTask(reader->read(state.path()));
        }
        // Only the rows of the page just read are searched, so a dispatch that sits on a later
        // page also ends here.
        return std::nullopt;
    }

    // Declaration order matters: members are destroyed in reverse, so the repositories and the
    // window go first, then the clients, the directory and the sign-in helper they were built
    // from.
    test::DevstackMembers members;
    TempDir dir;
    std::shared_ptr<BackendClient> member;
    std::shared_ptr<BackendClient> staff;
    std::unique_ptr<ProviderContainer> window;
    std::shared_ptr<AdminRepository> repository;
    std::shared_ptr<AdminReadRepository> reader;
};

TEST_F(NewsletterE2eTest, ATestAndARealSendAppearWithTheirRecipients) {
    const QString tag = QString::number(QDateTime::currentMSecsSinceEpoch());
    // The blank line splits the text into two paragraphs and the pair adds one captioned image.
    // The same body is used for both sends, and its plain-text form is compared further down.
    const QString body = newsletterBodyHtml(u"New folders\n\nSee them."_s, false,
                                            {{u"A folder"_s, u"https://images.dadav.test/a.jpg"_s}});
    const QString testSubject = u"Test "_s + tag;
    // In "test" mode the mail goes to the signed-in staff member even though the audience says
    // "subscribers"; the checks on the result text and on the single recipient row rely on this.
    const Json tested = runTask(
        repository->newsletterSend(u"test"_s, u"subscribers"_s, body, QString(), std::nullopt, testSubject));
    const QString staffEmail = staff->auth().currentUser()->email.value_or(QString());
    EXPECT_EQ(newsletterSendResultText(u"test"_s, tested), u"Test email sent to "_s + staffEmail + u'.');

    const QString subject = u"Spring "_s + tag;
    const Json sent = runTask(
        repository->newsletterSend(u"send"_s, u"subscribers"_s, body, u"Pre"_s, std::nullopt, subject));
    EXPECT_TRUE(newsletterSendResultText(u"send"_s, sent).startsWith(u"Dispatch submitted \u00b7 "_s));
    // A lower bound, since the database may hold other opted-in members besides the one from
    // SetUp.
    EXPECT_GE(sent.at("recipients").get<int>(), 1);

    const std::optional<Json> test = opened(testSubject);
    ASSERT_TRUE(test) << "the test is in the history";
    // Fatal on purpose: the next check indexes row 0, which must exist.
    ASSERT_EQ(test->at("recipients").at("rows").size(), 1u);
    EXPECT_EQ(communicationsRecipientCells(test->at("recipients").at("rows")[0], test->at("profiles"))[1],
              staffEmail);

    const std::optional<Json> real = opened(subject);
    ASSERT_TRUE(real);
    const CommunicationsSelectedView view =
        communicationsSelectedView(real->at("selected"), real->at("profiles"));
    EXPECT_EQ(view.subject, subject);
    EXPECT_EQ(view.kinds, u"email \u00b7 sent \u00b7 subscribers"_s);
    // The stored HTML comes back as text: paragraphs are parted by a blank line, and the image is
    // reduced to its caption in brackets.
    EXPECT_EQ(view.body, u"New folders\n\nSee them.\n\n[Image: A folder]"_s);
    // The sender line is built from the answer's profiles, and a dispatch sent by a person must
    // not be credited to "System".
    EXPECT_TRUE(view.sentBy.startsWith(u"Sent by "_s) && !view.sentBy.contains(u"System"_s));
    // The member may stand anywhere among the recipients, so the rows are scanned instead of
    // expecting a fixed position.
    bool memberListed = false;
    for (const Json& row : real->at("recipients").at("rows"))
        memberListed = memberListed || row.at("user_id") == memberId().toStdString();
    EXPECT_TRUE(memberListed) << "the opted-in member is a recipient";

    // A time in the past is refused outright; the composer would unlock.
    try {
        (void)runTask(repository->newsletterSend(u"send"_s, u"users"_s, body, QString(),
                                                 Timestamp::fromMicros(0), subject));
        ADD_FAILURE() << "accepted a past time";
    } catch (const ApiException& e) {
        // Microsecond 0 is the start of 1970, which is past whatever the clock says. The exact
        // status matters: a 403 would mean that access was refused, not the time.
        EXPECT_EQ(e.status(), 400);
    }
}

TEST_F(NewsletterE2eTest, ASendWhoseAnswerIsLostGoesOutOnceAndStaysLocked) {
    // The listener is held until the test ends, which keeps the access provider in use while the
    // wait below polls it. The composer is only built once access is granted.
    ProviderListener keep = window->listen(adminAccessProvider, [](const auto&, const auto&) {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->read(adminAccessProvider) == AdminAccess::Granted; }));
    test::ManualClock clock;
    // The confirmation port answers yes at once, so send() goes on without a dialog.
    NewsletterComposerController composer(
        *window, clock,
        NewsletterComposerPorts{.confirmSend = [](auto) -> QCoro::Task<bool> { co_return true; }});
    const QString subject = u"Lost answer "_s + QString::number(QDateTime::currentMSecsSinceEpoch());
    composer.setSubject(subject);
    composer.setContent(u"Hello"_s);
    // Set up just before the send so that it hits this very POST. The request still reaches the
    // server and only the answer is lost, which is why the history is expected to hold the
    // dispatch.
    members.loseNextAnswer(*staff, "POST", u"/api/admin/newsletter/send"_s);
    runTask(composer.send(u"send"_s), std::chrono::seconds(60));
    // Without an answer the client can't tell whether the mail went out, so the composer must stay
    // locked; unlocking would invite a second send.
    EXPECT_TRUE(composer.locked());
    EXPECT_EQ(composer.status(), u"Bad state: "_s + newsletter_text::kUncertain);

    CommunicationsHistoryState state;
    state.chooseType(u"email"_s);
    const Json list = runTask(reader->read(state.path()));
    int dispatches = 0;
    // Counts all matching rows on the page instead of stopping at the first, so an automatic retry
    // would show up as 2.
    for (const Json& row : list.at("history").at("rows"))
        dispatches += row.at("title") == subject.toStdString() ? 1 : 0;
    EXPECT_EQ(dispatches, 1) << "sent by the server once, and never sent again";
}

TEST_F(NewsletterE2eTest, TheHelpersAnswerByFixedRules) {
    const Json image = runTask(repository->newsletterImage(u"titanium folder"_s));
    EXPECT_EQ(image.at("url"), "https://images.dadav.test/newsletter/titanium-folder.jpg");
    // A query without a match is a normal answer carrying "message", not an exception.
    EXPECT_TRUE(runTask(repository->newsletterImage(u"nothing at all"_s)).contains("message"));
    // Only non-empty text is required of each mode, so the wording may change freely.
    for (const QString& mode : {u"topics"_s, u"draft"_s, u"news"_s})
        EXPECT_FALSE(newsletterAiText(mode, runTask(repository->newsletterAi(mode, u"steel"_s))).isEmpty());
    const auto [active, total] = runTask(repository->newsletterStats());
    // Bounds instead of exact numbers, as other accounts may exist. The opt-in from SetUp
    // guarantees at least one active subscriber.
    EXPECT_GE(active, 1);
    EXPECT_GE(total, active);
}

TEST_F(NewsletterE2eTest, AMemberIsRefusedEveryPath) {
    const auto memberWindow = test::devstackWindow(member, dir).container();
    AdminRepository& r = *memberWindow->read(adminRepositoryProvider);
    AdminReadRepository& read = *memberWindow->read(adminReadRepositoryProvider);
    // Each entry is a coroutine lambda that reaches its captures through its closure. The closures
    // live in the vector, which the range-for keeps until the loop ends, so they outlast any
    // suspension inside runTask.
    for (const auto& call : std::vector<std::function<QCoro::Task<void>()>>{
             [&]() -> QCoro::Task<void> {
                 (void)co_await r.newsletterSend(u"test"_s, u"users"_s, u"<p>x</p>"_s, QString(),
                                                 std::nullopt, u"S"_s);
             },
             [&]() -> QCoro::Task<void> {
                 (void)co_await r.newsletterSend(u"send"_s, u"users"_s, u"<p>x</p>"_s, QString(),
                                                 std::nullopt, u"S"_s);
             },
             [&]() -> QCoro::Task<void> { (void)co_await r.newsletterImage(u"knife"_s); },
             [&]() -> QCoro::Task<void> { (void)co_await r.newsletterAi(u"draft"_s, std::nullopt); },
             [&]() -> QCoro::Task<void> { (void)co_await r.newsletterStats(); },
             [&]() -> QCoro::Task<void> { (void)co_await read.read(CommunicationsHistoryState().path()); },
         }) {
        // The try block sits inside the loop and the failure is non-fatal, so one path that
        // answers doesn't hide the result of the others.
        try {
            runTask(call());
            ADD_FAILURE() << "answered";
        } catch (const ApiException& e) {
            EXPECT_EQ(e.status(), 403);
        }
    }
}

} // namespace
} // namespace dadav
