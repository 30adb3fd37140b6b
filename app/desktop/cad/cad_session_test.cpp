// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/cad/cad_session.h"

#include "core/backend/backend_errors.h"
#include "core/errors/errors.h"
#include "testing/manual_clock.h"
#include "testing/run_task.h"
#include "testing/scripted_backend.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

using test::kScriptedMember;

// Checks which tokens yield a CAD session and how the source follows sign-in, renewal and
// sign-out. The helpers build tokens from raw claim bytes, so a test can break one property and
// leave the rest valid. The identity and expiry tests call CadSession directly; the source tests
// run a real client against a scripted backend whose session was stored beforehand.
const QString kTokenSession = QStringLiteral("2f1e7c4a-9b3d-4e5f-a617-28394a5b6c7d");

// Without padding, the form that nativeSessionIdentity accepts.
QString base64Url(const QByteArray& bytes) {
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// The outer parts are constant because nativeSessionIdentity reads only the middle one; it never
// checks the signature.
QString tokenWithPayload(const QString& payload) {
    return QStringLiteral("eyJhbGciOiJIUzI1NiJ9.") + payload + QStringLiteral(".c2lnbmF0dXJl");
}

QString tokenOf(const QByteArray& claims) {
    return tokenWithPayload(base64Url(claims));
}

// The values go in unescaped, so they must hold no quotes or backslashes. The extra "role" claim
// shows that unknown claims do no harm.
QString tokenFor(const QString& sub, const QString& sessionId) {
    return tokenOf("{\"sub\":\"" + sub.toUtf8() + "\",\"session_id\":\"" + sessionId.toUtf8() +
                   "\",\"role\":\"x\"}");
}

struct IdentityCase {
    const char* name;
    QString userId;
    QString token;
    std::optional<QString> expected; // none: refused
};

TEST(CadSession, NativeSessionIdentityReadsOnlyAWellFormedTokenOfTheSameAccount) {
    const QString lowerMember = QStringLiteral("aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee");
    const QString upperMember = lowerMember.toUpper();
    // A payload whose base64 holds "+" in the standard alphabet ("~~~" encodes to "fn5+").
    const QByteArray awkward = "{\"sub\":\"" + kScriptedMember.toUtf8() + "\",\"session_id\":\"" +
                               kTokenSession.toUtf8() + "\",\"x\":\"~~~~~~~~~\"}";
    // This JSON is 114 bytes, a multiple of 3, so its base64 has no padding and only the alphabet
    // can be the reason for the refusal.
    const QString standardPayload = QString::fromLatin1(awkward.toBase64());
    // Without one of these signs the text would be valid in both alphabets and the case would
    // prove nothing.
    ASSERT_TRUE(standardPayload.contains(QLatin1Char('+')) || standardPayload.contains(QLatin1Char('/')));
    // The JSON is 107 bytes, which leaves 2 over after groups of 3, so one sign is the correct
    // padding. The token is refused for carrying padding at all, not for a wrong amount.
    const QString padded = base64Url("{\"sub\":\"" + kScriptedMember.toUtf8() + "\",\"session_id\":\"" +
                                     kTokenSession.toUtf8() + "\",\"k\":\"ab\"}") +
                           QStringLiteral("=");
    QString longToken = tokenFor(kScriptedMember, kTokenSession);
    // The filler lengthens the signature part only. The token keeps three parts and a good
    // payload, so its total length, one past the limit, is what gets it refused.
    longToken += QString(65'537 - longToken.size(), QLatin1Char('A'));

    // Letter case matters differently for the two ids: a session id in capitals comes back in
    // lower case, while the account must equal "sub" exactly, capitals included. Most refused
    // cases keep the rest of the token valid so that a single check decides.
    const std::vector<IdentityCase> cases{
        {"well formed", kScriptedMember, tokenFor(kScriptedMember, kTokenSession), kTokenSession},
        {"session id in capitals", kScriptedMember, tokenFor(kScriptedMember, kTokenSession.toUpper()),
         kTokenSession},
        {"account in capitals, sub the same", upperMember, tokenFor(upperMember, kTokenSession),
         kTokenSession},
        {"account in capitals, sub not exactly", upperMember, tokenFor(lowerMember, kTokenSession),
         std::nullopt},
        {"another account's sub", kScriptedMember,
         tokenFor(QStringLiteral("22222222-2222-4222-8222-222222222222"), kTokenSession), std::nullopt},
        {"account id no UUID", QStringLiteral("u-1"), tokenFor(QStringLiteral("u-1"), kTokenSession),
         std::nullopt},
        {"session_id missing", kScriptedMember, tokenOf("{\"sub\":\"" + kScriptedMember.toUtf8() + "\"}"),
         std::nullopt},
        {"session_id a number", kScriptedMember,
         tokenOf("{\"sub\":\"" + kScriptedMember.toUtf8() + "\",\"session_id\":7}"), std::nullopt},
        {"session_id no UUID (version 9)", kScriptedMember,
         tokenFor(kScriptedMember, QStringLiteral("2f1e7c4a-9b3d-9e5f-a617-28394a5b6c7d")), std::nullopt},
        {"payload a list", kScriptedMember, tokenOf("[1]"), std::nullopt},
        {"payload not JSON", kScriptedMember, tokenOf("{\"sub\":"), std::nullopt},
        {"payload not UTF-8", kScriptedMember, tokenOf("{\"sub\":\"\xff\"}"), std::nullopt},
        {"four parts", kScriptedMember, tokenFor(kScriptedMember, kTokenSession) + QStringLiteral(".x"),
         std::nullopt},
        {"two parts", kScriptedMember, QStringLiteral("a.") + base64Url("{}"), std::nullopt},
        {"\"=\" padding", kScriptedMember, tokenWithPayload(padded), std::nullopt},
        {"standard alphabet", kScriptedMember, tokenWithPayload(standardPayload), std::nullopt},
        {"empty payload", kScriptedMember, tokenWithPayload(QString()), std::nullopt},
        {"65,537 characters", kScriptedMember, longToken, std::nullopt},
        {"decoded past 32,768 bytes", kScriptedMember,
         tokenOf("{\"sub\":\"" + kScriptedMember.toUtf8() + "\",\"session_id\":\"" + kTokenSession.toUtf8() +
                 "\",\"pad\":\"" + QByteArray(32'700, 'a') + "\"}"),
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.expected) {
            EXPECT_EQ(CadSession::nativeSessionIdentity(c.userId, c.token), *c.expected);
            continue;
        }
        try {
            (void)CadSession::nativeSessionIdentity(c.userId, c.token);
            ADD_FAILURE() << "accepted";
        } catch (const FormatError& error) {
            // The same text for every refused case, so the caller cannot learn which check failed.
            EXPECT_STREQ(error.what(), "CAD account session is unavailable.");
        }
    }
}

TEST(CadSession, ExpiresInTheSecondThatEqualsItsExpiry) {
    test::ManualClock clock;
    // The token is empty because neither the expiry nor the identity check reads it.
    const CadSession session{kScriptedMember, QString(), kTokenSession, 1'800'000'000};
    // One microsecond before the expiry, 1,799,999,999,999,999 is cut to 1,799,999,999 seconds and
    // the session is still good. The next microsecond reaches 1,800,000,000 and ends it.
    struct {
        std::int64_t micros;
        bool expired;
    } const cases[]{
        {1'799'999'999'999'999, false}, {1'800'000'000'000'000, true}, {1'800'000'000'999'999, true}};
    for (const auto& c : cases) {
        clock.setNow(Timestamp::fromMicros(c.micros));
        EXPECT_EQ(session.expired(clock), c.expired) << c.micros;
    }
    EXPECT_TRUE(session.hasSessionIdentity());
    EXPECT_FALSE((CadSession{QStringLiteral("u-1"), QString(), kTokenSession, 0}).hasSessionIdentity());
}

// A backend signed in with `token`, from a stored session.
std::unique_ptr<test::ScriptedBackend> signedInWith(const QString& token, Json user = Json::object()) {
    // Start-up is held back so that the session is already in storage when initialize() looks for
    // one.
    auto backend = std::make_unique<test::ScriptedBackend>(test::ScriptedBackendOptions{.initialize = false});
    backend->storeSession({.accessToken = token, .user = std::move(user)});
    test::runTask(backend->client->auth().initialize());
    return backend;
}

// A source holds its client weakly, so the backend has to live while current() runs. A named
// variable does that, and so does a temporary within the same full expression.
TEST(SupabaseCadSessionSource, GivesTheSessionOfASignInOnlyForAUsableToken) {
    {
        // The token carries the session id in capitals, to show below that the id is lowered while
        // the token itself is passed on unchanged.
        const auto backend = signedInWith(tokenFor(kScriptedMember, kTokenSession.toUpper()));
        const SupabaseCadSessionSource source(backend->client);
        const auto session = source.current();
        ASSERT_TRUE(session);
        EXPECT_EQ(session->userId, kScriptedMember);
        EXPECT_EQ(session->sessionId, kTokenSession);
        EXPECT_EQ(session->accessToken, tokenFor(kScriptedMember, kTokenSession.toUpper()));
        EXPECT_EQ(session->expiresAt, std::chrono::duration_cast<std::chrono::seconds>(
                                          backend->client->auth().currentSession()->expiresAt.sinceEpoch())
                                          .count());
    }
    // An anonymous sign-in, and a token naming another account, are no CAD session.
    EXPECT_FALSE(
        SupabaseCadSessionSource(
            signedInWith(tokenFor(kScriptedMember, kTokenSession), Json{{"is_anonymous", true}})->client)
            .current());
    // The token is well formed, but its "sub" is not the signed-in user, so the source reports no
    // session instead of throwing.
    const auto other =
        signedInWith(tokenFor(QStringLiteral("22222222-2222-4222-8222-222222222222"), kTokenSession));
    EXPECT_FALSE(SupabaseCadSessionSource(other->client).current());
}

TEST(SupabaseCadSessionSource, ChangesStartWithThePresentSessionAndRefreshFollowsTheRenewal) {
    const auto backend = signedInWith(tokenFor(kScriptedMember, kTokenSession));
    SupabaseCadSessionSource source(backend->client);
    std::vector<std::optional<CadSession>> seen;
    // Kept in a variable because the stream is followed only while it is held.
    const auto changes = source.changes();
    auto subscription = changes.subscribe([&](const std::optional<CadSession>& s) { seen.push_back(s); });
    // Checked with no event processing in between: the present session arrives during subscribe
    // itself.
    ASSERT_EQ(seen.size(), 1U);
    ASSERT_TRUE(seen[0]);
    EXPECT_EQ(seen[0]->sessionId, kTokenSession);

    // A different session id, so that the old and the renewed sign-in cannot be confused below.
    const QString renewedSession = QStringLiteral("3a2b1c0d-4e5f-4a6b-b7c8-d9e0f1a2b3c4");
    const QString renewedToken = tokenFor(kScriptedMember, renewedSession);
    backend->server.onceThen("POST", QStringLiteral("/auth/v1/token"),
                             test::ScriptedResponse::json(
                                 200, backend->sessionJson({.accessToken = renewedToken,
                                                            .refreshToken = QStringLiteral("refresh-2")})));
    const auto renewed = test::runTask(source.refresh());
    ASSERT_TRUE(renewed);
    EXPECT_EQ(renewed->sessionId, renewedSession);
    // The source keeps no copy, so it shows the new token as soon as the renewal is done.
    EXPECT_EQ(source.current()->accessToken, renewedToken);
    // The listener may hear of the renewal later than the caller of refresh(), so events are
    // processed until it does, for at most five seconds.
    ASSERT_TRUE(test::processEventsUntil([&] { return seen.size() >= 2U; }, std::chrono::seconds(5)));
    ASSERT_TRUE(seen.back());
    EXPECT_EQ(seen.back()->sessionId, renewedSession);

    // A failing renewal passes the backend's error on.
    backend->server.on(
        "POST", QStringLiteral("/auth/v1/token"),
        test::ScriptedResponse::json(500, R"({"error":"server_error","error_description":"down"})"));
    // The error is not turned into an empty result, so a caller can tell a failed renewal from
    // having no session.
    EXPECT_THROW(test::runTask(source.refresh()), BackendException);

    test::runTask(backend->client->auth().signOut());
    // Signing out reaches the listener as an empty session. It may take some event processing,
    // hence the wait on the last value seen.
    ASSERT_TRUE(test::processEventsUntil([&] { return !seen.back(); }, std::chrono::seconds(5)));
    EXPECT_FALSE(source.current());
}

} // namespace
} // namespace dadav
