// SPDX-License-Identifier: GPL-3.0-or-later
// The board terms gate and the appeal page offscreen: the consent page's disabled button, the gate
// opening after an acceptance, the appeal page's states, and the gallery shots.
#include "features/trading/ui/appeal_screen.h"
#include "features/trading/ui/case_terms_gate.h"

#include "features/trading/case_terms_controllers.h"
#include "testing/gallery.h"
#include "testing/run_task.h"
#include "testing/widget_test.h"
#include "testing/window_container.h"

#include <nlohmann/json.hpp>

#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using test::ScriptedResponse;

// Runs the terms gate and the appeal page against scripted replies for the profile, ban and appeal
// tables. Each test registers its replies, shows one widget, waits until a named child proves that
// the load is done, and then checks texts and enabled states. The waits use findChild() with a
// null check where a child is created only after an answer arrives. Submissions are checked by
// looking at what reached the server, not just at the widgets.
const QString kProfiles = u"/rest/v1/profiles"_s;
const QString kBans = u"/rest/v1/trading_bans"_s;
const QString kAppeals = u"/rest/v1/trading_ban_appeals"_s;

class CaseTermsTest : public test::WidgetTest {
protected:
    test::ScriptedWindow w;
};

TEST_F(CaseTermsTest, TheConsentPageOpensTheGateOnceAccepted) {
    // The first profile read reports no acceptance and later ones report a date, so the gate can
    // open only if the profile is read again after the acceptance is posted.
    w.backend.server.onceThen("GET", kProfiles,
                              ScriptedResponse::json(200, R"([{"case_terms_accepted_at":null}])"));
    w.backend.server.on(
        "GET", kProfiles,
        ScriptedResponse::json(200, R"([{"case_terms_accepted_at":"2026-03-01T00:00:00Z"}])"));
    w.site.on("POST", u"/api/legal/case-accept"_s, ScriptedResponse::json(200, R"({"ok":true})"));
    auto& gate = showFilling([&](QWidget* parent) {
        return new CaseTermsGate(
            *w.container,
            [](QWidget* host) {
                auto* page = new QLabel(u"The board"_s, host);
                page->setObjectName(u"protectedPage"_s);
                return page;
            },
            parent);
    });
    ASSERT_TRUE(waitFor([&] {
        const auto* accept = root().findChild<QPushButton*>(u"caseTermsAccept"_s);
        return accept && accept->isVisible();
    }));
    EXPECT_FALSE(find<QPushButton>(u"caseTermsAccept"_s).isEnabled()) << "disabled until the box is ticked";
    EXPECT_TRUE(test::renderGalleryShot(gate, u"case_terms_consent"_s));
    // Space toggles a focused checkbox, so this covers the keyboard path as well as the link from
    // the box to the button.
    press(u"caseTermsAgree"_s, Qt::Key_Space);
    EXPECT_TRUE(find<QPushButton>(u"caseTermsAccept"_s).isEnabled());
    press(u"caseTermsAgree"_s, Qt::Key_Space);
    EXPECT_FALSE(find<QPushButton>(u"caseTermsAccept"_s).isEnabled()) << "unticking disables it again";
    press(u"caseTermsAgree"_s, Qt::Key_Space);
    click(u"caseTermsAccept"_s);
    ASSERT_TRUE(waitFor([&] { return gate.page() && gate.page()->isVisible(); }));
    // One click sends one acceptance; a second entry would mean the button had submitted twice.
    EXPECT_EQ(w.site.requestsTo(u"/api/legal/case-accept"_s).size(), 1);
}

// Shares the scripted window among the appeal tests. Nothing is registered here, since each test
// describes a different ban state and must do so before calling showAppeal().
class AppealScreenTest : public test::WidgetTest {
protected:
    AppealScreen& showAppeal() {
        return showFilling([&](QWidget* parent) { return new AppealScreen(*w.container, parent); });
    }
    test::ScriptedWindow w;
};

TEST_F(AppealScreenTest, NotSuspended) {
    // An empty list of bans is what marks the member as not suspended, so no reply for appeals is
    // needed.
    w.backend.server.on("GET", kBans, ScriptedResponse::json(200, "[]"));
    showAppeal();
    ASSERT_TRUE(waitFor([&] {
        const auto* open = root().findChild<QPushButton*>(u"appealOpenCase"_s);
        return open && open->isVisible();
    }));
    EXPECT_EQ(find<QLabel>(u"appealActive"_s).text(), u"Your trading access is active."_s);
}

