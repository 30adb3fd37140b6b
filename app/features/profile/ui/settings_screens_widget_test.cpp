// SPDX-License-Identifier: GPL-3.0-or-later
// The settings hub, account & security and labels over scripted services, found by their keys.
#include "features/profile/ui/account_settings_screen.h"
#include "features/profile/ui/avatar_upload.h"
#include "features/profile/ui/label_settings_screen.h"
#include "features/profile/ui/settings_screen.h"

#include "core/platform/connectivity_providers.h"
#include "core/state/provider_container.h"
#include "testing/gallery.h"
#include "testing/run_task.h"
#include "testing/widget_test.h"
#include "testing/window_container.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace dadav {
namespace {

using test::ScriptedResponse;

// Drives the settings hub, the account screen and the label screen against scripted HTTP answers,
// then checks avatar encoding without a window. The data arrives on later turns of the event loop,
// so the tests script their answers first, build the screen, and then wait for a keyed widget to
// show before they look at the rest. Connectivity comes from settingsOnline, which the fixture
// puts behind isOnlineProvider, so a test can switch the network off and on while a screen stands.
const StateProvider<bool> settingsOnline([](Ref&) { return true; }, {.name = "settingsOnline"});

// One saved profile as the server returns it: public, with a showcase, and with Gravatar already
// in use, so the showcase picker shows and the offer to use Gravatar does not. The member id is
// spliced in so that the row belongs to the member the fixture's window is signed in as.
QByteArray profileRow() {
    return "{\"id\":\"" + test::kScriptedMember.toUtf8() +
           R"(","handle":"ava","display_name":"Ava Stone","bio":"Slipjoints and old carbon steel.",)"
           R"("is_public":true,"public_showcase":"favorites","avatar_source":"gravatar","email_hash":"abc"})";
}

// gtest builds a new fixture for each test, so a test starts with its own window and container,
// and with the network on. The constructor scripts the answers that stay the same; the profile
// answer differs between tests and is scripted in them.
class SettingsScreensTest : public test::WidgetTest {
protected:
    // The override uses watch(), which ties isOnlineProvider to settingsOnline: a later setState()
    // reaches the screens through it.
    SettingsScreensTest()
        : w(test::kScriptedMember,
            {overrideWith(isOnlineProvider, [](Ref& ref) { return ref.watch(settingsOnline); })}) {
        w.site.on("GET", u"/api/account/newsletter"_s, ScriptedResponse::json(200, R"({"subscribed":true})"));
        w.site.on("GET", u"/api/youtube/status"_s,
                  ScriptedResponse::json(200, "{\"viewer_id\":\"" + test::kScriptedMember.toUtf8() +
                                                  "\",\"connected\":true}"));
        w.backend.server.on("GET", u"/rest/v1/notification_prefs"_s, ScriptedResponse::json(200, "null"));
    }
    // False both for a key that is not in the tree and for a widget hidden by itself or by an
    // ancestor, so it can wait for a page to appear as well as check that one is absent.
    bool shown(const QString& key) const {
        const auto* widget = root().findChild<QWidget*>(key);
        return widget && widget->isVisible();
    }
    // Events are drained before returning, so that updates queued by the change have a turn before
    // the test looks at the widgets.
    void setOnline(bool online) {
        w.container->notifier(settingsOnline).setState(online);
        test::drainEvents();
    }

    test::ScriptedWindow w;
};

