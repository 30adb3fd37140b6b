// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/profile/profile_providers.h"

#include "core/api/api_exception.h"
#include "core/backend/backend_errors.h"
#include "testing/run_task.h"
#include "testing/scripted_backend.h"
#include "testing/window_container.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

using test::awaited;
using test::runTask;
using test::ScriptedResponse;

// Drives the profile repository against a scripted backend and a scripted site. Each test builds
// its own window, sets up the answers, takes the repository or the row from the container, and
// then checks both the result and the requests that were recorded. Row access is recorded by the
// backend's server and account settings by the site, so an expectation has to look at the right
// one. An empty member id makes a signed-out window, for which the tests expect no request to be
// sent.
const QString kProfiles = QStringLiteral("/rest/v1/profiles");
const QString kChannels = QStringLiteral("/api/settings/notifications");

using Window = test::ScriptedWindow;

TEST(ProfileRepository, ChannelChoiceIsSentForTheMemberAndTheRowIsReadAgain) {
    Window w;
    // The first read answers true and later ones false, so a row kept from before can be told from
    // one read again.
    w.backend.server.onceThen("GET", kProfiles,
                              ScriptedResponse::json(200, R"({"id":"m","notif_email":true})"));
    w.backend.server.on("GET", kProfiles, ScriptedResponse::json(200, R"({"id":"m","notif_email":false})"));
    w.site.on("PATCH", kChannels, ScriptedResponse::json(200, R"({"ok":true,"notif_email":false})"));

    const std::optional<Me> first = runTask(awaited(w.container->future(meProvider)));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->id(), QStringLiteral("m"));
    EXPECT_TRUE(first->notifEmail());
    // The repository joins the columns with a comma and a space, yet the query that arrives has no
    // spaces. The id filter names the signed-in member.
    EXPECT_EQ(w.backend.server.last().decodedQuery(), QStringLiteral("select=") + meColumns().join(u',') +
                                                          QStringLiteral("&id=eq.") + test::kScriptedMember);

    runTask(w.container->read(profileRepositoryProvider)->setNotificationChannels(false));
    EXPECT_EQ(w.site.last().method, "PATCH");
    EXPECT_EQ(w.site.last().jsonBody(), Json::parse(R"({"notif_email":false})"));
    // The site is called with the member's own access token.
    EXPECT_EQ(w.site.last().header("Authorization"), "Bearer access-1");
    // The test does not invalidate meProvider itself; the new value depends on the callback the
    // repository runs after a successful write.
    const std::optional<Me> again = runTask(awaited(w.container->future(meProvider)));
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->notifEmail()) << "the row is read again after the server took the choice";
}

TEST(ProfileRepository, RefusedChoiceFailsWithTheServersWordsAndSignedOutSendsNothing) {
    Window w;
    w.site.on("PATCH", kChannels,
              ScriptedResponse::json(400, R"({"error":"invalid_request","message":"No."})"));
    try {
        runTask(w.container->read(profileRepositoryProvider)->setNotificationChannels(true));
        ADD_FAILURE() << "a refusal fails";
    } catch (const ApiException& e) {
        EXPECT_EQ(e.status(), 400);
        // The error field must survive into the exception, because callers branch on it, as
        // SettingsController::loadNewsletter() does with "email_unavailable".
        EXPECT_EQ(e.error(), QStringLiteral("invalid_request"));
    }

    Window signedOut{QString()};
    EXPECT_EQ(runTask(awaited(signedOut.container->future(meProvider))), std::nullopt);
    // With nobody signed in the request is bound to an empty id, and the account guard refuses it
    // before it leaves.
    EXPECT_THROW(runTask(signedOut.container->read(profileRepositoryProvider)->setNotificationChannels(true)),
                 ApiAccountGuardException);
    EXPECT_TRUE(signedOut.backend.server.requests().isEmpty());
    EXPECT_TRUE(signedOut.site.requests().isEmpty());
}

TEST(ProfileRepository, NewsletterIsSubscribedOnlyOnALiteralTrueAndSupportSendsTheTextsUnchanged) {
    Window w;
    ProfileRepository& repository = *w.container->read(profileRepositoryProvider);
    const QString newsletter = QStringLiteral("/api/account/newsletter");
    // The first answer alone holds the JSON boolean true. The string, the number and the missing
    // key would slip through a looser conversion.
    const struct {
        const char* answer;
        bool subscribed;
    } answers[] = {
        {R"({"subscribed":true})", true},
        {R"({"subscribed":"true"})", false},
        {R"({"subscribed":1})", false},
        {R"({})", false},
    };
    for (const auto& a : answers) {
        SCOPED_TRACE(a.answer);
        // Set inside the loop, so each round meets its own answer.
        w.site.onceThen("GET", newsletter, ScriptedResponse::json(200, a.answer));
        EXPECT_EQ(runTask(repository.newsletterSubscription()), a.subscribed);
    }

    w.site.onceThen("POST", newsletter, ScriptedResponse::json(200, R"({"ok":true})"));
    runTask(repository.setNewsletterSubscription(false));
    EXPECT_EQ(w.site.last().jsonBody(), Json::parse(R"({"subscribed":false})"));

    w.site.onceThen("POST", QStringLiteral("/api/support"), ScriptedResponse::json(200, R"({})"));
    // Outer spaces and the line break must arrive as typed; unlike a profile save, a support
    // message is not trimmed.
    runTask(repository.sendSupport(QStringLiteral(" Lost item "), QStringLiteral("Line one\nline two ")));
    EXPECT_EQ(w.site.last().jsonBody(),
              Json::parse(R"({"subject":" Lost item ","message":"Line one\nline two "})"));
    EXPECT_EQ(w.site.last().header("Authorization"), "Bearer access-1");

    // A missing e-mail address is a failure and not an answer of false, so a caller can tell "not
    // subscribed" from "cannot subscribe".
    w.site.onceThen("GET", newsletter,
                    ScriptedResponse::json(400, R"({"error":"email_unavailable","message":"No e-mail."})"));
    try {
        (void)runTask(repository.newsletterSubscription());
        ADD_FAILURE() << "an account without e-mail fails";
    } catch (const ApiException& e) {
        EXPECT_EQ(e.status(), 400);
        EXPECT_EQ(e.error(), QStringLiteral("email_unavailable"));
    }
}

