// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/profile/account_settings_repository.h"

#include "core/backend/auth_client.h"
#include "core/backend/backend_client.h"
#include "core/backend/scoped_client.h"
#include "core/prefs/preferences.h"
#include "features/vault/vault_providers.h"
#include "testing/run_task.h"
#include "testing/window_container.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace dadav {
namespace {

using test::runTask;
using test::ScriptedResponse;

// Runs the account operations against scripted backend and web-API servers, and checks both the
// sentence a caller gets and the requests that were sent. A repository test builds an
// AccountFixture, scripts answers by method and path, then runs an operation through runTask or
// failureOf. Afterwards it inspects the recorded requests, the clients the factory made and the
// merge marker in the preferences. An answer has to be scripted before the operation that needs it
// starts. The helpers for phone numbers, e-mail addresses and sync status are checked from tables,
// without a fixture.
const QString kAccountMember = test::kScriptedMember;
const QString kOtherMember = u"22222222-2222-4222-8222-222222222222"_s;
const QString kAccountUserPath = u"/auth/v1/user"_s;
const QString kProfilesPath = u"/rest/v1/profiles"_s;
const QString kLogoutPath = u"/auth/v1/logout"_s;
const QString kMergeConfirmPath = u"/api/auth/merge/confirm"_s;

// `extra` is raw JSON member text without braces, joined on after the id: `"phone":""` gives
// `{"id":"...","phone":""}`. Nothing is escaped, so it has to be valid JSON as passed.
QByteArray userJson(const QString& id, const QByteArray& extra = {}) {
    return "{\"id\":\"" + id.toUtf8() + "\"" + (extra.isEmpty() ? QByteArray() : "," + extra) + "}";
}

// The repository over a scripted window, with the scoped clients it makes kept in sight.
struct AccountFixture {
    // The factory captures `this` and writes to `made` on each call, so the fixture has to stay
    // where it was built for as long as the repository may make clients.
    explicit AccountFixture(ApiClientOptions postOptions = AccountSettingsRepository::defaultPostOptions()) {
        auto factory = [this]() {
            std::shared_ptr<BackendClient> client =
                makeScopedBackendClient(w.backend.config(), w.backend.clock);
            // Recorded as a weak pointer: a shared one would keep each client alive and
            // allDisposed could not tell whether the repository let go of it.
            made.push_back(client);
            return client;
        };
        repository = std::make_shared<AccountSettingsRepository>(
            w.backend.client, w.container->read(vaultOutboxStoreProvider), prefs, w.site.url().toString(),
            std::move(factory), postOptions);
    }
    // Also true when no client was made, so it says something only in tests where an operation got
    // as far as making one.
    [[nodiscard]] bool allDisposed() const {
        return std::all_of(made.begin(), made.end(), [](const auto& c) { return c.expired(); });
    }
    // A missing key reads as false, so a marker that was never written and one that was removed
    // look the same here.
    [[nodiscard]] bool marked() const {
        return prefs->getBool(accountMergeMarkerKey(kAccountMember)).value_or(false);
    }

