// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/selling/flows/provenance_chain_controller.h"
#include "features/selling/flows/provenance_claim_controller.h"
#include "features/selling/ui/provenance_chain_card.h"
#include "features/selling/ui/provenance_claim_screen.h"

#include "core/state/provider_container.h"
#include "testing/gallery.h"
#include "testing/scripted_backend.h"
#include "testing/widget_test.h"
#include "testing/window_container.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace dadav {
namespace {

using test::ScriptedResponse;

// Drives the chain card and the claim screen as real widgets against scripted HTTP replies. A test
// scripts its replies first, shows the widget, waits with `one` where an answer has to arrive,
// then reads or clicks controls by object name. `shown`, `text` and `press` all rest on
// `allShown`, which skips the hidden leftovers of a re-render. The fixture's window holds the
// scripted servers and the container that the widgets read from.
class ProvenanceWidgetTest : public test::WidgetTest {
protected:
    explicit ProvenanceWidgetTest(QString member = test::kScriptedMember)
        : window(std::move(member)) {}

    // The owner is the signed-in member, so the card offers the owner's controls; a test for
    // another viewer overwrites `userId`. Pass nullopt as `record` for a knife that has no
    // provenance record.
    Knife item(std::optional<QString> record) {
        Knife knife;
        knife.id = u"k1"_s;
        knife.userId = window.backend.member();
        knife.brand = u"Spyderco"_s;
        knife.model = u"Para 3"_s;
        knife.provenanceItemId = std::move(record);
        return knife;
    }
    // The card in a page-wide column, as the detail page places it.
    ProvenanceChainCard& showCard(Knife knife) {
        QWidget& page = showFilling([&](QWidget* parent) {
            auto* host = new QWidget(parent);
            auto* column = new QVBoxLayout(host);
            column->setContentsMargins(320, 40, 320, 40);
            column->addWidget(new ProvenanceChainCard(*window.container, std::move(knife), host));
            column->addStretch(1);
            return host;
        });
        // Finds the card that was just added to the host; the reference holds as long as that page
        // does.
        return *page.findChild<ProvenanceChainCard*>();
    }
    // A re-rendered card hides its old content at once and drops it on a later turn: the one shown
    // control named `key`, or null while there is none or more than one.
    template <typename W = QWidget>
    QList<W*> allShown(const QString& key) {
        QList<W*> visible;
        for (W* widget : root().findChildren<W*>(key)) {
            // `isVisibleTo` asks whether the widget would show if the root did, so the result
            // doesn't depend on the window itself being on screen.
            if (widget->isVisibleTo(&root()))
                visible.append(widget);
        }
        return visible;
    }
    template <typename W = QWidget>
    W* shown(const QString& key) {
        const QList<W*> visible = allShown<W>(key);
        // Names that repeat, such as the four `provenanceEvent` rows, give null here and have to
        // be read through `allShown` by index.
        return visible.size() == 1 ? visible[0] : nullptr;
    }
    ::testing::AssertionResult one(const QString& key) {
        // Polls, because scripted replies arrive on later event-loop turns. Call it before `text`
        // or `press`, which look just once.
        return waitFor([&] { return shown(key) != nullptr; });
    }
    QString text(const QString& key) {
        auto* label = shown<QLabel>(key);
        // The marker lets a failed comparison tell a missing label from an empty one.
        return label ? label->text() : u"<none>"_s;
    }
    void press(const QString& key) {
        auto* button = shown<QPushButton>(key);
        // A failed assert returns from this helper alone; the test that called it runs on.
        ASSERT_TRUE(button && button->isEnabled()) << key.toStdString();
        button->click();
    }

