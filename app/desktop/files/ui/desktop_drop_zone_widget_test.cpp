// SPDX-License-Identifier: GPL-3.0-or-later
// Drop zones under synthesised drags and drops of file addresses: ownership between nested,
// covered and hidden zones, every refusal's sentence in the snack bar, confirmation, the busy state,
// reading within the cap, and a zone that goes while its files are handed on.
#include "desktop/files/ui/desktop_drop_zone.h"

#include "core/async/future.h"
#include "shared/snack_bar.h"
#include "testing/gallery.h"
#include "testing/run_task.h"
#include "testing/temp_dir.h"
#include "testing/widget_test.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

namespace dadav {
namespace {

// What a zone handed on, and how its action answers.
struct Receiver {
    // One entry per call of the action, so its size counts the hand-overs and each entry holds one
    // drop in its order.
    std::vector<std::vector<DesktopFileBytes>> received;
    bool failing = false;
    // While set, the action waits for complete(), which lets a test look at the zone in its busy
    // state.
    std::optional<Completer<void>> holding;

    std::function<QCoro::Task<void>(std::vector<DesktopFileBytes>)> action() {
        // After the wait this coroutine still reaches `this` through its closure, so the function
        // object has to outlive the task. The zone does its part by awaiting a local copy of the
        // function. The Receiver must live as long too.
        return [this](std::vector<DesktopFileBytes> files) -> QCoro::Task<void> {
            // Recorded before the wait and before the failure, so a size of 1 says that the action
            // has begun, not that it has ended.
            received.push_back(std::move(files));
            if (holding) {
                const SharedFuture<void> held = holding->future();
                co_await held;
            }
            // Checked after the wait, so a test can combine both flags to make an action fail
            // late. The error is no FormatError on purpose, to reach the general sentence.
            if (failing)
                throw std::runtime_error("upload refused");
        };
    }
};

// Every test starts from the same window: an outer zone around a panel, and in that panel an inner
// zone around a button. Each zone has its own Receiver, so a test can tell which of them got a
// drop.
class DesktopDropZoneTest : public test::WidgetTest {
protected:
    void SetUp() override {
        auto window = std::make_unique<QWidget>();
        window->resize(900, 600);
        auto* column = new QVBoxLayout(window.get());

        auto* panel = new QWidget;
        auto* panelColumn = new QVBoxLayout(panel);
        auto* title = new QLabel(QStringLiteral("Newsletter"));
        panelColumn->addWidget(title);
        auto* button = new QPushButton(QStringLiteral("Add images"));
        button->setObjectName(QStringLiteral("addImages"));
        // Built with the default name and renamed on the next line. The hint label follows the
        // change, which is how tests find it as "innerZoneHint".
        inner =
            new DesktopDropZone(button, options(QStringLiteral("Drop newsletter images here"), innerFiles));
        inner->setObjectName(QStringLiteral("innerZone"));
        panelColumn->addWidget(inner);
        panelColumn->addStretch(1);
        outer = new DesktopDropZone(panel,
                                    options(QStringLiteral("Drop photos anywhere on the panel"), outerFiles));
        outer->setObjectName(QStringLiteral("outerZone"));
        column->addWidget(outer, 1);
        show(std::move(window));
        // A zone that is not visible refuses drops, so no test may begin before the window is up.
        ASSERT_TRUE(waitFor([this] { return inner->isVisible(); }));
    }

    // The limits are small enough to be passed cheaply: two files, jpg or png, and 1'048'576
    // bytes, which the refusal sentence calls 1 MB.
    DesktopDropZoneOptions options(QString hint, Receiver& receiver) {
        DesktopDropZoneOptions zone;
        zone.hint = std::move(hint);
        zone.extensions = {QStringLiteral("jpg"), QStringLiteral("png")};
        zone.maxFiles = 2;
        zone.maxBytes = 1'048'576;
        // The action keeps a pointer to `receiver`, so the caller's object must not move or go
        // while the zone can still use it.
        zone.onFiles = receiver.action();
        return zone;
    }

    // The file is flushed and closed when `out` goes at the return, before a drop can read it.
    QUrl file(const QString& name, const QByteArray& bytes) {
        QFile out(dir.filePath(name));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        return QUrl::fromLocalFile(out.fileName());
    }

