// SPDX-License-Identifier: GPL-3.0-or-later
// The unconfirmed sign-ups over a scripted profile and web API: what each row names, the question
// before a deletion, rows deleted side by side each with its own spinner, and a failure's row kept.
#include "features/admin/users/ui/admin_unconfirmed_screen.h"

#include "features/admin/admin_test_harness.h"
#include "testing/gallery.h"
#include "testing/widget_test.h"

#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using test::ScriptedResponse;

// Drives the unconfirmed sign-ups screen through its widgets and checks both what it displays and
// which requests it sends. Each test scripts the replies first and then calls open(), since the
// screen may start loading as soon as it is shown. Widgets are found again by object name at every
// step, because a redraw replaces the cards and a kept pointer could dangle. The replies arrive
// asynchronously, so the tests wait for a condition before they look at its result.
const QString kList = u"/api/admin/users/unconfirmed"_s;

class AdminUnconfirmedTest : public test::WidgetTest {
protected:
    void open() {
        auto& screen = show(std::make_unique<AdminUnconfirmedScreen>(*w.container));
        screen.resize(1280, 800);
    }
    // Takes the first visible match, so a widget that still exists but is hidden counts as absent.
    [[nodiscard]] QWidget* shown(const QString& key) const {
        for (QWidget* x : root().findChildren<QWidget*>(key))
            if (x->isVisible())
                return x;
        return nullptr;
    }
    // Gives nullptr both when the row is missing and when the row shows a spinner in place of its
    // button. The tests use the second case to tell that a deletion is running.
    [[nodiscard]] QToolButton* deleteOf(const QString& id) const {
        QWidget* row = shown(u"adminUnconfirmed:"_s + id);
        return row ? row->findChild<QToolButton*>(u"adminUnconfirmedDelete"_s) : nullptr;
    }
    // Waits for the dialog to go away before returning, so that a following call cannot find and
    // press the previous dialog's confirm button. A failed ASSERT leaves this helper but not the
    // test that called it.
    void deleteAndConfirm(const QString& id) {
        ASSERT_TRUE(waitFor([&] { return deleteOf(id) != nullptr; }));
        deleteOf(id)->click();
        ASSERT_TRUE(waitFor([&] { return shown(u"adminDeleteConfirm"_s) != nullptr; }));
        static_cast<QPushButton*>(shown(u"adminDeleteConfirm"_s))->click();
        ASSERT_TRUE(waitFor([&] { return shown(u"adminDeleteConfirm"_s) == nullptr; }));
    }

    test::StaffWindow w;
};

// One entry for each step of the name fallback: u1 has an email and a phone, u2 a phone alone, u3
// neither.
const char* kSignUps =
    R"({"users":[{"id":"u1","email":"a@x.test","phone":"+15550100","created_at":"2026-12-01T10:00:00Z"},)"
    R"({"id":"u2","phone":"+15550101","created_at":"2026-12-02T10:00:00Z"},)"
    R"({"id":"u3","created_at":"2026-12-03T10:00:00Z"}]})";