    test::ScriptedWindow window;
};

TEST_F(ProvenanceWidgetTest, TheChainCardShowsTheRecordAndTheOwnersLink) {
    window.backend.server.on("POST", u"/rest/v1/rpc/provenance_chain"_s, ScriptedResponse::json(200, R"([
        {"kind":"minted","actor_handle":"ann","created_at":"2023-02-01T09:00:00Z"},
        {"kind":"transfer","actor_handle":"ann","counterparty_label":"Bob","counterparty_claimed":true,
         "occurred_on":"2024-03-05T10:00:00Z","note":"Sold at the spring show","counterparty_ref":"Paid cash"},
        {"kind":"claim","occurred_on":"2024-03"},
        {"kind":"attestation","actor_display_name":"Bob","occurred_on":"2020-01-01","created_at":"2024-06-01T00:00:00Z"}])"));
    window.site.on("POST", u"/api/provenance/transfer"_s,
                   ScriptedResponse::json(200, R"({"token":"3f9a2c"})"));
    showCard(item(u"p1"_s));
    ASSERT_TRUE(one(u"provenanceSummary"_s));
    // One row for each event in the reply. In the summary, Ann and Bob are the two owners, and the
    // single transfer has `counterparty_claimed` set, which gives 1 of 1.
    ASSERT_EQ(allShown(u"provenanceEvent"_s).size(), 4);
    EXPECT_EQ(text(u"provenanceSummary"_s), u"2 owners recorded \u00b7 1 of 1 transfer confirmed"_s);
    EXPECT_EQ(allShown<QLabel>(u"provenanceEventKind"_s)[1]->text(), u"Handed on to Bob"_s);
    // Rows keep the order of the reply. Row 1 is the transfer, whose timestamp is cut to its day;
    // row 2 is the claim, whose `2024-03` stays a month with no day made up.
    EXPECT_EQ(allShown<QLabel>(u"provenanceEventDate"_s)[1]->text(), u"2024-03-05"_s);
    EXPECT_EQ(allShown<QLabel>(u"provenanceEventDate"_s)[2]->text(), u"2024-03"_s);
    // This text comes from `counterparty_ref`, not from the event's `note`.
    EXPECT_EQ(text(u"provenanceEventPrivateNote"_s), u"Your note: Paid cash (private to you)"_s);
    EXPECT_TRUE(shown<QPushButton>(u"provenanceCancel"_s)->isEnabled());

    ASSERT_TRUE(one(u"provenanceHandOff"_s));
    press(u"provenanceHandOff"_s);
    ASSERT_TRUE(one(u"provenanceLink"_s));
    ASSERT_TRUE(one(u"provenanceCopy"_s));
    // The token in the site's reply becomes the last segment of the link: `3f9a2c` gives
    // `/p/3f9a2c`.
    EXPECT_TRUE(text(u"provenanceLink"_s).endsWith(u"/p/3f9a2c"_s));
    press(u"provenanceCopy"_s);
    // Looks the button up again on each poll, since a re-render may replace it; a pointer kept
    // from before the click could be stale.
    EXPECT_TRUE(waitFor([&] {
        auto* copy = shown<QPushButton>(u"provenanceCopy"_s);
        return copy && copy->text() == u"Copied"_s;
    }));
    EXPECT_TRUE(test::renderGalleryShot(root(), u"provenance_chain_card_link"_s));
}

// No reply is scripted and nothing is awaited: without a record id the card is complete as soon as
// it is shown. The owner can still hand the knife on, but has nothing to cancel.
TEST_F(ProvenanceWidgetTest, AnItemWithoutARecordAndAViewerWhoIsNotTheOwner) {
    Knife mine = item(std::nullopt);
    showCard(mine);
    EXPECT_EQ(text(u"provenanceEmpty"_s), provenance_chain_text::kEmpty);
    EXPECT_TRUE(allShown(u"provenanceSummary"_s).isEmpty());
    EXPECT_TRUE(shown(u"provenanceHandOff"_s) != nullptr);
    EXPECT_TRUE(allShown(u"provenanceCancel"_s).isEmpty());
}

TEST_F(ProvenanceWidgetTest, AViewerSeesOnlyTheRecord) {
    Knife theirs = item(std::nullopt);
    // An owner id other than the signed-in member's is what takes the owner's controls away.
    theirs.userId = u"22222222-2222-4222-8222-222222222222"_s;
    showCard(theirs);
    EXPECT_TRUE(allShown(u"provenanceHandOff"_s).isEmpty());
    EXPECT_TRUE(allShown(u"provenanceCancel"_s).isEmpty());
    EXPECT_FALSE(text(u"provenanceDisclaimer"_s).isEmpty());
}

// The lookup goes to the backend and the claim to the site. The site answers 409 with a message,
// which the card has to show word for word while it leaves the button usable.
TEST_F(ProvenanceWidgetTest, TheClaimCardClaimsAndItsDeadEnds) {
    window.backend.server.on(
        "POST", u"/rest/v1/rpc/provenance_lookup_claim"_s,
        ScriptedResponse::json(200, R"([{"brand":"Spyderco","model":"Para 3","variant":"Sprint",
                                 "category":"knife","occurred_on":"2026-12-01","seller_handle":"ann"}])"));
    window.site.on("POST", u"/api/provenance/claim"_s,
                   ScriptedResponse::json(
                       409, R"({"error":"own_item","message":"You cannot claim your own hand-off."})"));
    showFilling(
        [&](QWidget* parent) { return new ProvenanceClaimScreen(*window.container, u"t1"_s, parent); });
    ASSERT_TRUE(one(u"claimButton"_s));
    // Brand, model and variant are joined with spaces; the detail line joins category, date and
    // seller with middle dots.
    EXPECT_EQ(text(u"claimTitle"_s), u"Spyderco Para 3 Sprint"_s);
    EXPECT_EQ(text(u"claimDetail"_s), u"Knife \u00b7 handed over 2026-12-01 \u00b7 from @ann"_s);
    EXPECT_EQ(shown<QPushButton>(u"claimButton"_s)->text(), u"Claim this hand-off"_s);
    EXPECT_TRUE(allShown(u"claimAccountNote"_s).isEmpty());
    press(u"claimButton"_s);
    ASSERT_TRUE(one(u"claimError"_s));
    // Showing the error re-renders the card, so the button is a new widget and is waited for
    // again.
    ASSERT_TRUE(one(u"claimButton"_s));
    EXPECT_EQ(text(u"claimError"_s), u"You cannot claim your own hand-off."_s);
    EXPECT_TRUE(shown<QPushButton>(u"claimButton"_s)->isEnabled());
    EXPECT_TRUE(test::renderGalleryShot(root(), u"provenance_claim_card"_s));
}

