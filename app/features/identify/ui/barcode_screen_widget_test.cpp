// SPDX-License-Identifier: GPL-3.0-or-later
// The barcode screen offscreen, by key: a scanned QR code refused, a failed lookup with its way to
// photo identification, and a typed code that opens the editor.
#include "features/identify/ui/barcode_screen.h"

#include "core/api/api_exception.h"
#include "core/platform/haptics.h"
#include "testing/fake_camera.h"
#include "testing/gallery.h"
#include "testing/held_answers.h"
#include "testing/manual_clock.h"
#include "testing/run_task.h"
#include "testing/temp_dir.h"
#include "testing/widget_test.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;

// Drives the barcode screen with a fake camera, lookups that stay pending, and lists that record
// navigation and looked-up codes. A test clicks by key and waits for the widgets to change; a
// lookup ends only when the test completes or fails it, which leaves time to check the busy state.
// The pictures are plain grey and their content does not matter, because the code reader ignores
// them and returns `nextCode`.
QByteArray grey() {
    QImage image(640, 480, QImage::Format_RGB32);
    image.fill(QColor(0x50, 0x50, 0x50));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Made before the window and gone after it: the screen's camera holds the owner slot.
struct BarcodeDoubles {
    test::ManualClock clock;
    std::shared_ptr<test::FakeCameraFacility> facility = std::make_shared<test::FakeCameraFacility>();
    DesktopCameraOwnerSlot owners;
    TempDir folder;
    // Read at the moment a picture is examined and not reset afterwards, so a test sets it before
    // it clicks the scan button. An empty value means that no code was found.
    std::optional<DesktopBarcode> nextCode;
    test::HeldAnswers<Json> lookups;
    // The codes as the controller passes them to the lookup service, so they show its clean-up of
    // typed text.
    QStringList looked;
    std::vector<std::pair<QString, QVariant>> wentTo;
    int closes = 0;
};

// Bases are constructed from left to right and destroyed in reverse, so with BarcodeDoubles first
// the window goes before the clock, the owner slot and the folder that its camera uses. Swapping
// the two would break this.
class BarcodeScreenTest : protected BarcodeDoubles, public test::WidgetTest {
protected:
    BarcodeScreenTest() { facility->setPictureBytes(grey()); }

    BarcodeScreen& open(std::optional<QString> wishlistId = std::nullopt) {
        // `stopCamera` is left out on purpose: the screen's constructor fills it with its own
        // camera.
        BarcodeController::Services s;
        s.lookup = [this](QString code) {
            looked << code;
            return test::answerOf(lookups.hold());
        };
        s.go = [this](QString location, QVariant extra) { wentTo.emplace_back(location, extra); };
        s.haptics = std::make_shared<Haptics>(clock);
        auto screen = std::make_unique<BarcodeScreen>(
            std::move(s), std::move(wishlistId),
            [this] {
                return DesktopCameraController::create(
                    facility, {.clock = &clock, .owners = &owners, .pictureFolder = folder.qpath()});
            },
            [this] { ++closes; },
            [this](QByteArray) -> QCoro::Task<std::optional<DesktopBarcode>> { co_return nextCode; });
        BarcodeScreen& shown = show(std::move(screen));
        EXPECT_TRUE(waitFor([&shown] { return shown.isVisible(); }));
        return shown;
    }
    // Asks for visibility relative to the root, so the answer does not depend on the window itself
    // being shown. A key that no widget has counts as not shown.
    bool shown(const QString& key) const {
        const auto* widget = root().findChild<QWidget*>(key);
        return widget && widget->isVisibleTo(&root());
    }
};

TEST_F(BarcodeScreenTest, AQrCodeIsRefusedAndAFailedLookupOffersPhotoIdentification) {
    BarcodeScreen& screen = open(u"W1"_s);
    EXPECT_EQ(QApplication::focusWidget(), &find(u"barcodeCode"_s)) << "the field has the focus";
    EXPECT_EQ(find<QLabel>(u"barcodeStatus"_s).text(), barcode_text::kIdle);
    EXPECT_FALSE(shown(u"barcodeIdentifyInstead"_s));

    click(u"cameraStart"_s);
    // The scan button appears only after the camera has opened, so both conditions are awaited
    // before a code is prepared.
    ASSERT_TRUE(waitFor([&] { return facility->openSessions() == 1 && shown(u"cameraScan"_s); }));
    nextCode = DesktopBarcode{.text = u"https://dadav.example/i/abc123"_s, .isQr = true};
    ASSERT_TRUE(waitFor([&] { return find(u"cameraScan"_s).isEnabled(); }));
    click(u"cameraScan"_s);
    ASSERT_TRUE(waitFor([&] { return find<QLabel>(u"barcodeError"_s).text() == barcode_text::kQrCode; }));
    // The QR code is refused before any request: the lookup service was not called.
    EXPECT_TRUE(looked.isEmpty());
    EXPECT_TRUE(shown(u"barcodeIdentifyInstead"_s));

    // A scanned product code: the camera closes before the lookup.
    nextCode = DesktopBarcode{.text = u"012345678905"_s, .isQr = false};
    ASSERT_TRUE(waitFor([&] { return !screen.cameraPanel().isBusy() && find(u"cameraScan"_s).isEnabled(); }));
    click(u"cameraScan"_s);
    ASSERT_TRUE(waitFor([&] { return looked.size() == 1; }));
    // The lookup is still held at this point, so zero sessions shows that the camera had closed
    // without waiting for the answer.
    EXPECT_EQ(facility->openSessions(), 0);
    EXPECT_EQ(find<QLabel>(u"barcodeStatus"_s).text(), barcode_text::kLooking);
    EXPECT_FALSE(find(u"barcodeCode"_s).isEnabled());
    // Ends the held lookup with an error. Its own sentence is expected on the page, and the field
    // becomes usable again.
    ASSERT_TRUE(
        lookups.fail(std::make_exception_ptr(ApiException(503, u"down"_s, u"Lookup is unavailable."_s))));
    ASSERT_TRUE(waitFor([&] { return find(u"barcodeCode"_s).isEnabled(); }));
    EXPECT_EQ(find<QLabel>(u"barcodeError"_s).text(), u"Lookup is unavailable."_s);
    click(u"barcodeIdentifyInstead"_s);
    ASSERT_EQ(wentTo.size(), 1u);
    // The wishlist id given to open() is carried along in the location, as it is for the new item
    // further down.
    EXPECT_EQ(wentTo[0].first, u"/wishlist/identify?list=W1"_s);

    // The next typed lookup works without restarting the camera.
    type(u"barcodeCode"_s, u" 0-12345-67890-5 "_s);
    press(u"barcodeCode"_s, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return looked.size() == 2; }));
    EXPECT_EQ(looked.back(), u"012345678905"_s);
    ASSERT_TRUE(lookups.complete(Json{{"brand", "Acme"}}));
    // The first entry is the earlier move to photo identification, so the editor is the second.
    ASSERT_TRUE(waitFor([&] { return wentTo.size() == 2; }));
    EXPECT_EQ(wentTo[1].first, u"/wishlist/new?list=W1"_s);
    click(u"barcodeClose"_s);
    EXPECT_TRUE(waitFor([&] { return closes == 1; }));
}

TEST_F(BarcodeScreenTest, AnEmptyLookUpSendsNothing) {
    open();
    // The field was never filled, so an empty text reaches the controller. It answers with an
    // error on the page and no lookup is started.
    click(u"barcodeLookUp"_s);
    ASSERT_TRUE(waitFor([&] { return shown(u"barcodeError"_s); }));
    EXPECT_EQ(find<QLabel>(u"barcodeError"_s).text(), barcode_text::kNotAProductCode);
    EXPECT_TRUE(shown(u"barcodeIdentifyInstead"_s));
    EXPECT_TRUE(looked.isEmpty());
    EXPECT_TRUE(test::renderGalleryShot(root(), u"barcode_error"_s));
}

} // namespace
} // namespace dadav
