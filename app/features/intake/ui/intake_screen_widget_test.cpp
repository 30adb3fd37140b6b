// SPDX-License-Identifier: GPL-3.0-or-later
// The capture screen over a real queue with doubles around it: typed codes, photo files, the
// account check, label QR codes from the fake camera, the way to the review, and its gallery shots.
#include "features/intake/ui/intake_screen.h"

#include "features/intake/ui/intake_ui_test_support.h"
#include "testing/fake_camera.h"
#include "testing/fake_file_dialogs.h"
#include "testing/gallery.h"
#include "testing/temp_dir.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// Drives the capture screen through its real widgets and reads the outcome from the queue and the
// doubles. open() hands the screen callbacks that read and write the fixture's own fields, so a
// test steers it by setting `account`, `nextCode` or `labels` and then looks at `pushed`,
// `labelLookups`, `closes` or the haptic count. open() has to come first, and startCamera() before
// scan(). Much of the screen's work finishes later, so steps wait for a visible state with
// waitFor() before they check anything.
QByteArray pngBytes(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(0x30, 0x60, 0x70));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Made before the window and gone after it: the screen's camera holds the owner slot.
struct IntakeScreenDoubles {
    std::shared_ptr<test::FakeFileDialogs> dialogs = std::make_shared<test::FakeFileDialogs>();
    std::shared_ptr<test::FakeCameraFacility> facility = std::make_shared<test::FakeCameraFacility>();
    DesktopCameraOwnerSlot owners;
    TempDir folder;
    TempDir files;
    // What the panel's code reader answers for whatever picture it is given; scan() sets it before
    // each click.
    std::optional<DesktopBarcode> nextCode;
    QHash<QString, QString> labels; // label code to item id
    // Every code asked for, in order, including those that match no item.
    QStringList labelLookups;
    QStringList pushed;
    // The page pushed last. Completing it plays the closing of that page.
    std::optional<Completer<QVariant>> openPage;
    int closes = 0;
};

// Bases are built in the order listed and destroyed in reverse, so the doubles must stay first.
// The camera controller keeps raw pointers to `clock` and `owners`, and the service callbacks
// capture `this`.
class IntakeScreenTest : protected IntakeScreenDoubles, public test::IntakeUiTest {
protected:
    IntakeScreenTest() { facility->setPictureBytes(pngBytes(640, 480)); }

    // Builds and shows the screen over the fixture's queue. A test that needs stored entries calls
    // makeQueue() beforehand, and that queue is then kept.
    IntakeScreen& open() {
        if (!repository)
            makeQueue();
        IntakeScreen::Services s;
        s.repository = repository;
        // Reads `account` at each call, so a test can switch the member while the screen is
        // already open.
        s.currentUserId = [this] { return account; };
        s.haptics = haptics;
        s.makeController = [this] {
            return DesktopCameraController::create(
                facility, {.clock = &clock, .owners = &owners, .pictureFolder = folder.qpath()});
        };
        s.readCode = [this](QByteArray) -> QCoro::Task<std::optional<DesktopBarcode>> { co_return nextCode; };
        s.dialogs = dialogs;
        s.idForLabelCode = [this](QString code) -> QCoro::Task<std::optional<QString>> {
            // Recorded before the match is tried, so an empty list proves that no lookup happened
            // at all.
            labelLookups << code;
            co_return labels.contains(code) ? std::optional<QString>(labels.value(code)) : std::nullopt;
        };
        s.push = [this](QString location) {
            pushed << location;
            // Each push gets a fresh completer, which replaces the one of the page before.
            openPage.emplace();
            return openPage->future();
        };
        s.close = [this] { ++closes; };
        auto screen = std::make_unique<IntakeScreen>(std::move(s));
        screen->resize(test::kGalleryWidth, test::kGalleryHeight);
        IntakeScreen& shown = show(std::move(screen));
        EXPECT_TRUE(waitFor([&shown] { return shown.isVisible(); }));
        return shown;
    }

