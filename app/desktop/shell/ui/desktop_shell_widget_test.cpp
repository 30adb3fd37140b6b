// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop frame offscreen: its rows and groups, drops and the file dialog, the sketch-to-CAD
// route, the shortcuts, the account menu and "Report a bug".
#include "desktop/shell/ui/desktop_shell.h"

#include "core/platform/app_environment_providers.h"
#include "core/platform/reduce_motion.h"
#include "core/router/route_builders.h"
#include "core/router/router.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "desktop/cad/cad_workspace_hooks.h"
#include "desktop/files/ui/desktop_drop_zone.h"
#include "desktop/files/ui/qt_file_dialogs.h"
#include "desktop/shell/desktop_file_opener.h"
#include "desktop/shell/desktop_navigation.h"
#include "routes/route_extras.h"
#include "shared/snack_bar.h"
#include "testing/encoded_image.h"
#include "testing/fake_file_dialogs.h"
#include "testing/fake_reduce_motion.h"
#include "testing/gallery.h"
#include "testing/temp_dir.h"
#include "testing/widget_test.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <gtest/gtest.h>

#include <stdexcept>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;

// Builds a started router with one branch, so a test can read the whole shell stack from
// branch(0): size 1 after a replacement, 2 after a push. The branch holds a plain page for each
// navigation route and for the pages that the account menu and the file opener lead to.
std::shared_ptr<Router> shellRouter(const QString& start) {
    std::vector<std::vector<Route>> branches(1);
    QStringList paths = desktopNavRoutes();
    paths << u"/vault/identify"_s << u"/profile/settings"_s << u"/profile/notifications"_s << u"/admin"_s
          << u"/profile/gifts"_s << u"/referrals"_s;
    for (const QString& path : paths)
        branches[0].push_back(routes::page(path, u"Page"_s));
    // A root page, not a branch page, so it lies over the shell when opened. The bug report test
    // needs that to see drops turned off.
    branches[0].push_back(routes::rootPage(u"/profile/settings/support"_s, u"SupportScreen"_s));
    RouterOptions options;
    options.initialLocation = start;
    auto router = std::make_shared<Router>(RouteTable({}, std::move(branches)), options);
    router->start();
    return router;
}

// Each test calls showShell() first; the other helpers dereference the router, the shell or the
// zone, which are null until then. The fakes are shared with the container, so a test can steer
// and inspect the same objects that the shell reads.
struct DesktopShellTest : test::WidgetTest {
    std::shared_ptr<InMemoryPreferences> preferences = std::make_shared<InMemoryPreferences>();
    std::shared_ptr<test::FakeFileDialogs> dialogs = std::make_shared<test::FakeFileDialogs>();
    // Motion starts reduced, so the tutorial pulse rests at a fixed value and the gallery shots
    // don't depend on when they are taken.
    std::shared_ptr<test::FakeReduceMotion> motion = std::make_shared<test::FakeReduceMotion>(true);
    // Members are initialised in the order of their declaration, so the three fakes must stay
    // above the container that copies their pointers.
    std::unique_ptr<ProviderContainer> container = std::make_unique<ProviderContainer>(std::vector<Override>{
        overrideWithValue(preferencesProvider, std::shared_ptr<Preferences>(preferences)),
        overrideWithValue(fileDialogsProvider, std::shared_ptr<FileDialogs>(dialogs)),
        overrideWithValue(reduceMotionProvider, std::shared_ptr<ReduceMotion>(motion))});
    std::shared_ptr<Router> router;
    DesktopShell* shell = nullptr;
    DesktopDropZone* zone = nullptr;
    // One inner vector for each delivery: zoneFiles[0][0] is the first file of the first drop that
    // the zone took.
    std::vector<std::vector<DesktopFileBytes>> zoneFiles;
    int signOuts = 0;
    // Read when a sign-out runs, not when the shell is made, so a test can let one attempt fail
    // and the next succeed.
    bool signOutFails = false;
    TempDir dir;

