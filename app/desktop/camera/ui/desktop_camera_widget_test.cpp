// SPDX-License-Identifier: GPL-3.0-or-later
// The camera panel and the two photo dialogs over the fake camera: the buttons in each state, the
// chooser, scanning and photos with their review, the lifecycle, and the gallery shots.
#include "desktop/camera/ui/desktop_camera_panel.h"
#include "desktop/camera/ui/desktop_photo_dialogs.h"

#include "core/async/future.h"
#include "core/theme/theme.h"
#include "desktop/barcode/barcode_test_images.h"
#include "testing/encoded_image.h"
#include "testing/fake_camera.h"
#include "testing/gallery.h"
#include "testing/manual_clock.h"
#include "testing/run_task.h"
#include "testing/temp_dir.h"
#include "testing/widget_test.h"

#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace dadav {
namespace {

using Step = test::FakeCameraFacility::Step;

// Drives the widgets the way a user would: each test clicks buttons or sends keys to widgets
// looked up by these object names, then polls with waitFor, because the camera work finishes later
// on the event loop. The fixture's fake facility supplies picture bytes, can hold a step half done
// and logs its events, while handlers append codes and photos to vectors the tests compare. The
// names must match those set in the widgets, or the lookups find nothing.
const QString kStart = QStringLiteral("cameraStart");
const QString kStop = QStringLiteral("cameraStop");
const QString kScan = QStringLiteral("cameraScan");
const QString kPhoto = QStringLiteral("cameraTakePhoto");
const QString kChooser = QStringLiteral("cameraChooser");
const QString kMessage = QStringLiteral("cameraMessage");
const QString kProgress = QStringLiteral("cameraProgress");
const QString kRetake = QStringLiteral("photoReviewRetake");
const QString kConfirm = QStringLiteral("photoReviewConfirm");

// Builds an 800 by 600 picture with a 200 by 200 square in the middle: x runs from 300 to 499 and
// y from 200 to 399. The tests call this again to get the expected bytes, so it has to give the
// same result on each call.
QByteArray panelPhoto() {
    QImage image(800, 600, QImage::Format_RGB32);
    image.fill(QColor(0x1f, 0x4e, 0x5a));
    for (int x = 300; x < 500; ++x)
        for (int y = 200; y < 400; ++y)
            image.setPixel(x, y, qRgb(0xe0, 0xa0, 0x30));
    return test::encodedImage(image, "JPEG");
}

// Holds everything the controllers and handlers refer to, so it must outlive the panels' pending
// work. A test normally sets up the facility, calls open() and then acts on the controls.
class DesktopCameraPanelTest : public test::WidgetTest {
protected:
    DesktopCameraPanelTest() { facility->setPictureBytes(panelPhoto()); }
    // A destructor's body runs before the members are destroyed, so events still queued here can
    // use the facility, clock, owner slot and folder.
    ~DesktopCameraPanelTest() override { test::drainEvents(); }

    // Each call of the returned function makes a new controller, yet all of them share this
    // fixture's facility, clock, owner slot and picture folder. That lets a test look at the slot
    // or folder after the controller itself has gone.
    DesktopCameraControllerFactory factory() {
        return [this] {
            return DesktopCameraController::create(
                facility, {.clock = &clock, .owners = &owners, .pictureFolder = folder.qpath()});
        };
    }