    // The QFile closes when it goes out of scope, which flushes it, so the returned path is ready
    // to be read.
    QString writeFile(const QString& name, const QByteArray& bytes) {
        const QString path = files.qpath() + u'/' + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // The cast holds only once open() has made an IntakeScreen the root.
    [[nodiscard]] IntakeScreen& screen() const { return static_cast<IntakeScreen&>(root()); }

    // Empty whenever the label is hidden, whatever text it still holds, so comparing with
    // QString() means that the member sees no message.
    [[nodiscard]] QString errorLine() const {
        const auto& line = find<QLabel>(u"intakeCodeError"_s);
        return line.isVisible() ? line.text() : QString();
    }

    // Waits for the session and the scan button together, because the facility and the panel are
    // separate signs of a started camera. A failed ASSERT leaves only this helper, not the test
    // that called it.
    void startCamera() {
        click(u"cameraStart"_s);
        ASSERT_TRUE(waitFor([this] {
            return facility->openSessions() == 1 && root().findChild<QWidget*>(u"cameraScan"_s)->isVisible();
        }));
    }

    // Plays one scan from click to idle panel. The code is set before the click because the reader
    // picks it up during the scan. An idle panel does not mean that a label's page is open yet, so
    // tests of labels wait for `pushed` as well.
    void scan(DesktopBarcode code) {
        nextCode = std::move(code);
        ASSERT_TRUE(waitFor([this] { return find(u"cameraScan"_s).isEnabled(); }));
        click(u"cameraScan"_s);
        test::drainEvents();
        ASSERT_TRUE(waitFor([this] { return !screen().cameraPanel().isBusy(); }));
    }
};

TEST_F(IntakeScreenTest, TypedCodesAreCheckedNormalisedAndWaitOutTheCooldown) {
    IntakeScreen& screen = open();
    EXPECT_EQ(find<QPushButton>(u"intakeReview"_s).text(), u"Review (0)"_s);
    EXPECT_FALSE(find(u"intakeChips"_s).isVisible());

    type(u"intakeCode"_s, u"#!"_s);
    press(u"intakeCode"_s, Qt::Key_Return);
    EXPECT_EQ(errorLine(), intake_text::kNotAProductCode);
    EXPECT_TRUE(repository->entries().empty());

    find<QLineEdit>(u"intakeCode"_s).clear();
    // Outer spaces and the hyphen go, which leaves the 13 digits checked below.
    type(u"intakeCode"_s, u" 4006-381333931 "_s);
    click(u"intakeAdd"_s);
    ASSERT_EQ(repository->entries().size(), 1u);
    EXPECT_EQ(repository->entries()[0].code, u"4006381333931"_s);
    EXPECT_EQ(find<QLineEdit>(u"intakeCode"_s).text(), QString());
    EXPECT_FALSE(screen.errorText());
    EXPECT_EQ(heavyImpacts(), 1);

    // Again within 3 seconds: the text stays, nothing is said, nothing is added.
    clock.advance(2s);
    type(u"intakeCode"_s, u"4006381333931"_s);
    press(u"intakeCode"_s, Qt::Key_Return);
    EXPECT_EQ(find<QLineEdit>(u"intakeCode"_s).text(), u"4006381333931"_s);
    EXPECT_EQ(errorLine(), QString());
    EXPECT_EQ(repository->entries().size(), 1u);
    // Now exactly 3 seconds after the first entry, which is enough. The refused try at 2 seconds
    // did not restart the wait, or this one would be refused too.
    clock.advance(1s);
    press(u"intakeCode"_s, Qt::Key_Return);
    EXPECT_EQ(repository->entries().size(), 2u);
    EXPECT_EQ(heavyImpacts(), 2);

    ASSERT_TRUE(waitFor([this] { return find(u"intakeChips"_s).isVisible(); }));
    EXPECT_EQ(find<QPushButton>(u"intakeChip1"_s).text(), u"\u202681333931"_s);
    EXPECT_EQ(find<QPushButton>(u"intakeReview"_s).text(), u"Review (2)"_s);
    EXPECT_EQ(find<QPushButton>(u"intakeCount"_s).text(), u"2"_s);
}

TEST_F(IntakeScreenTest, ChipsNameCodesAndPhotosAndCountsLeaveOutAddedEntries) {
    std::vector<IntakeEntry> stored(3);
    stored[0] = {
        .id = u"a"_s, .source = IntakeSource::barcode, .code = u"C81GP"_s, .status = IntakeStatus::ready};
    stored[1] = {.id = u"b"_s,
                 .source = IntakeSource::photo,
                 .photoUrl = u"https://x.test/p.jpg"_s,
                 .status = IntakeStatus::needsDetails};
    stored[2] = {.id = u"c"_s,
                 .source = IntakeSource::barcode,
                 .status = IntakeStatus::failed,
                 .error = u"Lookup failed — try again."_s};
    stored[0].draft = Json::parse(R"({"brand":"Spyderco","model":"Para 3"})");
    // The queue has to exist before open(), which would otherwise make an empty one.
    makeQueue(encodeIntakeQueue(stored));
    open();
    test::runTask(repository->commit(u"a"_s));
    ASSERT_EQ(repository->entries()[0].status, IntakeStatus::committed);
    test::drainEvents();
    EXPECT_EQ(find<QPushButton>(u"intakeChip1"_s).text(), u"C81GP"_s);
    // The number is the place in the queue, not a count of photos: this is the only photo, yet it
    // is "Photo 2" because the committed entry still holds place 1.
    EXPECT_EQ(find<QPushButton>(u"intakeChip2"_s).text(), u"Photo 2"_s);
    EXPECT_EQ(find<QPushButton>(u"intakeChip3"_s).text(), u"Barcode"_s);
    // Three entries less the committed one. The photo without details and the failed lookup still
    // count.
    EXPECT_EQ(find<QPushButton>(u"intakeReview"_s).text(), u"Review (2)"_s);
    EXPECT_EQ(find<QPushButton>(u"intakeCount"_s).text(), u"2"_s);
}

TEST_F(IntakeScreenTest, PhotoFilesThatCannotBeUsedAddNothingAndChargeNothing) {
    IntakeScreen& screen = open();
    // Cancelled: nothing, not even a word.
    click(u"intakeChoosePhoto"_s);
    ASSERT_TRUE(waitFor([this] { return dialogs->openDialogs() == 1; }));
    // The button stays disabled while the dialog is open, so a second dialog cannot be started.
    EXPECT_FALSE(find(u"intakeChoosePhoto"_s).isEnabled());
    EXPECT_EQ(dialogs->requests().back().extensions,
              (QStringList{u"jpg"_s, u"jpeg"_s, u"png"_s, u"webp"_s, u"heic"_s, u"heif"_s}));
    dialogs->cancel();
    ASSERT_TRUE(waitFor([&screen] { return !screen.isProcessingPhoto(); }));
    EXPECT_EQ(errorLine(), QString());

    struct Case {
        const char* name;
        QByteArray bytes;
    };
    QByteArray big = pngBytes(64, 64);
    // The padding follows a complete small PNG, so only the byte count is out of range.
    big.append(QByteArray(8'912'896 - big.size(), '\0')); // 8.5 MB
    // Covers too many bytes, no bytes, bytes that are no image and too many pixels. The last is a
    // single flat colour, which compresses far below the byte limit, so its 4100 x 4000 =
    // 16,400,000 pixels alone get it refused.
    const Case refused[] = {
        {"big.png", big},
        {"empty.jpg", QByteArray()},
        {"garbage.webp", QByteArray("not a picture at all")},
        {"huge.png", pngBytes(4100, 4000)}, // 16.4 megapixels
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        click(u"intakeChoosePhoto"_s);
        ASSERT_TRUE(waitFor([this] { return dialogs->openDialogs() == 1; }));
        dialogs->answer({writeFile(QString::fromLatin1(c.name), c.bytes)});
        ASSERT_TRUE(waitFor([&screen] { return !screen.isProcessingPhoto(); }, 20s));
        EXPECT_EQ(errorLine(), intake_text::kPhotoUnreadable);
    }

    // A good photo whose confirmation is declined.
    click(u"intakeChoosePhoto"_s);
    ASSERT_TRUE(waitFor([this] { return dialogs->openDialogs() == 1; }));
    dialogs->answer({writeFile(u"good.png"_s, pngBytes(2400, 1200))});
    ASSERT_TRUE(waitFor(
        [this] {
            // Searched from the window because the review dialog is not looked for inside the
            // screen. It appears only after the file has been read, so the button may still be
            // null here.
            const auto* b = root().window()->findChild<QPushButton*>(u"photoReviewConfirm"_s);
            return b && b->isVisible();
        },
        20s));
    EXPECT_EQ(root().window()->findChild<QPushButton*>(u"photoReviewConfirm"_s)->text(),
              intake_text::kUsePhoto);
    QTest::mouseClick(root().window()->findChild<QPushButton*>(u"photoReviewRetake"_s), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&screen] { return !screen.isProcessingPhoto(); }));
    EXPECT_TRUE(repository->entries().empty());
    // Covers every attempt so far: the cancelled dialog, the four refused files and the declined
    // photo.
    EXPECT_EQ(uploads + identifications, 0);

    // Confirmed: a photo entry of the re-encoded JPEG, its longer edge at 1600 pixels.
    click(u"intakeChoosePhoto"_s);
    ASSERT_TRUE(waitFor([this] { return dialogs->openDialogs() == 1; }));
    dialogs->answer({writeFile(u"good2.png"_s, pngBytes(2400, 1200))});
    ASSERT_TRUE(waitFor(
        [this] {
            const auto* b = root().window()->findChild<QPushButton*>(u"photoReviewConfirm"_s);
            return b && b->isVisible();
        },
        20s));
    QTest::mouseClick(root().window()->findChild<QPushButton*>(u"photoReviewConfirm"_s), Qt::LeftButton);
    ASSERT_TRUE(waitFor([this] { return repository->entries().size() == 1u; }));
    const std::optional<QByteArray> kept = repository->localPhoto(repository->entries()[0].id);
    ASSERT_TRUE(kept);
    // The scale is 1600 / 2400 = 2/3, so the height goes from 1200 to 800 and the shape is kept.
    EXPECT_EQ(QImage::fromData(*kept, "JPEG").size(), QSize(1600, 800));
}

