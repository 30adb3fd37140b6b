// SPDX-License-Identifier: GPL-3.0-or-later
// The identify screen offscreen: its states, the two dialogs and the offline form, by key.
#include "features/identify/ui/identify_screen.h"

#include "core/platform/connectivity_providers.h"
#include "core/state/provider_container.h"
#include "testing/gallery.h"
#include "testing/held_answers.h"
#include "testing/run_task.h"
#include "testing/widget_test.h"
#include "testing/window_container.h"

#include <QApplication>
#include <QBuffer>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;

// Runs the real screen and its controller against scripted services: open() swaps upload, identify
// and navigation for lambdas that hold their answers or record the call, and leaves the camera,
// confirmation and question empty so that the screen's own dialogs appear. A test acts on widgets
// by key, waits until a call is held, completes it, then reads the widgets or the recorded
// navigation. An upload has to be completed before the identify step is reached. Connectivity is
// this provider's state, which the fixture's override of isOnlineProvider watches.
const StateProvider<bool> idOnline([](Ref&) { return true; }, {.name = "idOnline"});

// At 1600 pixels the image is wider than the screen's kPhotoDecodeWidth of 900. The bytes are PNG,
// which lets a test tell the photo's own format from the extension the upload is given.
QByteArray samplePhoto() {
    QImage image(1600, 1200, QImage::Format_RGB32);
    image.fill(QColor(0x30, 0x38, 0x44));
    QPainter painter(&image);
    painter.setBrush(QColor(0xB0, 0xB8, 0xC0));
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRect(300, 520, 1000, 160), 60, 60);
    // Painting ends before the image is encoded below.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class IdentifyScreenTest : public test::WidgetTest {
protected:
    IdentifyScreenTest()
        : w(test::kScriptedMember,
            {overrideWith(isOnlineProvider, [](Ref& ref) { return ref.watch(idOnline); })}) {
        // Scripted before a screen opens, since the confirmation asks for tested hardness by
        // itself. The one match is for S30V, the steel of the knife draft used below.
        w.site.on("GET", u"/api/hardness"_s,
                  test::ScriptedResponse::json(
                      200, R"({"credit":{"name":"Edge Lab","url":"https://lab.example/tests"},
                        "stats":{"n":7,"median":60.8,"min":59.5,"max":62.0,"makers":[]},
                        "matches":[{"hrc":{"min":60.5,"max":62,"n":3},"steel":"S30V"}]})"));
    }

    // Builds the screen on scripted services. The lambdas capture the fixture and write to its
    // members.
    IdentifyScreen& open(IdentifyController::Options options) {
        IdentifyController::Services s;
        s.currentUserId = [] { return std::optional<QString>(test::kScriptedMember); };
        // The extension is recorded before the answer is held, so once uploads.size() is 1 the
        // entry in uploadedAs is there too.
        s.upload = [this](QByteArray, QString ext, std::optional<QString>) {
            uploadedAs << ext;
            return test::answerOf(uploads.hold());
        };
        // Stays pending until the test completes it, which keeps the thinking state on screen long
        // enough to check.
        s.identify = [this](QString, std::optional<QString>) { return test::answerOf(identifies.hold()); };
        // Feedback and the credit refresh finish at once, so neither holds up the flow.
        s.reportFeedback = [](bool, std::optional<QString>, std::optional<QString>, std::optional<QString>,
                              QString, IdentifyResult) -> QCoro::Task<bool> { co_return false; };
        s.refreshCredits = []() -> QCoro::Task<void> { co_return; };
        s.go = [this](QString location, QVariant extra) { wentTo.emplace_back(location, extra); };
        return show(std::make_unique<IdentifyScreen>(w.container.get(), std::move(s), std::move(options),
                                                     [this] { ++closes; }));
    }

    QString text(const QString& key) const { return find<QLabel>(key).text(); }
    // False for a missing widget as well as a hidden one. Visibility is taken relative to the
    // root, so a widget inside a hidden parent counts as hidden.
    bool shown(const QString& key) const {
        const auto* widget = root().findChild<QWidget*>(key);
        return widget && widget->isVisibleTo(&root());
    }
    // Drains events after the change so that the checks that follow see its effects.
    void setOnline(bool online) {
        w.container->notifier(idOnline).setState(online);
        test::drainEvents();
    }

    // Declared first, so it is built before the held answers and destroyed after them.
    test::ScriptedWindow w;
    test::HeldAnswers<QString> uploads;
    test::HeldAnswers<IdentifyResult> identifies;
    QStringList uploadedAs;
    std::vector<std::pair<QString, QVariant>> wentTo;
    int closes = 0;
};