TEST_F(AppealScreenTest, AnUpheldAppealOffersTheFormAgainAndABlankTextStaysDisabled) {
    w.backend.server.on("GET", kBans,
                        ScriptedResponse::json(
                            200, R"([{"id":"b1","reason":"Two trades never shipped.","status":"active"}])"));
    // The ban is still active while the latest appeal was turned down; this is the combination in
    // which the page shows the outcome and the form together.
    w.backend.server.on(
        "GET", kAppeals,
        ScriptedResponse::json(200, R"([{"id":"a1","status":"upheld","message":"I shipped both.",
                                                          "created_at":"2026-03-05T15:04:00Z"}])"));
    w.backend.server.on("POST", u"/rest/v1/rpc/submit_ban_appeal"_s, ScriptedResponse::json(200, "null"));
    auto& screen = showAppeal();
    ASSERT_TRUE(waitFor([&] {
        const auto* text = root().findChild<QPlainTextEdit*>(u"appealText"_s);
        return text && text->isVisible();
    }));
    EXPECT_EQ(find<QLabel>(u"appealLatest"_s).text(), u"Latest appeal \u00b7 Suspension upheld"_s);
    EXPECT_EQ(find<QLabel>(u"appealReason"_s).text(), u"Two trades never shipped."_s);
    EXPECT_FALSE(find<QPushButton>(u"appealSubmit"_s).isEnabled());
    // Three blanks make the field non-empty but leave nothing after trimming, so the button has to
    // stay disabled.
    type(u"appealText"_s, u"   "_s);
    EXPECT_FALSE(find<QPushButton>(u"appealSubmit"_s).isEnabled());
    type(u"appealText"_s, u"The buyer confirmed delivery."_s);
    EXPECT_TRUE(find<QPushButton>(u"appealSubmit"_s).isEnabled());
    EXPECT_TRUE(test::renderGalleryShot(screen, u"case_appeal_form"_s));
    click(u"appealSubmit"_s);
    // The post is asynchronous, so the request is awaited before front() is used on the list,
    // which would otherwise be empty.
    ASSERT_TRUE(
        waitFor([&] { return !w.backend.server.requestsTo(u"/rest/v1/rpc/submit_ban_appeal"_s).isEmpty(); }));
    // Compares the whole body: the blanks typed earlier are gone from the message, and p_message
    // is the sole field, with no ban id beside it.
    EXPECT_EQ(
        dumpJsonText(w.backend.server.requestsTo(u"/rest/v1/rpc/submit_ban_appeal"_s).front().jsonBody()),
        R"({"p_message":"The buyer confirmed delivery."})");
}

TEST_F(AppealScreenTest, APendingAppealShowsTheWaitingTextAndNoForm) {
    // The reason is two blanks and the appeal's created_at below is the word "later", so one load
    // covers both fields that must be left out.
    w.backend.server.on("GET", kBans,
                        ScriptedResponse::json(200, R"([{"id":"b1","reason":"  ","status":"active"}])"));
    w.backend.server.on(
        "GET", kAppeals,
        ScriptedResponse::json(
            200, R"([{"id":"a1","status":"pending","message":"Please","created_at":"later"}])"));
    showAppeal();
    ASSERT_TRUE(waitFor([&] { return root().findChild<QLabel*>(u"appealPending"_s) != nullptr; }));
    // Looks for absence and not for hidden widgets: with an appeal pending, the form must not be
    // created at all. The lookup comes after the wait, since before the load it would pass for the
    // wrong reason.
    EXPECT_EQ(root().findChild<QPlainTextEdit*>(u"appealText"_s), nullptr);
    EXPECT_EQ(root().findChild<QLabel*>(u"appealReason"_s), nullptr) << "a blank reason shows nothing";
    EXPECT_EQ(root().findChild<QLabel*>(u"appealTime"_s), nullptr) << "a time that does not parse";
    EXPECT_EQ(find<QLabel>(u"appealMessage"_s).text(), u"Please"_s);
}

TEST_F(AppealScreenTest, ALoadFailureOffersTryAgain) {
    // The failing ban read is enough to put the page in its error state; the server's own message,
    // "down", is not what the member sees.
    w.backend.server.on("GET", kBans, ScriptedResponse::json(500, R"({"message":"down"})"));
    showAppeal();
    ASSERT_TRUE(waitFor([&] { return shownOnce(u"appealRetry"_s); })) << "the error offers a retry";
    EXPECT_EQ(find<QLabel>(u"appealError"_s).text(),
              u"Could not load your trading access. Please try again."_s);
}

} // namespace
} // namespace dadav