TEST(ProfileRepository, ProfileSaveWritesTheCleanedFieldsAndNamesTheRefusalsAMemberCanFix) {
    Window w;
    ProfileRepository& repository = *w.container->read(profileRepositoryProvider);
    // Covers the cleaning steps in one save: a blank bio, a blank name and a handle with capitals
    // and outer spaces. An upload source without a URL passes here, since that pair is checked in
    // SettingsController::saveProfile() and not in the repository.
    const ProfileEdit edit{.avatarSource = QStringLiteral("upload"),
                           .avatarUrl = std::nullopt,
                           .bio = QStringLiteral("   "),
                           .displayName = QStringLiteral("  "),
                           .handle = QStringLiteral(" Knife_Fan "),
                           .isPublic = true,
                           .publicShowcase = QStringLiteral("all")};
    w.backend.server.onceThen("PATCH", kProfiles, ScriptedResponse::json(204, ""));
    runTask(repository.updateProfile(edit));
    EXPECT_EQ(w.backend.server.last().decodedQuery(), QStringLiteral("id=eq.") + test::kScriptedMember);
    // Compared as parsed JSON, so the order of the keys does not matter. The blank bio arrives as
    // null, the blank name as the handle, and the absent URL as an explicit null rather than a
    // missing key.
    EXPECT_EQ(w.backend.server.last().jsonBody(),
              Json::parse(R"({"handle":"knife_fan","display_name":"knife_fan",
        "bio":null,"is_public":true,"public_showcase":"all","avatar_source":"upload","avatar_url":null})"));

    struct Refusal {
        const char* body;
        const char* sentence; // null: the failure passes unchanged
    };
    // The last case breaks a constraint for which the repository has no sentence, so the original
    // exception must reach the caller.
    const Refusal refusals[] = {
        {R"({"code":"23505","message":"duplicate key value violates unique constraint \"profiles_handle_key\""})",
         "That handle is already taken."},
        {R"({"code":"23514","message":"new row violates check constraint \"profiles_display_name_len\""})",
         "Display name must be 64 characters or fewer."},
        {R"({"code":"23514","message":"new row violates check constraint \"profiles_bio_len\""})", nullptr},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.body);
        w.backend.server.onceThen("PATCH", kProfiles, ScriptedResponse::json(400, r.body));
        try {
            runTask(repository.updateProfile(edit));
            ADD_FAILURE() << "refused";
        } catch (const ProfileUpdateException& e) {
            // Covers the null case as well: text compared with a null pointer is unequal, so a
            // sentence where none is expected fails the test.
            EXPECT_STREQ(e.what(), r.sentence);
        } catch (const PostgrestException& e) {
            // Right only for the case without a sentence; in the other cases an exception that was
            // not translated fails here.
            EXPECT_EQ(r.sentence, nullptr) << e.what();
        }
    }

    // The saves above have already been recorded, so the check compares with this count and not
    // with zero.
    const qsizetype sent = w.backend.server.requests().size();
    ProfileEdit badHandle = edit;
    // One character, below the minimum of two.
    badHandle.handle = QStringLiteral("a");
    EXPECT_THROW(runTask(repository.updateProfile(badHandle)), ProfileUpdateException);
    EXPECT_EQ(w.backend.server.requests().size(), sent) << "a handle the rules refuse is never sent";
}

TEST(ProfileRepository, SignedOutReadsAnswerTheirDefaultsWithoutAsking) {
    Window signedOut{QString()};
    ProfileRepository& repository = *signedOut.container->read(profileRepositoryProvider);
    // The two defaults differ: alerts count as on, while case terms count as not accepted.
    EXPECT_TRUE(runTask(repository.creatorVideoAlerts()));
    EXPECT_FALSE(runTask(repository.caseTermsAccepted()));
    // A write has no default to fall back on, so updateOwnRow() throws when it finds no member.
    EXPECT_THROW(runTask(repository.setShowPortfolioValue(true)), StateError);
    EXPECT_TRUE(signedOut.backend.server.requests().isEmpty());
}

} // namespace
} // namespace dadav
