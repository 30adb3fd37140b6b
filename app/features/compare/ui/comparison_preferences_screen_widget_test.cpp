// SPDX-License-Identifier: GPL-3.0-or-later
// The comparison privacy screen offscreen over a scripted backend: the count, reset and save, the
// controls held while saving, and the failures it shows.
#include "features/compare/ui/comparison_preferences_screen.h"

#include "core/state/provider_container.h"
#include "shared/toggle_switch.h"
#include "testing/gallery.h"
#include "testing/widget_test.h"
#include "testing/window_container.h"

#include <nlohmann/json.hpp>

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using test::ScriptedResponse;

// Opens the comparison privacy screen on a scripted preferences reply, flips switches by their
// flag key and checks the count, the buttons and the row that is sent. Replies are scripted before
// open() or before the click that needs them. The count line serves as a quick sum over all flags,
// while single switches confirm which ones changed. The signed-out case needs no fixture and
// builds the screen directly.
class ComparisonPreferencesScreenTest : public test::WidgetTest {
protected:
    void open() {
        showFilling([&](QWidget* parent) { return new ComparisonPreferencesScreen(*w.container, parent); });
    }
    // Any widget of that name shown: a view's previous content lingers hidden until it is deleted.
    bool shown(const QString& key) const {
        // Visibility is measured against the root, so a widget in a hidden parent does not count
        // as shown.
        const QList<QWidget*> widgets = root().findChildren<QWidget*>(key);
        return std::any_of(widgets.begin(), widgets.end(),
                           [&](QWidget* w) { return w->isVisibleTo(&root()); });
    }
    QString count() const { return find<QLabel>(u"comparisonPrefsCount"_s).text(); }
    // Takes the bare flag key, such as "show_brand", and adds the prefix of the switch's object
    // name.
    ToggleSwitch& flag(const char* key) const {
        return find<ToggleSwitch>(u"comparisonPref_"_s + QString::fromUtf8(key));
    }

    test::ScriptedWindow w;
};

TEST_F(ComparisonPreferencesScreenTest, CountResetAndSave) {
    // An empty list means the member has saved nothing yet, so the editor starts from the
    // defaults, 8 of 14 visible.
    w.backend.server.on("GET", u"/rest/v1/comparison_prefs"_s, ScriptedResponse::json(200, "[]"));
    open();
    ASSERT_TRUE(waitFor([&] { return shown(u"comparisonPrefsCount"_s); }));
    EXPECT_EQ(count(), u"8 / 14 fields visible"_s);
    EXPECT_TRUE(flag("show_cover_image").isChecked());
    EXPECT_FALSE(flag("show_purchase_price").isChecked());
    EXPECT_FALSE(shown(u"comparisonPrefsMessage"_s));
    EXPECT_TRUE(test::renderGalleryShot(root(), u"comparison_preferences"_s));

    // Brand is on by default, notes and serial number are off, so three clicks give 8 - 1 + 1 + 1
    // = 9.
    click(u"comparisonPref_show_brand"_s);
    click(u"comparisonPref_show_notes"_s);
    click(u"comparisonPref_show_serial_number"_s);
    EXPECT_EQ(count(), u"9 / 14 fields visible"_s);
    click(u"comparisonPrefsReset"_s);
    EXPECT_EQ(count(), u"8 / 14 fields visible"_s);
    EXPECT_TRUE(flag("show_brand").isChecked());
    EXPECT_FALSE(flag("show_notes").isChecked());
    EXPECT_EQ(w.backend.server.last().method, "GET"); // a reset writes nothing

    // While the save runs, nothing can be changed or sent again.
    ScriptedResponse slow = ScriptedResponse::json(201, "");
    // Holds the reply back long enough for the wait below to catch the controls while they are
    // disabled.
    slow.delay = std::chrono::milliseconds(400);
    w.backend.server.on("POST", u"/rest/v1/comparison_prefs"_s, slow);
    // Makes the values differ from the defaults, so that the row checked below shows that the edit
    // was sent.
    click(u"comparisonPref_show_notes"_s);
    click(u"comparisonPrefsSave"_s);
    ASSERT_TRUE(waitFor([&] { return !find<QPushButton>(u"comparisonPrefsSave"_s).isEnabled(); }));
    EXPECT_EQ(find<QPushButton>(u"comparisonPrefsSave"_s).text(), u"Saving…"_s);
    EXPECT_FALSE(find<QPushButton>(u"comparisonPrefsReset"_s).isEnabled());
    EXPECT_FALSE(flag("show_brand").isEnabled());
    // The message appears only once the save has ended, so from here on the button and the request
    // can be checked without another wait.
    ASSERT_TRUE(waitFor([&] { return shown(u"comparisonPrefsMessage"_s); }));
    EXPECT_EQ(find<QLabel>(u"comparisonPrefsMessage"_s).text(), u"Preferences saved."_s);
    EXPECT_TRUE(find<QPushButton>(u"comparisonPrefsSave"_s).isEnabled());
    // The body is an array even for a single row, hence at(0).
    const Json row = w.backend.server.last().jsonBody().at(0);
    EXPECT_EQ(row["show_notes"], true);
    EXPECT_EQ(row["user_id"], test::kScriptedMember.toStdString());

    // One more edit removes the message, which would otherwise speak of values no longer on
    // screen.
    click(u"comparisonPref_show_model"_s);
    EXPECT_FALSE(shown(u"comparisonPrefsMessage"_s));
}