    // A page at the gallery's size with the panel in a column, as the capture screens place it.
    DesktopCameraPanel& open(DesktopCameraPanel::Options options) {
        auto page = std::make_unique<QWidget>();
        page->setObjectName(QStringLiteral("cameraPage"));
        page->resize(test::kGalleryWidth, test::kGalleryHeight);
        auto* layout = new QVBoxLayout(page.get());
        // A 640-pixel column in the middle, without an alignment flag, so that the panel's wrapped
        // texts get their height for that width.
        const int side = (test::kGalleryWidth - 640) / 2;
        layout->setContentsMargins(side, theme::spacing::xxl, side, theme::spacing::xxl);
        // A test that brings its own controller or factory keeps it; otherwise the panel gets one
        // over the fake facility, so even open({}) has a camera to start.
        if (!options.controller && !options.makeController)
            options.makeController = factory();
        // The page owns the panel as its parent. Moving the page's unique_ptr into show() does not
        // move the widget, so this pointer and the returned reference stay valid until the panel
        // is deleted.
        auto* panel = new DesktopCameraPanel(std::move(options), page.get());
        layout->addWidget(panel);
        layout->addStretch(1);
        show(std::move(page));
        EXPECT_TRUE(waitFor([panel] { return panel->isVisible(); }));
        return *panel;
    }

    // Gives both handlers, so both capture buttons are offered, and replaces the barcode reader
    // with the fixture's readCode(). The lambdas capture the fixture, and what they receive ends
    // up in codes and photos.
    DesktopCameraPanel::Options scanning() {
        return {.onCode = [this](const DesktopBarcode& code) { codes.push_back(code.text); },
                .readCode = [this](QByteArray) { return readCode(); },
                .onPhoto = [this](const QByteArray& bytes) { photos.push_back(bytes); },
                .confirmLabel = QStringLiteral("Use this photo")};
    }

    // Ignores the photo and answers from nextCode, or throws when readFails is set. Since this is
    // a coroutine, the exception reaches whoever awaits the task. The counter goes up before
    // either outcome, so a failed read is counted too.
    QCoro::Task<std::optional<DesktopBarcode>> readCode() {
        ++reads;
        if (readFails)
            throw std::runtime_error("no decoder");
        co_return nextCode;
    }

    // A hidden line gives an empty string whatever text it still holds, so comparing with an empty
    // string means that no message is on screen.
    [[nodiscard]] QString message() const {
        const auto& line = find<QLabel>(kMessage);
        return line.isVisible() ? line.text() : QString();
    }
    // Whether a control is on screen now, without failing while it does not exist yet.
    [[nodiscard]] bool showing(const QString& key) const {
        const auto* widget = root().findChild<QWidget*>(key);
        return widget && widget->isVisible();
    }
    // True for exactly one open session, not for one or more.
    [[nodiscard]] bool cameraOpen() const { return facility->openSessions() == 1; }
    // Lists the files still in the folder given to the controllers for their pictures; an empty
    // list after a capture shows that its temporary file was removed.
    [[nodiscard]] QStringList leftOver() const { return QDir(folder.qpath()).entryList(QDir::Files); }