TEST_F(IntakeScreenTest, AfterTheAccountChangesEveryCaptureIsRefused) {
    IntakeScreen& screen = open();
    startCamera();
    // Changed after the screen was built, so the member signed in now differs from the one it was
    // opened for.
    account = u"someone-else"_s;
    type(u"intakeCode"_s, u"4006381333931"_s);
    click(u"intakeAdd"_s);
    EXPECT_EQ(errorLine(), intake_text::kAccountChanged);
    scan({u"0123456789012"_s, false});
    click(u"intakeChoosePhoto"_s);
    test::drainEvents();
    // The account is checked before the file dialog opens, so the member is not asked to pick a
    // file that would then be refused.
    EXPECT_EQ(dialogs->openDialogs(), 0);
    EXPECT_TRUE(repository->entries().empty());
    EXPECT_EQ(screen.errorText(), intake_text::kAccountChanged);
    EXPECT_EQ(heavyImpacts(), 0);
}

TEST_F(IntakeScreenTest, ScannedCodesAddEntriesAndALabelQrOpensItsItemWithTheCameraStopped) {
    // Keyed in lower case, since the screen lower-cases a label's code before the lookup: ABC234
    // in the QR code below arrives as abc234.
    labels.insert(u"abc234"_s, u"item-1"_s);
    IntakeScreen& screen = open();
    startCamera();
    // "]C1" marks a GS1-128 barcode, "01" announces a GTIN, and the 14 digits after it are the
    // GTIN itself. Only the entry count is checked here, not the stored code.
    scan({u"]C10104006381333931"_s, false});
    ASSERT_EQ(repository->entries().size(), 1u);
    EXPECT_EQ(heavyImpacts(), 1);
    scan({u"]C10104006381333931"_s, false}); // within 3 seconds: nothing, and no haptic
    EXPECT_EQ(repository->entries().size(), 1u);
    EXPECT_EQ(heavyImpacts(), 1);

    // A QR code with another kind of address looks nothing up and adds nothing.
    scan({u"https://example.com/shop/item"_s, true});
    EXPECT_TRUE(labelLookups.isEmpty());
    EXPECT_EQ(repository->entries().size(), 1u);

    scan({u"https://dadav.app/i/ABC234"_s, true});
    ASSERT_TRUE(waitFor([this] { return !pushed.isEmpty(); }));
    EXPECT_EQ(labelLookups, QStringList{u"abc234"_s});
    EXPECT_EQ(pushed, QStringList{u"/vault/item-1"_s});
    EXPECT_EQ(facility->openSessions(), 0);
    EXPECT_FALSE(screen.cameraPanel().isActive());
    EXPECT_EQ(repository->entries().size(), 1u);
    // Closing the item's page makes the panel active again, but that alone opens no camera
    // session.
    openPage->complete(QVariant());
    ASSERT_TRUE(waitFor([&screen] { return screen.cameraPanel().isActive(); }));
    EXPECT_EQ(facility->openSessions(), 0); // stays stopped until the member starts it

    // A label of no visible item opens nothing.
    startCamera();
    // No such key in `labels`, so the lookup answers nullopt. The camera had to be started again
    // first, as it stayed stopped after the item's page closed.
    scan({u"https://dadav.app/i/zzz999"_s, true});
    test::drainEvents();
    EXPECT_EQ(pushed.size(), 1);
    EXPECT_TRUE(screen.cameraPanel().isActive());
}

