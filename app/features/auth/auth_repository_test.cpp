// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/auth/auth_repository.h"

#include "core/async/future.h"
#include "core/backend/auth_client.h"
#include "core/backend/backend_errors.h"
#include "core/offline/offline_providers.h"
#include "core/offline/offline_refresh_gate.h"
#include "core/state/provider_container.h"
#include "features/auth/auth_providers.h"
#include "features/auth/auth_test_harness.h"
#include "testing/run_task.h"
#include "testing/scripted_backend.h"
#include "testing/temp_dir.h"
#include "testing/window_container.h"

#include <gtest/gtest.h>

#include <QLoggingCategory>

namespace dadav {
namespace {

using namespace std::chrono_literals;
using test::RecordedRequest;
using test::runTask;
using test::ScriptedResponse;

// Drives AuthRepository against a scripted HTTP server and checks three things: the requests sent,
// the session left behind, and what remains of the member's offline data. The fixture signs a
// member in, and tests that need stored data call keepOfflineData before acting. Time moves only
// when a test advances the backend's clock, and holdGate with releaseGate keeps a cleanup waiting
// for as long as a test needs. Gate tickets show whether a cleanup job was started at all. The
// last test reads the repository from a window's container instead.
const QString kOtp = QStringLiteral("/auth/v1/otp");
const QString kVerify = QStringLiteral("/auth/v1/verify");
const QString kLogout = QStringLiteral("/auth/v1/logout");
const QString kOther = QStringLiteral("22222222-2222-4222-8222-222222222222");
// keepOfflineData writes under this key and hasSnapshot reads it, so both must use the same one.
const QString kSnapshot = QStringLiteral("vault:list:archived=0:sold=0");

QString text(const Json& body, const char* member) {
    // A missing member or one that is not a string throws, which fails the test instead of
    // comparing an empty text.
    return QString::fromStdString(body.at(member).get<std::string>());
}

// A repository over a scripted backend (signed in as test::kScriptedMember unless told otherwise),
// with the vault's snapshot cache, outbox and refresh gate in a throw-away folder.
class AuthRepositoryTest : public ::testing::Test {
protected:
    explicit AuthRepositoryTest(test::ScriptedBackendOptions options = {})
        : backend(options) {
        // Default answers for the three auth paths; a test that wants another answer sets it again
        // on the same path.
        backend.server.on("POST", kOtp, ScriptedResponse::json(200, "{}"));
        backend.server.on("POST", kLogout, ScriptedResponse{.status = 204});
        signInAnswers(test::kScriptedMember);
    }

    // What a verification answers: a session for `member`.
    void signInAnswers(const QString& member) {
        // The constructor has already set an answer here. A later call relies on the newer one
        // being used for the next verification.
        backend.server.on("POST", kVerify,
                          ScriptedResponse::json(200, backend.sessionJson({.member = member})));
    }

    // A snapshot and a queued write of the signed-in member.
    void keepOfflineData() {
        // Needs a signed-in member, since the id comes from the current session. The tests
        // therefore call it before any sign-out.
        const QString member = backend.member();
        harness.setOfflineAccess(member, true);
        (void)runTask(harness.cache().writeJson(member, kSnapshot, Json::array({Json{{"id", "k1"}}})));
        runTask(harness.outbox().enqueue(member, VaultMutationOp::Update, QStringLiteral("k1"),
                                         Json{{"notes", "oiled"}}, std::nullopt));
    }
    [[nodiscard]] bool hasSnapshot(const QString& member) {
        // The member is passed in rather than taken from the session, so the question can still be
        // asked after sign-out.
        return runTask(harness.cache().readJson(member, kSnapshot)).has_value();
    }
    [[nodiscard]] std::size_t queued(const QString& member) {
        return runTask(harness.outbox().read(member)).size();
    }
    [[nodiscard]] QList<RecordedRequest> logouts() const { return backend.server.requestsTo(kLogout); }

