// SPDX-License-Identifier: GPL-3.0-or-later
// Invites over a scripted web API: what a create sends and how its answer is read, the e-mail and
// note rules, the editor's results for its own member only, and the acceptance outcomes.
#include "features/social/invite_editor.h"
#include "features/social/social_providers.h"

#include "core/api/api_exception.h"
#include "core/platform/haptics.h"
#include "testing/run_task.h"
#include "testing/window_container.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using test::kScriptedMember;
using test::runTask;
using test::ScriptedResponse;
using Window = test::ScriptedWindow;

// Runs the invite helpers, repository, editor and accept function against a scripted web API.
// Answers are scripted before the call that uses them: those queued with onceThen are taken in
// order, while one set with on stays until replaced. The tests then check what the caller got,
// which body was recorded, and how many requests reached the path, because an unchanged count is
// the proof that a refusal happened before sending. Tests of account changes switch the signed-in
// id inside the scripted answer, while the call is still running.
const QString kInvites = u"/api/invites"_s;
// Differs from kScriptedMember, so it stands for the account that a call was not prepared for.
const QString kOther = u"99999999-9999-4999-8999-999999999999"_s;

// The shared pointer from read() ends with the statement, so the reference relies on the container
// keeping the repository for as long as the window lives.
InviteRepository& invitesOf(Window& w) {
    return *w.container->read(inviteRepositoryProvider);
}

TEST(InviteEmail, IsTrimmedLowerCasedAndNeedsADotAfterTheAt) {
    // Each row holds the typed text, its normalised form and whether that form is valid. Three
    // blanks are expected as QString(), which compares equal to an empty string in Qt.
    const std::tuple<QString, QString, bool> cases[] = {
        {u"  Ann@Example.COM "_s, u"ann@example.com"_s, true},
        {u"ann@example"_s, u"ann@example"_s, false},
        {u"@example.com"_s, u"@example.com"_s, false},
        {u"a@b@c.d"_s, u"a@b@c.d"_s, false},
        {u"a b@c.d"_s, u"a b@c.d"_s, false},
        {u"   "_s, QString(), false},
        {u"a@b.c"_s, u"a@b.c"_s, true},
    };
    for (const auto& [typed, normalised, valid] : cases) {
        SCOPED_TRACE(typed.toStdString());
        EXPECT_EQ(normalizeInviteEmail(typed), normalised);
        EXPECT_EQ(isValidInviteEmail(normalizeInviteEmail(typed)), valid);
    }
}