    std::shared_ptr<test::FakeCameraFacility> facility = std::make_shared<test::FakeCameraFacility>();
    test::ManualClock clock;
    // Shared by the controllers from factory(); holder() turns false once the controller that held
    // the slot has been disposed.
    DesktopCameraOwnerSlot owners;
    TempDir folder;
    std::vector<QString> codes;
    std::vector<QByteArray> photos;
    std::optional<DesktopBarcode> nextCode;
    bool readFails = false;
    int reads = 0;
};

TEST_F(DesktopCameraPanelTest, TheButtonsFollowTheCameraAndThePanelsActiveFlag) {
    // Holding the open step keeps the start unfinished, which gives the test time to see the
    // button's text and disabled state in between.
    facility->setHolding(Step::Open, true);
    DesktopCameraPanel& panel = open(scanning());
    EXPECT_TRUE(find(kStart).isVisible());
    EXPECT_TRUE(find(kStart).isEnabled());
    EXPECT_FALSE(find(kStop).isVisible());
    EXPECT_TRUE(find(kScan).isVisible());
    EXPECT_FALSE(find(kScan).isEnabled());
    EXPECT_FALSE(find(kPhoto).isEnabled());
    EXPECT_FALSE(find(kChooser).isVisible());
    EXPECT_FALSE(find(kProgress).isVisible());
    EXPECT_TRUE(find(QStringLiteral("cameraPlaceholder")).isVisible());
    EXPECT_EQ(find<QLabel>(QStringLiteral("cameraNotice")).text(), camera_text::kNotice);
    ASSERT_TRUE(test::renderGalleryShot(root(), QStringLiteral("desktop_camera_panel_idle")));

    click(kStart);
    ASSERT_TRUE(
        waitFor([&] { return find<QPushButton>(kStart).text() == QStringLiteral("Starting camera…"); }));
    EXPECT_FALSE(find(kStart).isEnabled());
    // Holding ends before the waiting open is let through, so the second start further down is not
    // held as well.
    facility->setHolding(Step::Open, false);
    facility->proceed(Step::Open);
    ASSERT_TRUE(waitFor([&] { return find(kStop).isVisible(); }));
    EXPECT_FALSE(find(kStart).isVisible());
    EXPECT_TRUE(find(kScan).isEnabled());
    EXPECT_TRUE(find(kPhoto).isEnabled());
    EXPECT_TRUE(find(QStringLiteral("cameraVideo")).isVisible());
    // Compares addresses: the facility must have been given the very widget that the panel shows
    // as its video.
    EXPECT_EQ(facility->previewOutput(), &find(QStringLiteral("cameraVideo")));

    panel.setActive(false);
    // Waits for the closed session and the returned start button together, since the session can
    // close before the buttons are redrawn.
    ASSERT_TRUE(waitFor([&] { return !cameraOpen() && find(kStart).isVisible(); }));
    EXPECT_FALSE(find(kStart).isEnabled());

    panel.setActive(true);
    click(kStart);
    ASSERT_TRUE(waitFor([&] { return find(kStop).isVisible(); }));
    click(kStop);
    ASSERT_TRUE(waitFor([&] { return !cameraOpen() && find(kStart).isVisible(); }));
}

TEST_F(DesktopCameraPanelTest, WithoutHandlersNeitherCaptureButtonIsShownAndTheErrorIsTheMessage) {
    // With no camera names there is nothing to open, so the start ends in the unavailable message,
    // and the start button stays enabled for another try.
    facility->setNames({});
    open({});
    EXPECT_FALSE(find(kScan).isVisible());
    EXPECT_FALSE(find(kPhoto).isVisible());
    click(kStart);
    ASSERT_TRUE(waitFor([&] { return message() == camera_text::kUnavailable; }));
    EXPECT_TRUE(find(kStart).isEnabled());
    ASSERT_TRUE(test::renderGalleryShot(root(), QStringLiteral("desktop_camera_panel_unavailable")));
}

TEST_F(DesktopCameraPanelTest, ScanningHandsTheCodeOnOrSaysWhyNot) {
    struct Case {
        const char* name;
        std::optional<DesktopBarcode> code;
        bool fails = false;
        QString message;
        std::vector<QString> codes;
    };
    const std::vector<Case> cases = {
        {"a code",
         DesktopBarcode{QStringLiteral("0012345678905"), false},
         false,
         {},
         {QStringLiteral("0012345678905")}},
        {"no code", std::nullopt, false, camera_text::kNoCode, {}},
        {"unreadable", std::nullopt, true, camera_text::kImageUnreadable, {}},
    };
    open(scanning());
    click(kStart);
    ASSERT_TRUE(waitFor([&] { return find(kScan).isEnabled(); }));
    // The cases run one after another on the same open camera, so they also show that a scan
    // without a code or with a failed read leaves scanning usable.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        codes.clear();
        nextCode = c.code;
        readFails = c.fails;
        const int before = reads;
        click(kScan);
        // The scan button may still be enabled just after the click, so that alone would not prove
        // the scan had run. The read count must also have grown by one, for example from 1 to 2 in
        // the second case.
        ASSERT_TRUE(waitFor([&] { return reads == before + 1 && find(kScan).isEnabled(); }));
        EXPECT_EQ(message(), c.message);
        EXPECT_EQ(codes, c.codes);
        EXPECT_FALSE(find(kProgress).isVisible());
        EXPECT_TRUE(leftOver().isEmpty());
    }
    ASSERT_TRUE(test::renderGalleryShot(root(), QStringLiteral("desktop_camera_panel_ready")));
}