    // Declared first, so it is destroyed last: the repository and the preferences go before the
    // window whose client and outbox store the repository was given.
    test::ScriptedWindow w;
    std::shared_ptr<InMemoryPreferences> prefs = std::make_shared<InMemoryPreferences>();
    std::vector<std::weak_ptr<BackendClient>> made;
    std::shared_ptr<AccountSettingsRepository> repository;
};

// Turns an outcome into text so that tables can compare it: "none" for success, the member's
// sentence for an AccountSettingsException, and "other: " plus what() for anything else. The
// prefix keeps a foreign exception from passing as an expected sentence. The narrower catch has to
// come first, because AccountSettingsException is a std::exception too. A result value is dropped.
template <typename T>
QString failureOf(QCoro::Task<T> task) {
    try {
        runTask(std::move(task));
    } catch (const AccountSettingsException& e) {
        return e.message();
    } catch (const std::exception& e) {
        return u"other: "_s + QString::fromUtf8(e.what());
    }
    return u"none"_s;
}

TEST(AccountPhoneAndEmail, TheTextsMembersTypeBecomeOneNumberOrNone) {
    // The two functions differ only for ten digits typed without "+": "(415) 555-0134" becomes
    // +14155550134 as an account phone but +4155550134 in canonical form. With a typed "+" the
    // same ten digits are left alone. "555-0134" has seven digits and the long row sixteen, just
    // outside the range of 8 to 15; "12345678" sits on its lower edge.
    const struct {
        const char* typed;
        std::optional<QString> account;
        std::optional<QString> canonical;
    } phones[] = {
        {"(415) 555-0134", u"+14155550134"_s, u"+4155550134"_s},
        {" 415 555 0134 ", u"+14155550134"_s, u"+4155550134"_s},
        {"+4155550134", u"+4155550134"_s, u"+4155550134"_s},
        {"+44 7700 900123", u"+447700900123"_s, u"+447700900123"_s},
        {"555-0134", std::nullopt, std::nullopt},
        {"1234567890123456", std::nullopt, std::nullopt},
        {"12345678", u"+12345678"_s, u"+12345678"_s},
        {"", std::nullopt, std::nullopt},
    };
    for (const auto& p : phones) {
        EXPECT_EQ(accountPhone(QString::fromUtf8(p.typed)), p.account) << p.typed;
        EXPECT_EQ(canonicalAccountPhone(QString::fromUtf8(p.typed)), p.canonical) << p.typed;
    }
    // Blanks around the address are tolerated but not inside it. It takes exactly one "@",
    // something in front of it, and a dot in the domain, which may have more than one.
    const struct {
        const char* typed;
        bool valid;
    } emails[] = {{" ava@example.com ", true}, {"ava@example", false},  {"a va@example.com", false},
                  {"ava@@example.com", false}, {"@example.com", false}, {"ava@ex.co.uk", true}};
    for (const auto& e : emails)
        EXPECT_EQ(validAccountEmail(QString::fromUtf8(e.typed)), e.valid) << e.typed;
}

TEST(AccountSettingsData, PhoneSyncFollowsTheConfirmedLoginAndTheProfileFlag) {
    AuthUser confirmed;
    confirmed.id = kAccountMember;
    confirmed.phone = u"14155550134"_s;
    confirmed.raw = Json::parse(R"({"phone_confirmed_at":"2026-01-01T00:00:00Z"})");
    // Keeps the phone number and loses only `phone_confirmed_at`, since confirmation is read from
    // the raw user JSON and not from the presence of a number.
    AuthUser unconfirmed = confirmed;
    unconfirmed.raw = Json::object();
    // Numbers are compared in canonical form, so "+1 415 555 0134" agrees with the login's
    // "14155550134". With a confirmed login the profile needs the same number and a true flag.
    // Without one, it must have neither: a leftover number or a leftover flag alone is enough to
    // need a sync.
    const struct {
        AuthUser user;
        std::optional<QString> profilePhone;
        bool profileVerified;
        bool needsSync;
    } cases[] = {
        {confirmed, u"+14155550134"_s, true, false}, {confirmed, u"+1 415 555 0134"_s, true, false},
        {confirmed, u"+14155550134"_s, false, true}, {confirmed, std::nullopt, false, true},
        {unconfirmed, std::nullopt, false, false},   {unconfirmed, u"+14155550134"_s, false, true},
        {unconfirmed, std::nullopt, true, true},
    };
    for (const auto& c : cases) {
        AccountSettingsData data;
        data.user = c.user;
        data.profilePhone = c.profilePhone;
        data.profilePhoneVerified = c.profileVerified;
        EXPECT_EQ(data.phoneNeedsSync(), c.needsSync) << c.profilePhone.value_or(u"none"_s).toStdString();
    }
}

TEST(AccountSettingsRepository, ASessionAboutToExpireIsRefusedBeforeAnyClientIsMade) {
    AccountFixture f;
    // Moves the clock 3580 seconds on. The operation asks for a fresh sign-in instead of renewing
    // the session itself, because its scoped client gets no refresh token.
    f.w.backend.clock.advance(3600s - 20s);
    EXPECT_EQ(failureOf(f.repository->load(kAccountMember)), u"Refresh your sign-in and try again."_s);
    EXPECT_TRUE(f.made.empty());
    // An empty request list also shows that the main session was not renewed on the way to the
    // refusal.
    EXPECT_TRUE(f.w.backend.server.requests().isEmpty());
}

TEST(AccountSettingsRepository, AnotherMemberIsRefusedBeforeAndAfterTheAction) {
    AccountFixture f;
    EXPECT_EQ(failureOf(f.repository->load(kOtherMember)),
              u"Your account changed. Reopen account settings."_s);
    EXPECT_TRUE(f.made.empty());

    // The member signs out while the e-mail change is on its way: the change may have landed, but
    // the operation does not report it as done.
    ScriptedResponse slow =
        ScriptedResponse::json(200, userJson(kAccountMember, R"("email":"new@example.com")"));
    slow.delay = 300ms;
    f.w.backend.server.on("PUT", kAccountUserPath, slow);
    f.w.backend.server.on("POST", kLogoutPath, ScriptedResponse::json(204, {}));
    // A QCoro task starts running when it is called, so changeEmail passes its first member check
    // while the member is still signed in. The 300 ms delay holds the answer back until after
    // signOut, which leaves the check after the action to refuse.
    auto change = f.repository->changeEmail(kAccountMember, u" New@Example.com "_s);
    runTask(f.w.backend.client->auth().signOut());
    EXPECT_EQ(failureOf(std::move(change)), u"Your account changed. Reopen account settings."_s);
    const auto puts = f.w.backend.server.requestsTo(kAccountUserPath);
    ASSERT_EQ(puts.size(), 1);
    EXPECT_EQ(puts[0].jsonBody(), Json::parse(R"({"email":"new@example.com"})"));
    EXPECT_EQ(puts[0].decodedQuery(), u"redirect_to=dadav://login-callback"_s);
    EXPECT_TRUE(f.allDisposed());
}

TEST(AccountSettingsRepository, TheScopedClientHoldsNoRefreshTokenAndIsAlwaysDisposed) {
    AccountFixture f;
    // Starts empty, so the later comparison with false fails as well if the handler below never
    // ran.
    std::optional<bool> scopedRefreshable;
    // The scoped client can be inspected only while its request is being answered, because the
    // repository releases it before load returns.
    f.w.backend.server.on("GET", kAccountUserPath, [&](const test::RecordedRequest&) {
        const auto scoped = f.made.back().lock();
        scopedRefreshable = scoped && !scoped->auth().currentSession()->refreshToken.isEmpty();
        return ScriptedResponse::json(
            200, userJson(kAccountMember,
                          R"("email":"ava@example.com","email_confirmed_at":"2026-01-01T00:00:00Z")"));
    });
    f.w.backend.server.on(
        "GET", kProfilesPath,
        ScriptedResponse::json(
            200,
            R"({"phone":null,"phone_verified":null,"support_access_until":"2026-06-20T14:03:11.000250+00:00"})"));
    const AccountSettingsData data = runTask(f.repository->load(kAccountMember));
    EXPECT_EQ(scopedRefreshable, false);
    // The "+00:00" and "Z" spellings have to parse to the same instant, with the 250 microseconds
    // kept.
    EXPECT_EQ(data.supportAccessUntil, Timestamp::parse(std::string_view("2026-06-20T14:03:11.000250Z")));
    EXPECT_TRUE(data.canRemovePhone());
    EXPECT_FALSE(data.mergeNeedsReview);
    EXPECT_EQ(f.w.backend.server.last().header("Authorization"), "Bearer access-1");
    // The scoped client borrows access-1, so a logout sent during its clean-up would be made with
    // the member's own token.
    EXPECT_TRUE(f.w.backend.server.requestsTo(kLogoutPath).isEmpty())
        << "the member's own session is never ended";
    EXPECT_EQ(f.w.backend.client->auth().currentSession()->refreshToken, u"refresh-1"_s);

    // The auth service now answers for a different id. This is found only after a client was made,
    // so the count below is two, and the failed run has to dispose of its client just as the
    // successful one did.
    f.w.backend.server.on("GET", kAccountUserPath, ScriptedResponse::json(200, userJson(kOtherMember)));
    EXPECT_EQ(failureOf(f.repository->load(kAccountMember)), u"Could not verify your account."_s);
    EXPECT_EQ(f.made.size(), 2u);
    EXPECT_TRUE(f.allDisposed());
}

TEST(AccountSettingsRepository, OnlyTheSessionAPhoneVerificationIssuedIsSignedOut) {
    AccountFixture f;
    // A verification answers with a new session of its own, access-2, beside the member's
    // access-1. The different tokens let the checks below tell which of the two is signed out.
    const QByteArray issued = f.w.backend.sessionJson(
        {.accessToken = u"access-2"_s,
         .refreshToken = u"refresh-2"_s,
         .user = Json::parse(R"({"phone":"14155550134","phone_confirmed_at":"2026-01-01T00:00:00Z"})")});
    f.w.backend.server.on("POST", u"/auth/v1/verify"_s, ScriptedResponse::json(200, issued));
    f.w.backend.server.on("PATCH", kProfilesPath,
                          ScriptedResponse::json(200, R"({"phone":"+14155550134","phone_verified":true})"));
    f.w.backend.server.on("POST", kLogoutPath, ScriptedResponse::json(204, {}));

    // Refused on the device: nothing reaches the auth service.
    for (const auto& [phone, code] : {std::pair{u"+1555013"_s, u"123456"_s},
                                      {u"+14155550134"_s, u"12345"_s},
                                      {u"+14155550134"_s, u"1234567"_s},
                                      {u"+14155550134"_s, u"12a456"_s}})
        EXPECT_EQ(failureOf(f.repository->verifyPhone(kAccountMember, phone, code)),
                  u"Enter the six-digit code sent to the challenged phone."_s);
    // The four refused pairs are a phone with seven digits, a code of five digits, one of seven,
    // and one with a letter in it.
    EXPECT_TRUE(f.w.backend.server.requests().isEmpty());

    runTask(f.repository->verifyPhone(kAccountMember, u"+14155550134"_s, u"123456"_s));
    const auto verify = f.w.backend.server.requestsTo(u"/auth/v1/verify"_s);
    ASSERT_EQ(verify.size(), 1);
    EXPECT_EQ(verify[0].jsonBody(),
              Json::parse(R"({"phone":"+14155550134","token":"123456","type":"phone_change"})"));
    const auto patch = f.w.backend.server.requestsTo(kProfilesPath);
    ASSERT_EQ(patch.size(), 1);
    EXPECT_EQ(patch[0].jsonBody(), Json::parse(R"({"phone":"+14155550134","phone_verified":true})"));
    const auto logout = f.w.backend.server.requestsTo(kLogoutPath);
    ASSERT_EQ(logout.size(), 1);
    // The logout carries access-2, the session the verification issued, and its local scope limits
    // it to that session. The main client still holds access-1 afterwards.
    EXPECT_EQ(logout[0].header("Authorization"), "Bearer access-2");
    EXPECT_EQ(logout[0].decodedQuery(), u"scope=local"_s);
    EXPECT_EQ(f.w.backend.client->auth().currentSession()->accessToken, u"access-1"_s);
    EXPECT_TRUE(f.allDisposed());

    // The profile write that does not read back as written.
    f.w.backend.server.on("PATCH", kProfilesPath,
                          ScriptedResponse::json(200, R"({"phone":"+14155550134","phone_verified":false})"));
    // By now the auth service has accepted the code, so the failure must not read as a failed
    // verification. The sentence sends the member to the phone sync, which needs no new code.
    EXPECT_EQ(
        failureOf(f.repository->verifyPhone(kAccountMember, u"+14155550134"_s, u"123456"_s)),
        u"Phone login was verified, but its profile display could not be synced. Refresh and choose Sync phone status."_s);
}

TEST(AccountSettingsRepository, PhoneRemovalNeedsAConfirmedEmailAndAClearedAnswer) {
    AccountFixture f;
    // The confirmation time is present but the address is empty: the time alone does not count as
    // a confirmed e-mail, and removing the phone could leave the member without a login.
    f.w.backend.server.onceThen(
        "GET", kAccountUserPath,
        ScriptedResponse::json(
            200, userJson(kAccountMember, R"("email":"","email_confirmed_at":"2026-01-01T00:00:00Z")")));
    EXPECT_EQ(failureOf(f.repository->removePhone(kAccountMember)),
              u"Verify an email address before removing your phone login."_s);
    // Requests are counted by path whatever their method, so one means that the user was read and
    // no PUT followed.
    EXPECT_TRUE(f.w.backend.server.requestsTo(kAccountUserPath).size() == 1);

    f.w.backend.server.on(
        "GET", kAccountUserPath,
        ScriptedResponse::json(
            200,
            userJson(
                kAccountMember,
                R"("email":"ava@example.com","email_confirmed_at":"2026-01-01T00:00:00Z","phone":"14155550134")")));
    // A 200 is not enough: the answer still carries the phone, so the removal counts as
    // unconfirmed and the profile keeps its number.
    f.w.backend.server.onceThen(
        "PUT", kAccountUserPath,
        ScriptedResponse::json(200, userJson(kAccountMember, R"("phone":"14155550134")")));
    EXPECT_EQ(failureOf(f.repository->removePhone(kAccountMember)),
              u"Phone removal was not confirmed. Your profile has not been cleared."_s);
    EXPECT_TRUE(f.w.backend.server.requestsTo(kProfilesPath).isEmpty());

    f.w.backend.server.on("PUT", kAccountUserPath,
                          ScriptedResponse::json(200, userJson(kAccountMember, R"("phone":"")")));
    f.w.backend.server.on("PATCH", kProfilesPath,
                          ScriptedResponse::json(200, R"({"phone":null,"phone_verified":false})"));
    runTask(f.repository->removePhone(kAccountMember));
    // The profile write is the last request, after the auth user's phone was cleared. The auth
    // service is sent an empty string for "no phone", the profile a null.
    EXPECT_EQ(f.w.backend.server.last().jsonBody(), Json::parse(R"({"phone":null,"phone_verified":false})"));
    EXPECT_EQ(f.w.backend.server.requestsTo(kAccountUserPath).last().jsonBody(),
              Json::parse(R"({"phone":""})"));
}

TEST(AccountSettingsRepository, SupportAccessIsConfirmedOnlyByTheSameInstant) {
    // `answer` is what the call returns and `stored` what the profile then reads back; both are
    // raw JSON, so quotes are part of the text and null has none. Enabling needs two equal
    // instants: "11.5+00:00" matches "11.500000Z", while 11 against 12 seconds does not. Revoking
    // needs null on both sides.
    const struct {
        bool enabled;
        const char* answer;
        const char* stored;
        bool confirmed;
    } cases[] = {
        {true, R"("2026-06-20T14:03:11.5+00:00")", R"("2026-06-20T14:03:11.500000Z")", true},
        {true, R"("2026-06-20T14:03:11+00:00")", R"("2026-06-20T14:03:12+00:00")", false},
        {true, "null", R"("2026-06-20T14:03:11+00:00")", false},
        {true, R"("2026-06-20T14:03:11+00:00")", "null", false},
        {false, "null", "null", true},
        {false, R"("2026-06-20T14:03:11+00:00")", "null", false},
        {false, "null", R"("2026-06-20T14:03:11+00:00")", false},
    };
    for (const auto& c : cases) {
        // A new fixture for each row, so that request [0] below belongs to this row and not to an
        // earlier one.
        AccountFixture f;
        f.w.backend.server.on("POST", u"/rest/v1/rpc/set_support_access"_s,
                              ScriptedResponse::json(200, c.answer));
        f.w.backend.server.on(
            "GET", kProfilesPath,
            ScriptedResponse::json(200, QByteArray("{\"support_access_until\":") + c.stored + "}"));
        const QString outcome = failureOf(f.repository->setSupportAccess(kAccountMember, c.enabled));
        EXPECT_EQ(outcome,
                  c.confirmed
                      ? u"none"_s
                      : u"Support access could not be confirmed. Refresh its status before continuing."_s)
            << c.enabled << c.answer << c.stored;
        // One call serves both directions: 24 hours to enable, 0 to revoke.
        const Json sent{{"p_hours", c.enabled ? 24 : 0}};
        EXPECT_EQ(f.w.backend.server.requestsTo(u"/rest/v1/rpc/set_support_access"_s)[0].jsonBody(), sent);
    }
}

// The user id is that of the signed-in member, as confirmMerge refuses a request prepared for
// another. The masked texts are not part of what is sent.
AccountMergeRequest mergeRequest() {
    return {kAccountMember, u"req-1"_s, u"a***@example.com"_s, u"+1******0134"_s};
}

TEST(AccountMerge, OnlyAConsistentConfirmationClearsTheMarker) {
    const QByteArray member = kAccountMember.toUtf8();
    // `signedOut` and `survivor` have to tell the same story: the member survives and stays signed
    // in, or another account survives and the member is signed out. The crossed pairs, a blank
    // survivor, "true" as a string, a false `ok` and an array all leave the result uncertain
    // despite the 200.
    const struct {
        QByteArray answer;
        bool confirmed;
    } answers[] = {
        {R"({"ok":true,"signedOut":false,"survivor":")" + member + "\"}", true},
        {R"({"ok":true,"signedOut":true,"survivor":"22222222-2222-4222-8222-222222222222"})", true},
        {R"({"ok":true,"signedOut":true,"survivor":")" + member + "\"}", false},
        {R"({"ok":true,"signedOut":false,"survivor":"22222222-2222-4222-8222-222222222222"})", false},
        {R"({"ok":true,"signedOut":false,"survivor":"   "})", false},
        {R"({"ok":true,"signedOut":"true","survivor":"22222222-2222-4222-8222-222222222222"})", false},
        {R"({"ok":false,"signedOut":false,"survivor":")" + member + "\"}", false},
        {R"([true])", false},
    };
    for (const auto& a : answers) {
        AccountFixture f;
        f.w.site.on("POST", kMergeConfirmPath, ScriptedResponse::json(200, a.answer));
        const QString outcome =
            failureOf(f.repository->confirmMerge(mergeRequest(), u" 123456 "_s.trimmed(), u"654321"_s));
        EXPECT_EQ(outcome == u"none"_s, a.confirmed) << a.answer.toStdString() << outcome.toStdString();
        // The marker is stored before the request goes out, so an answer that cannot be trusted
        // simply leaves it set.
        EXPECT_EQ(f.marked(), !a.confirmed) << a.answer.toStdString();
        EXPECT_EQ(f.w.site.last().jsonBody(),
                  Json::parse(R"({"request_id":"req-1","email_code":"123456","phone_code":"654321"})"));
        EXPECT_EQ(f.w.site.last().header("Authorization"), "Bearer access-1");
    }
}