// Starts from a stored row that names only two flags; the others take their defaults. Brand off
// and notes on give 8 - 1 + 1 = 8, and switching maintenance on makes 9, a count that must survive
// the refused save.
TEST_F(ComparisonPreferencesScreenTest, AFailedSaveKeepsTheEdits) {
    w.backend.server.on(
        "GET", u"/rest/v1/comparison_prefs"_s,
        ScriptedResponse::json(200, R"({"user_id":"x","show_brand":false,"show_notes":true})"));
    w.backend.server.on("POST", u"/rest/v1/comparison_prefs"_s,
                        ScriptedResponse::json(500, R"({"code":"XX000","message":"boom"})"));
    open();
    ASSERT_TRUE(waitFor([&] { return shown(u"comparisonPrefsCount"_s); }));
    EXPECT_EQ(count(), u"8 / 14 fields visible"_s);
    EXPECT_FALSE(flag("show_brand").isChecked());
    click(u"comparisonPref_show_maintenance"_s);
    click(u"comparisonPrefsSave"_s);
    ASSERT_TRUE(waitFor([&] { return shown(u"comparisonPrefsMessage"_s); }));
    EXPECT_EQ(find<QLabel>(u"comparisonPrefsMessage"_s).text(), u"Could not save. Please try again."_s);
    EXPECT_TRUE(flag("show_maintenance").isChecked());
    EXPECT_EQ(count(), u"9 / 14 fields visible"_s);
}

TEST_F(ComparisonPreferencesScreenTest, ALoadFailureOffersRetry) {
    w.backend.server.on("GET", u"/rest/v1/comparison_prefs"_s,
                        ScriptedResponse::json(500, R"({"code":"XX000","message":"boom"})"));
    open();
    ASSERT_TRUE(waitFor([&] { return shown(u"errorStateText"_s); }));
    EXPECT_EQ(find<QLabel>(u"errorStateText"_s).text(), u"Could not load your sharing preferences."_s);
    // Replaced before the retry is clicked, because the click starts the next read.
    w.backend.server.on("GET", u"/rest/v1/comparison_prefs"_s, ScriptedResponse::json(200, "[]"));
    click(u"errorStateRetry"_s);
    ASSERT_TRUE(waitFor([&] { return shown(u"comparisonPrefsCount"_s); }));
}

// An empty member id stands for nobody signed in. The screen renders in its constructor, so the
// note can be looked up without a wait or a visible window. It is declared after the window so
// that it is destroyed first, as it refers to the container.
TEST(ComparisonPreferencesSignedOut, AsksToSignIn) {
    test::ScriptedWindow signedOut(QString{});
    ComparisonPreferencesScreen screen(*signedOut.container);
    EXPECT_TRUE(screen.findChild<QLabel*>(u"comparisonPrefsSignIn"_s));
}

} // namespace
} // namespace dadav
