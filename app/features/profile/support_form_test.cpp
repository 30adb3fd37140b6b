// SPDX-License-Identifier: GPL-3.0-or-later
// The support form without a window: blanks refused on the device, the block with a desktop tool
// only, and the server's refusal shown as it is.
#include "features/profile/support_form.h"

#include "core/state/provider_container.h"
#include "testing/run_task.h"
#include "testing/window_container.h"

#include <nlohmann/json.hpp>

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace dadav {
namespace {

using test::runTask;
using test::ScriptedResponse;

// Drives SupportForm through a scripted window whose site records requests and gives prepared
// answers. Each test runs send to its end with runTask, then checks the signals seen by spies and
// the request body the site received. Answers must be scripted before the send that needs them.
const QString kSupport = u"/api/support"_s;

TEST(SupportFormTest, BlanksAreRefusedBeforeAnyCall) {
    test::ScriptedWindow window;
    SupportForm form(*window.container, std::nullopt);
    QSignalSpy snack(&form, &SupportForm::snackBar);
    EXPECT_EQ(form.initialSubject(), QString());
    // The rows leave blank the message, then the subject, then both; whitespace and null strings
    // count as blank alike.
    const std::pair<QString, QString> blanks[] = {
        {u"Lost item"_s, u"   \n "_s}, {u"  "_s, u"Hello"_s}, {{}, {}}};
    for (const auto& [subject, message] : blanks)
        runTask(form.send(subject, message));
    // Three snack bars from one form also show that a refusal does not leave it in the sending
    // state, where the later sends would be ignored without a signal.
    EXPECT_EQ(snack.count(), 3);
    EXPECT_EQ(snack.front().front().toString(), u"Add a subject and a message."_s);
    EXPECT_TRUE(window.site.requests().empty());
}

TEST(SupportFormTest, SendsTrimmedTextsAndTheBlockOnlyForADesktopTool) {
    test::ScriptedWindow window;
    window.site.on("POST", kSupport, ScriptedResponse::json(200, R"({"ok":true})"));
    SupportForm plain(*window.container, std::nullopt);
    QSignalSpy sent(&plain, &SupportForm::sent);
    runTask(plain.send(u" Help "_s, u" It broke. "_s));
    // The whole body is compared, so a context block added without a tool, or an extra field,
    // would fail here.
    EXPECT_EQ(window.site.last().jsonBody(), Json::parse(R"({"subject":"Help","message":"It broke."})"));
    EXPECT_EQ(sent.count(), 1);

    SupportForm bug(*window.container, DesktopSupportTool::Vault);
    EXPECT_EQ(bug.initialSubject(), u"Bug report: Vault"_s);
    runTask(bug.send(bug.initialSubject(), u"Crash "_s));
    // "Crash " loses its trailing space before the block is added; trimming later would leave that
    // space in front of the blank line. The version is unavailable because no package version can
    // be read in this test.
    EXPECT_EQ(json::text(window.site.last().jsonBody(), "message"),
              u"Crash\n\n--- DADAV app context ---\nApp: DADAV Desktop\nTool: Vault\n"
              u"Version: unavailable (build unavailable)\nPlatform: windows"_s);
}

TEST(SupportFormTest, ARefusalShowsTheServersMessageAndAllowsAnotherTry) {
    test::ScriptedWindow window;
    // The first POST gets the 429 and the next one the 200, which lets the same form fail and then
    // succeed.
    window.site.onceThen("POST", kSupport, ScriptedResponse::json(429, R"({"message":"Slow down."})"));
    window.site.on("POST", kSupport, ScriptedResponse::json(200, R"({"ok":true})"));
    SupportForm form(*window.container, std::nullopt);
    QSignalSpy snack(&form, &SupportForm::snackBar);
    QSignalSpy sent(&form, &SupportForm::sent);
    runTask(form.send(u"Hi"_s, u"There"_s));
    ASSERT_EQ(snack.count(), 1);
    EXPECT_EQ(snack.front().front().toString(), u"Slow down."_s);
    // If this were still true, the second send below would return at once and `sent` would never
    // be emitted.
    EXPECT_FALSE(form.sending());
    runTask(form.send(u"Hi"_s, u"There"_s));
    EXPECT_EQ(sent.count(), 1);
}

} // namespace
} // namespace dadav