TEST_F(SettingsScreensTest, TheSectionsStandInTheirOrderAndTheFormIsFilledFromTheProfile) {
    w.backend.server.on("GET", u"/rest/v1/profiles"_s, ScriptedResponse::json(200, profileRow()));
    showFilling([&](QWidget* parent) { return new SettingsScreen(*w.container, parent); });
    ASSERT_TRUE(waitFor([&] { return shown(u"settings_content"_s); }));
    const QStringList sections = {u"settings_section_youtube"_s, u"settings_section_profile"_s,
                                  u"settings_section_email"_s,   u"settings_section_alerts"_s,
                                  u"settings_section_selling"_s, u"settings_section_preferences"_s,
                                  u"settings_section_desktop"_s, u"settings_section_security"_s,
                                  u"settings_section_support"_s, u"settings_section_danger"_s};
    // Starts below zero so that a first section at y = 0 still passes the strict comparison.
    int previous = -1;
    for (const QString& key : sections) {
        // Mapped to the root, because y() alone is relative to each section's own parent and could
        // not be compared between them.
        const int y = find(key).mapTo(&root(), QPoint(0, 0)).y();
        EXPECT_GT(y, previous) << key.toStdString();
        previous = y;
    }
    EXPECT_EQ(find<QLineEdit>(u"settings_handle"_s).text(), u"ava"_s);
    EXPECT_EQ(find<QLabel>(u"settings_saved_visibility"_s).text(), u"Saved visibility: Public"_s);
    // The link state comes from its own request, separate from the profile, so the button's text
    // can still change after the content page shows.
    ASSERT_TRUE(waitFor(
        [&] { return find<QPushButton>(u"settings_youtube_button"_s).text() == u"Manage \u2192"_s; }));
    EXPECT_TRUE(shown(u"settings_showcase"_s));
    EXPECT_FALSE(shown(u"settings_use_gravatar"_s));

    // The typed text joins the loaded "ava". Capitals are lowered, and the spaces and "!" are
    // dropped: "ava" + " Knife Fan!" becomes "avaknifefan".
    type(u"settings_handle"_s, u" Knife Fan!"_s);
    EXPECT_EQ(find<QLineEdit>(u"settings_handle"_s).text(), u"avaknifefan"_s);
    find<QAbstractButton>(u"settings_public_switch"_s).click();
    EXPECT_TRUE(waitFor([&] { return !shown(u"settings_showcase"_s); }))
        << "the showcase follows the pending flag";
    // Nothing has been saved yet, so this label must still tell the stored value although the
    // switch, and the showcase with it, already follow the unsaved one.
    EXPECT_EQ(find<QLabel>(u"settings_saved_visibility"_s).text(), u"Saved visibility: Public"_s);
    // The switch is enabled only once its state is known; waiting here keeps a half-loaded row out
    // of the gallery shot.
    ASSERT_TRUE(waitFor([&] { return find(u"settings_newsletter_switch"_s).isEnabled(); }));
    EXPECT_TRUE(test::renderGalleryShot(root(), u"settings_full"_s));
    QScrollBar* bar = find<QScrollArea>(u"settings_content"_s).verticalScrollBar();
    // Scrolls to 60% of the range for a second shot of the lower sections; a maximum of 1000 gives
    // 600. Multiplying before dividing keeps the integer result from becoming 0.
    bar->setValue(bar->maximum() * 6 / 10);
    EXPECT_TRUE(test::renderGalleryShot(root(), u"settings_full_lower"_s));
}

TEST_F(SettingsScreensTest, OfflineWithTheProfileLoadingShowsOnlyTheOfflineTile) {
    // Set before the screen is built, so it never sees an online moment.
    setOnline(false);
    ScriptedResponse slow = ScriptedResponse::json(200, profileRow());
    // The delay holds the profile in its loading state long enough for the offline page to be
    // seen; with an immediate answer the full list could replace it first.
    slow.delay = std::chrono::milliseconds(800);
    w.backend.server.on("GET", u"/rest/v1/profiles"_s, slow);
    showFilling([&](QWidget* parent) { return new SettingsScreen(*w.container, parent); });
    ASSERT_TRUE(waitFor([&] { return shown(u"settings_offline"_s); }));
    // The tile stands in the full list too, hidden until the profile loads.
    const QWidget* offlinePage = &find(u"settings_offline"_s);
    EXPECT_TRUE(offlinePage->findChild<QWidget*>(u"settings_offline_switch"_s)->isVisible());
    EXPECT_TRUE(shown(u"settings_offline_note"_s));
    EXPECT_FALSE(shown(u"settings_content"_s));
    EXPECT_TRUE(test::renderGalleryShot(root(), u"settings_offline"_s));
    // Back online, the same screen must move on to the full list by itself, without being rebuilt
    // by the test.
    setOnline(true);
    ASSERT_TRUE(waitFor([&] { return shown(u"settings_content"_s); }));
}

TEST_F(SettingsScreensTest, AccountPanelsFollowTheDataAndAskBeforeGrantingSupport) {
    // The user has a confirmation time for the email but no address, hence "Unavailable" below.
    // The phone stands here without a plus sign and in the profile with one; the two must count as
    // the same number, which is why no sync button is expected.
    w.backend.server.on("GET", u"/auth/v1/user"_s,
                        ScriptedResponse::json(
                            200, "{\"id\":\"" + test::kScriptedMember.toUtf8() +
                                     R"(","email_confirmed_at":"2026-01-01T00:00:00Z","phone":"14155550134",)"
                                     R"("phone_confirmed_at":"2026-01-01T00:00:00Z"})"));
    w.backend.server.on("GET", u"/rest/v1/profiles"_s,
                        ScriptedResponse::json(200,
                                               R"({"phone":"+14155550134","phone_verified":true,)"
                                               R"("support_access_until":"2026-06-20T19:03:11+00:00"})"));
    showFilling([&](QWidget* parent) { return new AccountSettingsScreen(*w.container, parent); });
    ASSERT_TRUE(waitFor([&] { return shown(u"account_phone_panel"_s); }));
    EXPECT_EQ(find<QLabel>(u"account_verified_email"_s).text(), u"Verified email: Unavailable"_s);
    EXPECT_EQ(find<QLabel>(u"account_verified_phone"_s).text(), u"Verified phone: +14155550134"_s);
    EXPECT_TRUE(shown(u"account_remove_phone_hint"_s));
    EXPECT_FALSE(find(u"account_remove_phone"_s).isEnabled());
    EXPECT_FALSE(shown(u"account_sync_phone"_s));
    EXPECT_TRUE(shown(u"account_revoke_support"_s));
    EXPECT_TRUE(test::renderGalleryShot(root(), u"account_security"_s));

    click(u"account_allow_support"_s);
    // Searched from the window, since the dialog need not be a child of the screen. Its cancel
    // button shows that the question is open, and the next check that no grant was sent before an
    // answer.
    ASSERT_TRUE(waitFor([&] { return root().window()->findChild<QWidget*>(u"dialogCancel"_s) != nullptr; }));
    EXPECT_TRUE(w.backend.server.requestsTo(u"/rest/v1/rpc/set_support_access"_s).isEmpty());
}