TEST_F(DesktopCameraPanelTest, WithoutAReaderOfItsOwnThePanelReadsCodesWithTheDesktopReader) {
    // The last digit is the EAN-13 check digit: weighting the first twelve alternately by 1 and 3
    // gives 89, and 1 more reaches the next multiple of ten, 90.
    const QImage code = test::writtenCode(ZXing::BarcodeFormat::EAN13, L"4006381333931", QSize(380, 190));
    facility->setPictureBytes(
        test::encoded(test::photoWith(code, QSize(1280, 960), QPoint(400, 380)), "JPG"));
    // No readCode is given, so the bytes go through actual decoding instead of the fixture's stub.
    open({.onCode = [this](const DesktopBarcode& read) { codes.push_back(read.text); }});
    click(kStart);
    ASSERT_TRUE(waitFor([&] { return find(kScan).isEnabled(); }));
    click(kScan);
    ASSERT_TRUE(waitFor([&] { return !codes.empty(); }, std::chrono::seconds(10)));
    EXPECT_EQ(codes, std::vector<QString>{QStringLiteral("4006381333931")});
    EXPECT_TRUE(leftOver().isEmpty());
}

TEST_F(DesktopCameraPanelTest, APhotoGoesOnOnlyAfterTheReviewConfirmsIt) {
    open(scanning());
    click(kStart);
    ASSERT_TRUE(waitFor([&] { return find(kPhoto).isEnabled(); }));

    click(kPhoto);
    // The review dialog does not exist until the picture has been taken, so this polls with
    // showing(), which accepts a missing widget.
    ASSERT_TRUE(waitFor([&] { return showing(kRetake); }));
    // The panel counts as busy for as long as the review is open, not just while the picture is
    // being taken.
    EXPECT_TRUE(find(kProgress).isVisible());
    EXPECT_EQ(find<QPushButton>(kConfirm).text(), QStringLiteral("Use this photo"));
    EXPECT_FALSE(find<QLabel>(QStringLiteral("photoReviewImage")).pixmap().isNull());
    ASSERT_TRUE(test::renderGalleryShot(root(), QStringLiteral("desktop_photo_review")));
    click(kRetake);
    ASSERT_TRUE(waitFor([&] { return find(kPhoto).isEnabled(); }));
    EXPECT_TRUE(photos.empty());
    EXPECT_TRUE(cameraOpen());

    click(kPhoto);
    ASSERT_TRUE(waitFor([&] { return showing(kConfirm); }));
    // Escape counts as a refusal, like the retake button: the review closes, no photo is handed on
    // and the panel is ready again.
    press(QStringLiteral("photoReviewDialog"), Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return find(kPhoto).isEnabled(); }));
    EXPECT_TRUE(photos.empty());

    click(kPhoto);
    ASSERT_TRUE(waitFor([&] { return showing(kConfirm); }));
    click(kConfirm);
    ASSERT_TRUE(waitFor([&] { return photos.size() == 1; }));

    // Enter, with no button focused, confirms.
    click(kPhoto);
    ASSERT_TRUE(waitFor([&] { return showing(kConfirm); }));
    // The key goes to the image, not to a button, so the confirmation has to come from the dialog
    // itself.
    press(QStringLiteral("photoReviewImage"), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return photos.size() == 2; }));
    // The handler gets the facility's bytes unchanged; decoding and encoding the JPEG again could
    // alter them.
    EXPECT_EQ(photos.front(), panelPhoto());
    EXPECT_TRUE(leftOver().isEmpty());
}