TEST_F(IntakeScreenTest, ACameraPhotoIsAddedOnlyOnceTheMemberUsesIt) {
    IntakeScreen& screen = open();
    startCamera();
    // Takes one picture and presses the review button whose object name is `answer`. It returns
    // once the panel is idle, so the queue can be checked straight away.
    auto takePhoto = [&](const QString& answer) {
        click(u"cameraTakePhoto"_s);
        ASSERT_TRUE(waitFor([this] {
            const auto* b = root().window()->findChild<QPushButton*>(u"photoReviewConfirm"_s);
            return b && b->isVisible();
        }));
        EXPECT_EQ(root().window()->findChild<QPushButton*>(u"photoReviewConfirm"_s)->text(),
                  intake_text::kUsePhoto);
        QTest::mouseClick(root().window()->findChild<QPushButton*>(answer), Qt::LeftButton);
        ASSERT_TRUE(waitFor([&screen] { return !screen.cameraPanel().isBusy(); }));
    };
    takePhoto(u"photoReviewRetake"_s);
    EXPECT_TRUE(repository->entries().empty());
    takePhoto(u"photoReviewConfirm"_s);
    ASSERT_EQ(repository->entries().size(), 1u);
    EXPECT_EQ(repository->entries()[0].source, IntakeSource::photo);
    // One haptic for two pictures: the declined one gives none.
    EXPECT_EQ(heavyImpacts(), 1);
}