TEST_F(SettingsScreensTest, SignedOutAccountScreenShowsOnlyItsSentence) {
    // A window of its own, because the fixture's window is signed in.
    test::ScriptedWindow signedOut{QString()};
    showFilling([&](QWidget* parent) { return new AccountSettingsScreen(*signedOut.container, parent); });
    EXPECT_TRUE(shown(u"account_signed_out"_s));
    EXPECT_FALSE(find(u"account_refresh"_s).isEnabled());
}

TEST_F(SettingsScreensTest, LabelsListTheCatalogueAndRefuseADuplicateOnTheDevice) {
    // Both rows are awkward on purpose of the checks below: the first name ends in a space, and
    // the second colour, "mauve", has no swatch of its own.
    w.backend.server.on("GET", u"/rest/v1/labels"_s,
                        ScriptedResponse::json(200, R"([{"id":"l1","name":"Work knives ","color":"amber"},)"
                                                    R"({"id":"l2","name":"Safe queens","color":"mauve"}])"));
    showFilling([&](QWidget* parent) { return new LabelSettingsScreen(*w.container, parent); });
    ASSERT_TRUE(waitFor([&] { return shown(u"labels_row:l1"_s); }));
    EXPECT_FALSE(find(u"labels_add"_s).isEnabled());
    type(u"labels_new_name"_s, u"work knives"_s);
    // The field capitalises each word as it is typed. The duplicate is still found against the
    // stored "Work knives ", so the comparison ignores case and the trailing space.
    EXPECT_EQ(find<QLineEdit>(u"labels_new_name"_s).text(), u"Work Knives"_s);
    click(u"labels_add"_s);
    ASSERT_TRUE(waitFor([&] { return shown(u"labels_error"_s); }));
    EXPECT_EQ(find<QLabel>(u"labels_error"_s).text(), u"You already have a label with that name."_s);

    // The list is drawn again after the refusal; the earlier rows go on the next turn.
    ASSERT_TRUE(waitFor([&] { return root().findChildren<QWidget*>(u"labels_edit:l2"_s).size() == 1; }));
    click(u"labels_edit:l2"_s);
    ASSERT_TRUE(waitFor([&] { return shown(u"labels_edit_name"_s); }));
    // A stored name is loaded into the editor as it stands, without the capitals that typing would
    // give it; the unknown colour falls back to slate.
    EXPECT_EQ(find<QLineEdit>(u"labels_edit_name"_s).text(), u"Safe queens"_s);
    EXPECT_TRUE(find<QAbstractButton>(u"labels_edit_swatch:slate"_s).isChecked());
    EXPECT_TRUE(test::renderGalleryShot(root(), u"labels"_s));
    const auto writes = w.backend.server.requestsTo(u"/rest/v1/labels"_s);
    // Only reads reached the server, which proves that the duplicate was refused on the device.
    EXPECT_TRUE(std::all_of(writes.begin(), writes.end(), [](const auto& r) { return r.method == "GET"; }));
}

// The name's extension decides the format. PNG bytes named .png pass through unchanged, the same
// bytes named .jpg become a real JPEG, which begins with FF D8, and bytes that cannot be read as a
// picture throw instead of being sent.
TEST(AvatarUpload, AFileIsSentInTheFormatItsNameDeclares) {
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::cyan);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    const AvatarUpload kept = prepareAvatarUpload(png, u"/tmp/me.png"_s);
    EXPECT_EQ(kept.bytes, png);
    EXPECT_EQ(kept.type.contentType, "image/png");
    const AvatarUpload reencoded = prepareAvatarUpload(png, u"/tmp/me.jpg"_s);
    EXPECT_EQ(reencoded.type.contentType, "image/jpeg");
    EXPECT_TRUE(reencoded.bytes.startsWith("\xFF\xD8")) << "PNG bytes under a JPEG name are re-encoded";
    EXPECT_THROW((void)prepareAvatarUpload("not a picture", u"/tmp/me.jpg"_s), std::runtime_error);
}

} // namespace
} // namespace dadav