TEST_F(DesktopCameraPanelTest, TheChooserAppearsWithTwoCamerasAndSwitchingClosesTheFirst) {
    open(scanning());
    click(kStart);
    ASSERT_TRUE(waitFor([&] { return find(kStop).isVisible(); }));
    EXPECT_FALSE(find(kChooser).isVisible());
    click(kStop);
    ASSERT_TRUE(waitFor([&] { return !cameraOpen(); }));

    // The names change while the camera is stopped, and the next start picks them up. The chooser
    // shows with two cameras but stays hidden with one.
    facility->setNames({QStringLiteral("Front"), QStringLiteral("Desk")});
    click(kStart);
    ASSERT_TRUE(waitFor([&] { return find(kChooser).isVisible() && find(kStop).isVisible(); }));
    auto& chooser = find<QComboBox>(kChooser);
    EXPECT_EQ(chooser.count(), 2);
    EXPECT_EQ(chooser.currentText(), QStringLiteral("Front"));
    ASSERT_TRUE(test::renderGalleryShot(root(), QStringLiteral("desktop_camera_panel_two_cameras")));

    chooser.setCurrentIndex(1);
    // Qt emits activated only when a user picks an entry, not for setCurrentIndex, so the test
    // emits it to stand for the pick.
    Q_EMIT chooser.activated(1);
    ASSERT_TRUE(waitFor([&] { return facility->events().last() == QStringLiteral("initialize Desk"); }));
    const QStringList events = facility->events();
    // The first camera must be released before the second is opened, so the two are not held at
    // the same time.
    EXPECT_LT(events.lastIndexOf(QStringLiteral("release Front")),
              events.lastIndexOf(QStringLiteral("open Desk")));
    ASSERT_TRUE(waitFor([&] { return find(kStop).isVisible(); }));
    EXPECT_EQ(find<QComboBox>(kChooser).currentText(), QStringLiteral("Desk"));
    EXPECT_EQ(facility->openSessions(), 1);
}

TEST_F(DesktopCameraPanelTest, TheAppsStateStopsTheCameraAndResumingOpensNothing) {
    open(scanning());
    click(kStart);
    ASSERT_TRUE(waitFor([&] { return cameraOpen(); }));
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationHidden);
    ASSERT_TRUE(waitFor([&] { return !cameraOpen() && find(kStart).isVisible(); }));
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    // Lets queued work run first, so a camera reopened by the resume would show up in the next
    // check.
    test::drainEvents();
    EXPECT_FALSE(cameraOpen());

    // Inactive stops an open camera only; a start under way goes on.
    click(kStart);
    ASSERT_TRUE(waitFor([&] { return cameraOpen(); }));
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    ASSERT_TRUE(waitFor([&] { return !cameraOpen(); }));
    // Holding the initialize step keeps the start under way while the app turns inactive. Once let
    // through, it must still end with an open camera.
    facility->setHolding(Step::Initialize, true);
    click(kStart);
    ASSERT_TRUE(waitFor([&] { return facility->held(Step::Initialize) == 1; }));
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    facility->proceed(Step::Initialize);
    ASSERT_TRUE(waitFor([&] { return find(kStop).isVisible(); }));
    EXPECT_TRUE(cameraOpen());

    // A window hidden to the tray counts as hidden.
    root().hide();
    ASSERT_TRUE(waitFor([&] { return !cameraOpen(); }));
}

TEST_F(DesktopCameraPanelTest, HeldKeysActOnceAndEnterPressesTheFocusedButton) {
    open(scanning());
    auto& start = find<QPushButton>(kStart);
    start.setFocus();
    // The final argument marks the event as an auto-repeat, as sent when a key is held down. It
    // must not even list the cameras, so the event log stays empty.
    QKeyEvent repeated(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
    QCoreApplication::sendEvent(&start, &repeated);
    test::drainEvents();
    EXPECT_TRUE(facility->events().isEmpty());
    press(kStart, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return cameraOpen(); }));
    // One key press gives one start, and so a single listing of the cameras.
    EXPECT_EQ(facility->events().count(QStringLiteral("list")), 1);
}

