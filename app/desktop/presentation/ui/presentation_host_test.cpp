// SPDX-License-Identifier: GPL-3.0-or-later
// The app's presentation calls against the real host window with the real app library: a window
// opens with the app's view on its stage, and closing all of them closes it.
#include "desktop/presentation/presentation_windows.h"

#include "core/errors/errors.h"
#include "host/host_window.h"
#include "host/presentation_window.h"
#include "host/testing/host_fakes.h"
#include "testing/built_file.h"
#include "testing/gallery.h"
#include "testing/run_task.h"
#include "testing/temp_dir.h"

#include <QDir>
#include <QFileInfo>
#include <QGraphicsProxyWidget>
#include <QGraphicsView>
#include <QLabel>

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace std::chrono_literals;

const QString kShowToken = QStringLiteral("show_token-0123456789");
const QString kViewToken = QStringLiteral("view_token-0123456789");

// The labels on the stages under `root` (a stage's canvas is no child widget of the page).
QStringList stageTexts(const QWidget* root) {
    QStringList shown;
    for (const QGraphicsView* stage : root->findChildren<QGraphicsView*>()) {
        for (QGraphicsItem* item : stage->items()) {
            if (const auto* proxy = qgraphicsitem_cast<QGraphicsProxyWidget*>(item)) {
                for (const QLabel* label : proxy->widget()->findChildren<QLabel*>())
                    shown.append(label->text());
            }
        }
    }
    return shown;
}

class PresentationHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The main window's app keeps its files here.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath(QStringLiteral("cfg"))));
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath(QStringLiteral("data"))));
        // The presentation's own client needs a usable configuration; it never calls out here.
        qputenv("DADAV_ANON_KEY", "anon-for-presentations");
        engine::EngineProject project(test::builtFile(QStringLiteral("data")));
        window = std::make_unique<host::HostWindow>(fx.services, project);
        ASSERT_TRUE(window->createNativeWindow(QStringLiteral("DADAV"), {10, 10}, {1280, 800}, false));
        test::drainEvents();
        ASSERT_NE(window->viewController()->engine(), nullptr) << "the app library did not start";
    }
    void TearDown() override {
        window.reset();
        test::drainEvents();
        qunsetenv("DADAV_ANON_KEY");
        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv("XDG_DATA_HOME");
    }

    // The app's end of the main window's messenger, as the app's own calls use it.
    engine::BinaryMessenger& app() { return window->viewController()->engine()->messenger(); }

    TempDir dir;
    host::test::FakeWindowServices fx;
    std::unique_ptr<host::HostWindow> window;
};

TEST_F(PresentationHostTest, TheAppOpensAWindowWithItsViewOnTheStageAndClosesAll) {
    test::runTask(openDesktopPresentationWindow(app(), QStringLiteral("tiers"), kShowToken,
                                                QStringLiteral("Tier board · Friday show"), kViewToken));
    ASSERT_EQ(window->presentationWindows().size(), 1u);
    host::PresentationWindow* shown = window->presentationWindows().begin()->second.get();
    EXPECT_EQ(shown->project().arguments, (QStringList{QStringLiteral("tiers"), kShowToken, kViewToken}));
    EXPECT_EQ(shown->nativeHandle()->windowTitle(), QStringLiteral("DADAV \u2014 Tier board · Friday show"));
    ASSERT_TRUE(test::processEventsUntil([&] { return shown->shown(); }, 5s));
    QWidget* page = shown->viewController()->view();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(stageTexts(page), (QStringList{QStringLiteral("tiers"), kShowToken}));
    const QString file = test::galleryFile(QStringLiteral("presentation_window_tiers"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
    EXPECT_TRUE(shown->nativeHandle()->grab().save(file, "PNG"));

    // Without an audience token the host gets an empty text, which it takes as none.
    test::runTask(openDesktopPresentationWindow(app(), QStringLiteral("wheel"), kShowToken,
                                                QStringLiteral("Full wheel"), std::nullopt));
    ASSERT_EQ(window->presentationWindows().size(), 2u);

    // A request the host would refuse stops in the app.
    EXPECT_THROW(test::runTask(openDesktopPresentationWindow(app(), QStringLiteral("tiers"), kShowToken,
                                                             QStringLiteral("Tier\tboard"), std::nullopt)),
                 ArgumentError);
    EXPECT_EQ(window->presentationWindows().size(), 2u);

    test::runTask(closeAllDesktopPresentationWindows(app()));
    EXPECT_TRUE(window->presentationWindows().empty());
    EXPECT_TRUE(window->nativeHandle()->isVisible()) << "the main window stays";
}

} // namespace
} // namespace dadav
