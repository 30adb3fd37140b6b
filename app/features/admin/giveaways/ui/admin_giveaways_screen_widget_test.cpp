// SPDX-License-Identifier: GPL-3.0-or-later
// Giveaway management over a scripted profile and web API, found by key: the cards' lines and
// buttons, confirmations that send nothing on "Cancel", the busy flag, the cost and mail-entry
// dialogs, the 18+ gate and the screen without the role.
#include "features/admin/giveaways/ui/admin_giveaways_screen.h"

#include "features/admin/admin_test_harness.h"
#include "features/admin/giveaways/admin_giveaways_repository.h"
#include "shared/snack_bar.h"
#include "testing/gallery.h"
#include "testing/run_task.h"
#include "testing/time_zone_scope.h"
#include "testing/widget_test.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using test::ScriptedResponse;

const QString kPath = u"/api/admin/giveaways"_s;

// Four giveaways: open, drawn and awaiting its claim, claimed with shipping, turned off.
const char* const kList = R"({"giveaways":[
  {"id":"g-open","title":"Spring drop","prize":"A folding knife","starts_at":"2020-01-01T00:00:00Z",
   "ends_at":"2099-01-01T00:00:00Z","prize_value_usd":120},
  {"id":"g-won","title":"Winter draw","prize":"A fixed blade","starts_at":"2020-01-01T00:00:00Z",
   "ends_at":"2020-02-01T00:00:00Z","winner_user_id":"u1","winner_name":"Ann","winner_tickets":12,
   "total_tickets":300,"winner_drawn_at":"2020-02-02T00:00:00Z"},
  {"id":"g-claimed","title":"Summer","prize":"A pocket knife","winner_user_id":"u2","winner_drawn_at":"2020-02-02T00:00:00Z",
   "claimed_at":"2020-02-03T00:00:00Z"},
  {"id":"g-off","title":"Paused","prize":"Stickers","canceled_at":"2020-01-05T00:00:00Z"}],
 "counts":{"g-open":42,"g-won":300},"costs":{"g-won":8999},
 "claims":{"g-claimed":{"attested_18":true,"shipping":{"name":"Bo","address1":"1 Main","city":"Town","state":"TX","zip":"75001"}}},
 "youtube":{"u1":{"channel_id":"UC1","channel_title":"Ann's knives","connected_at":"2020-01-10T08:00:00Z"}},
 "next_page":null})";

class AdminGiveawaysTest : public test::WidgetTest {
protected:
    void SetUp() override {
        w.site.on("GET", kPath, [this](const test::RecordedRequest& r) {
            if (r.decodedQuery().startsWith(u"entrants="_s))
                return ScriptedResponse::json(200, entrantsAnswer);
            return ScriptedResponse::json(200, listAnswer);
        });
        w.site.on("PATCH", kPath,
                  [this](const test::RecordedRequest&) { return ScriptedResponse::json(patchStatus, "{}"); });
        w.site.on("DELETE", kPath, ScriptedResponse::json(200, "{}"));
    }
    AdminGiveawaysScreen& open(const char* role = "admin") {
        w.profile.answer(QString::fromLatin1(role));
        auto& screen = show(std::make_unique<AdminGiveawaysScreen>(*w.container));
        screen.resize(1280, 800);
        return screen;
    }
    // The card shown now (a reloaded list replaces the old cards, which go on a later turn). Only the
    // current row's card is made of widgets, so the card asked for is made current first.
    [[nodiscard]] QWidget* shownCard(int index) const {
        for (QListView* list : root().findChildren<QListView*>(u"adminGiveawaysList"_s)) {
            if (!list->isVisibleTo(&root()) || !list->model() || index >= list->model()->rowCount())
                continue;
            if (list->currentIndex().row() != index)
                list->setCurrentIndex(list->model()->index(index, 0));
        }
        for (QWidget* found : root().findChildren<QWidget*>(u"adminGiveawayCard%1"_s.arg(index)))
            if (found->isVisibleTo(&root()))
                return found;
        return nullptr;
    }
    QWidget& card(int index) const {
        if (QWidget* found = shownCard(index))
            return *found;
        throw std::runtime_error("no card shown");
    }
    [[nodiscard]] QStringList buttonsOf(int index) const {
        QStringList keys;
        for (QPushButton* b : card(index).findChildren<QPushButton*>())
            keys << b->objectName();
        return keys;
    }
    QPushButton& buttonOf(int index, const QString& key) const {
        return *card(index).findChild<QPushButton*>(key);
    }
    [[nodiscard]] QString textOf(int index, const QString& key) const {
        QLabel* label = card(index).findChild<QLabel*>(key);
        return label ? label->text() : QString();
    }
    [[nodiscard]] QList<test::RecordedRequest> patches() const {
        QList<test::RecordedRequest> out;
        for (const auto& r : w.site.requestsTo(kPath))
            if (r.method == "PATCH")
                out << r;
        return out;
    }
    [[nodiscard]] int lists() const {
        int n = 0;
        for (const auto& r : w.site.requestsTo(kPath))
            n += r.method == "GET" && r.decodedQuery().startsWith(u"view="_s) ? 1 : 0;
        return n;
    }
    bool dialogShown(const QString& key) {
        return waitFor([&] {
            auto* found = root().findChild<QWidget*>(key);
            return found && found->isVisible();
        });
    }
    bool dialogGone(const QString& key) {
        return waitFor([&] { return root().findChild<QWidget*>(key) == nullptr; });
    }
    void clickIn(QPushButton& b) {
        ASSERT_TRUE(b.isEnabled());
        b.click();
    }