TEST_F(IntakeScreenTest, TheReviewOpensOnTopWithTheCameraStoppedAndThePanelDisabled) {
    IntakeScreen& screen = open();
    startCamera();
    click(u"intakeReview"_s);
    ASSERT_TRUE(waitFor([this] { return !pushed.isEmpty(); }));
    EXPECT_EQ(pushed, QStringList{u"/vault/intake/review"_s});
    EXPECT_TRUE(screen.isReviewOpen());
    EXPECT_FALSE(screen.cameraPanel().isActive());
    EXPECT_EQ(facility->openSessions(), 0);
    click(u"intakeReview"_s); // ignored while open
    EXPECT_EQ(pushed.size(), 1);
    // The open flag lasts as long as the pushed page's future, so completing it is what lets the
    // review be opened again.
    openPage->complete(QVariant());
    ASSERT_TRUE(waitFor([&screen] { return !screen.isReviewOpen(); }));
    EXPECT_TRUE(screen.cameraPanel().isActive());
    EXPECT_EQ(facility->openSessions(), 0);

    click(u"intakeClose"_s);
    ASSERT_TRUE(waitFor([this] { return closes == 1; }));
}

TEST_F(IntakeScreenTest, GalleryShots) {
    IntakeScreen& screen = open();
    EXPECT_TRUE(test::renderGalleryShot(screen, u"intake_screen_empty"_s));
    // Set before any code is added, so that lookups stay pending and the shot can show entries in
    // different states.
    holdLookups = true;
    // Nothing advances the clock between these, so the 3 second wait must apply per code: three
    // different ones go in at once.
    for (const QString& code : {u"4006381333931"_s, u"C81GP"_s, u"0123456789012"_s}) {
        ASSERT_TRUE(repository->addBarcode(code));
    }
    ASSERT_TRUE(repository->addPhoto(pngBytes(200, 200)));
    test::drainEvents();
    // One held lookup finds a product and the next one fails; any others stay pending for the
    // shot.
    heldLookups.front().complete(Json::parse(R"({"brand":"Benchmade","model":"Bugout"})"));
    heldLookups[1].fail(std::make_exception_ptr(std::runtime_error("boom")));
    test::drainEvents();
    ASSERT_TRUE(waitFor([this] { return find(u"intakeChips"_s).isVisible(); }));
    EXPECT_TRUE(test::renderGalleryShot(screen, u"intake_screen_entries"_s));
    type(u"intakeCode"_s, u"#!"_s);
    click(u"intakeAdd"_s);
    ASSERT_TRUE(waitFor([this] { return find(u"intakeCodeError"_s).isVisible(); }));
    EXPECT_TRUE(test::renderGalleryShot(screen, u"intake_screen_error"_s));
}

} // namespace
} // namespace dadav