TEST(AccountMerge, ATimeOutKeepsMergingBlockedAndARefusalUnblocksIt) {
    // The 200 ms limit runs out well before the answer, which is held back for 1500 ms, so the
    // repository never learns how the merge ended.
    AccountFixture f({.receiveTimeout = 200ms, .followRedirects = false});
    ScriptedResponse late = ScriptedResponse::json(200, R"({"ok":true})");
    late.delay = 1500ms;
    f.w.site.onceThen("POST", kMergeConfirmPath, late);
    const QString uncertain = AccountMergeUncertain().message();
    EXPECT_EQ(failureOf(f.repository->confirmMerge(mergeRequest(), u"123456"_s, u"654321"_s)), uncertain);
    EXPECT_TRUE(f.marked());
    // Forgets the timed-out request, so that the empty list below speaks only for the two calls
    // made while the marker is set.
    f.w.site.clearRequests();
    EXPECT_EQ(failureOf(f.repository->startMerge(kAccountMember, u"ben@example.com"_s)), uncertain);
    EXPECT_EQ(failureOf(f.repository->confirmMerge(mergeRequest(), u"123456"_s, u"654321"_s)), uncertain);
    EXPECT_TRUE(f.w.site.requests().isEmpty()) << "a set marker refuses at once";
    f.w.backend.server.on("GET", kAccountUserPath, ScriptedResponse::json(200, userJson(kAccountMember)));
    f.w.backend.server.on("GET", kProfilesPath, ScriptedResponse::json(200, R"({"phone":null})"));
    // The marker blocks merging only: the screen can still load, and reports the state through
    // mergeNeedsReview.
    EXPECT_TRUE(runTask(f.repository->load(kAccountMember)).mergeNeedsReview);

    AccountFixture refused;
    refused.w.site.on("POST", kMergeConfirmPath,
                      ScriptedResponse::json(400, R"({"error":"expired","message":"Those codes expired."})"));
    // Caught by hand because failureOf would flatten the ApiException to "other: ..." and lose its
    // error code. The refusal reaches the caller as the web API gave it.
    try {
        runTask(refused.repository->confirmMerge(mergeRequest(), u"123456"_s, u"654321"_s));
        ADD_FAILURE() << "a refusal fails";
    } catch (const AccountMergeUncertain&) {
        ADD_FAILURE() << "a refusal is definite";
    } catch (const ApiException& e) {
        EXPECT_EQ(e.error(), u"expired"_s);
    }
    EXPECT_FALSE(refused.marked());

    AccountFixture broken;
    // Unlike the 400, a 502 does not settle whether the merge took place, even with a readable
    // error body, so the marker stays.
    broken.w.site.on("POST", kMergeConfirmPath, ScriptedResponse::json(502, R"({"error":"bad_gateway"})"));
    EXPECT_EQ(failureOf(broken.repository->confirmMerge(mergeRequest(), u"123456"_s, u"654321"_s)),
              uncertain);
    EXPECT_TRUE(broken.marked());
}

