// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/camera/desktop_camera_controller.h"

#include "core/async/future.h"
#include "testing/encoded_image.h"
#include "testing/fake_camera.h"
#include "testing/manual_clock.h"
#include "testing/run_task.h"
#include "testing/temp_dir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace dadav {
namespace {

using Step = test::FakeCameraFacility::Step;

// Turns UTF-8 literals into the list type of the fake's event log, so that a whole sequence of
// camera calls can be compared in one expectation.
QStringList cameraTexts(std::initializer_list<const char*> items) {
    QStringList list;
    for (const char* item : items)
        list.append(QString::fromUtf8(item));
    return list;
}

// Serves both as the picture the fake camera writes and as the expected result of a capture, so
// the encoder has to give the same bytes at each call.
QByteArray jpegPhoto() {
    return test::filledImage({64, 48}, Qt::darkCyan, "JPEG");
}

// Each test has its own clock, owner slot, picture folder and facility, so nothing carries over
// through the app's slot. Controllers made within one test share all four, and therefore compete
// for the same owner slot just as a screen and a dialog would.
class DesktopCameraControllerTest : public ::testing::Test {
protected:
    DesktopCameraControllerTest() { facility->setPictureBytes(jpegPhoto()); }

    // Hands over whatever `facility` points to at the time of the call: a test that replaces the
    // facility must do so before it makes the controller.
    std::shared_ptr<DesktopCameraController> make() {
        return DesktopCameraController::create(
            facility, {.clock = &clock, .owners = &owners, .pictureFolder = folder.qpath()});
    }
    // Files the camera wrote that are still there.
    [[nodiscard]] QStringList leftOver() const { return QDir(folder.qpath()).entryList(QDir::Files); }