    // The point is in the widget's own coordinates, as a drop on that widget expects; use mapTo()
    // before handing it to desktopDropZoneAt().
    static QPoint middleOf(const QWidget& widget) { return widget.rect().center(); }

    [[nodiscard]] QString snackText() const {
        // The host may not exist before a first message, and then the text is empty.
        SnackBarHost* host = SnackBarHost::find(&root());
        return host ? host->currentText() : QString();
    }

    ::testing::AssertionResult settles(DesktopDropZone& zone) {
        // An accepted drop sets the busy flag before dropUrls() returns, so waiting for it to
        // clear cannot succeed too early.
        return waitFor([&zone] { return !zone.isBusy(); });
    }

    TempDir dir;
    // The window owns both zones, and these pointers only watch them. A test that deletes a zone
    // sets its pointer to null.
    Receiver innerFiles;
    Receiver outerFiles;
    DesktopDropZone* inner = nullptr;
    DesktopDropZone* outer = nullptr;
};

TEST_F(DesktopDropZoneTest, TheInnermostZoneUnderThePointOwnsTheDrop) {
    const QUrl photo = file(QStringLiteral("blade.jpg"), "jpeg bytes");
    // The outer zone sees the drop at a point of the inner one and leaves it.
    const QPoint innerPoint = inner->mapTo(outer, middleOf(*inner));
    // The point is in the outer zone's coordinates but lies on the inner one. The outer zone finds
    // the inner in its hit test and ignores the event, so the drop is not taken and nothing
    // becomes busy.
    EXPECT_FALSE(dropUrls(*outer, innerPoint, {photo}));
    EXPECT_FALSE(outer->isBusy());
    EXPECT_TRUE(dropUrls(*inner, middleOf(*inner), {photo}));
    // Reading and handing on run as a coroutine after the drop was accepted, so the result has to
    // be waited for.
    ASSERT_TRUE(waitFor([this] { return innerFiles.received.size() == 1; }));
    EXPECT_TRUE(outerFiles.received.empty());
    ASSERT_EQ(innerFiles.received[0].size(), 1U);
    EXPECT_EQ(innerFiles.received[0][0].name, QStringLiteral("blade.jpg"));
    EXPECT_EQ(innerFiles.received[0][0].bytes, QByteArray("jpeg bytes"));

    // Above the inner zone the panel belongs to the outer one; outside every zone nobody owns it.
    EXPECT_TRUE(dropUrls(*outer, QPoint(outer->width() / 2, 4), {photo}));
    ASSERT_TRUE(waitFor([this] { return outerFiles.received.size() == 1; }));
    EXPECT_EQ(desktopDropZoneAt(root(), inner->mapTo(&root(), middleOf(*inner))), inner);
    // The outer zone sits directly in the window, so adding its position turns its own coordinates
    // into the window's.
    EXPECT_EQ(desktopDropZoneAt(root(), QPoint(outer->width() / 2, 4) + outer->pos()), outer);
    // The point (1, 1) falls in the margin of the window's layout, outside both zones.
    EXPECT_FALSE(isDesktopDropZoneAt(root(), QPoint(1, 1)));
}

TEST_F(DesktopDropZoneTest, ACoveredOrHiddenZoneTakesNoDrop) {
    const QUrl photo = file(QStringLiteral("blade.jpg"), "jpeg bytes");
    auto* cover = new QWidget(&root());
    // The cover is a sibling placed exactly over the inner zone and raised above it. It has no
    // zone among its parents, so the point belongs to nobody although the inner zone is still
    // visible.
    cover->setGeometry(QRect(inner->mapTo(&root(), QPoint(0, 0)), inner->size()));
    cover->show();
    cover->raise();
    ASSERT_TRUE(waitFor([cover] { return cover->isVisible(); }));
    EXPECT_FALSE(dropUrls(*inner, middleOf(*inner), {photo}));
    EXPECT_FALSE(isDesktopDropZoneAt(root(), inner->mapTo(&root(), middleOf(*inner))));
    // The cover would otherwise stay over the window for the second half of the test.
    delete cover;

    // A zone on a page that is not shown (another route's) takes nothing.
    auto* pages = new QStackedWidget(&root());
    Receiver hiddenFiles;
    auto* hidden = new DesktopDropZone(new QLabel(QStringLiteral("Other page")),
                                       options(QStringLiteral("Drop here"), hiddenFiles));
    // The first page added to a QStackedWidget becomes the current one, so the zone added next
    // stays hidden.
    pages->addWidget(new QLabel(QStringLiteral("Shown page")));
    pages->addWidget(hidden);
    pages->show();
    EXPECT_FALSE(dropUrls(*hidden, middleOf(*hidden), {photo}));
    // Gives a hand-over that was wrongly started the chance to run before the list is checked.
    test::drainEvents();
    EXPECT_TRUE(hiddenFiles.received.empty());
}

TEST_F(DesktopDropZoneTest, RefusalsShowTheirSentence) {
    const QUrl a = file(QStringLiteral("a.jpg"), "a");
    const QUrl b = file(QStringLiteral("b.png"), "b");
    const QUrl c = file(QStringLiteral("c.jpg"), "c");
    const QUrl gif = file(QStringLiteral("d.gif"), "d");
    // One byte over the limit of 1'048'576.
    const QUrl big = file(QStringLiteral("big.jpg"), QByteArray(1'048'577, 'x'));
    const QUrl empty = file(QStringLiteral("empty.png"), {});
    struct Case {
        QList<QUrl> urls;
        QString sentence;
    };
    // One bad file refuses the whole drop: in {a, gif} and {a, big} the good a.jpg is not handed
    // on either. The missing file passes the checks on count and extension and fails only when it
    // is opened, so it gets the general sentence.
    const std::vector<Case> cases = {
        {{a, b, c}, QStringLiteral("Drop up to 2 files here.")},
        {{a, gif}, QStringLiteral("Accepted files: jpg, png.")},
        {{a, big}, QStringLiteral("Choose a non-empty file under 1 MB.")},
        {{empty}, QStringLiteral("Choose a non-empty file under 1 MB.")},
        {{QUrl::fromLocalFile(dir.filePath(QStringLiteral("gone.jpg")))}, desktop_file_text::kDropFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sentence.toStdString());
        // Two neighbouring cases expect the same sentence, so the old message has to go first or
        // it could pass for the new one.
        if (SnackBarHost* host = SnackBarHost::find(&root()))
            host->dismiss();
        ASSERT_TRUE(dropUrls(*inner, middleOf(*inner), c.urls));
        // The message is shown before the busy flag clears, so it can be read as soon as the zone
        // has settled.
        ASSERT_TRUE(settles(*inner));
        EXPECT_EQ(snackText(), c.sentence);
    }
    EXPECT_TRUE(innerFiles.received.empty());

    // A disabled zone answers with its own hint.
    SnackBarHost::find(&root())->dismiss();
    // The drop below is still accepted. The refusal comes later as a message, and the file is
    // never read.
    inner->setDropEnabled(false);
    ASSERT_TRUE(dropUrls(*inner, middleOf(*inner), {a}));
    ASSERT_TRUE(settles(*inner));
    EXPECT_EQ(snackText(), QStringLiteral("Drop newsletter images here"));
    EXPECT_TRUE(innerFiles.received.empty());

    // A failing action gets the generic sentence.
    SnackBarHost::find(&root())->dismiss();
    inner->setDropEnabled(true);
    // The files are valid and do reach the action this time; the error comes from the action
    // itself.
    innerFiles.failing = true;
    ASSERT_TRUE(dropUrls(*inner, middleOf(*inner), {a}));
    ASSERT_TRUE(settles(*inner));
    EXPECT_EQ(snackText(), desktop_file_text::kDropFailed);
}

TEST_F(DesktopDropZoneTest, RemoteAddressesInADropAreIgnored) {
    const QUrl a = file(QStringLiteral("a.jpg"), "a");
    // Three addresses are more than the limit of two, yet the drop passes: the two remote ones are
    // removed before the count is checked.
    ASSERT_TRUE(dropUrls(*inner, middleOf(*inner),
                         {QUrl(QStringLiteral("https://example.com/x.jpg")), a,
                          QUrl(QStringLiteral("file://fileserver/share/y.jpg"))}));
    ASSERT_TRUE(waitFor([this] { return innerFiles.received.size() == 1; }));
    ASSERT_EQ(innerFiles.received[0].size(), 1U);
    EXPECT_EQ(innerFiles.received[0][0].name, QStringLiteral("a.jpg"));

    // Only remote addresses: an empty drop, which ends quietly.
    ASSERT_TRUE(dropUrls(*inner, middleOf(*inner), {QUrl(QStringLiteral("https://example.com/x.jpg"))}));
    // With nothing local left the zone is busy only briefly. It neither calls the action nor shows
    // a message.
    ASSERT_TRUE(settles(*inner));
    EXPECT_EQ(innerFiles.received.size(), 1U);
    EXPECT_EQ(SnackBarHost::find(&root()), nullptr);
}

TEST_F(DesktopDropZoneTest, BusyFromTheDropUntilTheActionEnds) {
    const QUrl a = file(QStringLiteral("a.jpg"), "a");
    const QUrl b = file(QStringLiteral("b.png"), "b");
    // Keeps the action waiting, so that the busy state can be examined for as long as the test
    // needs.
    innerFiles.holding.emplace();
    ASSERT_TRUE(dropUrls(*inner, middleOf(*inner), {a, b}));
    // The action has the files and now waits, so the zone stays busy until complete() is called.
    ASSERT_TRUE(waitFor([this] { return innerFiles.received.size() == 1; }));
    EXPECT_TRUE(inner->isBusy());
    EXPECT_EQ(find<QLabel>(QStringLiteral("innerZoneHint")).text(), QStringLiteral("Preparing files…"));
    // The content ignores the mouse while the zone is busy, and the same attribute must be off
    // again at the end.
    EXPECT_TRUE(inner->content()->testAttribute(Qt::WA_TransparentForMouseEvents));
    ASSERT_TRUE(test::renderGalleryShot(root(), QStringLiteral("desktop_drop_zone_busy")));
    // Names and bytes in the order of the drop.
    EXPECT_EQ(innerFiles.received[0][1].name, QStringLiteral("b.png"));
    // While busy a second drop is turned down.
    EXPECT_FALSE(dropUrls(*inner, middleOf(*inner), {a}));

    innerFiles.holding->complete();
    ASSERT_TRUE(settles(*inner));
    EXPECT_FALSE(inner->content()->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(find<QLabel>(QStringLiteral("innerZoneHint")).text(),
              QStringLiteral("Drop newsletter images here"));
    // Still one: the drop made while busy was turned down and not queued for later.
    EXPECT_EQ(innerFiles.received.size(), 1U);
    EXPECT_EQ(SnackBarHost::find(&root()), nullptr);
}

TEST_F(DesktopDropZoneTest, AZoneThatGoesWhileItsFilesAreHandedOnIsLeftAlone) {
    const QUrl a = file(QStringLiteral("a.jpg"), "a");
    innerFiles.holding.emplace();
    // With both flags set the action throws only after the wait, at a time when the zone is
    // already gone.
    innerFiles.failing = true;
    ASSERT_TRUE(dropUrls(*inner, middleOf(*inner), {a}));
    ASSERT_TRUE(waitFor([this] { return innerFiles.received.size() == 1; }));
    // The coroutine outlives the zone. It holds its own copy of the action and a QPointer that
    // this line sets to null.
    delete inner;
    inner = nullptr;
    // Resumes the action, which throws. The zone's coroutine catches that, finds its zone gone and
    // ends without a message or any access to the zone.
    innerFiles.holding->complete();
    test::drainEvents();
    EXPECT_EQ(SnackBarHost::find(&root()), nullptr);
}

TEST_F(DesktopDropZoneTest, AConfirmedZoneAsksFirst) {
    const QUrl a = file(QStringLiteral("a.jpg"), "a");
    const QUrl b = file(QStringLiteral("b.png"), "b");
    Receiver confirmedFiles;
    DesktopDropZoneOptions asking =
        options(QStringLiteral("Drop photos to replace the cover"), confirmedFiles);
    asking.confirmMessage = QStringLiteral("The current photos are replaced.");
    asking.confirmLabel = QStringLiteral("Replace");
    // `asking` is passed by copy. The zone has no parent yet and gets one from the layout on the
    // next line.
    auto* zone = new DesktopDropZone(new QLabel(QStringLiteral("Cover")), asking);
    root().layout()->addWidget(zone);
    ASSERT_TRUE(waitFor([zone] { return zone->isVisible(); }));

    ASSERT_TRUE(dropUrls(*zone, middleOf(*zone), {a, b}));
    // The dialog opens while the drop is being handled, so its buttons are waited for before they
    // are looked up.
    ASSERT_TRUE(
        waitFor([this] { return root().findChild<QWidget*>(QStringLiteral("dialogCancel")) != nullptr; }));
    // The dialog's text has no key of its own here, so every label in the window is searched for
    // the exact wording: the names in the order of the drop, a blank line, then the message.
    const auto labels = root().findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](QLabel* label) {
        return label->text() == QStringLiteral("a.jpg\nb.png\n\nThe current photos are replaced.");
    }));
    EXPECT_EQ(find<QPushButton>(QStringLiteral("dialogConfirm")).text(), QStringLiteral("Replace"));
    ASSERT_TRUE(test::renderGalleryShot(root(), QStringLiteral("desktop_drop_zone_confirm")));
    // The zone can settle before the dialog is removed. Without this wait the next round might
    // find the old dialog's button and click that.
    const auto dialogGone = [this] {
        return root().findChild<QWidget*>(QStringLiteral("dialogConfirm")) == nullptr;
    };
    click(QStringLiteral("dialogCancel"));
    // A cancel frees the zone just as a finished action does, without reading the files.
    ASSERT_TRUE(settles(*zone));
    EXPECT_TRUE(confirmedFiles.received.empty());
    ASSERT_TRUE(waitFor(dialogGone));