TEST(AccountMerge, CodesAndTheMarkerWriteAreCheckedBeforeAnythingIsSent) {
    AccountFixture f;
    EXPECT_EQ(failureOf(f.repository->confirmMerge(mergeRequest(), u"12345"_s, u"654321"_s)),
              u"Enter both six-digit verification codes."_s);
    // If the marker cannot be stored, the merge is not sent: a lost answer would otherwise leave
    // nothing on the device to block a second attempt.
    f.prefs->setFailWrites(true);
    EXPECT_EQ(failureOf(f.repository->confirmMerge(mergeRequest(), u"123456"_s, u"654321"_s)),
              AccountMergeUncertain().message());
    EXPECT_TRUE(f.w.site.requests().isEmpty());

    f.prefs->setFailWrites(false);
    EXPECT_EQ(failureOf(f.repository->startMerge(kAccountMember, u"   "_s)),
              u"Enter the other account email or phone."_s);
    // A 200 with an empty request id is refused, since confirmMerge has to send that id back.
    f.w.site.on("POST", u"/api/auth/merge/start"_s,
                ScriptedResponse::json(200, R"({"request_id":"","email_masked":"a","phone_masked":"b"})"));
    EXPECT_EQ(failureOf(f.repository->startMerge(kAccountMember, u" ben@example.com "_s)),
              u"Could not read the merge verification request."_s);
    EXPECT_EQ(f.w.site.last().jsonBody(), Json::parse(R"({"other":"ben@example.com"})"));
    f.w.site.on("POST", u"/api/auth/merge/start"_s,
                ScriptedResponse::json(200, R"({"request_id":"r","email_masked":"a","phone_masked":"b"})"));
    const AccountMergeRequest started =
        runTask(f.repository->startMerge(kAccountMember, u"ben@example.com"_s));
    // The answer holds no user id; the request takes it from the member it was started for, which
    // lets confirmMerge check it later.
    EXPECT_EQ(started.userId, kAccountMember);
    EXPECT_EQ(started.requestId, u"r"_s);
}

} // namespace
} // namespace dadav