TEST_F(AdminUnconfirmedTest, RowsNameTheAddressThePhoneOrTheIdAndADeletionAsksFirst) {
    w.site.on("GET", kList, ScriptedResponse::json(200, kSignUps));
    w.site.on("POST", u"/api/admin/users/u1"_s, ScriptedResponse::json(200, R"({"ok":true})"));
    w.profile.answer(u"admin"_s);
    open();
    // u3 is the last entry in the scripted list, so its card is the one to wait for before the
    // rows are read.
    ASSERT_TRUE(waitFor([&] { return shown(u"adminUnconfirmed:u3"_s) != nullptr; }));
    const auto nameOf = [&](const QString& id) {
        return shown(u"adminUnconfirmed:"_s + id)->findChild<QLabel*>(u"adminUnconfirmedName"_s)->text();
    };
    EXPECT_EQ(nameOf(u"u1"_s), u"a@x.test"_s);
    EXPECT_EQ(nameOf(u"u2"_s), u"+15550101"_s);
    EXPECT_EQ(nameOf(u"u3"_s), u"u3"_s);
    EXPECT_EQ(shown(u"adminUnconfirmed:u1"_s)->findChild<QLabel*>(u"adminUnconfirmedDate"_s)->text(),
              u"Created 2026-12-01"_s);
    ASSERT_TRUE(test::renderGalleryShot(root(), u"admin_unconfirmed"_s));

    deleteOf(u"u1"_s)->click();
    ASSERT_TRUE(waitFor([&] { return shown(u"adminDeleteCancel"_s) != nullptr; }));
    EXPECT_EQ(static_cast<QLabel*>(shown(u"adminDialogTitle"_s))->text(), u"Delete a@x.test?"_s);
    ASSERT_TRUE(test::renderGalleryShot(root(), u"admin_unconfirmed_delete"_s));
    static_cast<QPushButton*>(shown(u"adminDeleteCancel"_s))->click();
    ASSERT_TRUE(waitFor([&] { return shown(u"adminDeleteCancel"_s) == nullptr; }));
    // The same path is checked again after a confirmed deletion, where exactly one request is
    // expected; this shows that the cancelled question added none.
    EXPECT_TRUE(w.site.requestsTo(u"/api/admin/users/u1"_s).isEmpty()) << "cancelled: nothing sent";

    deleteAndConfirm(u"u1"_s);
    ASSERT_TRUE(waitFor([&] { return w.site.requestsTo(u"/api/admin/users/u1"_s).size() == 1; }));
    EXPECT_EQ(w.site.requestsTo(u"/api/admin/users/u1"_s).front().jsonBody(), (Json{{"action", "delete"}}));
    // The first GET filled the list and the second comes from the reload after the successful
    // deletion.
    ASSERT_TRUE(waitFor([&] { return w.site.requestsTo(kList).size() == 2; })) << "the list loads again";
}

TEST_F(AdminUnconfirmedTest, TwoDeletionsRunSideBySideAndAFailedOneKeepsItsRow) {
    w.site.on("GET", kList, ScriptedResponse::json(200, kSignUps));
    ScriptedResponse slowDone = ScriptedResponse::json(200, R"({"ok":true})");
    // Both replies are held back for 300 ms so that the first deletion is still running when the
    // second is confirmed; with instant replies the two spinners might never be seen together.
    slowDone.delay = std::chrono::milliseconds(300);
    ScriptedResponse slowRefused =
        ScriptedResponse::json(500, R"({"error":"server_error","message":"Try later."})");
    slowRefused.delay = std::chrono::milliseconds(300);
    w.site.on("POST", u"/api/admin/users/u2"_s, slowDone);
    w.site.on("POST", u"/api/admin/users/u3"_s, slowRefused);
    w.profile.answer(u"admin"_s);
    open();
    deleteAndConfirm(u"u2"_s);
    deleteAndConfirm(u"u3"_s);
    ASSERT_TRUE(waitFor([&] { return deleteOf(u"u2"_s) == nullptr && deleteOf(u"u3"_s) == nullptr; }))
        << "both rows show their spinners at once";
    ASSERT_TRUE(waitFor([&] { return deleteOf(u"u3"_s) != nullptr; }))
        << "the refused row gets its button back";
    ASSERT_TRUE(waitFor([&] { return shown(u"snackBar"_s) || shown(u"snackBarText"_s); }));
    // One request after the 500 reply means that the failed deletion was not repeated by itself.
    EXPECT_EQ(w.site.requestsTo(u"/api/admin/users/u3"_s).size(), 1);
}

TEST_F(AdminUnconfirmedTest, WithoutTheAdminRoleNothingIsAsked) {
    w.profile.answer(u"member"_s);
    open();
    ASSERT_TRUE(waitFor([&] { return shown(u"adminAccessRequired"_s) != nullptr; }));
    EXPECT_TRUE(w.site.requests().isEmpty());
}

} // namespace
} // namespace dadav