// Four queued answers serve the four calls that get through: a link in `url`, a link in
// `invite_url`, and two without a usable link.
TEST(InviteCreate, SendsOnlyWhatIsGivenWithTheMembersGuardAndReadsEitherLink) {
    Window w;
    w.site.onceThen("POST", kInvites, ScriptedResponse::json(200, R"({"url":"https://d.example/i/1"})"));
    w.site.onceThen(
        "POST", kInvites,
        ScriptedResponse::json(200, R"({"invite_url":"https://d.example/i/2","warning":"unconfirmed"})"));
    // A filled `invite_url` of "x" does not rescue a blank `url`: this answer has to end as
    // unconfirmed too.
    w.site.onceThen("POST", kInvites, ScriptedResponse::json(200, R"({"url":"  ","invite_url":"x"})"));
    w.site.onceThen("POST", kInvites, ScriptedResponse::json(200, R"({"ok":true})"));

    InviteCreateResult first =
        runTask(invitesOf(w).createInviteResult(std::nullopt, kScriptedMember, std::nullopt));
    EXPECT_EQ(first.url, u"https://d.example/i/1"_s);
    EXPECT_FALSE(first.warning);
    // Absent options are left out of the body altogether rather than sent as null.
    EXPECT_EQ(w.site.last().jsonBody(), Json::object());

    InviteCreateResult second =
        runTask(invitesOf(w).createInviteResult(u"a@b.co"_s, kScriptedMember, u"Hi there"_s));
    EXPECT_EQ(second.url, u"https://d.example/i/2"_s);
    EXPECT_TRUE(second.warning);
    EXPECT_EQ(w.site.last().jsonBody(), Json::parse(R"({"email":"a@b.co","message":"Hi there"})"));

    // The first pass consumes the answer with the blank link, the second the one with no link
    // field. Both have to give the same 502, although the HTTP status was 200.
    for (int blankOrMissing = 0; blankOrMissing < 2; ++blankOrMissing) {
        try {
            (void)runTask(invitesOf(w).createInviteResult(std::nullopt, kScriptedMember, std::nullopt));
            // Reached only when no exception came; without it a wrongly accepted answer would pass
            // unnoticed.
            ADD_FAILURE() << "an answer without a usable link was taken";
        } catch (const ApiException& error) {
            EXPECT_EQ(error.status(), 502);
            EXPECT_EQ(error.error(), u"invite_unconfirmed"_s);
            EXPECT_EQ(error.message(), kInviteUnconfirmed);
        }
    }

    // Another account signed in by now: the guard refuses before anything is sent.
    const qsizetype sent = w.site.requestsTo(kInvites).size();
    // The repository belongs to the window of kScriptedMember, so naming kOther makes the expected
    // member and the signed-in one disagree.
    EXPECT_THROW((void)runTask(invitesOf(w).createInviteResult(std::nullopt, kOther, std::nullopt)),
                 ApiAccountGuardException);
    EXPECT_EQ(w.site.requestsTo(kInvites).size(), sent);
}

// Pins both sides of kInviteNoteMaxLength: 280 characters are sent, 281 are refused with a 400
// raised on the device.
TEST(InviteCreate, ANoteOfExactly280GoesAndOneMoreIsRefusedUnsent) {
    Window w;
    w.site.on("POST", kInvites, ScriptedResponse::json(200, R"({"url":"https://d.example/i/1"})"));
    (void)runTask(invitesOf(w).createInviteResult(std::nullopt, kScriptedMember, QString(280, u'n')));
    EXPECT_EQ(w.site.requestsTo(kInvites).size(), 1);
    try {
        (void)runTask(invitesOf(w).createInviteResult(std::nullopt, kScriptedMember, QString(281, u'n')));
        ADD_FAILURE() << "a 281-character note was sent";
    } catch (const ApiException& error) {
        EXPECT_EQ(error.status(), 400);
        EXPECT_EQ(error.error(), u"invite_message_too_long"_s);
        EXPECT_EQ(error.message(), kInviteNoteTooLong);
    }
    // Still the single request of the 280-character note, so the 400 above did not come from the
    // scripted API.
    EXPECT_EQ(w.site.requestsTo(kInvites).size(), 1);
}

// An editor for kScriptedMember whose surroundings a test can steer and inspect. The callbacks
// capture `this`, so the fixture must stay where it was built.
struct EditorFixture {
    explicit EditorFixture(Window& w)
        : haptics(std::make_shared<Haptics>()) {
        InviteEditor::Services services;
        services.repository = w.container->read(inviteRepositoryProvider);
        // Read anew at each call, so a test can change `signedIn` in the middle of an invite and
        // the editor sees the new value.
        services.currentMember = [this] { return signedIn; };
        services.haptics = haptics;
        services.notify = [this](const QString& text) { notices << text; };
        editor = std::make_unique<InviteEditor>(kScriptedMember, std::move(services));
    }
    std::shared_ptr<Haptics> haptics;
    std::optional<QString> signedIn = kScriptedMember;
    QStringList notices;
    // Declared last and therefore destroyed first, before the `signedIn` and `notices` its
    // callbacks refer to.
    std::unique_ptr<InviteEditor> editor;
};

TEST(InviteEditorRules, TheNoteCountsTrimmedAndTheButtonFollowsIt) {
    Window w;
    EditorFixture f(w);
    InviteEditor& editor = *f.editor;
    EXPECT_EQ(editor.inviteLabel(), u"Generate invite link"_s);
    // 284 characters are typed, but the two blanks on each side are trimmed away, which leaves
    // exactly the allowed 280.
    editor.setNote(u"  "_s + QString(280, u'x') + u"  "_s);
    EXPECT_EQ(editor.noteLength(), 280);
    EXPECT_TRUE(editor.canInvite());
    editor.setNote(QString(281, u'x'));
    EXPECT_TRUE(editor.noteTooLong());
    EXPECT_FALSE(editor.canInvite());
    editor.setSendByEmail(true);
    EXPECT_EQ(editor.inviteLabel(), u"Send email invite"_s);
}

// The steps build on one editor, so their order matters: the link, status and typed address of one
// step are the starting point of the next.
TEST(InviteEditorRules, AnInvalidEmailIsRefusedOnTheDeviceAndTheStatusFollowsTheAnswer) {
    Window w;
    EditorFixture f(w);
    InviteEditor& editor = *f.editor;
    w.site.on("POST", kInvites,
              ScriptedResponse::json(200, R"({"url":"https://d.example/i/1","warning":null})"));

    editor.setSendByEmail(true);
    // An empty address and one without a dot after the at-sign each give one notice and no
    // request.
    for (const QString& bad : {QString(), u"ann@example"_s}) {
        editor.setEmail(bad);
        runTask(editor.invite());
    }
    EXPECT_EQ(f.notices, (QStringList{kInviteEmailInvalid, kInviteEmailInvalid}));
    EXPECT_TRUE(w.site.requestsTo(kInvites).isEmpty());

    editor.setEmail(u"  Ann@Example.com "_s);
    editor.setNote(u"   "_s);
    runTask(editor.invite());
    EXPECT_EQ(w.site.last().jsonBody(), Json::parse(R"({"email":"ann@example.com"})"))
        << "a blank note is none";
    EXPECT_EQ(editor.state().link, u"https://d.example/i/1"_s);
    EXPECT_EQ(editor.state().status, kInviteEmailRequested);
    EXPECT_FALSE(editor.state().busy);
    // One impact after three invite() calls: the two refused on the device played nothing.
    EXPECT_EQ(f.haptics->feedbacks(), std::vector<HapticFeedback>{HapticFeedback::MediumImpact});

    // A null warning above counted as confirmed; a string here turns the status to unconfirmed,
    // yet the link is still taken over.
    w.site.on("POST", kInvites,
              ScriptedResponse::json(200, R"({"url":"https://d.example/i/2","warning":"x"})"));
    runTask(editor.invite());
    EXPECT_EQ(editor.state().status, kInviteEmailUnconfirmed);
    EXPECT_EQ(editor.state().link, u"https://d.example/i/2"_s);

    // Without the switch no status shows, and switching clears it.
    editor.setSendByEmail(false);
    EXPECT_FALSE(editor.state().status);
    // The scripted answer still carries its warning, but with the switch off it yields no status.
    // The body is empty as well, so the address typed earlier is not sent.
    runTask(editor.invite());
    EXPECT_FALSE(editor.state().status);
    EXPECT_EQ(w.site.last().jsonBody(), Json::object());

    // The API's own message reaches the member as the notice.
    w.site.on("POST", kInvites,
              ScriptedResponse::json(429, R"({"error":"rate_limited","message":"Slow down a little."})"));
    runTask(editor.invite());
    EXPECT_EQ(f.notices.last(), u"Slow down a little."_s);
    EXPECT_EQ(editor.state().link, u"https://d.example/i/2"_s) << "a failure keeps the last link";
}

// The answer is a success with a valid link, and still nothing of it may show, since it belongs to
// the member who started the call.
TEST(InviteEditorRules, AResultArrivingForAnotherMemberIsDroppedSilently) {
    Window w;
    EditorFixture f(w);
    // Signing in the other member inside the handler places the change after the request was sent
    // and before the editor reads the answer.
    w.site.on("POST", kInvites, [&f](const test::RecordedRequest&) {
        f.signedIn = kOther;
        return ScriptedResponse::json(200, R"({"url":"https://d.example/i/1"})");
    });
    runTask(f.editor->invite());
    EXPECT_FALSE(f.editor->state().link);
    EXPECT_TRUE(f.notices.isEmpty());
    EXPECT_TRUE(f.haptics->played().empty());
    // Dropping the result must still end the busy state, or the editor would stay locked for the
    // new member.
    EXPECT_FALSE(f.editor->state().busy);
}

// Covers four endings: accepted, refused by the API, account changed during the call, and nobody
// signed in.
TEST(AcceptInvite, OutcomesBySignInAnswerAndAccount) {
    Window w;
    const std::shared_ptr<InviteRepository> invites = w.container->read(inviteRepositoryProvider);
    std::optional<QString> signedIn = kScriptedMember;
    // Captures by reference, so the change made in the handler below is visible when the account
    // is compared after the call.
    const std::function<std::optional<QString>()> current = [&signedIn] { return signedIn; };
    w.site.onceThen("POST", u"/api/invites/accept"_s, ScriptedResponse::json(200, "{}"));
    AcceptInviteOutcome done = runTask(acceptInviteLink(invites, u"tok-1"_s, current));
    EXPECT_TRUE(done.accepted);
    EXPECT_EQ(w.site.last().jsonBody(), Json::parse(R"({"token":"tok-1"})"));

    w.site.onceThen(
        "POST", u"/api/invites/accept"_s,
        ScriptedResponse::json(409, R"({"error":"invite_used","message":"This invite was already used."})"));
    // A refusal that brings its own message shows that text rather than the general
    // kInviteNotAccepted.
    done = runTask(acceptInviteLink(invites, u"tok-1"_s, current));
    EXPECT_FALSE(done.accepted);
    EXPECT_EQ(done.message, u"This invite was already used."_s);

    w.site.on("POST", u"/api/invites/accept"_s, [&signedIn](const test::RecordedRequest&) {
        signedIn = kOther;
        return ScriptedResponse::json(200, "{}");
    });
    // The API answered 200, but the account comparison after the call outweighs it.
    done = runTask(acceptInviteLink(invites, u"tok-2"_s, current));
    EXPECT_EQ(done.message, kInviteAccountChanged);

    const qsizetype sent = w.site.requestsTo(u"/api/invites/accept"_s).size();
    const std::function<std::optional<QString>()> nobody = [] { return std::optional<QString>(); };
    done = runTask(acceptInviteLink(invites, u"tok-3"_s, nobody));
    EXPECT_EQ(done.message, kInviteSignInFirst);
    EXPECT_EQ(w.site.requestsTo(u"/api/invites/accept"_s).size(), sent) << "signed out, nothing is sent";
}

} // namespace
} // namespace dadav