    test::StaffWindow w;
    QByteArray listAnswer = kList;
    QByteArray entrantsAnswer =
        R"({"entrants":[{"name":"Ann","handle":"ann","tickets":12},{"name":"Bo","tickets":3}]})";
    int patchStatus = 200;
};

TEST_F(AdminGiveawaysTest, CardsShowTheirStateLinesAndButtons) {
    const test::TimeZoneScope zone("UTC");
    open();
    ASSERT_TRUE(waitFor([&] { return shownCard(3) != nullptr; }));
    EXPECT_EQ(textOf(0, u"giveawayCardStatus"_s), u"Open \u00b7 42 tickets"_s);
    EXPECT_EQ(textOf(0, u"giveawayCardPrizeValue"_s), u"Prize value: $120.00"_s);
    EXPECT_EQ(textOf(0, u"giveawayCardDates"_s),
              u"Starts Jan 1, 2020 12:00 AM \u00b7 Ends Jan 1, 2099 12:00 AM"_s);
    EXPECT_EQ(buttonsOf(0), (QStringList{u"showEntrants"_s, u"recordCost"_s, u"editGiveaway"_s, u"turnOff"_s,
                                         u"recordMailEntry"_s}));
    EXPECT_EQ(textOf(1, u"giveawayCardCost"_s), u"Actual prize cost: $89.99"_s);
    EXPECT_EQ(textOf(1, u"giveawayCardWinner"_s), u"Winner: Ann \u00b7 12/300 tickets"_s);
    EXPECT_EQ(textOf(1, u"giveawayCardChannel"_s), u"YouTube: Ann's knives \u00b7 UC1"_s);
    EXPECT_EQ(buttonsOf(1), (QStringList{u"archive"_s, u"showEntrants"_s, u"recordCost"_s,
                                         u"recordWinnerClaim"_s, u"sendClaimLink"_s}));
    EXPECT_EQ(textOf(2, u"giveawayCardShippingHeading"_s), u"Shipping \u00b7 18+ attested"_s);
    EXPECT_EQ(textOf(2, u"giveawayCardShipping"_s), u"Bo\n1 Main\nTown\nTX\n75001"_s);
    EXPECT_EQ(buttonsOf(2),
              (QStringList{u"archive"_s, u"showEntrants"_s, u"recordCost"_s, u"markShipped"_s}));
    EXPECT_EQ(buttonsOf(3), (QStringList{u"archive"_s, u"showEntrants"_s, u"recordCost"_s, u"editGiveaway"_s,
                                         u"turnOn"_s, u"deleteGiveaway"_s}));
    EXPECT_TRUE(find<QPushButton>(u"adminGiveawaysViewActive"_s).isChecked());
    ASSERT_TRUE(shownCard(0));
    ASSERT_TRUE(test::renderGalleryShot(root(), u"admin_giveaways"_s));

    // The other view loads its own list.
    listAnswer = R"({"next_page":null})";
    click(u"adminGiveawaysViewArchived"_s);
    ASSERT_TRUE(waitFor([&] { return root().findChild<QLabel*>(u"adminGiveawaysEmpty"_s) != nullptr; }));
    EXPECT_EQ(find<QLabel>(u"adminGiveawaysEmpty"_s).text(), u"No archived giveaways."_s);
    EXPECT_EQ(w.site.last().decodedQuery(), u"view=archived"_s);
}

