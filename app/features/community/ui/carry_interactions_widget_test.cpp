// SPDX-License-Identifier: GPL-3.0-or-later
// The likes and comments block offscreen: the like's label and count, the panel with its pages,
// who may delete, posting, and the gallery shot with the comments open.
#include "features/community/ui/carry_interactions.h"

#include "core/theme/theme.h"
#include "features/community/carry_feed_providers.h"
#include "features/community/carry_interactions_controller.h"
#include "shared/glass_panel.h"
#include "shared/page_parts.h"
#include "testing/gallery.h"
#include "testing/manual_clock.h"
#include "testing/widget_test.h"
#include "testing/window_container.h"

#include <nlohmann/json.hpp>

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using test::kScriptedMember;
using test::ScriptedResponse;

// Drives the like and comments block with its controller against a scripted backend, and checks
// what the widgets show. The fixture scripts one page of comments and puts in a manual clock, and
// each test calls open to build the block inside a card. Replies are scripted before the click
// that asks for them. Tests find widgets by object name and wait for the text or visibility that a
// reply should bring, since replies arrive later than the click.
const QString kPage = u"/rest/v1/rpc/carry_comments_page"_s;
const QString kLikes = u"/rest/v1/carry_likes"_s;

// The owner is not the signed-in member, so owning the carry gives that member no right to delete
// here. The counts 4 and 2 are where the labels start.
CarryFeedEntry annsCarry() {
    return CarryFeedEntry{.likeCount = 4,
                          .commentCount = 2,
                          .userId = u"u-ann"_s,
                          .handle = u"ann"_s,
                          .displayName = u"Ann Blade"_s,
                          .carryDate = u"2026-01-01"_s};
}