TEST_F(DesktopCameraPanelTest, APanelThatGoesDisposesItsOwnControllerAndOnlyStopsAGivenOne) {
    {
        DesktopCameraPanel& panel = open(scanning());
        click(kStart);
        ASSERT_TRUE(waitFor([&] { return cameraOpen(); }));
        // Deleting a child widget also takes it out of its parent, so the page will not delete it
        // a second time.
        delete &panel;
        ASSERT_TRUE(waitFor([&] { return !cameraOpen(); }));
        EXPECT_FALSE(owners.holder());
    }
    // The test keeps its own shared pointer, so the controller outlives the panel and can be asked
    // afterwards whether it was disposed.
    auto given = factory()();
    DesktopCameraPanel::Options options = scanning();
    options.controller = given;
    DesktopCameraPanel& panel = open(options);
    click(kStart);
    ASSERT_TRUE(waitFor([&] { return cameraOpen(); }));
    delete &panel;
    ASSERT_TRUE(waitFor([&] { return !cameraOpen(); }));
    EXPECT_FALSE(given->isDisposed());
}

class DesktopPhotoCaptureTest : public DesktopCameraPanelTest {
protected:
    // A plain window with no panel in it, for the dialog to open over; any camera control found on
    // screen then belongs to the dialog.
    QWidget& page() {
        auto window = std::make_unique<QWidget>();
        window->setObjectName(QStringLiteral("screenPage"));
        window->resize(test::kGalleryWidth, test::kGalleryHeight);
        QWidget& shown = show(std::move(window));
        EXPECT_TRUE(waitFor([&] { return shown.isVisible(); }));
        return shown;
    }
};

TEST_F(DesktopPhotoCaptureTest, TheDialogGivesTheConfirmedPhotoOrNone) {
    QWidget& window = page();
    // The dialog's result arrives only after it closes, so the test keeps it as a shared future,
    // works the buttons meanwhile and awaits it at the end.
    SharedFuture<std::optional<QByteArray>> taken = share(showDesktopPhotoCapture(&window, factory()));
    ASSERT_TRUE(waitFor([&] { return showing(kStart); }));
    EXPECT_EQ(find(QStringLiteral("cameraPhotoClose")).toolTip(), QStringLiteral("Close camera"));
    EXPECT_FALSE(find(kScan).isVisible());
    click(kStart);
    ASSERT_TRUE(waitFor([&] { return find(kPhoto).isEnabled(); }));
    ASSERT_TRUE(test::renderGalleryShot(root(), QStringLiteral("desktop_photo_capture_dialog")));
    click(kPhoto);
    ASSERT_TRUE(waitFor([&] { return showing(kConfirm); }));
    EXPECT_EQ(find<QPushButton>(kConfirm).text(), camera_text::kUsePhoto);
    click(kConfirm);
    const std::optional<QByteArray> photo = test::runTask(test::awaited(taken));
    ASSERT_TRUE(photo);
    EXPECT_EQ(*photo, panelPhoto());
    ASSERT_TRUE(waitFor([&] { return !cameraOpen(); }));

    // Both ways out are tried with the camera open: each must give no photo, close the session and
    // free the owner slot for the next controller.
    for (const bool byEscape : {false, true}) {
        SCOPED_TRACE(byEscape ? "escape" : "close button");
        taken = share(showDesktopPhotoCapture(&window, factory()));
        ASSERT_TRUE(waitFor([&] { return showing(kStart); }));
        click(kStart);
        ASSERT_TRUE(waitFor([&] { return cameraOpen(); }));
        if (byEscape)
            press(kStop, Qt::Key_Escape);
        else
            click(QStringLiteral("cameraPhotoClose"));
        EXPECT_FALSE(test::runTask(test::awaited(taken)));
        ASSERT_TRUE(waitFor([&] { return !cameraOpen(); }));
        EXPECT_FALSE(owners.holder());
    }
}

} // namespace
} // namespace dadav