TEST_F(AdminGiveawaysTest, ConfirmationsSendNothingOnCancelAndTheRequestOnConfirm) {
    auto& screen = open();
    ASSERT_TRUE(waitFor([&] { return shownCard(0) != nullptr; }));
    clickIn(buttonOf(0, u"turnOff"_s));
    ASSERT_TRUE(dialogShown(u"giveawayConfirmCancel"_s));
    EXPECT_EQ(find<QPushButton>(u"giveawayConfirmOk"_s).text(), u"Turn off giveaway"_s);
    click(u"giveawayConfirmCancel"_s);
    ASSERT_TRUE(dialogGone(u"giveawayConfirmCancel"_s));
    test::drainEvents();
    EXPECT_TRUE(patches().isEmpty());

    const int before = lists();
    clickIn(buttonOf(3, u"deleteGiveaway"_s));
    ASSERT_TRUE(dialogShown(u"giveawayConfirmMessage"_s));
    EXPECT_EQ(find<QLabel>(u"giveawayConfirmMessage"_s).text(),
              u"Permanently delete Paused and its entries? This cannot be undone."_s);
    click(u"giveawayConfirmOk"_s);
    ASSERT_TRUE(waitFor([&] { return lists() > before && !screen.isBusy(); })) << "the list loads again";
    ASSERT_TRUE(waitFor([&] { return w.container->read(adminGiveawaysProvider).isData(); }));
    bool deleted = false;
    for (const auto& r : w.site.requestsTo(kPath))
        deleted = deleted || (r.method == "DELETE" && r.jsonBody().dump() == R"({"id":"g-off"})");
    EXPECT_TRUE(deleted);
}

TEST_F(AdminGiveawaysTest, TheBusyFlagDisablesTheScreenAndAFailureShowsASnackBar) {
    auto& screen = open();
    ASSERT_TRUE(waitFor([&] { return shownCard(0) != nullptr; }));
    clickIn(buttonOf(0, u"showEntrants"_s));
    ASSERT_TRUE(dialogShown(u"giveawayEntrantsSummary"_s));
    EXPECT_EQ(find<QLabel>(u"giveawayEntrantsTitle"_s).text(), u"Entrants \u00b7 Spring drop"_s);
    EXPECT_EQ(find<QLabel>(u"giveawayEntrantsSummary"_s).text(), u"2 members \u00b7 15 tickets"_s);
    EXPECT_TRUE(screen.isBusy());
    EXPECT_FALSE(buttonOf(1, u"archive"_s).isEnabled());
    EXPECT_FALSE(find<QPushButton>(u"adminGiveawaysCreate"_s).isEnabled());
    EXPECT_FALSE(find<QWidget>(u"adminGiveawaysRefresh"_s).isEnabled());
    click(u"giveawayEntrantsClose"_s);
    ASSERT_TRUE(waitFor([&] { return !screen.isBusy(); }));
    EXPECT_TRUE(buttonOf(1, u"archive"_s).isEnabled());

    patchStatus = 409;
    clickIn(buttonOf(1, u"archive"_s));
    ASSERT_TRUE(waitFor([&] {
        auto* host = SnackBarHost::find(&root());
        return host && host->currentText().startsWith(u"ApiException(409"_s);
    }));
    EXPECT_FALSE(screen.isBusy());
    EXPECT_EQ(patches().last().jsonBody().dump(), R"({"id":"g-won","action":"archive"})");
}

