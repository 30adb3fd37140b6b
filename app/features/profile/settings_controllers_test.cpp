// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/profile/account_editor_controller.h"
#include "features/profile/label_settings_controller.h"
#include "features/profile/offline_access_view.h"
#include "features/profile/settings_controller.h"

#include "core/backend/auth_client.h"
#include "core/backend/backend_client.h"
#include "core/errors/errors.h"
#include "core/offline/offline_access_controller.h"
#include "core/prefs/preferences.h"
#include "core/state/provider_container.h"
#include "features/profile/profile_providers.h"
#include "testing/run_task.h"
#include "testing/time_zone_scope.h"
#include "testing/window_container.h"

#include <nlohmann/json.hpp>

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace dadav {
namespace {

using test::runTask;
using test::ScriptedResponse;

// Drives the settings, account editor and label controllers without a window, and checks the
// offline access texts as plain functions. Scripted answers are registered on `site` or
// `backend.server` before the call that needs them. `runTask` then finishes a controller's
// coroutine, and the test compares the controller's state, its `snackBar` texts and the recorded
// requests. The window is declared before its controllers because they are built on its container,
// which `SettingsController` holds by reference.
const QString kSettingsProfiles = u"/rest/v1/profiles"_s;
const QString kNewsletter = u"/api/account/newsletter"_s;

// Overwrites any id in the row with the scripted member's, so a test names just the fields it
// cares about and the row still belongs to the signed-in member.
Me meWith(Json row) {
    row["id"] = test::kScriptedMember.toStdString();
    return Me::fromJson(std::move(row));
}

// Returns the texts in the order they were emitted. It leaves the spy as it was, so a test that
// checks a second batch has to clear the spy first.
QStringList snackBarsOf(QSignalSpy& spy) {
    QStringList texts;
    for (const QList<QVariant>& signal : spy)
        texts << signal.at(0).toString();
    return texts;
}

// Shows that characters outside the allowed set are dropped, not replaced: "Knife Fan!" loses its
// space and "!", and "ÄÖü" ends up empty. The last row has 36 characters; the cut at 32 keeps the
// 26 letters and the digits 0 to 5.
TEST(SettingsForm, TheHandleKeepsOnlyItsCharactersAndTheFormIsFilledOnce) {
    const struct {
        const char* typed;
        const char* kept;
    } handles[] = {{"Knife Fan!", "knifefan"},
                   {"edc_Lover-1", "edc_lover-1"},
                   {"ÄÖü", ""},
                   {"abcdefghijklmnopqrstuvwxyz0123456789", "abcdefghijklmnopqrstuvwxyz012345"}};
    for (const auto& h : handles)
        EXPECT_EQ(handleInput(QString::fromUtf8(h.typed)), QString::fromUtf8(h.kept)) << h.typed;

    test::ScriptedWindow w;
    SettingsController controller(*w.container);
    controller.hydrate(meWith({{"handle", "first"}, {"is_public", true}, {"public_showcase", "all"}}));
    // The second row differs in both handle and visibility, so a form that followed later rows
    // would fail the checks below. A profile row that arrives while the member is typing must not
    // overwrite pending edits.
    controller.hydrate(meWith({{"handle", "second"}, {"is_public", false}}));
    EXPECT_EQ(controller.state().handle, u"first"_s);
    EXPECT_TRUE(controller.state().isPublic);
    EXPECT_EQ(controller.state().showcase, u"all"_s);
}

TEST(SettingsForm, ASwitchShowsItsValueAtOnceAndPutsTheOldOneBackOnFailure) {
    test::ScriptedWindow w;
    w.site.on("GET", kNewsletter, ScriptedResponse::json(200, R"({"subscribed":false})"));
    ScriptedResponse refused = ScriptedResponse::json(500, R"({"error":"server_error","message":"No."})");
    // The delay keeps the write pending long enough for the checks between the call and `runTask`
    // to see the state in between.
    refused.delay = 100ms;
    w.site.on("POST", kNewsletter, refused);
    SettingsController controller(*w.container);
    QSignalSpy snacks(&controller, &SettingsController::snackBar);
    runTask(controller.loadNewsletter());
    // Without a loaded value the switch would be disabled for another reason, and the checks below
    // would prove nothing about the toggle.
    ASSERT_TRUE(controller.state().newsletterEnabled());

    // A QCoro task starts running when it is called and returns at its first suspension. The new
    // value and the busy flag are therefore already set here, before `runTask` waits for the
    // answer.
    auto toggling = controller.toggleNewsletter(true);
    EXPECT_EQ(controller.state().newsletter, true) << "the new value shows while the write runs";
    EXPECT_TRUE(controller.state().newsletterToggling);
    EXPECT_FALSE(controller.state().newsletterEnabled());
    // The task is move-only, so it is handed over to be run to its end, where the refused write
    // puts the old value back.
    runTask(std::move(toggling));
    EXPECT_EQ(controller.state().newsletter, false);
    EXPECT_FALSE(controller.state().newsletterToggling);
    // The member sees the controller's own sentence; the server's "No." is not passed on.
    EXPECT_EQ(snackBarsOf(snacks),
              QStringList{u"Couldn't update that newsletter setting. Please try again."_s});
}

// Both newsletter answers have status 400, so the error code has to tell them apart.
// `email_unavailable` sets its flag and leaves the error empty, while the other code shows the
// server's message. Either one keeps the switch disabled.
TEST(SettingsForm, NewsletterAndCreatorLoadsFailTheirOwnWay) {
    const struct {
        int status;
        const char* body;
        bool unavailable;
        std::optional<QString> error;
    } answers[] = {
        {400, R"({"error":"email_unavailable","message":"No e-mail."})", true, std::nullopt},
        {400, R"({"error":"invalid_request","message":"Bad request."})", false, u"Bad request."_s},
    };
    for (const auto& a : answers) {
        // A fresh window and controller for each row keep the first answer's flag from leaking
        // into the second check.
        test::ScriptedWindow w;
        w.site.on("GET", kNewsletter, ScriptedResponse::json(a.status, a.body));
        SettingsController controller(*w.container);
        runTask(controller.loadNewsletter());
        EXPECT_EQ(controller.state().emailUnavailable, a.unavailable) << a.body;
        EXPECT_EQ(controller.state().newsletterError, a.error) << a.body;
        EXPECT_FALSE(controller.state().newsletterEnabled());
    }

    test::ScriptedWindow w;
    w.backend.server.on("GET", u"/rest/v1/notification_prefs"_s,
                        ScriptedResponse::json(500, R"({"message":"down"})"));
    SettingsController controller(*w.container);
    runTask(controller.loadCreatorAlerts());
    // A failed load of creator alerts falls back to on and leaves the switch usable, unlike the
    // newsletter, which stays disabled after a failure.
    EXPECT_EQ(controller.state().creatorAlerts, true);
    EXPECT_TRUE(controller.state().creatorAlertsEnabled());
}

TEST(SettingsForm, APhotoOverFiveMebibytesIsRefusedBeforeAnythingIsSent) {
    test::ScriptedWindow w;
    // The request count further down is taken for this exact path, so the file name, number
    // included, has to come out the same on each run.
    const QString upload =
        u"/storage/v1/object/user-avatars/"_s + test::kScriptedMember + u"/avatar-1767268800000.jpg"_s;
    w.backend.server.on("POST", upload, ScriptedResponse::json(200, R"({"Key":"k"})"));
    w.backend.server.on("PATCH", kSettingsProfiles, ScriptedResponse::json(200, R"([{"id":"m"}])"));
    SettingsController controller(*w.container);
    QSignalSpy snacks(&controller, &SettingsController::snackBar);
    int prepared = 0;
    // Builds a `prepare` callback that yields `size` bytes and counts its calls. The count shows
    // whether the controller refused a file before or after asking for its bytes.
    auto prepare = [&prepared](qint64 size) {
        return [&prepared, size]() {
            ++prepared;
            return AvatarUpload{QByteArray(size, 'x'), {"image/jpeg", u"jpg"_s}};
        };
    };
    // 6,000,000 is above the cap of 5,242,880, so the picked size alone decides: `prepare` is not
    // called and no request leaves.
    runTask(controller.uploadPhoto(6'000'000, prepare(6'000'000)));
    EXPECT_EQ(prepared, 0);
    EXPECT_EQ(snackBarsOf(snacks), QStringList{u"Max 5 MB."_s});
    EXPECT_TRUE(w.backend.server.requests().isEmpty());

    // The cap is inclusive: a photo of exactly 5,242,880 bytes is still sent, and with all its
    // bytes.
    runTask(controller.uploadPhoto(kAvatarMaxBytes, prepare(kAvatarMaxBytes)));
    EXPECT_EQ(prepared, 1);
    ASSERT_EQ(w.backend.server.requestsTo(upload).size(), 1);
    EXPECT_EQ(w.backend.server.requestsTo(upload)[0].body.size(), kAvatarMaxBytes);
    EXPECT_EQ(controller.state().avatarSource, u"upload"_s);
    EXPECT_FALSE(controller.state().uploading);

    // A re-encoding that grows past the cap is refused too; a format error keeps its sentence.
    snacks.clear();
    // The picked size of 1000 passes the first check, but the prepared bytes are one over the cap.
    // This needs a second check after `prepare`, since encoding can change the size.
    runTask(controller.uploadPhoto(1000, prepare(kAvatarMaxBytes + 1)));
    runTask(controller.uploadPhoto(
        1000, []() -> AvatarUpload { throw FormatError("Finish the other file choice first."); }));
    // An exception other than `FormatError` gets the general sentence, so its own text, "not a
    // picture", does not reach the member.
    runTask(
        controller.uploadPhoto(1000, []() -> AvatarUpload { throw std::runtime_error("not a picture"); }));
    EXPECT_EQ(snackBarsOf(snacks), (QStringList{u"Max 5 MB."_s, u"Finish the other file choice first."_s,
                                                u"Couldn't upload that photo. Please try again."_s}));
    // Still the one upload from the photo at the cap; none of the three failures got as far as
    // sending.
    EXPECT_EQ(w.backend.server.requestsTo(upload).size(), 1);
}

// The row names "upload" as its photo source but brings no address. Saving must stop before the
// first request and still clear the busy flag.
TEST(SettingsForm, SavingAnUploadWithoutAnAddressAsksForAnImage) {
    test::ScriptedWindow w;
    SettingsController controller(*w.container);
    QSignalSpy snacks(&controller, &SettingsController::snackBar);
    controller.hydrate(meWith({{"handle", "ava"}, {"avatar_source", "upload"}}));
    runTask(controller.saveProfile());
    EXPECT_EQ(snackBarsOf(snacks), QStringList{u"Choose an image or switch back to Gravatar"_s});
    EXPECT_TRUE(w.backend.server.requests().isEmpty());
    EXPECT_FALSE(controller.state().saving);
}

TEST(SettingsForm, DeletionSendsNothingWhenCancelledOrWhenTheMemberChangedMeanwhile) {
    test::ScriptedWindow w;
    // The deletion is scripted to succeed, so one sent by mistake would show up as a recorded
    // request.
    w.site.on("DELETE", u"/api/account"_s, ScriptedResponse::json(200, R"({"ok":true})"));
    w.backend.server.on("POST", u"/auth/v1/logout"_s, ScriptedResponse::json(204, {}));
    SettingsController controller(*w.container);
    auto no = []() -> QCoro::Task<bool> { co_return false; };
    runTask(controller.deleteAccount(no));
    // Signs the member out while the question is still open and then agrees, so the confirmation
    // alone cannot be enough. The controller has to compare the member again after `confirm`
    // returns. The captured reference lives in the closure, not in the coroutine's frame, so the
    // closure must outlive the task.
    auto signOutFirst = [&w]() -> QCoro::Task<bool> {
        co_await w.backend.client->auth().signOut();
        co_return true;
    };
    runTask(controller.deleteAccount(signOutFirst));
    // This looks at the site's requests, where the deletion would go; the sign-out itself is
    // answered by the backend server.
    EXPECT_TRUE(w.site.requests().isEmpty());
    EXPECT_FALSE(controller.state().saving);
}

// The deletion has to go out with the member's token, so the sign-out can only follow it. The test
// checks both: the header on the recorded request, and no member left afterwards.
TEST(SettingsForm, DeletionCarriesTheRememberedMember) {
    test::ScriptedWindow w;
    w.site.on("DELETE", u"/api/account"_s, ScriptedResponse::json(200, R"({"ok":true})"));
    w.backend.server.on("POST", u"/auth/v1/logout"_s, ScriptedResponse::json(204, {}));
    SettingsController controller(*w.container);
    auto yes = []() -> QCoro::Task<bool> { co_return true; };
    runTask(controller.deleteAccount(yes));
    ASSERT_EQ(w.site.requests().size(), 1);
    EXPECT_EQ(w.site.last().method, "DELETE");
    EXPECT_EQ(w.site.last().header("Authorization"), "Bearer access-1");
    EXPECT_TRUE(w.backend.member().isEmpty()) << "signed out after the deletion";
}

TEST(OfflineAccessView, StatusLinesFollowTheControllersState) {
    // The expected text holds a local time, so the zone is pinned for the whole test. 06:07 UTC on
    // 5 March is six hours earlier in Chicago, which gives 12:07 AM on the same day.
    const test::TimeZoneScope zone("America/Chicago");
    OfflineAccessState syncing;
    syncing.loading = false;
    syncing.enabled = true;
    syncing.syncing = true;
    OfflineAccessState photos = syncing;
    photos.totalImages = 9;
    photos.completedImages = 2;
    OfflineAccessState synced = syncing;
    synced.syncing = false;
    synced.lastSyncedAt = Timestamp::parse(std::string_view("2026-03-05T06:07:00Z"));
    // 1024 and 512 add up to 1536 bytes, shown as 1.5 KB, so the line counts data and photos
    // together.
    synced.dataBytes = 1024;
    synced.imageBytes = 512;
    OfflineAccessState never = synced;
    // The byte counts stay in place, which shows that a missing sync time alone is enough for "Not
    // synced yet".
    never.lastSyncedAt.reset();
    EXPECT_EQ(offlineAccessStatusText(syncing), u"Saving vault data\u2026"_s);
    EXPECT_EQ(offlineAccessStatusText(photos), u"Saving photos 2 of 9\u2026"_s);
    EXPECT_EQ(offlineAccessStatusText(synced), u"Last synced 3/5 at 12:07 AM \u00B7 1.5 KB"_s);
    EXPECT_EQ(offlineAccessStatusText(never), u"Not synced yet"_s);
    // The same state with the other argument flips the refresh button, while a running sync
    // disables the switch even when that argument is true.
    EXPECT_FALSE(offlineAccessView(synced, false).refreshEnabled);
    EXPECT_TRUE(offlineAccessView(synced, true).refreshEnabled);
    EXPECT_FALSE(offlineAccessView(syncing, true).switchEnabled);
}

// The account editor over a scripted window whose repository scopes are the real ones.
TEST(AccountEditor, TheWrapperShowsOneOutcomeAndAnUncertainMergeLocksThePanel) {
    test::ScriptedWindow w;
    w.site.on("POST", u"/api/auth/merge/start"_s,
              ScriptedResponse::json(
                  200, R"({"request_id":"r1","email_masked":"a***@x.com","phone_masked":"+1***4"})"));
    // A 502 doesn't tell whether the merge went through. The editor must treat it as uncertain and
    // lock the panel instead of offering another try.
    w.site.on("POST", u"/api/auth/merge/confirm"_s,
              ScriptedResponse::json(502, R"({"error":"bad_gateway"})"));
    AccountEditorController editor(*w.container, test::kScriptedMember);
    QSignalSpy cleared(&editor, &AccountEditorController::inputsCleared);

    runTask(editor.startMerge(u" ben@example.com "_s));
    ASSERT_TRUE(editor.state().pendingMerge);
    EXPECT_EQ(editor.state().status, u"Enter the codes sent to both identities."_s);
    runTask(editor.confirmMerge(u"123456"_s, u"654321"_s));
    EXPECT_TRUE(editor.state().mergeLocked);
    EXPECT_EQ(editor.state().status, AccountMergeUncertain().message());
    // The lock is separate from the busy flag, which is cleared as after any other outcome.
    EXPECT_FALSE(editor.state().busy);

    // The marker outlives the editor: a new one for the same member is blocked by the data.
    w.backend.server.on("GET", u"/auth/v1/user"_s,
                        ScriptedResponse::json(200, "{\"id\":\"" + test::kScriptedMember.toUtf8() + "\"}"));
    w.backend.server.on("GET", kSettingsProfiles, ScriptedResponse::json(200, R"({"phone":null})"));
    const AccountSettingsData data =
        runTask(test::awaited(w.container->future(accountSettingsDataProvider(test::kScriptedMember))));
    // Neither scripted answer mentions a merge, so this flag can only come from what the first
    // editor left behind.
    EXPECT_TRUE(data.mergeNeedsReview);

    // Another member's editor does nothing at all.
    AccountEditorController other(*w.container, u"22222222-2222-4222-8222-222222222222"_s);
    runTask(other.startMerge(u"ben@example.com"_s));
    EXPECT_FALSE(other.state().status);
}

TEST(AccountEditor, APhoneCodeRequestChallengesTheReturnedNumber) {
    test::ScriptedWindow w;
    w.backend.server.on("PUT", u"/auth/v1/user"_s,
                        ScriptedResponse::json(200, "{\"id\":\"" + test::kScriptedMember.toUtf8() + "\"}"));
    // The scripted answer carries just an id, so the challenged number is worked out from the
    // typed one: punctuation goes and +1 is put in front of the ten digits.
    AccountEditorController editor(*w.container, test::kScriptedMember);
    runTask(editor.sendPhoneCode(u"(415) 555-0134"_s));
    EXPECT_EQ(editor.state().challengedPhone, u"+14155550134"_s);
    EXPECT_EQ(editor.state().status, u"A verification code was requested for +14155550134."_s);
    // "12 34" has only four digits, so it is refused with a hint. The challenged number stays, and
    // the member can try again without requesting a new code.
    runTask(editor.verifyPhone(u"12 34"_s));
    EXPECT_EQ(editor.state().challengedPhone, u"+14155550134"_s) << "a failed verification keeps the row";
    EXPECT_EQ(editor.state().status, u"Enter the six-digit code sent to the challenged phone."_s);
}

TEST(LabelSettings, DuplicatesAreCaughtOnTheDeviceAndZeroDeletedRowsReportTheSession) {
    test::ScriptedWindow w;
    LabelSettingsController labels(*w.container);
    // The two names differ only in case and a trailing space, so the checks below fail if names
    // are compared without folding both.
    const std::vector<KnifeLabel> current{{u"l1"_s, u"work knives "_s, u"slate"_s},
                                          {u"l2"_s, u"Work Knives"_s, u"teal"_s}};
    EXPECT_FALSE(runTask(labels.create(u"Work knives"_s, current)));
    EXPECT_EQ(labels.state().error, u"You already have a label with that name."_s);
    // The label being saved already has this name apart from case. The error comes from the other
    // label, "work knives ", which matches once trimmed and folded.
    runTask(labels.save(current[1], u"WORK KNIVES"_s, current));
    EXPECT_EQ(labels.state().error, u"Another label already has that name."_s);
    EXPECT_TRUE(w.backend.server.requests().isEmpty()) << "nothing is sent for a duplicate";

    labels.beginEdit(current[1]);
    EXPECT_EQ(labels.state().editColor, u"slate"_s) << "a key outside the palette edits as slate";
    EXPECT_FALSE(labels.state().error);

    // The status is a success but the list of deleted rows is empty. The controller must judge by
    // the rows, or it would report a deletion that did not happen.
    w.backend.server.on("DELETE", u"/rest/v1/labels"_s, ScriptedResponse::json(200, "[]"));
    auto yes = []() -> QCoro::Task<bool> { co_return true; };
    runTask(labels.deleteLabel(current[0], yes));
    EXPECT_EQ(labels.state().error,
              u"Couldn't delete \u2014 your session may have expired. Sign in again and retry."_s);
    EXPECT_FALSE(labels.state().busy);
}

} // namespace
} // namespace dadav
