// SPDX-License-Identifier: GPL-3.0-or-later
// The AI tools page offscreen, by key: cards, the confirmation, a running job, its stop and its end.
#include "features/identify/ui/collection_ai_tools_screen.h"

#include "core/state/provider_container.h"
#include "data/knife.h"
#include "features/vault/vault_providers.h"
#include "testing/gallery.h"
#include "testing/run_task.h"
#include "testing/widget_test.h"
#include "testing/window_container.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using namespace collection_ai_tools_text;

// Opens the AI tools page in a scripted window and checks it by key, from the cards through the
// confirmation to a job's end. The vault list is overridden to follow `atList`, so the four pieces
// set before the page opens are what its plans count. Batch requests go to a scripted site whose
// answers can be delayed, which keeps a job running long enough to look at it or to stop it.
const StateProvider<std::vector<Knife>> atList([](Ref&) { return std::vector<Knife>{}; }, {.name = "atList"});

// Four pieces of which only k4 has a value date. That gives the first card 3 eligible pieces and
// the second card 4.
std::vector<Knife> collection() {
    std::vector<Knife> out;
    for (int i = 1; i <= 4; ++i) {
        Knife k;
        k.id = u"k%1"_s.arg(i);
        k.userId = test::kScriptedMember;
        if (i == 4)
            k.valueUpdatedAt = u"2026-01-01"_s; // valued before
        out.push_back(k);
    }
    return out;
}

// A base of the test, so that the window's screens go before the services they use.
struct AiToolsWindow {
    AiToolsWindow()
        : w(test::kScriptedMember,
            {overrideWith(vaultListProvider, [](Ref& ref) -> QCoro::Task<std::vector<Knife>> {
                // Watches the provider and does not read it once, so a new state in `atList`
                // rebuilds the overridden list.
                co_return ref.watch(atList);
            })}) {
        // Has to wait until the window, and with it the container, exists; it still comes before
        // any test opens the page.
        w.container->notifier(atList).setState(collection());
    }
    test::ScriptedWindow w;
};

class CollectionAiToolsScreenTest : public AiToolsWindow, public test::WidgetTest {
protected:
    CollectionAiToolsScreen& open() {
        auto& screen = show(std::make_unique<CollectionAiToolsScreen>(*w.container));
        // The review button is off until the list has loaded, so waiting for it means that the
        // card texts are ready to be compared.
        EXPECT_TRUE(waitFor([&] { return find<QPushButton>(u"aiToolsReview0"_s).isEnabled(); }));
        return screen;
    }
    QString text(const QString& key) const { return find<QLabel>(key).text(); }
    // Each value chunk is answered with 3 valued pieces, `late`.
    void answerValuesAfter(std::chrono::milliseconds late) {
        // The handler runs for each request and builds a fresh answer with the delay. It says 3
        // valued whatever the request holds, so a chunk of 4 pieces leaves one without an update.
        w.site.on("POST", u"/api/vault/value-batch"_s, [late](const test::RecordedRequest&) {
            auto slow = test::ScriptedResponse::json(200, R"({"valued":3})");
            slow.delay = late;
            return slow;
        });
    }
    bool shown(const QString& key) const {
        const auto* widget = root().findChild<QWidget*>(key);
        return widget && widget->isVisibleTo(&root());
    }
};

TEST_F(CollectionAiToolsScreenTest, CardsFollowTheSwitch) {
    open();
    // No balance is scripted in this test, so the line stays at its loading text.
    EXPECT_EQ(text(u"aiToolsBalance"_s), kBalancePrefix + kBalanceLoading);
    EXPECT_EQ(text(u"aiToolsCardTitle4"_s), u"Fill missing specs"_s);
    EXPECT_EQ(text(u"aiToolsCardLine0"_s), u"3 eligible · up to 6 credits"_s);
    EXPECT_EQ(text(u"aiToolsCardLine1"_s), u"4 eligible · up to 8 credits"_s);
    EXPECT_EQ(text(u"aiToolsCardLine4"_s), u"4 eligible · up to 4 credits"_s);
    EXPECT_FALSE(shown(u"aiToolsProgress"_s));
    EXPECT_FALSE(shown(u"aiToolsStop"_s));
    EXPECT_TRUE(test::renderGalleryShot(root(), u"ai_tools_cards"_s));
    click(u"aiToolsHighAccuracy"_s);
    // High accuracy raises this card from 1 to 3 credits a piece: 4 pieces go from 4 to 12. The
    // two checks below stay at 2 credits a piece, 4 × 2 = 8 and 3 × 2 = 6, so the switch does not
    // touch them.
    EXPECT_EQ(text(u"aiToolsCardLine4"_s), u"4 eligible · up to 12 credits"_s);
    EXPECT_EQ(text(u"aiToolsCardLine2"_s), u"4 eligible · up to 8 credits"_s);
    EXPECT_EQ(text(u"aiToolsCardLine0"_s), u"3 eligible · up to 6 credits"_s);
}