TEST_F(AdminGiveawaysTest, CostDialogSendsCentsClearsAndZero) {
    open();
    ASSERT_TRUE(waitFor([&] { return shownCard(1) != nullptr; }));
    struct Case {
        QString typed;
        const char* sent; // nullptr: refused in the dialog
    };
    const Case cases[] = {{u"12.345"_s, nullptr},
                          {u" 19.99 "_s, R"({"cost_cents":1999,"id":"g-won","action":"set_cost"})"},
                          {u""_s, R"({"cost_cents":null,"id":"g-won","action":"set_cost"})"},
                          {u"0"_s, R"({"cost_cents":0,"id":"g-won","action":"set_cost"})"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        ASSERT_TRUE(waitFor([&] { return shownCard(1) && buttonOf(1, u"recordCost"_s).isEnabled(); }));
        clickIn(buttonOf(1, u"recordCost"_s));
        ASSERT_TRUE(dialogShown(u"giveawayField_cost"_s));
        EXPECT_EQ(find<QLineEdit>(u"giveawayField_cost"_s).text(), u"89.99"_s) << "the recorded cost";
        find<QLineEdit>(u"giveawayField_cost"_s).setText(c.typed);
        const qsizetype before = patches().size();
        click(u"giveawayFieldsSave"_s);
        if (!c.sent) {
            ASSERT_TRUE(dialogShown(u"giveawayFieldsError"_s));
            EXPECT_EQ(find<QLabel>(u"giveawayFieldsError"_s).text(),
                      u"Format error: "_s + kAdminGiveawayMoneyError);
            EXPECT_EQ(patches().size(), before);
            click(u"giveawayFieldsCancel"_s);
        } else {
            ASSERT_TRUE(dialogGone(u"giveawayField_cost"_s));
            ASSERT_EQ(patches().size(), before + 1);
            EXPECT_EQ(patches().last().jsonBody().dump(), c.sent);
        }
        ASSERT_TRUE(dialogGone(u"giveawayField_cost"_s));
    }
}

TEST_F(AdminGiveawaysTest, MailEntryKeepsItsReceiptWhileTheDialogStaysOpen) {
    open();
    ASSERT_TRUE(waitFor([&] { return shownCard(0) != nullptr; }));
    clickIn(buttonOf(0, u"recordMailEntry"_s));
    ASSERT_TRUE(dialogShown(u"giveawayField_receipt_id"_s));
    const QString receipt = find<QLineEdit>(u"giveawayField_receipt_id"_s).text();
    EXPECT_EQ(receipt.size(), 36);
    click(u"giveawayFieldsSave"_s);
    ASSERT_TRUE(dialogShown(u"giveawayFieldRequired_handle"_s)) << "the handle is required";
    EXPECT_TRUE(patches().isEmpty());

    find<QLineEdit>(u"giveawayField_handle"_s).setText(u"@ann"_s);
    patchStatus = 500;
    click(u"giveawayFieldsSave"_s);
    ASSERT_TRUE(dialogShown(u"giveawayFieldsError"_s));
    EXPECT_EQ(find<QLineEdit>(u"giveawayField_receipt_id"_s).text(), receipt);
    patchStatus = 200;
    click(u"giveawayFieldsSave"_s);
    ASSERT_TRUE(dialogGone(u"giveawayField_receipt_id"_s));
    ASSERT_EQ(patches().size(), 2);
    for (const auto& sent : patches())
        EXPECT_EQ(sent.jsonBody().dump(),
                  R"({"mail_bonus":true,"receipt_id":")" + receipt.toStdString() +
                      R"(","handle":"ann","id":"g-open","action":"record_mail_entry"})");
}

TEST_F(AdminGiveawaysTest, TheClaimWaitsForTheAgeAttestation) {
    open();
    ASSERT_TRUE(waitFor([&] { return shownCard(1) != nullptr; }));
    clickIn(buttonOf(1, u"recordWinnerClaim"_s));
    ASSERT_TRUE(dialogShown(u"giveawayAttestation"_s));
    for (const char* key : {"name", "address1", "city", "state", "zip"})
        find<QLineEdit>(u"giveawayField_"_s + QString::fromLatin1(key)).setText(u" x "_s);
    EXPECT_FALSE(find<QPushButton>(u"giveawayFieldsSave"_s).isEnabled());
    find<QCheckBox>(u"giveawayAttestation"_s).setChecked(true);
    EXPECT_TRUE(find<QPushButton>(u"giveawayFieldsSave"_s).isEnabled());
    ASSERT_TRUE(test::renderGalleryShot(root(), u"admin_giveaways_claim"_s));
    click(u"giveawayFieldsSave"_s);
    ASSERT_TRUE(dialogGone(u"giveawayAttestation"_s));
    EXPECT_EQ(
        patches().last().jsonBody().dump(),
        R"({"shipping":{"name":"x","address1":"x","address2":"","city":"x","state":"x","zip":"x","phone":""},)"
        R"("over_18":true,"id":"g-won","action":"record_claim"})");
}

TEST_F(AdminGiveawaysTest, WithoutTheRoleNothingIsRequested) {
    open("user");
    ASSERT_TRUE(waitFor([&] {
        for (QLabel* l : root().findChildren<QLabel*>())
            if (l->isVisible() && l->text() == u"Admin access required"_s)
                return true;
        return false;
    }));
    EXPECT_FALSE(find<QWidget>(u"adminGiveawaysRefresh"_s).isVisible());
    test::drainEvents();
    EXPECT_TRUE(w.site.requestsTo(kPath).isEmpty());
}

} // namespace
} // namespace dadav