TEST_F(IdentifyScreenTest, IdleWithoutAPhotoOffersCameraAndFile) {
    open({});
    EXPECT_EQ(text(u"identifyStatus"_s), identify_text::kIdle);
    EXPECT_EQ(text(u"identifyCostNote"_s), identify_text::kCostNote);
    EXPECT_FALSE(shown(u"identifyThisPhoto"_s));
    EXPECT_FALSE(shown(u"identifyError"_s));
    EXPECT_FALSE(shown(u"identifyEnterManually"_s));
    EXPECT_TRUE(shown(u"identifyIcon"_s));
    EXPECT_EQ(find<QPushButton>(u"identifyTakePhoto"_s).text(), identify_text::kTakePhoto);
    // Checked by accessible name, where the camera button is checked by its text.
    EXPECT_EQ(find<QPushButton>(u"identifyChooseFile"_s).accessibleName(), identify_text::kChooseFile);
    EXPECT_TRUE(test::renderGalleryShot(root(), u"identify_idle"_s));
    click(u"identifyClose"_s);
    EXPECT_TRUE(waitFor([&] { return closes == 1; }));
}

TEST_F(IdentifyScreenTest, ADroppedPhotoIsIdentifiedConfirmedAndCorrected) {
    IdentifyScreen& screen = open({.photo = samplePhoto()});
    ASSERT_TRUE(shown(u"identifyPhoto"_s));
    click(u"identifyThisPhoto"_s);
    ASSERT_TRUE(waitFor([&] { return uploads.size() == 1; }));
    EXPECT_EQ(uploadedAs, QStringList{u"jpg"_s}); // whatever the photo's format
    EXPECT_EQ(text(u"identifyStatus"_s), identify_text::kUploading);
    EXPECT_EQ(find<QPushButton>(u"identifyThisPhoto"_s).text(), identify_text::kIdentifying);
    // While the upload is held, all three ways to start another identification are disabled.
    EXPECT_FALSE(find<QPushButton>(u"identifyThisPhoto"_s).isEnabled());
    EXPECT_FALSE(find<QPushButton>(u"identifyTakePhoto"_s).isEnabled());
    EXPECT_FALSE(find<QPushButton>(u"identifyChooseFile"_s).isEnabled());

    ASSERT_TRUE(uploads.complete(u"https://cdn/p.jpg"_s));
    ASSERT_TRUE(waitFor([&] { return text(u"identifyStatus"_s) == identifyQuip(0); }));
    EXPECT_TRUE(test::renderGalleryShot(root(), u"identify_thinking"_s));

    IdentifyResult possible;
    // Not identified, yet a draft came back: the dialog then says "possible match" instead of the
    // usual title, and the refund brings up the note. The blank variant is left out of the
    // headline, giving Acme and Scout alone.
    possible.identified = false;
    possible.refunded = true;
    possible.reason = u"The blade shape matches, the logo is hidden."_s;
    possible.draft = Json{{"brand", "Acme"}, {"model", "Scout"}, {"variant", " "}, {"blade_steel", "S30V"}};
    ASSERT_TRUE(identifies.complete(possible));
    ASSERT_TRUE(waitFor([&] { return shown(u"identifyAccept"_s); }));
    EXPECT_EQ(find<QLabel>(u"dialogTitle"_s).text(), identify_text::kPossibleMatch);
    EXPECT_EQ(find<QLabel>(u"identifyConfirmHeadline"_s).text(), u"Acme \u00B7 Scout"_s);
    EXPECT_EQ(find<QLabel>(u"identifyConfirmReason"_s).text(), *possible.reason);
    EXPECT_EQ(find<QLabel>(u"identifyConfirmNote"_s).text(), identify_text::kNotChargedNote);
    EXPECT_EQ(find<QPushButton>(u"identifyReject"_s).text(), identify_text::kReject);
    // Waited for separately, because the hardness comes from its own request and may arrive after
    // the buttons.
    ASSERT_TRUE(waitFor([&] { return shown(u"identifyConfirmHardness"_s); }));
    EXPECT_TRUE(test::renderGalleryShot(root(), u"identify_confirm"_s));
    // A tap beside the dialog does not answer it.
    QTest::mouseClick(&find(u"dialogScrim"_s), Qt::LeftButton, {}, QPoint(4, 4));
    // Gives a wrongful dismissal the chance to happen before the check.
    test::drainEvents();
    EXPECT_TRUE(shown(u"identifyAccept"_s));

    click(u"identifyReject"_s);
    ASSERT_TRUE(waitFor([&] { return shown(u"identifySave"_s); }));
    EXPECT_EQ(find<QLabel>(u"dialogTitle"_s).text(), identify_text::kAskTitle);
    type(u"identifyBrand"_s, u"  Northfield "_s);
    type(u"identifyModel"_s, u"Ranger"_s);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); // Enter saves
    ASSERT_TRUE(waitFor([&] { return wentTo.size() == 1; }));
    EXPECT_EQ(wentTo[0].first, u"/vault/new"_s);
    const QVariantMap draft = wentTo[0].second.toMap();
    // The typed names, trimmed, replace Acme and Scout in the draft, while the cover is the
    // address the upload answered.
    EXPECT_EQ(draft.value(u"brand"_s), u"Northfield"_s);
    EXPECT_EQ(draft.value(u"model"_s), u"Ranger"_s);
    EXPECT_EQ(draft.value(u"cover_image_url"_s), u"https://cdn/p.jpg"_s);
    EXPECT_EQ(screen.controller().status(), u"thinking"_s);
}

