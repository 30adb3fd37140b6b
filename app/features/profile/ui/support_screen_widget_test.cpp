// SPDX-License-Identifier: GPL-3.0-or-later
// The support form offscreen: the bug report's prefilled subject and block, blanks refused with
// the snack bar, the server's refusal kept with the texts, and the gallery shot.
#include "features/profile/ui/support_screen.h"

#include "features/profile/support_form.h"
#include "testing/gallery.h"
#include "testing/widget_test.h"
#include "testing/window_container.h"

#include <nlohmann/json.hpp>

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using test::ScriptedResponse;

// Types into the real support screen and checks both the body posted to the scripted site and the
// snack bar shown to the member. One test sends a bug report opened from a desktop tool, the other
// a plain message from settings that is refused first by the form and then by the server.
const QString kSupport = u"/api/support"_s;

class SupportScreenTest : public test::WidgetTest {
protected:
    SupportScreen& showSupport(std::optional<DesktopSupportTool> tool) {
        return showFilling([&](QWidget* parent) { return new SupportScreen(*w.container, tool, parent); });
    }
    // Searches the whole window, since a snack bar need not be a child of the screen. The text
    // must match exactly, and hidden labels do not count.
    [[nodiscard]] bool snackShows(const QString& text) const {
        for (QLabel* label : root().window()->findChildren<QLabel*>())
            if (label->isVisible() && label->text() == text)
                return true;
        return false;
    }

    test::ScriptedWindow w;
};

TEST_F(SupportScreenTest, ABugReportStartsWithItsSubjectAndSendsTheBlock) {
    w.site.on("POST", kSupport, ScriptedResponse::json(200, R"({"ok":true})"));
    SupportScreen& screen = showSupport(DesktopSupportTool::OnAir);
    EXPECT_EQ(find<QLineEdit>(u"supportSubject"_s).text(), u"Bug report: On Air"_s);
    type(u"supportMessage"_s, u"The overlay froze."_s);
    EXPECT_TRUE(test::renderGalleryShot(screen, u"support"_s));
    click(u"supportSend"_s);
    // The request is recorded before its answer has been handled, so the wait also asks for the
    // sending state to end.
    ASSERT_TRUE(waitFor([&] { return w.site.requests().size() == 1 && !screen.form().sending(); }));
    const Json sent = w.site.last().jsonBody();
    EXPECT_EQ(json::text(sent, "subject"), u"Bug report: On Air"_s);
    // The member's own words come first, then a blank line and the context block.
    EXPECT_TRUE(
        json::text(sent, "message").startsWith(u"The overlay froze.\n\n--- DADAV app context ---\n"_s));
    EXPECT_TRUE(json::text(sent, "message").contains(u"\nTool: On Air\n"_s));
    // The notice appears here because there is no page beneath to pop to.
    ASSERT_TRUE(waitFor([&] { return snackShows(u"Sent \u2014 we'll get back to you."_s); }));
}

TEST_F(SupportScreenTest, BlanksAreRefusedAndARefusalKeepsTheTexts) {
    w.site.on("POST", kSupport, ScriptedResponse::json(400, R"({"error":"invalid","message":"Too long."})"));
    SupportScreen& screen = showSupport(std::nullopt);
    EXPECT_EQ(find<QLineEdit>(u"supportSubject"_s).text(), QString()) << "no bug report from settings";
    type(u"supportSubject"_s, u"Lost item"_s);
    // Three spaces count as blank, and the empty request list below shows that the form refused
    // them without asking the server.
    type(u"supportMessage"_s, u"   "_s);
    click(u"supportSend"_s);
    ASSERT_TRUE(waitFor([&] { return snackShows(u"Add a subject and a message."_s); }));
    EXPECT_TRUE(w.site.requests().empty());
    type(u"supportMessage"_s, u"Where did it go?"_s);
    // Sends with Return in the subject field, where the earlier attempt used the button.
    press(u"supportSubject"_s, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return snackShows(u"Too long."_s) && !screen.form().sending(); }));
    // Equality, not a prefix: neither the spaces typed before nor a context block may reach the
    // server.
    EXPECT_EQ(json::text(w.site.last().jsonBody(), "message"), u"Where did it go?"_s)
        << "no block from settings";
    EXPECT_EQ(find<QLineEdit>(u"supportSubject"_s).text(), u"Lost item"_s);
    EXPECT_TRUE(find(u"supportSend"_s).isEnabled());
}

} // namespace
} // namespace dadav