    std::shared_ptr<test::FakeCameraFacility> facility = std::make_shared<test::FakeCameraFacility>(
        QStringList{QStringLiteral("Front"), QStringLiteral("Desk")});
    test::ManualClock clock;
    DesktopCameraOwnerSlot owners;
    TempDir folder;
};

// Follows two sessions of one controller. "Desk" is listed and opened by name; "Gone" is not
// listed, so the second session falls back to "Front", the first camera. Each start lists the
// cameras anew, which is why "list" appears twice in the events.
TEST_F(DesktopCameraControllerTest, StartOpensTheNamedCameraOrTheFirstAndStopReleasesIt) {
    auto camera = make();
    int changes = 0;
    QObject::connect(camera.get(), &DesktopCameraController::changed, [&] { ++changes; });

    test::runTask(camera->start(QStringLiteral("Desk")));
    EXPECT_TRUE(camera->isReady());
    EXPECT_FALSE(camera->isStarting());
    EXPECT_FALSE(camera->error());
    EXPECT_EQ(camera->choices(),
              (std::vector<DesktopCameraChoice>{{QStringLiteral("Front"), QStringLiteral("Front")},
                                                {QStringLiteral("Desk"), QStringLiteral("Desk")}}));
    // A lower bound only: the start must announce at least that it began and that it ended, and
    // may announce more.
    EXPECT_GE(changes, 2);
    QObject output;
    EXPECT_TRUE(camera->connectPreview(&output));
    EXPECT_EQ(facility->previewOutput(), &output);

    test::runTask(camera->stop());
    EXPECT_FALSE(camera->isReady());
    EXPECT_TRUE(camera->choices().empty());
    EXPECT_FALSE(owners.holder());
    EXPECT_FALSE(camera->connectPreview(&output));

    test::runTask(camera->start(QStringLiteral("Gone")));
    test::runTask(camera->stop());
    EXPECT_EQ(facility->events(), cameraTexts({"list", "open Desk", "initialize Desk", "release Desk", "list",
                                               "open Front", "initialize Front", "release Front"}));
    EXPECT_EQ(facility->openSessions(), 0);
}

// Both controllers share `owners`, so the second start is refused for as long as the first holds
// the slot, and succeeds once the stop has given it back. The dialog's earlier error must be gone
// by then.
TEST_F(DesktopCameraControllerTest, OneCameraSessionAtATimeAcrossControllers) {
    auto screen = make();
    auto dialog = make();
    test::runTask(screen->start(std::nullopt));
    ASSERT_TRUE(screen->isReady());

    test::runTask(dialog->start(std::nullopt));
    EXPECT_FALSE(dialog->isReady());
    EXPECT_EQ(dialog->error(), camera_text::kBusy);
    EXPECT_TRUE(screen->isReady());
    EXPECT_EQ(facility->openSessions(), 1);

    // A second start of the same controller while it is ready does nothing.
    test::runTask(screen->start(std::nullopt));
    // Still one listing after three starts: neither the refused dialog nor the repeated start got
    // as far as the facility.
    EXPECT_EQ(facility->events().count(QStringLiteral("list")), 1);

    test::runTask(screen->stop());
    test::runTask(dialog->start(std::nullopt));
    EXPECT_TRUE(dialog->isReady());
    EXPECT_FALSE(dialog->error());
}

TEST_F(DesktopCameraControllerTest, AStopDuringTheStartClosesTheCameraOnceItHasOpened) {
    auto camera = make();
    facility->setHolding(Step::Open, true);
    // Shared, so that the same request can be looked at while the fake holds it back and awaited
    // later on.
    const SharedFuture<void> starting = share(camera->start(std::nullopt));
    test::drainEvents();
    ASSERT_TRUE(camera->isStarting());
    ASSERT_EQ(facility->held(Step::Open), 1);

    const SharedFuture<void> stopping = share(camera->stop());
    test::drainEvents();
    EXPECT_FALSE(camera->isStarting());
    // The close waits behind the opening: nothing is released before it ends.
    EXPECT_FALSE(stopping.isReady());
    EXPECT_FALSE(facility->events().contains(QStringLiteral("release Front")));
    // The owner is kept while the close waits, so no other session can open meanwhile.
    auto other = make();
    test::runTask(other->start(std::nullopt));
    EXPECT_EQ(other->error(), camera_text::kBusy);

    facility->proceed(Step::Open);
    test::runTask(test::awaited(starting));
    test::runTask(test::awaited(stopping));
    EXPECT_FALSE(camera->isReady());
    EXPECT_FALSE(camera->error());
    // The opening is not cut off at the held step: it still goes through "initialize" before the
    // queued close gets its turn, so the release meets a session that is fully set up.
    EXPECT_EQ(facility->events(), cameraTexts({"list", "open Front", "initialize Front", "release Front"}));
    EXPECT_EQ(facility->openSessions(), 0);
    EXPECT_FALSE(owners.holder());
}

// Time moves only through the manual clock: 29 seconds leave the start waiting, and one more
// reaches kOpenLimit, 30 seconds, exactly. The test then separates what changes at once (the state
// and the error) from what waits for the late opening (the close, the owner and the end of the
// start).
TEST_F(DesktopCameraControllerTest, AnOpeningThatTakesLongerThanThirtySecondsFailsAndIsClosedWhenItEnds) {
    auto camera = make();
    facility->setHolding(Step::Initialize, true);
    const SharedFuture<void> starting = share(camera->start(std::nullopt));
    test::drainEvents();
    clock.advance(std::chrono::seconds(29));
    test::drainEvents();
    EXPECT_TRUE(camera->isStarting());
    EXPECT_FALSE(camera->error());

    clock.advance(std::chrono::seconds(1));
    test::drainEvents();
    EXPECT_FALSE(camera->isStarting());
    EXPECT_FALSE(camera->isReady());
    EXPECT_EQ(camera->error(), camera_text::kUnavailable);
    // The start ends with its stop, whose close waits behind the late opening; the owner is kept
    // until then.
    EXPECT_FALSE(starting.isReady());
    EXPECT_TRUE(owners.holder());
    facility->proceed(Step::Initialize);
    test::runTask(test::awaited(starting));
    EXPECT_EQ(facility->events().last(), QStringLiteral("release Front"));
    EXPECT_FALSE(camera->isReady());
    // The stop that follows the timeout must not wipe out the error that caused it.
    EXPECT_EQ(camera->error(), camera_text::kUnavailable);
    EXPECT_FALSE(owners.holder());
}

// Lets an opening fail at each stage and compares how far it got. "release Front" is expected only
// where a session had been handed out: when "open Front" itself fails, there is nothing to close.
TEST_F(DesktopCameraControllerTest, EveryFailedOpeningReportsTheCameraUnavailableAndClosesWhatOpened) {
    struct Case {
        const char* name;
        QStringList cameras;
        std::optional<Step> failing;
        QStringList events;
    };
    const std::vector<Case> cases = {
        {"no camera", {}, std::nullopt, cameraTexts({"list"})},
        {"listing fails", cameraTexts({"Front"}), Step::List, cameraTexts({"list"})},
        {"opening fails", cameraTexts({"Front"}), Step::Open, cameraTexts({"list", "open Front"})},
        {"initialising fails", cameraTexts({"Front"}), Step::Initialize,
         cameraTexts({"list", "open Front", "initialize Front", "release Front"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new facility for each case starts with an empty event log, and it has to be in place
        // before make() passes it on.
        facility = std::make_shared<test::FakeCameraFacility>(c.cameras);
        if (c.failing)
            facility->setFailing(*c.failing, true);
        auto camera = make();
        test::runTask(camera->start(std::nullopt));
        EXPECT_FALSE(camera->isReady());
        EXPECT_FALSE(camera->isStarting());
        EXPECT_EQ(camera->error(), camera_text::kUnavailable);
        EXPECT_EQ(facility->events(), c.events);
        EXPECT_EQ(facility->openSessions(), 0);
        // The slot is shared by all the cases: one that kept it would make the next start end in
        // kBusy instead of kUnavailable.
        EXPECT_FALSE(owners.holder());
    }
}

// A failed release leaves the slot taken, since the camera may still be open. The block therefore
// holds for the controller that failed as well as for a new one.
TEST_F(DesktopCameraControllerTest, ACameraThatDidNotCloseBlocksEveryLaterStartOfTheRun) {
    auto camera = make();
    test::runTask(camera->start(std::nullopt));
    facility->setFailing(Step::Release, true);
    test::runTask(camera->stop());
    EXPECT_EQ(camera->error(), camera_text::kCloseFailed);
    EXPECT_TRUE(owners.holder());

    // The fake would release properly from here on, so the refusals below come from the slot that
    // is still held and not from a second failure.
    facility->setFailing(Step::Release, false);
    test::runTask(camera->start(std::nullopt));
    EXPECT_EQ(camera->error(), camera_text::kBusy);
    auto other = make();
    test::runTask(other->start(std::nullopt));
    EXPECT_EQ(other->error(), camera_text::kBusy);
    // One listing in all: the two later starts were turned away before they reached the facility.
    EXPECT_EQ(facility->events().count(QStringLiteral("list")), 1);
}

TEST_F(DesktopCameraControllerTest, ACaptureGivesTheCheckedPhotoAndRemovesTheFile) {
    auto camera = make();
    EXPECT_FALSE(test::runTask(camera->capture())); // not ready
    test::runTask(camera->start(std::nullopt));
    const std::optional<QByteArray> photo = test::runTask(camera->capture());
    ASSERT_TRUE(photo);
    EXPECT_EQ(*photo, jpegPhoto());
    EXPECT_FALSE(camera->isCapturing());
    EXPECT_FALSE(camera->error());
    // One picture was written, so the capture before the start took none, and the empty folder
    // shows that the controller removed the file after reading it.
    EXPECT_EQ(facility->pictureFiles().size(), 1);
    EXPECT_TRUE(leftOver().isEmpty());
}

TEST_F(DesktopCameraControllerTest, EveryFailedCaptureGivesNoPhotoItsSentenceAndLeavesNoFile) {
    struct Case {
        const char* name;
        QByteArray bytes;
        bool pictureFails = false;
    };
    // 8 MiB is 8 × 1024 × 1024 = 8,388,608 bytes, so the second picture is one byte longer. It too
    // is expected to end in kCaptureFailed, not in kPhotoTooLarge.
    const std::vector<Case> cases = {
        {"empty picture", QByteArray()},
        {"one byte over 8 MiB", QByteArray(8'388'609, 'x')},
        {"not an image", QByteArray("plain text, not a photo")},
        {"the picture fails", jpegPhoto(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto camera = make();
        test::runTask(camera->start(std::nullopt));
        facility->setPictureBytes(c.bytes);
        facility->setFailing(Step::Picture, c.pictureFails);
        EXPECT_FALSE(test::runTask(camera->capture()));
        EXPECT_EQ(camera->error(), camera_text::kCaptureFailed);
        EXPECT_FALSE(camera->isCapturing());
        // A failed picture does not end the session: the camera stays open, and the same
        // controller can try again.
        EXPECT_TRUE(camera->isReady());
        EXPECT_TRUE(leftOver().isEmpty());
        // The failure does not hold up the queue: the next picture goes through.
        facility->setFailing(Step::Picture, false);
        facility->setPictureBytes(jpegPhoto());
        EXPECT_TRUE(test::runTask(camera->capture()));
        // Gives the owner slot back, without which the next case's controller could not open the
        // camera.
        test::runTask(camera->stop());
    }
}

// The picture itself succeeds here, but the stop has raised the session in the meantime, so the
// late result is dropped: no photo, no error, and no file left behind. The release comes after the
// picture because both go through the same queue.
TEST_F(DesktopCameraControllerTest, ACaptureOverTakenByAStopGivesNothingQuietlyAndTheCloseWaitsForIt) {
    auto camera = make();
    test::runTask(camera->start(std::nullopt));
    facility->setHolding(Step::Picture, true);
    const SharedFuture<std::optional<QByteArray>> capturing = share(camera->capture());
    test::drainEvents();
    ASSERT_TRUE(camera->isCapturing());
    // A second capture while one runs gives none at once.
    EXPECT_FALSE(test::runTask(camera->capture()));

    const SharedFuture<void> stopping = share(camera->stop());
    test::drainEvents();
    EXPECT_FALSE(facility->events().contains(QStringLiteral("release Front")));
    facility->proceed(Step::Picture);
    EXPECT_FALSE(test::runTask(test::awaited(capturing)));
    test::runTask(test::awaited(stopping));
    EXPECT_FALSE(camera->error());
    EXPECT_FALSE(camera->isCapturing());
    EXPECT_EQ(facility->events().last(), QStringLiteral("release Front"));
    EXPECT_TRUE(leftOver().isEmpty());
}

TEST_F(DesktopCameraControllerTest, DisposingClosesTheCameraAndSilencesTheListeners) {
    auto camera = make();
    test::runTask(camera->start(std::nullopt));
    int changes = 0;
    // Connected after the start, so the count covers only what happens from dispose() on.
    QObject::connect(camera.get(), &DesktopCameraController::changed, [&] { ++changes; });
    camera->dispose();
    // dispose() does not wait for the close; the queued release runs while the events are drained.
    test::drainEvents();
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(camera->isDisposed());
    EXPECT_FALSE(camera->isReady());
    EXPECT_EQ(facility->openSessions(), 0);
    EXPECT_FALSE(owners.holder());
    test::runTask(camera->start(std::nullopt));
    EXPECT_FALSE(camera->isStarting());
    // A start after dispose() returns without listing the cameras again.
    EXPECT_EQ(facility->events().count(QStringLiteral("list")), 1);
}

// The test gives up its own pointer while the opening is held. The running request must then keep
// the controller alive long enough to close the camera that opens late and to give the owner slot
// back.
TEST_F(DesktopCameraControllerTest, ARequestUnderWayKeepsItsControllerAlive) {
    auto camera = make();
    facility->setHolding(Step::Open, true);
    const SharedFuture<void> starting = share(camera->start(std::nullopt));
    test::drainEvents();
    camera->dispose();
    camera.reset();
    facility->proceed(Step::Open);
    test::runTask(test::awaited(starting));
    test::drainEvents();
    EXPECT_EQ(facility->openSessions(), 0);
    EXPECT_FALSE(owners.holder());
}

} // namespace
} // namespace dadav