// The reply is both expired and already claimed. The claimed wording has to win, so this test
// fixes the order of the two checks.
TEST_F(ProvenanceWidgetTest, AClaimedLinkIsADeadEnd) {
    window.backend.server.on(
        "POST", u"/rest/v1/rpc/provenance_lookup_claim"_s,
        ScriptedResponse::json(200, R"([{"brand":"A","expired":true,"already_claimed":true}])"));
    showFilling(
        [&](QWidget* parent) { return new ProvenanceClaimScreen(*window.container, u"t2"_s, parent); });
    ASSERT_TRUE(one(u"claimDeadEndTitle"_s));
    EXPECT_EQ(text(u"claimDeadEndTitle"_s), u"Already claimed"_s);
    EXPECT_EQ(text(u"claimDeadEndMessage"_s), u"This hand-off has already been accepted."_s);
    EXPECT_TRUE(shown(u"claimBack"_s) != nullptr);
    EXPECT_TRUE(test::renderGalleryShot(root(), u"provenance_claim_dead_end"_s));
}

// Hands the fixture an empty member, which leaves nobody signed in; everything else is shared with
// the base.
class SignedOutClaimWidgetTest : public ProvenanceWidgetTest {
protected:
    SignedOutClaimWidgetTest()
        : ProvenanceWidgetTest(QString()) {}
};

// The reply has no category, date or seller, so the detail line comes down to `Knife` alone,
// without separators.
TEST_F(SignedOutClaimWidgetTest, AVisitorIsAskedToSignIn) {
    window.backend.server.on("POST", u"/rest/v1/rpc/provenance_lookup_claim"_s,
                             ScriptedResponse::json(200, R"([{"brand":"A","model":"B"}])"));
    showFilling(
        [&](QWidget* parent) { return new ProvenanceClaimScreen(*window.container, u"t3"_s, parent); });
    ASSERT_TRUE(one(u"claimButton"_s));
    EXPECT_EQ(shown<QPushButton>(u"claimButton"_s)->text(), u"Sign in to claim"_s);
    EXPECT_EQ(text(u"claimAccountNote"_s), u"New to DADAV? Signing in creates your account."_s);
    EXPECT_EQ(text(u"claimDetail"_s), u"Knife"_s);
}

} // namespace
} // namespace dadav