    // Shows the shell around a page with a drop zone in it, so that one layout serves drops on the
    // bare page and drops on the zone. The fixture keeps the router because the shell holds it
    // only by reference. A failed ASSERT in here returns from this helper alone; the test body
    // would still go on.
    void showShell(const QString& start = u"/vault"_s) {
        router = shellRouter(start);
        auto* page = new QWidget;
        page->setObjectName(u"page"_s);
        auto* column = new QVBoxLayout(page);
        auto* title = new QLabel(u"Collection"_s);
        title->setFont(QFont(title->font().family(), 22));
        column->addWidget(title);
        auto* target = new QLabel(u"Attach photos"_s);
        target->setMinimumHeight(120);
        // The zone takes PNG files only and hands them to a coroutine that never suspends, so the
        // files are recorded as soon as the handler is called.
        zone = new DesktopDropZone(
            target, {.hint = u"Drop photos here"_s,
                     .extensions = {u"png"_s},
                     .onFiles = [this](std::vector<DesktopFileBytes> files) -> QCoro::Task<void> {
                         zoneFiles.push_back(std::move(files));
                         co_return;
                     }});
        zone->setObjectName(u"pageZone"_s);
        column->addWidget(zone);
        column->addStretch(1);
        auto made = std::make_unique<DesktopShell>(*page, *router, *container, [this]() -> QCoro::Task<void> {
            // Counted before the failure is decided, so an attempt that throws counts too: one
            // failed and one successful sign-out give 2. The exception is kept in the returned
            // task and comes out where that task is awaited, not at the call.
            ++signOuts;
            if (signOutFails)
                throw std::runtime_error("network down");
            co_return;
        });
        // A fixed size, set before showing: the drop point of onPage() and the gallery shots
        // depend on this layout.
        made->resize(test::kGalleryWidth, test::kGalleryHeight);
        // Ownership moves into show(), so the fixture keeps only a plain pointer to the shell.
        shell = &show(std::move(made));
        // onZone() maps the zone's centre into the shell, which means something only once the zone
        // is on the screen.
        ASSERT_TRUE(waitFor([this] { return zone->isVisible(); }));
    }

    // Writes a real file into the fixture's directory and returns its local URL. The same name
    // overwrites the earlier file, and the file is closed when the function returns, so its bytes
    // are complete before a drop or dialog reads them.
    QUrl file(const QString& name, const QByteArray& bytes) {
        QFile out(dir.filePath(name));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        return QUrl::fromLocalFile(out.fileName());
    }

    // A real image rather than stray bytes: the identify route receives it as a JPEG, so it has to
    // be decodable.
    static QByteArray png() { return test::filledImage({10, 10}, Qt::blue, "PNG"); }