    // Holds the gate with a job of its own until released, as a long refresh does.
    void holdGate() {
        // The job captures a copy of the completer. Completing m_release can end the job only
        // because copies share one state.
        auto job = [release = m_release](GateContext) -> QCoro::Task<void> { co_await release.future(); };
        // Kept, not awaited: the job stays unfinished and later gate jobs queue behind it.
        m_held.emplace(harness.gate().run(std::move(job)));
    }
    void releaseGate() {
        // Complete first, then wait; the other way round the job would never finish. Call holdGate
        // before this, because m_held is dereferenced unchecked, and release only once, because
        // the task is moved out.
        m_release.complete();
        runTask(std::move(*m_held));
    }

    // The order of these members matters: auth is built from the backend's client and clock, and
    // harness and repo are references to objects that auth owns.
    test::ScriptedBackend backend;
    test::AuthHarness auth{backend.client, backend.clock};
    test::VaultHarness& harness = auth.vault();
    AuthRepository& repo = *auth.repository();

private:
    Completer<void> m_release;
    std::optional<QCoro::Task<void>> m_held;
};

// An empty member makes the scripted backend start without a session, for tests of signing in and
// of signing out with nobody there.
class SignedOutAuthRepositoryTest : public AuthRepositoryTest {
protected:
    SignedOutAuthRepositoryTest()
        : AuthRepositoryTest({.member = {}}) {}
};

TEST_F(SignedOutAuthRepositoryTest, SendsAndVerifiesTheEmailTrimmedWithTheLinkAddress) {
    runTask(repo.sendEmailOtp(QStringLiteral("  collector@example.com \t")));
    const RecordedRequest sent = backend.server.requestsTo(kOtp).at(0);
    EXPECT_EQ(text(sent.jsonBody(), "email"), QStringLiteral("collector@example.com"));
    EXPECT_EQ(sent.decodedQuery(), QStringLiteral("redirect_to=dadav://login-callback"));

    runTask(repo.verifyEmailOtp(QStringLiteral(" collector@example.com "), QStringLiteral("  12 4\n")));
    const Json verified = backend.server.requestsTo(kVerify).at(0).jsonBody();
    EXPECT_EQ(text(verified, "email"), QStringLiteral("collector@example.com"));
    // Trimmed, otherwise as typed: short codes and inner spaces go to the backend to judge.
    EXPECT_EQ(text(verified, "token"), QStringLiteral("12 4"));
    EXPECT_EQ(text(verified, "type"), QStringLiteral("email"));
    // The fixture began signed out, so this session can only come from the verification.
    EXPECT_EQ(backend.member(), test::kScriptedMember);
    ASSERT_TRUE(repo.user().has_value());
    EXPECT_EQ(repo.user()->id, test::kScriptedMember);
}

TEST_F(SignedOutAuthRepositoryTest, SendsAndVerifiesTheSameNumberForTheTypedPhone) {
    // Both calls get the raw text. Its ten digits are 5551234567, so each must arrive at the
    // backend with "+1" in front.
    const QString typed = QStringLiteral(" (555) 123-4567 ");
    runTask(repo.sendSmsOtp(typed));
    runTask(repo.verifySmsOtp(typed, QStringLiteral(" 654321 ")));
    const Json sent = backend.server.requestsTo(kOtp).at(0).jsonBody();
    const Json verified = backend.server.requestsTo(kVerify).at(0).jsonBody();
    EXPECT_EQ(text(sent, "phone"), QStringLiteral("+15551234567"));
    EXPECT_EQ(text(verified, "phone"), QStringLiteral("+15551234567"));
    EXPECT_EQ(text(verified, "token"), QStringLiteral("654321"));
    EXPECT_EQ(text(verified, "type"), QStringLiteral("sms"));
}

TEST_F(SignedOutAuthRepositoryTest, TheBackendsRefusalReachesTheCallerUnchanged) {
    // Replaces the fixture's successful answer with a refusal whose status, code and message are
    // checked one by one below.
    backend.server.on(
        "POST", kVerify,
        ScriptedResponse::json(
            403, R"({"code":403,"error_code":"otp_expired","msg":"Token has expired or is invalid"})"));
    try {
        runTask(repo.verifyEmailOtp(QStringLiteral("collector@example.com"), QStringLiteral("000000")));
        FAIL() << "the refusal did not reach the caller";
    } catch (const AuthException& e) {
        EXPECT_EQ(e.status(), 403);
        EXPECT_EQ(e.code(), QStringLiteral("otp_expired"));
        EXPECT_EQ(e.message(), QStringLiteral("Token has expired or is invalid"));
    }
    // A refused code must not leave a session.
    EXPECT_TRUE(backend.member().isEmpty());
}

TEST_F(AuthRepositoryTest, SignOutRemovesTheSnapshotsKeepsTheQueueAndEndsThisDevicesSession) {
    keepOfflineData();
    const auto ticket = harness.gate().lastTicket();
    runTask(repo.signOut());
    // One more ticket means that the cleanup went through the gate as exactly one job.
    EXPECT_EQ(harness.gate().lastTicket(), ticket + 1);
    EXPECT_FALSE(hasSnapshot(test::kScriptedMember));
    // An ordinary sign-out passes discardOutbox as false, so the write queued by keepOfflineData
    // survives.
    EXPECT_EQ(queued(test::kScriptedMember), 1u);
    ASSERT_EQ(logouts().size(), 1);
    EXPECT_EQ(logouts().at(0).decodedQuery(), QStringLiteral("scope=local"));
    EXPECT_TRUE(backend.member().isEmpty());
}

TEST_F(AuthRepositoryTest, SignOutAfterAccountDeletionDiscardsTheQueueToo) {
    keepOfflineData();
    runTask(repo.signOutAfterAccountDeletion(test::kScriptedMember));
    EXPECT_FALSE(hasSnapshot(test::kScriptedMember));
    // The counterpart to plain sign-out: here the queue is emptied as well.
    EXPECT_EQ(queued(test::kScriptedMember), 0u);
    EXPECT_TRUE(backend.member().isEmpty());
}

TEST_F(AuthRepositoryTest, ACleanupStuckBehindALongRefreshStillSignsOutAfterFiveSeconds) {
    keepOfflineData();
    holdGate();
    // The task starts at once and stops at the blocked cleanup. It is kept in a variable and
    // finished further down.
    auto signingOut = repo.signOut();
    // One millisecond short of the limit, at 4999 ms, nothing may have happened yet.
    backend.clock.advance(AuthRepository::kCleanupLimit - 1ms);
    EXPECT_EQ(backend.member(), test::kScriptedMember);
    EXPECT_TRUE(logouts().isEmpty());

    // Static because a message handler is a plain function pointer, so its lambda cannot capture.
    // It is cleared in case the test runs more than once in a process.
    static QStringList lines;
    lines.clear();
    // The failure is logged at debug level, so the category is switched on explicitly.
    QLoggingCategory::setFilterRules(QStringLiteral("dadav.auth.debug=true"));
    const auto previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& message) { lines << message; });
    // The time-out fires inside this call, so the handler needs to be installed only around it. It
    // is taken out before the checks, which could otherwise add lines of their own.
    backend.clock.advance(1ms);
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());
    EXPECT_EQ(lines, QStringList{QStringLiteral(
                         "Offline cache cleanup during sign-out failed: The operation timed out")});

    runTask(std::move(signingOut));
    EXPECT_TRUE(backend.member().isEmpty());
    EXPECT_EQ(logouts().size(), 1);
    // The clean-up was not cancelled: it runs once the refresh lets it.
    EXPECT_TRUE(hasSnapshot(test::kScriptedMember));
    releaseGate();
    // releaseGate waits for the held job alone; the cleanup queued behind it gets its turn through
    // the event loop.
    test::drainEvents();
    EXPECT_FALSE(hasSnapshot(test::kScriptedMember));
}

