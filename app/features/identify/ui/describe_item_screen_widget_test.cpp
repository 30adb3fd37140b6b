// SPDX-License-Identifier: GPL-3.0-or-later
// The describe screen offscreen, by key: the field's bounds, dictation into the field while it is
// listening, and a draft that opens the editor.
#include "features/identify/ui/describe_item_screen.h"

#include "core/platform/haptics.h"
#include "desktop/dictation/desktop_dictation.h"
#include "testing/fake_speech_recognizer.h"
#include "testing/gallery.h"
#include "testing/held_answers.h"
#include "testing/manual_clock.h"
#include "testing/run_task.h"
#include "testing/widget_test.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;

// Made before the window and gone after it: the screen's dictation holds the hub.
struct DescribeDoubles {
    // Takes the raw pointer before the move, because the hub then owns the recogniser. The pointer
    // is good for as long as the hub lives.
    DescribeDoubles() {
        auto fake = std::make_unique<test::FakeSpeechRecognizer>();
        speech = fake.get();
        hub = std::make_unique<SpeechHub>(std::move(fake), clock);
    }
    // Declared before the hub, so it is built first and destroyed last; the hub is constructed
    // with it.
    test::ManualClock clock;
    test::FakeSpeechRecognizer* speech = nullptr;
    std::unique_ptr<SpeechHub> hub;
    test::HeldAnswers<DescribeItemResult> drafts;
    QStringList sent;
    int refreshes = 0;
    std::vector<std::pair<QString, QVariant>> wentTo;
    int closes = 0;
};

// Bases are built left to right and destroyed in reverse. Keeping DescribeDoubles first is what
// makes the hub exist before the window and outlast it.
class DescribeItemScreenTest : protected DescribeDoubles, public test::WidgetTest {
protected:
    // Builds the screen with services that record their calls in the doubles instead of reaching a
    // server or a router.
    DescribeItemScreen& open() {
        DescribeItemController::Services s;
        s.currentUserId = [] { return std::optional<QString>(u"member-1"_s); };
        // The answer is held until a test calls drafts.complete(), which keeps the screen busy
        // long enough to inspect that state.
        s.draftFromText = [this](QString transcript, std::optional<QString>) {
            sent << transcript;
            return test::answerOf(drafts.hold());
        };
        s.refreshCredits = [this]() -> QCoro::Task<void> {
            ++refreshes;
            co_return;
        };
        s.go = [this](QString location, QVariant extra) { wentTo.emplace_back(location, extra); };
        s.haptics = std::make_shared<Haptics>(clock);
        // The builder moves the services out of the local variable, so it can serve for one screen
        // only.
        auto& screen = showFilling([&](QWidget* parent) {
            return new DescribeItemScreen(
                std::move(s), [this] { ++closes; }, hub.get(), parent);
        });
        return static_cast<DescribeItemScreen&>(screen);
    }
    // isVisibleTo() looks at the hidden flags below the root and does not need the root itself to
    // be on screen. A key that is not found counts as not shown.
    bool shown(const QString& key) const {
        const auto* widget = root().findChild<QWidget*>(key);
        return widget && widget->isVisibleTo(&root());
    }
};

// Follows one screen through its whole course: refused text, dictation added to it, a submit that
// ends the dictation, the busy state, the draft and the close.
TEST_F(DescribeItemScreenTest, ATooShortTextIsRefusedAndADictatedOneBecomesADraft) {
    open();
    EXPECT_EQ(QApplication::focusWidget(), &find(u"describeText"_s)) << "the field has the focus";
    EXPECT_FALSE(shown(u"describeError"_s));
    EXPECT_EQ(find<QLabel>(u"describeCounter"_s).text(), u"0/2000"_s);

    type(u"describeText"_s, u"ab"_s);
    click(u"describeCreate"_s);
    ASSERT_TRUE(waitFor([&] { return shown(u"describeFieldError"_s); }));
    EXPECT_EQ(find<QLabel>(u"describeFieldError"_s).text(), describe_text::kTooShort);
    // The refusal happens before the service is called, so nothing was sent.
    EXPECT_TRUE(sent.isEmpty());

    click(u"describeDictate"_s);
    ASSERT_TRUE(
        waitFor([&] { return find<QPushButton>(u"describeDictate"_s).text() == describe_text::kStop; }));
    speech->sendResult(u"Acme Ridge in S30V"_s, false);
    ASSERT_TRUE(waitFor(
        [&] { return find<QPlainTextEdit>(u"describeText"_s).toPlainText() == u"ab Acme Ridge in S30V"_s; }));
    // "ab", a joining space and the 18 recognised characters make 2 + 1 + 18 = 21.
    EXPECT_EQ(find<QLabel>(u"describeCounter"_s).text(), u"21/2000"_s);
    EXPECT_TRUE(test::renderGalleryShot(root(), u"describe_listening"_s));

    // Enter submits: the dictation ends and what it recognised is sent.
    press(u"describeText"_s, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return sent.size() == 1; }));
    EXPECT_EQ(sent[0], u"ab Acme Ridge in S30V"_s);
    EXPECT_TRUE(
        waitFor([&] { return find<QPushButton>(u"describeDictate"_s).text() == describe_text::kDictate; }));
    // The draft is still held back here, so the busy label and the disabled buttons are stable and
    // need no waiting.
    EXPECT_EQ(find<QPushButton>(u"describeCreate"_s).text(), describe_text::kDrafting);
    EXPECT_FALSE(find(u"describeCreate"_s).isEnabled());
    EXPECT_FALSE(find(u"describeClose"_s).isEnabled());
    EXPECT_FALSE(shown(u"describeFieldError"_s));

    ASSERT_TRUE(drafts.complete({.draft = Json{{"brand", "Acme"}}, .reason = std::nullopt}));
    ASSERT_TRUE(waitFor([&] { return wentTo.size() == 1; }));
    EXPECT_EQ(wentTo[0].first, u"/vault/new"_s);
    EXPECT_EQ(refreshes, 1);
    // Closing is refused while busy, so the click has to wait until the button is enabled again.
    EXPECT_TRUE(waitFor([&] { return find(u"describeClose"_s).isEnabled(); }));
    click(u"describeClose"_s);
    EXPECT_TRUE(waitFor([&] { return closes == 1; }));
}

// An answer with a reason and no draft must show that reason, release the create button for
// another try and open no page.
TEST_F(DescribeItemScreenTest, ARefusalShowsItsReason) {
    open();
    type(u"describeText"_s, u"a shiny thing"_s);
    click(u"describeCreate"_s);
    ASSERT_TRUE(waitFor([&] { return sent.size() == 1; }));
    ASSERT_TRUE(drafts.complete({.draft = std::nullopt, .reason = u"Name a maker or a model."_s}));
    ASSERT_TRUE(waitFor([&] { return shown(u"describeError"_s); }));
    EXPECT_EQ(find<QLabel>(u"describeError"_s).text(), u"Name a maker or a model."_s);
    EXPECT_TRUE(find(u"describeCreate"_s).isEnabled());
    EXPECT_TRUE(wentTo.empty());
}

} // namespace
} // namespace dadav