    // A drag entering the widget under `at` (shell coordinates), then the drop, as Qt delivers them:
    // to the innermost widget that takes drops, and on to its parents while refused.
    void drop(QPoint at, const QList<QUrl>& urls, bool leaveHovering = false) {
        // The events hold only a pointer to this data, so it must outlive every event sent below.
        QMimeData mime;
        mime.setUrls(urls);
        // childAt() gives the innermost visible child at the point. From there the walk goes up to
        // the first widget that accepts drops, and it stops at the shell whatever the shell's own
        // setting is.
        QWidget* target = shell->childAt(at);
        while (target && target != shell && !target->acceptDrops())
            target = target->parentWidget();
        // No child lies under the point, so the drag belongs to the shell itself.
        if (!target)
            target = shell;
        const QPoint local = target->mapFrom(shell, at);
        QDragEnterEvent enter(local, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        if (!enter.isAccepted() && target != shell) {
            // A new event is needed because positions are relative to the receiver: the first one
            // carries the refusing widget's coordinates, this one the shell's.
            QDragEnterEvent up(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(shell, &up);
            target = shell;
        }
        // Recorded between entering and dropping, since the drop may end the hovering before the
        // test can look.
        hoveredOnDrag = shell->isHovering();
        // Leaves the drag unfinished so that a test can look at the overlay and its hint. The test
        // then sends a leave event or makes a complete drop.
        if (leaveHovering)
            return;
        QDropEvent dropped(QPointF(target == shell ? at : local), Qt::CopyAction, &mime, Qt::LeftButton,
                           Qt::NoModifier);
        QApplication::sendEvent(target, &dropped);
        // A widget may accept the drag and still refuse the drop; the shell then gets it, again in
        // its own coordinates.
        if (!dropped.isAccepted() && target != shell) {
            QDropEvent up(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(shell, &up);
        }
    }

    // In shell coordinates: to the right of the side bar, which is 256 px wide, and below the zone
    // near the top of the page.
    [[nodiscard]] QPoint onPage() const { return QPoint(900, 700); }
    // Worked out at each call, so it follows the layout; valid only after showShell().
    [[nodiscard]] QPoint onZone() const { return zone->mapTo(shell, zone->rect().center()); }

    // Empty while no snack bar host exists, so a wait for a sentence simply goes on instead of
    // failing on a null host.
    [[nodiscard]] QString snackText() const {
        SnackBarHost* host = SnackBarHost::find(shell);
        return host ? host->currentText() : QString();
    }
    ::testing::AssertionResult snackSays(const QString& text) {
        return waitFor([&] { return snackText() == text; });
    }
    // The page on top of the whole stack, root pages included.
    [[nodiscard]] QString topPath() const { return router->state().top()->match.location.path; }
    [[nodiscard]] QVariant topExtra() const { return router->state().top()->match.extra; }

    // Looks inside the menu, which exists only once the shell has been shown. It throws on an
    // unknown key because a reference can't stand for a missing action, and the exception fails
    // the test with the key in its text.
    QAction& menuAction(const QString& key) {
        auto* action = shell->accountMenu()->findChild<QAction*>(key);
        if (!action)
            throw std::runtime_error("no menu action " + key.toStdString());
        return *action;
    }

    bool hoveredOnDrag = false;
};

// Whether a label's or a button's text fits its width uncut.
::testing::AssertionResult wholeText(const QWidget& widget) {
    // Stays empty for a widget that is neither a label nor a button; such a widget needs 0 px and
    // passes.
    QString text;
    // The room starts as the contents width, and a button gives up part of it. With 200 px of
    // contents and a 16 px icon, 200 - 16 - 4 - 24 leaves 156 px for the text.
    int room = widget.contentsRect().width();
    if (const auto* label = qobject_cast<const QLabel*>(&widget)) {
        text = label->text();
    } else if (const auto* button = qobject_cast<const QPushButton*>(&widget)) {
        text = button->text();
        // The icon, its gap and the outlined button's side paddings.
        room -= button->iconSize().width() + 4 + 2 * 12;
    }
    const int needed = widget.fontMetrics().horizontalAdvance(text);
    if (needed <= room)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << '"' << text.toStdString() << "\" needs " << needed << " px, has " << room;
}

// The start page's path begins with "/vault", which is a row of its own, so the first checks show
// that only the exact row is marked and not the row of the shorter path.
TEST_F(DesktopShellTest, RowsFollowTheLocationAndGroupsRememberTheMembersChoice) {
    showShell(u"/vault/new"_s);
    EXPECT_EQ(find<QPushButton>(u"desktopNav:/vault/new"_s).accessibleDescription(), u"Selected"_s);
    EXPECT_EQ(find<QPushButton>(u"desktopNav:/vault"_s).accessibleDescription(), QString());
    // First start: Vault open, Community and On Air closed.
    EXPECT_TRUE(find(u"desktopNav:/vault/new"_s).isVisible());
    EXPECT_FALSE(find(u"desktopNav:/market/drops"_s).isVisible());
    EXPECT_FALSE(find(u"desktopNav:/on-air/wheel"_s).isVisible());
    EXPECT_TRUE(find(u"desktopNav:/inbox"_s).isVisible());
    EXPECT_EQ(find<QPushButton>(u"desktopReportBug"_s).toolTip(), u"Report a bug"_s);
    // setFigures() takes a whole new set: a field not named here goes back to its default, so the
    // avatar stays unset and the member is no admin.
    shell->setFigures({.unreadConversations = 2,
                       .inboxTotal = 5,
                       .creditBalance = 140,
                       .accountName = u"Ann Keller"_s,
                       .shortcutOn = true});
    EXPECT_EQ(find<QLabel>(u"desktopInboxCount"_s).text(), u"5"_s);
    EXPECT_EQ(find<QLabel>(u"desktopMessagesCount"_s).text(), u"2"_s);
    EXPECT_EQ(find<QLabel>(u"desktopCredits"_s).text(), u"140 credits"_s);
    EXPECT_EQ(find<QPushButton>(u"desktopOpenFile"_s).text(), u"Open file  Ctrl+ O"_s);
    EXPECT_EQ(find<QPushButton>(u"desktopNewItem"_s).text(), u"New item  Ctrl+ N"_s);
    EXPECT_TRUE(test::renderGalleryShot(*shell, u"desktop_shell"_s));

    click(u"desktopNav:/inbox"_s);
    EXPECT_EQ(router->location(), u"/inbox"_s);
    EXPECT_EQ(find<QPushButton>(u"desktopNav:/inbox"_s).accessibleDescription(), u"Selected"_s);
    EXPECT_EQ(router->state().branch(0).size(), 1u); // replaced, not stacked
    {
        // A selected row whose icon is muted reads in the accent, not grey.
        const auto labelColour = [&](const QString& key) {
            return find(key).findChild<QLabel*>()->palette().color(QPalette::WindowText);
        };
        EXPECT_EQ(labelColour(u"desktopNav:/inbox"_s), theme::color(theme::Role::Accent));
        EXPECT_EQ(labelColour(u"desktopNav:/messages"_s), theme::color(theme::Role::Text));
    }

    // Vault was open and Community closed, so these clicks close the one and open the other, and
    // both choices are stored. On Air isn't touched and gets no key, which keeps a default apart
    // from a choice.
    click(u"desktopNavGroup:vault"_s);
    click(u"desktopNavGroup:community"_s);
    EXPECT_FALSE(find(u"desktopNav:/vault/new"_s).isVisible());
    EXPECT_TRUE(waitFor([&] { return find(u"desktopNav:/market/drops"_s).isVisible(); }));
    EXPECT_EQ(preferences->getBool(u"dadav:desktop:nav-open:vault"_s), false);
    EXPECT_EQ(preferences->getBool(u"dadav:desktop:nav-open:community"_s), true);
    EXPECT_FALSE(preferences->contains(u"dadav:desktop:nav-open:onair"_s));

    // The next start, on a vault page: the member's choice stands.
    router->go(u"/vault"_s);
    // The second shell shares the router and the container, and so the stored choices. It is
    // searched directly because the fixture's shell still has rows with the same keys. The
    // sign-out may be null because nothing here triggers it.
    auto again = std::make_unique<DesktopShell>(*new QWidget, *router, *container, nullptr);
    again->show();
    ASSERT_TRUE(waitFor([&] { return again->isVisible(); }));
    EXPECT_FALSE(again->findChild<QWidget*>(u"desktopNav:/vault"_s)->isVisible());
    EXPECT_TRUE(again->findChild<QWidget*>(u"desktopNav:/market/drops"_s)->isVisible());
}

TEST_F(DesktopShellTest, AClosedGroupsRowsWaitForTheWindowsFirstFrameOrItsOpening) {
    // Must come before showShell(): the side bar is made when the shell is first shown, and that
    // is when the closed groups put off their rows.
    container->notifier(firstFrameDrawnProvider).setState(false);
    showShell(u"/vault"_s);
    EXPECT_TRUE(find(u"desktopNav:/vault/new"_s).isVisible());
    // findChild() gives null for a row that isn't made yet, which a reference from find() couldn't
    // express.
    EXPECT_EQ(shell->findChild<QWidget*>(u"desktopNav:/market/drops"_s), nullptr);
    EXPECT_EQ(shell->findChild<QWidget*>(u"desktopNav:/on-air/wheel"_s), nullptr);

    // The first frame still counts as not drawn, so it is the opening alone that makes these rows.
    click(u"desktopNavGroup:community"_s);
    EXPECT_TRUE(waitFor([&] { return find(u"desktopNav:/market/drops"_s).isVisible(); }));
    // Follows the focus chain from the header to the next widget that Tab can reach, passing over
    // labels and containers. Qt puts a newly made widget at the end of the chain, so rows made
    // late reach this place only if the tab order is set for them.
    QWidget* next = &find(u"desktopNavGroup:community"_s);
    do
        next = next->nextInFocusChain();
    while (!(next->focusPolicy() & Qt::TabFocus));
    EXPECT_EQ(next->objectName(), u"desktopNav:/community/carry-feed"_s)
        << "Tab reaches them after their header";

    container->notifier(firstFrameDrawnProvider).setState(true);
    ASSERT_TRUE(
        waitFor([&] { return shell->findChild<QWidget*>(u"desktopNav:/on-air/wheel"_s) != nullptr; }));
    EXPECT_FALSE(find(u"desktopNav:/on-air/wheel"_s).isVisible()) << "made, and the group stays closed";
    // A row made after the side bar must follow the location just like the early ones.
    router->go(u"/on-air/wheel"_s);
    EXPECT_EQ(find<QPushButton>(u"desktopNav:/on-air/wheel"_s).accessibleDescription(), u"Selected"_s);
}

TEST_F(DesktopShellTest, TheTutorialPulseRestsWhileMotionIsOffAndTheVazezRowNamesItsHotKey) {
    showShell();
    QWidget& glow = find(u"desktopTutorialGlow"_s);
    auto* animation = glow.findChild<QVariantAnimation*>();
    ASSERT_NE(animation, nullptr);
    EXPECT_EQ(animation->duration(), 4800); // 2.4 s forward, 2.4 s back
    EXPECT_EQ(animation->state(), QAbstractAnimation::Stopped);
    EXPECT_DOUBLE_EQ(glow.property("pulse").toDouble(), 0.35);
    motion->set(false);
    EXPECT_EQ(animation->state(), QAbstractAnimation::Running);
    motion->set(true);
    EXPECT_EQ(animation->state(), QAbstractAnimation::Stopped);
    EXPECT_DOUBLE_EQ(glow.property("pulse").toDouble(), 0.35);

    // Searches all labels of the row for the one with its name. The fallback text matters: an
    // empty string for a missing label would satisfy the first check below and hide that the row
    // had changed.
    const auto vazezTip = [&] {
        for (auto* label : find(u"desktopNav:/market/vazez"_s).findChildren<QLabel*>())
            if (label->text() == u"Vazez"_s)
                return label->toolTip();
        return u"missing"_s;
    };
    EXPECT_EQ(vazezTip(), QString());
    shell->setFigures({.shortcutOn = true});
    EXPECT_EQ(vazezTip(), u"Capture screen area · Ctrl+Alt+Shift+S"_s);
}

TEST_F(DesktopShellTest, OnePhotoOrSpreadsheetReachesItsRouteWithItsBytes) {
    showShell();
    drop(onPage(), {file(u"knife.png"_s, png())}, /*leaveHovering=*/true);
    EXPECT_TRUE(hoveredOnDrag);
    EXPECT_TRUE(find(u"desktopDropOverlay"_s).isVisible());
    EXPECT_EQ(find<QLabel>(u"desktopDropHint"_s).text(), u"One photo, CSV / TSV or Excel workbook"_s);
    EXPECT_TRUE(test::renderGalleryShot(*shell, u"desktop_shell_drop"_s));
    QDragLeaveEvent leave;
    QApplication::sendEvent(shell, &leave);
    EXPECT_FALSE(shell->isHovering());

    // Preparing: the file button waits and a second drop is not taken. Checked the moment preparing
    // begins, however fast the worker reads the photo.
    auto* opener = shell->findChild<DesktopFileOpener*>();
    ASSERT_NE(opener, nullptr);
    // Written before the connection, so that the check inside the signal only has to drop it.
    const QUrl sheetFile = file(u"list.csv"_s, "a,b\n");
    int checkedWhilePreparing = 0;
    // Sender and receiver live in the same thread, so the check runs inside the signal itself,
    // while the shell is certainly still preparing.
    const auto connection =
        QObject::connect(opener, &DesktopFileOpener::preparingChanged, shell, [&](bool preparing) {
            if (!preparing)
                return;
            QCoreApplication::sendPostedEvents(); // the button follows on the same turn
            EXPECT_FALSE(find(u"desktopOpenFile"_s).isEnabled());
            EXPECT_EQ(find<QPushButton>(u"desktopOpenFile"_s).text(), u"Preparing file…"_s);
            // Were this drop taken, a second preparation would start and call this check again;
            // the count of exactly 1 below rules that out.
            drop(onPage(), {sheetFile});
            ++checkedWhilePreparing;
        });
    drop(onPage(), {file(u"knife.png"_s, png())});
    ASSERT_TRUE(waitFor([&] { return topPath() == u"/vault/identify"_s; }));
    // The dialog further down prepares another file, which would run the check again. The lambda
    // also refers to locals of this test, while the shell outlives them.
    QObject::disconnect(connection);
    EXPECT_EQ(checkedWhilePreparing, 1);
    // The bytes FF D8 FF open a JPEG: the dropped PNG was converted on its way, while the
    // spreadsheet below arrives unchanged.
    EXPECT_TRUE(topExtra().toByteArray().startsWith("\xFF\xD8\xFF"));
    ASSERT_TRUE(waitFor([&] { return !shell->isPreparing(); }));
    EXPECT_EQ(router->state().branch(0).size(), 2u);

    // The dialog: one spreadsheet to the import with the file's own bytes.
    router->go(u"/vault"_s);
    const QByteArray sheet = "brand\tmodel\nAcme\tOne\n";
    click(u"desktopOpenFile"_s);
    ASSERT_TRUE(waitFor([&] { return dialogs->openDialogs() == 1; }));
    dialogs->answer({file(u"list.tsv"_s, sheet).toLocalFile()});
    ASSERT_TRUE(waitFor([&] { return topPath() == u"/vault/import"_s; }));
    EXPECT_EQ(topExtra().toByteArray(), sheet);
}

TEST_F(DesktopShellTest, RefusalsSayTheirSentenceAndADropOnAZoneIsTheZones) {
    showShell();
    drop(onPage(), {file(u"a.png"_s, png()), file(u"b.png"_s, png())});
    EXPECT_TRUE(snackSays(u"Drop one photo or spreadsheet at a time."_s));
    // Clears the sentence so that the next expectation can't be met by an old one.
    SnackBarHost::find(shell)->dismiss();
    drop(onPage(), {file(u"notes.txt"_s, "x")});
    EXPECT_TRUE(snackSays(u"Choose a photo, CSV / TSV file, or Excel workbook (.xlsx / .xlsm)."_s));
    SnackBarHost::find(shell)->dismiss();
    drop(onPage(), {QUrl(u"https://example.com/knife.png"_s)}); // never fetched
    EXPECT_EQ(router->location(), u"/vault"_s);

    drop(onZone(), {file(u"zone.png"_s, png())});
    // The zone accepted the drag itself, so the shell never showed its overlay and prepared
    // nothing.
    EXPECT_FALSE(hoveredOnDrag);
    ASSERT_TRUE(waitFor([&] { return zoneFiles.size() == 1; }));
    EXPECT_EQ(zoneFiles[0][0].name, u"zone.png"_s);
    EXPECT_EQ(router->location(), u"/vault"_s);
    EXPECT_FALSE(shell->isPreparing());

    // The dialog's own failure.
    click(u"desktopOpenFile"_s);
    ASSERT_TRUE(waitFor([&] { return dialogs->openDialogs() == 1; }));
    SnackBarHost::find(shell)->dismiss();
    dialogs->fail();
    EXPECT_TRUE(snackSays(u"Could not open the file picker. Please try again."_s));
}

TEST_F(DesktopShellTest, EveryRowsLabelIsWholeInTheSideBar) {
    showShell();
    // Vault is open at the first start, so opening the two other groups brings every row into
    // view.
    click(u"desktopNavGroup:community"_s);
    click(u"desktopNavGroup:onair"_s);
    int rows = 0;
    for (QPushButton* row : root().findChildren<QPushButton*>()) {
        // The colon keeps the group headers out, as their keys begin with "desktopNavGroup:".
        if (!row->objectName().startsWith(u"desktopNav:"_s))
            continue;
        ++rows;
        EXPECT_TRUE(row->isVisible()) << row->objectName().toStdString();
        EXPECT_TRUE(wholeText(*row->findChild<QLabel*>())) << row->objectName().toStdString();
    }
    // Without the count, the loop would also pass if it found no rows at all.
    EXPECT_EQ(rows, int(desktopNavRoutes().size()));
    EXPECT_TRUE(test::renderGalleryShot(root(), u"desktop_shell_groups_open"_s));
}

TEST_F(DesktopShellTest, OnTheSketchRouteDropsGoToTheWorkspaceAndTheShortcutsRest) {
    showShell(u"/sketch-to-cad"_s);
    EXPECT_EQ(find<QPushButton>(u"desktopOpenFile"_s).text(), u"Import to Vault  Ctrl+ O"_s);
    EXPECT_TRUE(wholeText(find<QPushButton>(u"desktopOpenFile"_s)));
    drop(onPage(), {file(u"sketch.png"_s, png())}); // no workspace yet: nothing happens
    EXPECT_EQ(router->location(), u"/sketch-to-cad"_s);

    std::vector<std::vector<DesktopFile>> imported;
    // Sets the hook on the shared object after the shell is shown, so the shell has to look it up
    // at the drop and can't rely on what it saw when it was made.
    container->read(cadWorkspaceHooksProvider)->cadWorkspaceImport =
        [&imported](std::vector<DesktopFile> files) -> QCoro::Task<void> {
        imported.push_back(std::move(files));
        co_return;
    };
    drop(onPage(), {file(u"a.png"_s, png()), file(u"b.pdf"_s, "%PDF")}, true);
    EXPECT_EQ(find<QLabel>(u"desktopDropHint"_s).text(), u"PNG, JPG, WebP or PDF sketches"_s);
    // Two files at once, one of them a PDF, are welcome here, though the vault pages take a single
    // photo or spreadsheet. The one import counted below also shows that the unfinished drag
    // before it delivered nothing.
    drop(onPage(), {file(u"a.png"_s, png()), file(u"b.pdf"_s, "%PDF")});
    ASSERT_EQ(imported.size(), 1u);
    EXPECT_EQ(imported[0].size(), 2u);
    EXPECT_EQ(imported[0][1].name, u"b.pdf"_s);

    QTest::keyClick(shell, Qt::Key_O, Qt::ControlModifier);
    QTest::keyClick(shell, Qt::Key_N, Qt::ControlModifier);
    // Gives a dialog opened by mistake the chance to appear before the count is checked.
    QApplication::processEvents();
    EXPECT_EQ(dialogs->openDialogs(), 0);
    EXPECT_EQ(router->location(), u"/sketch-to-cad"_s);
    QTest::keyClick(shell, Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_EQ(topPath(), u"/profile/settings"_s);

    // The file button still opens the vault's import or identification.
    click(u"desktopOpenFile"_s);
    EXPECT_TRUE(waitFor([&] { return dialogs->openDialogs() == 1; }));
    EXPECT_EQ(dialogs->requests().back().extensions.size(), 10);
    dialogs->cancel();
    EXPECT_TRUE(waitFor([&] { return dialogs->openDialogs() == 0; }));
}

TEST_F(DesktopShellTest, ShortcutsElsewhereOpenTheDialogAndTheNewItem) {
    showShell();
    QTest::keyClick(shell, Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(topPath(), u"/vault/new"_s);
    QTest::keyClick(shell, Qt::Key_O, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([&] { return dialogs->openDialogs() == 1; }));
    dialogs->cancel();
    EXPECT_TRUE(waitFor([&] { return dialogs->openDialogs() == 0; }));
    EXPECT_EQ(topPath(), u"/vault/new"_s); // a cancelled dialog changes nothing
}

TEST_F(DesktopShellTest, TheAccountMenuAndSigningOut) {
    showShell();
    shell->setFigures({.accountName = u"Ann Keller"_s});
    // An unset balance shows a dash, so it can't be mistaken for a balance of 0.
    EXPECT_EQ(find<QLabel>(u"desktopCredits"_s).text(), u"— credits"_s);
    EXPECT_EQ(find<QLabel>(u"desktopAccountName"_s).text(), u"Ann Keller"_s);
    EXPECT_EQ(find(u"desktopAccount"_s).accessibleName(), u"Account menu"_s);
    EXPECT_FALSE(menuAction(u"desktopMenu:/admin"_s).isVisible());
    // As the member reads them: "&" is no mnemonic mark there.
    QStringList labels;
    QAccessibleInterface* menu = QAccessible::queryAccessibleInterface(shell->accountMenu());
    ASSERT_NE(menu, nullptr);
    const QList<QAction*> actions = shell->accountMenu()->actions();
    // The index counts hidden actions and separators too, because the menu's accessible children
    // follow its full action list; skipping them must not shift the index.
    for (int i = 0; i < actions.size(); ++i)
        if (!actions[i]->isSeparator() && actions[i]->isVisible())
            labels.append(menu->child(i)->text(QAccessible::Name));
    EXPECT_EQ(labels, (QStringList{u""_s, u"Notifications"_s, u"Gifts & invites"_s, u"Referral rewards"_s,
                                   u"Settings"_s, u"Sign out"_s}));
    shell->setFigures({.accountName = u"Ann Keller"_s, .isAdmin = true});
    EXPECT_TRUE(menuAction(u"desktopMenu:/admin"_s).isVisible());
    menuAction(u"desktopMenu:/admin"_s).trigger();
    EXPECT_EQ(topPath(), u"/admin"_s);
    EXPECT_EQ(router->state().branch(0).size(), 2u); // pushed
    menuAction(u"desktopMenu:/profile/notifications"_s).trigger();
    EXPECT_EQ(router->location(), u"/profile/notifications"_s);

    // An open sketch workspace is asked first; its no keeps the member signed in.
    QStringList asked;
    bool discard = false;
    // Reads `discard` at each call, so the same hook answers no to the first sign-out and yes to
    // the later ones.
    container->read(cadWorkspaceHooksProvider)->cadWorkspaceConfirmDiscard =
        [&](QString question) -> QCoro::Task<bool> {
        asked.append(question);
        co_return discard;
    };
    menuAction(u"desktopSignOut"_s).trigger();
    EXPECT_TRUE(waitFor([&] { return asked.size() == 1; }));
    EXPECT_EQ(asked.front(), u"Sign out of DADAV?"_s);
    EXPECT_EQ(signOuts, 0);
    discard = true;
    signOutFails = true;
    menuAction(u"desktopSignOut"_s).trigger();
    EXPECT_TRUE(snackSays(u"Could not sign out. Please try again."_s));
    EXPECT_EQ(signOuts, 1);
    // The failed attempt must leave the shell ready for another; if it still counted as signing
    // out, this third trigger would never bring the count to 2.
    signOutFails = false;
    menuAction(u"desktopSignOut"_s).trigger();
    EXPECT_TRUE(waitFor([&] { return signOuts == 2; }));
}

TEST_F(DesktopShellTest, ReportABugCarriesTheToolOfTheCurrentPage) {
    showShell(u"/market/drops"_s);
    click(u"desktopReportBug"_s);
    EXPECT_EQ(topPath(), u"/profile/settings/support"_s);
    // Checked first because value() gives a default-made context when the type doesn't match,
    // which would blur the reason for a failure.
    ASSERT_TRUE(topExtra().canConvert<DesktopSupportContext>());
    // The topic follows the page's group: "/market/drops" is a row of Community.
    EXPECT_EQ(topExtra().value<DesktopSupportContext>().topic, u"community"_s);
    EXPECT_FALSE(find(u"desktopReportBug"_s).isEnabled());
    // The support page lies over the shell: drops are off.
    drop(onPage(), {file(u"knife.png"_s, png())});
    EXPECT_FALSE(hoveredOnDrag);
    EXPECT_EQ(topPath(), u"/profile/settings/support"_s);
}

} // namespace
} // namespace dadav