TEST_F(AuthRepositoryTest, AMemberWhoSignedInDuringTheCleanupStaysSignedIn) {
    keepOfflineData();
    holdGate();
    auto signingOut = repo.signOut();
    signInAnswers(kOther);
    // Signs the other member in while the first one's cleanup is still waiting, directly on the
    // client that the repository uses.
    runTask(
        backend.client->auth().verifyEmailOtp(QStringLiteral("other@example.com"), QStringLiteral("123456")));
    releaseGate();
    runTask(std::move(signingOut));
    // The cleanup carries the first member's id, so it removes that data although someone else is
    // signed in by now.
    EXPECT_FALSE(hasSnapshot(test::kScriptedMember));
    EXPECT_EQ(backend.member(), kOther);
    EXPECT_TRUE(logouts().isEmpty());
}

TEST_F(AuthRepositoryTest, SignOutOwnerForAnotherMemberDoesNothingAtAll) {
    keepOfflineData();
    const auto ticket = harness.gate().lastTicket();
    runTask(repo.signOutOwner(kOther));
    // An unchanged ticket proves that no job was even queued, which is stronger than finding the
    // snapshot still there.
    EXPECT_EQ(harness.gate().lastTicket(), ticket);
    EXPECT_TRUE(hasSnapshot(test::kScriptedMember));
    EXPECT_EQ(backend.member(), test::kScriptedMember);
    EXPECT_TRUE(logouts().isEmpty());

    // The same call with the right member does work, so the silence above comes from the mismatch
    // alone.
    runTask(repo.signOutOwner(test::kScriptedMember));
    EXPECT_FALSE(hasSnapshot(test::kScriptedMember));
    EXPECT_TRUE(backend.member().isEmpty());
}