TEST_F(CollectionAiToolsScreenTest, AConfirmedJobRunsAndEnds) {
    // Scripted before the page opens, so that the answer is ready when the balance is asked for.
    w.backend.server.on("GET", u"/rest/v1/profiles"_s,
                        test::ScriptedResponse::json(200, R"([{"credit_balance":42}])"));
    CollectionAiToolsScreen& screen = open();
    ASSERT_TRUE(waitFor([&] { return text(u"aiToolsBalance"_s) == kBalancePrefix + u"42"_s; }));
    // Long enough for the checks of the running state below to be made before the answer ends the
    // job.
    answerValuesAfter(std::chrono::milliseconds(600));
    click(u"aiToolsReview1"_s);
    ASSERT_TRUE(waitFor([&] { return shown(u"aiToolsStart"_s); }));
    EXPECT_EQ(find<QLabel>(u"dialogTitle"_s).text(), u"Refresh AI values"_s);
    EXPECT_EQ(find<QPushButton>(u"aiToolsStart"_s).text(), u"Start · up to 8 credits"_s);
    // The question is open and no job runs yet, but the page's other controls are already off.
    EXPECT_FALSE(find<QPushButton>(u"aiToolsReview0"_s).isEnabled());
    EXPECT_FALSE(find<QAbstractButton>(u"aiToolsHighAccuracy"_s).isEnabled());
    EXPECT_TRUE(test::renderGalleryShot(root(), u"ai_tools_confirm"_s));
    click(u"aiToolsStart"_s);
    ASSERT_TRUE(waitFor([&] { return shown(u"aiToolsStop"_s); }));
    EXPECT_EQ(text(u"aiToolsRunning"_s), u"Refresh AI values"_s);
    EXPECT_EQ(text(u"aiToolsProgressLine"_s), u"0 / 4 checked · 0 updated"_s);
    EXPECT_FALSE(screen.controller().mayLeave());
    EXPECT_TRUE(test::renderGalleryShot(root(), u"ai_tools_running"_s));
    ASSERT_TRUE(waitFor([&] { return !shown(u"aiToolsStop"_s); }));
    // All 4 pieces were sent in the job and the scripted answer reported 3 valued, hence 4 checked
    // and 3 updated.
    EXPECT_EQ(text(u"aiToolsMessage"_s), u"Finished checking 4 pieces; 3 updated."_s);
    EXPECT_EQ(text(u"aiToolsProgressLine"_s), u"4 / 4 checked · 3 updated"_s);
    EXPECT_TRUE(find<QPushButton>(u"aiToolsReview0"_s).isEnabled());
    EXPECT_TRUE(test::renderGalleryShot(root(), u"ai_tools_finished"_s));
}

TEST_F(CollectionAiToolsScreenTest, StopSaysSoAtOnceAndThenTheRunnersSentence) {
    CollectionAiToolsScreen& screen = open();
    // Longer than the 3 seconds allowed for the stop below, so the job can only end in time if the
    // request is really cancelled.
    answerValuesAfter(std::chrono::milliseconds(5000));
    click(u"aiToolsReview0"_s);
    ASSERT_TRUE(waitFor([&] { return shown(u"aiToolsStart"_s); }));
    click(u"aiToolsStart"_s);
    ASSERT_TRUE(waitFor([&] { return shown(u"aiToolsStop"_s); }));
    // The cancelled request can end the job at once; the page shows "Stopping" before that.
    QStringList messages;
    // Qt calls slots in the order they were connected. The page connected its render() in the
    // constructor, so the label already has its new text when this one reads it.
    QObject::connect(&screen.controller(), &CollectionAiToolsController::changed, &root(), [&] {
        const QString now = text(u"aiToolsMessage"_s);
        // The signal can come several times with the same text; each sentence is kept once, in the
        // order it first appeared.
        if (!messages.contains(now))
            messages << now;
        if (now == kStopping && shown(u"aiToolsStop"_s)) {
            EXPECT_TRUE(test::renderGalleryShot(root(), u"ai_tools_stopping"_s));
        }
    });
    click(u"aiToolsStop"_s);
    ASSERT_TRUE(waitFor([&] { return !shown(u"aiToolsStop"_s); }, std::chrono::seconds(3)))
        << "the request in flight is cancelled, not waited for";
    // Compares the whole list, so a further sentence in between or a different order would fail as
    // well.
    EXPECT_EQ(messages, (QStringList{kStopping, collection_ai_text::kStopped}));
    EXPECT_EQ(text(u"aiToolsMessage"_s), collection_ai_text::kStopped);
    EXPECT_TRUE(find<QPushButton>(u"aiToolsReview0"_s).isEnabled());
}

TEST_F(CollectionAiToolsScreenTest, CancellingStartsNothing) {
    open();
    click(u"aiToolsReview4"_s);
    ASSERT_TRUE(waitFor([&] { return shown(u"aiToolsCancel"_s); }));
    click(u"aiToolsCancel"_s);
    ASSERT_TRUE(waitFor([&] { return find<QPushButton>(u"aiToolsReview4"_s).isEnabled(); }));
    // Cancelling sends no request to the site, and the page shows no outcome sentence either.
    EXPECT_TRUE(w.site.requests().empty());
    EXPECT_FALSE(shown(u"aiToolsMessage"_s));
}

} // namespace
} // namespace dadav