    ASSERT_TRUE(dropUrls(*zone, middleOf(*zone), {a, b}));
    ASSERT_TRUE(
        waitFor([this] { return root().findChild<QWidget*>(QStringLiteral("dialogConfirm")) != nullptr; }));
    // The same zone takes a second drop after the cancel and asks again; nothing of the first
    // answer is kept.
    click(QStringLiteral("dialogConfirm"));
    ASSERT_TRUE(waitFor([&] { return confirmedFiles.received.size() == 1; }));
    EXPECT_EQ(confirmedFiles.received[0].size(), 2U);
    ASSERT_TRUE(settles(*zone));
    ASSERT_TRUE(waitFor(dialogGone));

    // Turned off while the member was asked: a yes then ends quietly.
    ASSERT_TRUE(dropUrls(*zone, middleOf(*zone), {a}));
    ASSERT_TRUE(
        waitFor([this] { return root().findChild<QWidget*>(QStringLiteral("dialogConfirm")) != nullptr; }));
    // The drop was accepted while the zone was on, so the check at the start has already passed.
    // The state is checked again after the answer, and the files are then neither read nor handed
    // on.
    zone->setDropEnabled(false);
    click(QStringLiteral("dialogConfirm"));
    ASSERT_TRUE(settles(*zone));
    // The count stays at the one from the confirmed drop, and no refusal is shown although the
    // zone is now off.
    EXPECT_EQ(confirmedFiles.received.size(), 1U);
    EXPECT_EQ(SnackBarHost::find(&root()), nullptr);
}

TEST_F(DesktopDropZoneTest, HoveringDrawsTheBorderUntilTheDragLeaves) {
    // The drag event keeps only a pointer to this object, so it has to outlive the event. The file
    // need not exist, since entering checks only that there are addresses.
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.jpg"))});
    QDragEnterEvent enter(middleOf(*inner), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // sendEvent() delivers at once, so the result can be checked on the next line without waiting.
    QApplication::sendEvent(inner, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_TRUE(inner->isHovering());
    // Shows the muted hint colour of a zone that is turned off in the same picture as the hover
    // border of the inner one.
    outer->setDropEnabled(false);
    ASSERT_TRUE(test::renderGalleryShot(root(), QStringLiteral("desktop_drop_zone_hover")));

    // Leaving is the only event sent here, so the border goes because of it and not because of a
    // drop.
    QDragLeaveEvent leave;
    QApplication::sendEvent(inner, &leave);
    EXPECT_FALSE(inner->isHovering());
}

} // namespace
} // namespace dadav