TEST_F(SignedOutAuthRepositoryTest, SignOutWithoutASessionSkipsTheCleanup) {
    const auto ticket = harness.gate().lastTicket();
    runTask(repo.signOut());
    EXPECT_EQ(harness.gate().lastTicket(), ticket);
    EXPECT_TRUE(backend.member().isEmpty());
}

TEST_F(AuthRepositoryTest, SignOutEverywhereRefusesAnyButTheMembersOwnLiveSession) {
    keepOfflineData();
    auto refusal = [&](const QString& member) -> QString {
        try {
            runTask(repo.signOutEverywhere(member));
        } catch (const AuthException& e) {
            return e.message();
        }
        // Reached only if nothing was thrown. The empty text differs from the expected message and
        // fails the comparison.
        return {};
    };
    const QString refused = QStringLiteral("Refresh your sign-in before ending all sessions.");
    EXPECT_EQ(refusal(kOther), refused);
    backend.clock.advance(3600s); // the session has expired; nothing renews it on its own here
    EXPECT_EQ(refusal(test::kScriptedMember), refused);
    EXPECT_EQ(backend.member(), test::kScriptedMember);
    EXPECT_TRUE(hasSnapshot(test::kScriptedMember));
    EXPECT_TRUE(logouts().isEmpty());
    // The refusal comes before any request, so the server has seen none, of whatever kind.
    EXPECT_TRUE(backend.server.requests().isEmpty());

    runTask(repo.signOut());
    EXPECT_EQ(refusal(test::kScriptedMember), refused); // no session at all
}

TEST_F(AuthRepositoryTest, SignOutEverywhereEndsEverySessionThenRemovesTheOfflineData) {
    keepOfflineData();
    runTask(repo.signOutEverywhere(test::kScriptedMember));
    // One request in all: the global sign-out already ended the local session, so signOutAs finds
    // nobody signed in and sends no second logout.
    ASSERT_EQ(logouts().size(), 1);
    EXPECT_EQ(logouts().at(0).decodedQuery(), QStringLiteral("scope=global"));
    EXPECT_TRUE(backend.member().isEmpty());
    EXPECT_FALSE(hasSnapshot(test::kScriptedMember));
    EXPECT_EQ(queued(test::kScriptedMember), 1u);
}

TEST(AuthRepositoryProvider, SignsOutTheWindowsClientAndIsRebuiltWithACollaborator) {
    test::ScriptedBackend backend;
    backend.server.on("POST", kLogout, ScriptedResponse{.status = 204});
    TempDir dir;
    const auto container = test::windowContainer(backend, dir).container();
    const auto repository = container->read(authRepositoryProvider);
    // A second read gives the same object as long as nothing it depends on has changed.
    EXPECT_EQ(container->read(authRepositoryProvider), repository);

    container->invalidate(offlineRefreshGateProvider);
    // The old repository is still held above, so its address cannot be reused and differing
    // pointers do mean a new object.
    EXPECT_NE(container->read(authRepositoryProvider), repository);

    runTask(container->read(authRepositoryProvider)->signOut());
    EXPECT_TRUE(backend.member().isEmpty());
    EXPECT_EQ(backend.server.requestsTo(kLogout).size(), 1);
}

} // namespace
} // namespace dadav