TEST_F(IdentifyScreenTest, AnIdentifiedAnswerAcceptedGoesToTheWishlistEditor) {
    IdentifyController& controller = open({.wishlistId = u"W1"_s}).controller();
    (void)test::startTask([](IdentifyController* c) -> QCoro::Task<bool> {
        // The controller comes in as a parameter, which the coroutine frame keeps; a capture would
        // dangle once the temporary lambda is gone.
        co_await c->identify("PNG", u"png"_s);
        co_return true;
    }(&controller));
    ASSERT_TRUE(waitFor([&] { return uploads.size() == 1; }));
    EXPECT_EQ(uploadedAs, QStringList{u"png"_s});
    ASSERT_TRUE(uploads.complete(u"https://cdn/q.png"_s));
    IdentifyResult sure;
    sure.identified = true;
    sure.draft = Json{{"brand", "Acme"}, {"model", "Scout"}, {"category", "flashlight"}};
    // The answer can be completed only once the identify call is held.
    ASSERT_TRUE(waitFor([&] { return identifies.size() == 1; }));
    ASSERT_TRUE(identifies.complete(sure));
    ASSERT_TRUE(waitFor([&] { return shown(u"identifyAccept"_s); }));
    EXPECT_EQ(find<QLabel>(u"dialogTitle"_s).text(), identify_text::kConfirmTitle);
    EXPECT_FALSE(shown(u"identifyConfirmHardness"_s)); // not a knife
    EXPECT_FALSE(shown(u"identifyConfirmNote"_s));
    click(u"identifyAccept"_s);
    ASSERT_TRUE(waitFor([&] { return wentTo.size() == 1; }));
    // The wishlist id from the options travels in the route's query.
    EXPECT_EQ(wentTo[0].first, u"/wishlist/new?list=W1"_s);
    EXPECT_EQ(wentTo[0].second.toMap().value(u"category"_s), u"flashlight"_s);
}

TEST_F(IdentifyScreenTest, OfflineShowsOnlyManualEntry) {
    open({.photo = samplePhoto()});
    setOnline(false);
    EXPECT_EQ(text(u"identifyStatus"_s), identify_text::kOffline);
    EXPECT_TRUE(shown(u"identifyEnterManually"_s));
    // Hidden although a photo is loaded: being offline outweighs it.
    EXPECT_FALSE(shown(u"identifyThisPhoto"_s));
    EXPECT_FALSE(shown(u"identifyTakePhoto"_s));
    EXPECT_FALSE(shown(u"identifyCostNote"_s));
    EXPECT_TRUE(test::renderGalleryShot(root(), u"identify_offline"_s));
    click(u"identifyEnterManually"_s);
    ASSERT_EQ(wentTo.size(), 1u);
    EXPECT_EQ(wentTo[0].first, u"/vault/new"_s);
    // Manual entry passes no draft, so the extra is an invalid QVariant.
    EXPECT_FALSE(wentTo[0].second.isValid());
    setOnline(true);
    // The photo outlived the offline spell, so it can be identified without being picked again.
    EXPECT_TRUE(shown(u"identifyThisPhoto"_s));
    EXPECT_FALSE(shown(u"identifyEnterManually"_s));
}

TEST_F(IdentifyScreenTest, PickModeHasNoAppBar) {
    open({.pickMode = true});
    // Looks for the widget itself, since shown() could not tell a hidden close button from one
    // never created.
    EXPECT_EQ(root().findChild<QWidget*>(u"identifyClose"_s), nullptr);
    EXPECT_TRUE(shown(u"identifyTakePhoto"_s));
}

} // namespace
} // namespace dadav
