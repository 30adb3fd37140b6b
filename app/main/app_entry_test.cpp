// SPDX-License-Identifier: GPL-3.0-or-later
// The entry points as the host runs them: an engine over the built app library.
#include "engine/engine_project.h"
#include "engine/engine_view_controller.h"
#include "engine/method_channel.h"
#include "testing/built_file.h"
#include "testing/run_task.h"

#include <gtest/gtest.h>

#include <QGraphicsProxyWidget>
#include <QGraphicsView>
#include <QLabel>

#include <algorithm>

using namespace dadav;
using namespace std::chrono_literals;

namespace {

// Accepted as a presentation token: the cases below expect it back on a label, while `bad token!`
// in its place leads to the fallback line.
const QString kToken = QStringLiteral("show_token-0123456789");

// Runs with the build's configuration (the local backend, no anonymous key in tests) unless a
// test sets the environment.
class AppEntryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Clears what the calling shell may have set, so that a test starts from the build's
        // configuration; a test that wants a key sets it after this has run.
        for (const char* name : {"DADAV_BACKEND_URL", "DADAV_ANON_KEY", "DADAV_SENTRY_DSN"})
            qunsetenv(name);
    }
    // No other variable is set by a test here. Left in place, the key would outlive its test in
    // the process environment.
    void TearDown() override { qunsetenv("DADAV_ANON_KEY"); }

    // Starts the built library at `entryPoint`, given without the `dadav_entry_` prefix that the
    // exported functions carry: `main` runs `dadav_entry_main`. The callers check the result for
    // null before they use it.
    static std::unique_ptr<engine::Engine> start(const QString& entryPoint, const QStringList& arguments) {
        engine::EngineProject project(QStringLiteral("data"));
        project.appLibrary = test::builtFile(QStringLiteral("data/app.so"));
        project.entryPoint = entryPoint;
        project.arguments = arguments;
        return engine::Engine::start(project);
    }

    // The labels of the root and of the views on its stages, whose canvases are no child widgets.
    static QStringList texts(const QWidget* root) {
        // findChildren follows the QObject tree, and a widget held by a QGraphicsProxyWidget is
        // outside it. Each such widget is therefore added as one more root to search.
        QList<const QWidget*> parts{root};
        for (const QGraphicsView* stage : root->findChildren<QGraphicsView*>()) {
            for (QGraphicsItem* item : stage->items()) {
                if (const auto* proxy = qgraphicsitem_cast<QGraphicsProxyWidget*>(item))
                    parts.append(proxy->widget());
            }
        }
        // The root's own labels come first, then those of the proxied widgets. The presentation
        // test compares the whole list, so an extra label or another order fails it.
        QStringList shown;
        for (const QWidget* part : parts) {
            for (const QLabel* label : part->findChildren<QLabel*>())
                shown.append(label->text());
        }
        return shown;
    }

    // Plays the host's side of the close question and runs events until the reply is in, since a
    // handler may answer later than the call returns.
    static engine::MethodResponse askToClose(engine::Engine& engine) {
        std::optional<engine::MethodResponse> answer;
        engine::MethodChannel(engine.hostMessenger(), QStringLiteral("app.dadav/desktop_close"))
            .invokeMethod(QStringLiteral("requestClose"), {},
                          [&](const engine::MethodResponse& response) { answer = response; });
        // An EXPECT, because an ASSERT cannot be used in a function that returns a value. After a
        // timeout the default response goes back and the caller's own checks still run.
        EXPECT_TRUE(dadav::test::processEventsUntil([&] { return answer.has_value(); }, 2s));
        return answer.value_or(engine::MethodResponse{});
    }
};

} // namespace

TEST_F(AppEntryTest, MainShowsARootAtOnceAndGoesOnSignedOutWithoutABackendKey) {
    const auto engine =
        start(QStringLiteral("main"), {QStringLiteral("--open-drawing"), QStringLiteral("drw_1")});
    ASSERT_NE(engine, nullptr);
    ASSERT_NE(engine->rootWidget(), nullptr);
    QWidget* root = engine->rootWidget();
    // The sign-in screen says so, and adds how to fix it.
    ASSERT_TRUE(dadav::test::processEventsUntil(
        [&] {
            const QStringList shown = texts(root);
            return std::any_of(shown.cbegin(), shown.cend(), [](const QString& text) {
                return text.startsWith(QStringLiteral("Backend not configured."));
            });
        },
        5s))
        << texts(root).join(QLatin1Char('|')).toStdString();

    // The close handler is registered before the backend is asked for, and no screen holds a veto
    // on the sign-in page, so the answer is a plain true.
    const engine::MethodResponse answer = askToClose(*engine);
    ASSERT_EQ(answer.kind, engine::MethodResponse::Kind::Success);
    ASSERT_NE(answer.value.get<bool>(), nullptr);
    EXPECT_TRUE(*answer.value.get<bool>());
}

TEST_F(AppEntryTest, PresentationShowsItsViewOrTheFallbackAndAnswersNoCloseQuestion) {
    // Set before the engine starts, because the entry point calls AppConfig::current() while
    // starting. With a key present, the fallback line in the cases below comes from the arguments
    // alone.
    qputenv("DADAV_ANON_KEY", "anon-from-the-environment");
    struct Case {
        QStringList arguments;
        QStringList shown;
    };
    // `versus` passes with an empty third argument and `chat` with a second token there. `chat`
    // with just two arguments, `studio` with a good token and `wheel` with `bad token!` end in the
    // fallback line.
    const Case cases[] = {
        {{QStringLiteral("versus"), kToken, QString()}, {QStringLiteral("versus"), kToken}},
        {{QStringLiteral("chat"), kToken, kToken}, {QStringLiteral("chat"), kToken}},
        {{QStringLiteral("chat"), kToken}, {QStringLiteral("Open this presentation from On Air in DADAV.")}},
        {{QStringLiteral("studio"), kToken, QString()},
         {QStringLiteral("Open this presentation from On Air in DADAV.")}},
        {{QStringLiteral("wheel"), QStringLiteral("bad token!"), QString()},
         {QStringLiteral("Open this presentation from On Air in DADAV.")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char('|')).toStdString());
        const auto engine = start(QStringLiteral("desktopPresentationMain"), c.arguments);
        ASSERT_NE(engine, nullptr);
        ASSERT_NE(engine->rootWidget(), nullptr);
        // Compared without running events first: the presentation view has to be complete when the
        // engine has started.
        EXPECT_EQ(texts(engine->rootWidget()), c.shown);
        // No close handler (nor any other main-window service) runs in a presentation window.
        EXPECT_EQ(askToClose(*engine).kind, engine::MethodResponse::Kind::NotImplemented);
    }
}