class CarryInteractionsTest : public test::WidgetTest {
protected:
    CarryInteractionsTest()
        : w(kScriptedMember, {overrideWithValue(carryPostNowProvider, static_cast<Clock*>(&clock))}) {
        const std::string me = kScriptedMember.toStdString();
        // The first comment carries the signed-in member's id and the second another one, so one
        // of the two rows should get a delete button.
        w.backend.server.on(
            "POST", kPage,
            ScriptedResponse::json(
                200,
                QByteArray::fromStdString(
                    R"([
            {"id":"c1","user_id":")" +
                    me +
                    R"(","name":"You","body":"Same knife in my pocket today.","created_at":"2026-01-01T11:00:00.000001Z"},
            {"id":"c2","user_id":"u-cy","name":"@cy","body":"Is that the new clip?","created_at":"2026-01-01T10:00:00.000001Z"}])")));
    }

    // Called by each test rather than by the constructor, so that a test can script other replies
    // before the block exists.
    void open() {
        (void)showFilling([&](QWidget* parent) {
            auto* page = new QWidget(parent);
            auto* column = new QVBoxLayout(page);
            column->setContentsMargins(theme::spacing::xxl, theme::spacing::xxl, theme::spacing::xxl, 0);
            auto* card = new GlassPanel(page);
            auto* body = new QWidget(card);
            auto* inner = new QVBoxLayout(body);
            inner->setContentsMargins(0, 0, 0, 0);
            QLabel* owner = plainLabel(u"Ann Blade \u00B7 Today"_s, body);
            owner->setFont(theme::uiFont(16, QFont::DemiBold));
            inner->addWidget(owner);
            inner->addWidget(mutedNote(u"Acme Trapper, Lumen Torch"_s, body));
            block = new CarryInteractions(*w.container, annsCarry(), body);
            inner->addWidget(block);
            card->setChild(body);
            column->addWidget(card);
            column->addStretch(1);
            return page;
        });
    }
    // A widget that was never built counts as not visible, which lets a test ask about the panel
    // before its first opening.
    [[nodiscard]] bool visible(const QString& key) const {
        auto* widget = root().findChild<QWidget*>(key);
        return widget && widget->isVisible();
    }

    // Declared before w, which holds the clock's address. Members are destroyed in reverse order,
    // so the clock outlives the window.
    test::ManualClock clock;
    test::ScriptedWindow w;
    CarryInteractions* block = nullptr;
};

// The label goes from 4 to 5 before any reply, and the 200 ms delay leaves time to see the button
// disabled. The count read afterwards then replaces the local one.
TEST_F(CarryInteractionsTest, LikingShowsAtOnceAndTheBackendsCountFollows) {
    open();
    EXPECT_EQ(find<QPushButton>(u"carryLike"_s).text(), u"\u2661 Like \u00B7 4"_s);
    EXPECT_FALSE(visible(u"carryCommentsPanel"_s)) << "closed, and nothing read, until opened";
    ScriptedResponse counted = ScriptedResponse::json(200, "[]");
    // The total stands after the slash. Nine differs from the local 5, so the wait below can tell
    // the backend's count from the guess.
    counted.headers.append({QByteArray("Content-Range"), QByteArray("*/9")});
    w.backend.server.on("POST", kLikes,
                        ScriptedResponse{.status = 201, .delay = std::chrono::milliseconds(200)});
    w.backend.server.on("GET", kLikes, counted);
    click(u"carryLike"_s);
    EXPECT_EQ(find<QPushButton>(u"carryLike"_s).text(), u"\u2665 Liked \u00B7 5"_s);
    EXPECT_FALSE(find<QPushButton>(u"carryLike"_s).isEnabled());
    ASSERT_TRUE(
        waitFor([&] { return find<QPushButton>(u"carryLike"_s).text() == u"\u2665 Liked \u00B7 9"_s; }));
    EXPECT_TRUE(find<QPushButton>(u"carryLike"_s).isEnabled());
    // Liking alone must not read the comments.
    EXPECT_TRUE(w.backend.server.requestsTo(kPage).isEmpty());
}

TEST_F(CarryInteractionsTest, ThePanelShowsCommentsWithDeleteOnlyOnTheMembersOwn) {
    open();
    click(u"carryComments"_s);
    ASSERT_TRUE(waitFor([&] { return root().findChildren<QWidget*>(u"carryComment"_s).size() == 2; }));
    EXPECT_TRUE(visible(u"carryCommentInput"_s));
    EXPECT_FALSE(visible(u"carryLoadMore"_s)) << "a short page has no next";
    EXPECT_FALSE(visible(u"carryRetryComments"_s));
    EXPECT_EQ(root().findChildren<QToolButton*>(u"carryDeleteComment"_s).size(), 1)
        << "another member's comment on another member's carry has no delete";
    EXPECT_FALSE(find<QPushButton>(u"carryPostComment"_s).isEnabled());
    // The trailing space counts too, so the counter shows 6 and not 5.
    type(u"carryCommentInput"_s, u"Great "_s);
    EXPECT_TRUE(find<QPushButton>(u"carryPostComment"_s).isEnabled());
    EXPECT_EQ(find<QLabel>(u"carryCommentCounter"_s).text(), u"6/1000"_s);
    EXPECT_TRUE(test::renderGalleryShot(root(), u"carry_interactions"_s));

    // The accepted post raises the count from 2 to 3 and empties the input.
    w.backend.server.on("POST", u"/rest/v1/carry_comments"_s, ScriptedResponse::json(201, ""));
    click(u"carryPostComment"_s);
    ASSERT_TRUE(
        waitFor([&] { return find<QPushButton>(u"carryComments"_s).text() == u"Comments \u00B7 3"_s; }));
    EXPECT_EQ(find<QPlainTextEdit>(u"carryCommentInput"_s).toPlainText(), QString());
    // The first request came from opening the panel, the second from the post.
    EXPECT_TRUE(waitFor([&] { return w.backend.server.requestsTo(kPage).size() == 2; }))
        << "read again after a post";
}

TEST_F(CarryInteractionsTest, AFailedFirstReadOffersRetry) {
    // Takes the place of the fixture's reply for this path. It is set before open, so the first
    // read already fails.
    w.backend.server.on("POST", kPage, ScriptedResponse::json(500, "{}"));
    open();
    click(u"carryComments"_s);
    ASSERT_TRUE(waitFor([&] { return visible(u"carryRetryComments"_s); }));
    EXPECT_EQ(find<QLabel>(u"carryMessage"_s).text(), kCarryActivityFailed);
    // An empty page is a success, so the empty note appears and the earlier message goes away.
    w.backend.server.on("POST", kPage, ScriptedResponse::json(200, "[]"));
    click(u"carryRetryComments"_s);
    ASSERT_TRUE(waitFor([&] { return visible(u"carryNoComments"_s); }));
    EXPECT_FALSE(visible(u"carryMessage"_s));
}

} // namespace
} // namespace dadav
