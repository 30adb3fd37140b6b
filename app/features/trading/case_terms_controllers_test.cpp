// SPDX-License-Identifier: GPL-3.0-or-later
// The board terms' consent and the appeal form without a window: the acceptance whose column stays
// unset, the appeal's status labels and time, and the submit.
#include "features/trading/case_terms_controllers.h"

#include "core/state/provider_container.h"
#include "features/profile/profile_providers.h"
#include "features/trading/appeal_repository.h"
#include "testing/run_task.h"
#include "testing/time_zone_scope.h"
#include "testing/window_container.h"

#include <nlohmann/json.hpp>

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace dadav {
namespace {

using test::runTask;
using test::ScriptedResponse;

// Runs both controllers against scripted servers and watches their signals with QSignalSpy,
// without a window on screen. Consent spans two servers: the acceptance is posted to the web API,
// while the column that proves it is read from the backend's profiles, so each can be made to
// disagree with the other. The appeal goes to a backend function. Both tests first try a call that
// must send nothing, then a failing one, then a retry on the same object, which shows what state a
// failure leaves behind.
const QString kProfiles = u"/rest/v1/profiles"_s;

TEST(CaseTermsConsentTest, AnAcceptanceWhoseColumnStaysUnsetKeepsTheConsentPage) {
    test::ScriptedWindow window;
    // The site says yes while the profile's column stays null, so only the second read can show
    // that nothing was recorded.
    window.site.on("POST", u"/api/legal/case-accept"_s, ScriptedResponse::json(200, R"({"ok":true})"));
    window.backend.server.on("GET", kProfiles,
                             ScriptedResponse::json(200, R"([{"case_terms_accepted_at":null}])"));
    CaseTermsConsent consent(*window.container);
    QSignalSpy snack(&consent, &CaseTermsConsent::snackBar);
    EXPECT_FALSE(consent.canAccept());
    runTask(consent.accept());
    EXPECT_TRUE(window.site.requests().isEmpty()) << "the box is not ticked";

    consent.setAgreed(true);
    EXPECT_TRUE(consent.canAccept());
    runTask(consent.accept());
    EXPECT_EQ(window.site.requestsTo(u"/api/legal/case-accept"_s).size(), 1);
    EXPECT_FALSE(consent.submitting());
    EXPECT_TRUE(consent.agreed()) << "the box stays ticked";
    ASSERT_EQ(snack.size(), 1);
    EXPECT_EQ(snack.front().front().toString(), u"Couldn't record acceptance. Please try again."_s);

    // Now the column is set. The retry needs no new tick, since the failure left the box as it
    // was.
    window.backend.server.on(
        "GET", kProfiles,
        ScriptedResponse::json(200, R"([{"case_terms_accepted_at":"2026-03-01T00:00:00Z"}])"));
    runTask(consent.accept());
    // Still the one message from the failed try: success sends none.
    EXPECT_EQ(snack.size(), 1);
    EXPECT_TRUE(consent.submitting()) << "stays set while the gate shows the page";
    // The value is there without another wait, because accept() waited for the fresh read.
    EXPECT_TRUE(window.container->read(caseTermsAcceptedProvider).value());
}

TEST(AppealTest, StatusLabelsAndTimes) {
    // An unknown status is shown as it came, and a missing one gives an empty label.
    const std::pair<std::optional<QString>, QString> labels[] = {
        {u"pending"_s, u"Pending admin review"_s}, {u"overturned"_s, u"Suspension overturned"_s},
        {u"upheld"_s, u"Suspension upheld"_s},     {std::nullopt, QString()},
        {u"escalated"_s, u"escalated"_s},
    };
    for (const auto& [status, label] : labels)
        EXPECT_EQ(appealStatusLabel(status), label);

    // Pins local time for the check: Chicago is still six hours behind UTC on March 5, so 15:04
    // becomes 9:04 AM.
    const test::TimeZoneScope zone("America/Chicago");
    EXPECT_EQ(appealTimeText(Json{{"created_at", "2026-03-05T15:04:00Z"}}), u"Mar 5, 2026 9:04 AM"_s);
    EXPECT_EQ(appealTimeText(Json{{"created_at", "yesterday"}}), std::nullopt);
    EXPECT_EQ(appealTimeText(Json::object()), std::nullopt);

    // The blank reason does not matter, as having a ban is enough to be suspended; an appeal
    // already decided does not count as pending.
    AppealState state{Json{{"id", "b1"}, {"reason", "  "}}, Json{{"status", "upheld"}}};
    EXPECT_TRUE(state.suspended());
    EXPECT_FALSE(state.hasPendingAppeal());
    state.appeal = Json{{"status", "pending"}};
    EXPECT_TRUE(state.hasPendingAppeal());
}

TEST(AppealFormTest, BlanksStayDisabledTheTextSentIsTrimmedAndFailureKeepsIt) {
    test::ScriptedWindow window;
    const QString rpc = u"/rest/v1/rpc/submit_ban_appeal"_s;
    // The first real submit is refused and the second accepted. The blank one before them must
    // send nothing, or it would use up the refusal.
    window.backend.server.onceThen("POST", rpc,
                                   ScriptedResponse::json(400, R"({"code":"P0002","message":"No"})"));
    window.backend.server.onceThen("POST", rpc, ScriptedResponse::json(200, "null"));
    AppealForm form(*window.container);
    QSignalSpy submitted(&form, &AppealForm::submitted);
    QSignalSpy snack(&form, &AppealForm::snackBar);
    EXPECT_FALSE(form.canSubmit(u"   "_s));
    runTask(form.submit(u"   "_s));
    EXPECT_TRUE(window.backend.server.requestsTo(rpc).isEmpty());

    runTask(form.submit(u"  I shipped it.  "_s));
    EXPECT_EQ(form.error(), u"Could not submit your appeal. Refresh your status and try again."_s);
    EXPECT_TRUE(submitted.isEmpty());
    // The same text goes again after the failure; this time the error is cleared and the form is
    // free once more.
    runTask(form.submit(u"  I shipped it.  "_s));
    EXPECT_EQ(dumpJsonText(window.backend.server.requestsTo(rpc).last().jsonBody()),
              R"({"p_message":"I shipped it."})");
    EXPECT_EQ(form.error(), std::nullopt);
    EXPECT_EQ(submitted.size(), 1);
    ASSERT_EQ(snack.size(), 1);
    EXPECT_EQ(snack.front().front().toString(), u"Appeal submitted for admin review."_s);
    EXPECT_FALSE(form.submitting());
}

} // namespace
} // namespace dadav
