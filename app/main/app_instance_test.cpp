// SPDX-License-Identifier: GPL-3.0-or-later
#include "main/app_instance.h"

#include "core/async/detached.h"
#include "core/errors/errors.h"

#include "core/api/api_providers.h"
#include "core/backend/session_providers.h"
#include "core/platform/app_environment_providers.h"
#include "core/state/provider_container.h"

#include "core/async/clock.h"
#include "core/async/detached.h"
#include "core/async/future.h"
#include "core/backend/auth_client.h"
#include "core/backend/backend_client.h"
#include "core/backend/session_store.h"
#include "core/backend/supabase_init.h"
#include "core/crash/crash_envelope.h"
#include "core/errors/errors.h"
#include "desktop/channels/host_channels.h"
#include "desktop/close/desktop_close_handler.h"
#include "desktop/presentation/ui/desktop_presentation_app.h"
#include "engine/binary_messenger.h"
#include "engine/engine_handle.h"
#include "engine/method_channel.h"
#include "features/auth/sign_in_error_text.h"
#include "features/auth/ui/keyring_wait_note.h"
#include "main/startup_views.h"
#include "testing/gallery.h"
#include "testing/run_task.h"
#include "testing/scripted_backend.h"

#include <gtest/gtest.h>

#include <QLabel>

#include <algorithm>
#include <stdexcept>

using namespace dadav;
using namespace std::chrono_literals;

namespace {

// An engine without a host. AppInstance gets the app() end of the link, and the tests speak from
// its host() end. Handing over the root and the instance is the entry point's work, which
// AppInstance does not do itself, so both calls are empty here.
class FakeEngine final : public engine::EngineHandle {
public:
    explicit FakeEngine(QStringList arguments)
        : m_arguments(std::move(arguments)) {}
    QString entryPoint() const override { return QStringLiteral("main"); }
    QStringList arguments() const override { return m_arguments; }
    engine::BinaryMessenger& messenger() override { return link.app(); }
    void setRootWidget(std::unique_ptr<QWidget>) override {}
    void adoptInstance(std::unique_ptr<QObject>) override {}

    engine::MessengerLink link;

private:
    QStringList m_arguments;
};

// Writes to a vector shared with the harness, because the transport itself is moved into the
// reporter, out of the test's reach.
class RecordingTransport final : public crash::CrashTransport {
public:
    explicit RecordingTransport(std::shared_ptr<std::vector<crash::Envelope>> sent)
        : m_sent(std::move(sent)) {}
    // Finishes without suspending, so an envelope is recorded as soon as the reporter sends it.
    QCoro::Task<QString> send(crash::Envelope envelope) override {
        m_sent->push_back(std::move(envelope));
        co_return QStringLiteral("sent");
    }

private:
    std::shared_ptr<std::vector<crash::Envelope>> m_sent;
};

// A configuration that counts as usable. Tests that need an unusable one copy it and spoil a
// single field: anonKey is cleared in one, backendUrl overwritten in another.
AppConfig configured() {
    return {.backendUrl = QStringLiteral("http://127.0.0.1:9"),
            .anonKey = QStringLiteral("anon"),
            .siteUrl = QStringLiteral("http://127.0.0.1:9"),
            .apiBase = QStringLiteral("http://127.0.0.1:9"),
            .sentryDsn = {}};
}

// Start-up with a recording crash transport and `initBackend` standing in for the backend.
struct Harness {
    // The crash reporting step keeps `this` and runs in app.start(), not during construction, so
    // by then all members exist. A null `sessionStore` means that start-up does not watch for a
    // waiting keyring.
    explicit Harness(std::function<QCoro::Task<std::shared_ptr<BackendClient>>()> initBackend,
                     QStringList arguments = {}, std::shared_ptr<SessionStore> sessionStore = nullptr)
        : engine(std::move(arguments))
        , app(engine, configured(),
              StartupSteps{
                  .startCrashReporting =
                      [this](crash::CrashReporterOptions options) {
                          // Goes into the same list that a test's initBackend can append to, which
                          // makes the sequence of the two steps comparable.
                          ++reportersStarted;
                          order.append(QStringLiteral("crash reporting"));
                          return std::make_unique<crash::CrashReporter>(
                              std::move(options), std::make_unique<RecordingTransport>(sent),
                              Clock::system());
                      },
                  .initBackend = std::move(initBackend),
                  .sessionStore = std::move(sessionStore),
              }) {}

    // Reads below `root`, so the result of start() has to be stored there first.
    QStringList shownTexts() const {
        QStringList texts;
        for (const QLabel* label : root->findChildren<QLabel*>())
            texts.append(label->text());
        return texts;
    }
    // Whether a label says the backend is not configured (the sign-in screen adds how to fix it).
    bool showsBackendNotConfigured() const {
        const QStringList texts = shownTexts();
        return std::any_of(texts.cbegin(), texts.cend(),
                           [](const QString& text) { return text.startsWith(kBackendNotConfiguredText); });
    }

    // The declaration order is needed: `app` refers to `engine`, and its steps write to `sent`,
    // `reportersStarted` and `order`, so these are built before it and destroyed after it. `root`
    // comes last and goes first, while the container its view was built on still exists.
    FakeEngine engine;
    std::shared_ptr<std::vector<crash::Envelope>> sent = std::make_shared<std::vector<crash::Envelope>>();
    int reportersStarted = 0;
    QStringList order;
    AppInstance app;
    std::unique_ptr<QWidget> root;
};

} // namespace

// The list holds an empty argument, a link with a space and `--open-drawing` twice, so dropping,
// splitting or merging arguments would show.
TEST(AppInstance, KeepsTheLaunchArgumentsUnchangedAndInOrder) {
    const QStringList given{QStringLiteral("--open-drawing"), QStringLiteral("drw_01HZ"), QStringLiteral(""),
                            QStringLiteral("dadav://cad/open?drawing=x y"), QStringLiteral("--open-drawing")};
    FakeEngine engine(given);
    // Empty steps are enough because start() is not called here; giving them also keeps the real
    // ones from being made.
    AppInstance app(engine, configured(), StartupSteps{});
    EXPECT_EQ(app.launchArguments(), given);

    FakeEngine none({});
    AppInstance bare(none, configured(), StartupSteps{});
    EXPECT_TRUE(bare.launchArguments().isEmpty());
}

TEST(AppInstance, StartsOnANearBlackPageAndFillsItOnceTheBackendIsReady) {
    // No member is given, so there is no session: the checks below expect a signed-out app.
    dadav::test::ScriptedBackend backend({.member = {}});
    // Keeps initBackend suspended, so that the page can be looked at between start() and a ready
    // backend.
    Completer<void> backendReady;
    // The lambda is an argument of the very harness it writes to, so it goes through a pointer
    // that is set after construction. That is early enough, because initBackend is not called
    // before start().
    Harness* harness = nullptr;
    Harness h([&]() -> QCoro::Task<std::shared_ptr<BackendClient>> {
        harness->order.append(QStringLiteral("backend"));
        co_await backendReady.future();
        co_return backend.client;
    });
    harness = &h;
    h.root = h.app.start();
    ASSERT_NE(h.root, nullptr);
    // No events have run yet, and still the backend was asked: start() runs the coroutine up to
    // its first suspension.
    EXPECT_EQ(h.order, (QStringList{QStringLiteral("crash reporting"), QStringLiteral("backend")}));
    EXPECT_EQ(h.root->palette().color(QPalette::Window), QColor(0x0A, 0x0B, 0x0F));
    // The page must be truly empty at this point, without even a hidden label.
    EXPECT_TRUE(h.root->findChildren<QWidget*>().isEmpty());
    EXPECT_EQ(h.app.state(), StartupState::Starting);
    EXPECT_EQ(h.reportersStarted, 1); // crash reporting runs before the backend is asked

    backendReady.complete();
    ASSERT_TRUE(dadav::test::processEventsUntil([&] { return h.app.state() != StartupState::Starting; }, 5s));
    EXPECT_EQ(h.app.state(), StartupState::Running);
    EXPECT_TRUE(h.app.backendConfigured());
    // The window's container serves this window's client, site address and services.
    ASSERT_NE(h.app.container(), nullptr);
    // The same client, not merely an equal one: both sides are pointers.
    EXPECT_EQ(h.app.container()->read(supabaseProvider), h.app.backend());
    EXPECT_EQ(h.app.container()->read(apiSiteUrlProvider), QStringLiteral("http://127.0.0.1:9"));
    EXPECT_NE(h.app.container()->read(preferencesProvider), nullptr);
    EXPECT_FALSE(h.app.container()->read(isSignedInProvider));
    EXPECT_EQ(h.app.container()->read(hostMessengerProvider), &h.engine.link.app());
    ASSERT_NE(h.app.backend(), nullptr);
    EXPECT_FALSE(h.app.backend()->auth().currentSession().has_value());
    EXPECT_NE(h.app.container(), nullptr);
    EXPECT_NE(h.root->findChild<QWidget*>(QStringLiteral("dadavApp")), nullptr);
    EXPECT_FALSE(h.showsBackendNotConfigured());
    // An ordinary start sends no report.
    EXPECT_TRUE(h.sent->empty());
}

// A locked keyring holds the stored session's read until the member answers its prompt: the page
// says so instead of staying blank, and gives way to the app once the read is done.
TEST(AppInstance, WhileTheStoredSessionWaitsOnTheKeyringThePageSaysSo) {
    // The client is left uninitialized, so that its stored session is read inside start-up, by
    // initSupabase below, while the store is held.
    dadav::test::ScriptedBackend backend({.member = {}, .initialize = false});
    backend.store->holdOperations();
    Harness h(
        [&]() -> QCoro::Task<std::shared_ptr<BackendClient>> {
            co_await initSupabase(*backend.client);
            co_return backend.client;
        },
        {}, backend.store);
    h.root = h.app.start();
    // Looked up anew each time, because setStartupContent replaces the page's content and a kept
    // pointer could outlive its label.
    const auto waitLine = [&] { return h.root->findChild<QLabel*>(QStringLiteral("startup_keyring_wait")); };
    // The limit is tested from both sides on the scripted clock: one millisecond short of
    // kWaitingAfter there is no line, and the next millisecond brings it, without real waiting.
    backend.clock.advance(SessionStore::kWaitingAfter - 1ms);
    // Gives a notice sent too early the chance to appear before its absence is checked.
    dadav::test::drainEvents();
    EXPECT_EQ(waitLine(), nullptr);
    backend.clock.advance(1ms);
    ASSERT_NE(waitLine(), nullptr);
    // isVisible() would be false for any child here, because the root is never shown; isHidden()
    // asks for the label's own state.
    EXPECT_FALSE(waitLine()->isHidden());
    EXPECT_EQ(waitLine()->text(), kKeyringWaitText);
    EXPECT_EQ(h.app.state(), StartupState::Starting);
    EXPECT_TRUE(dadav::test::renderGalleryShot(*h.root, QStringLiteral("startup_keyring_wait")));

    // Lets the held read finish, and initBackend with it; the app then takes the place of the
    // keyring line.
    backend.store->releaseOperations();
    ASSERT_TRUE(dadav::test::processEventsUntil([&] { return h.app.state() != StartupState::Starting; }, 5s));
    EXPECT_EQ(h.app.state(), StartupState::Running);
    EXPECT_EQ(waitLine(), nullptr);
    EXPECT_NE(h.root->findChild<QWidget*>(QStringLiteral("dadavApp")), nullptr);
}

TEST(AppInstance, AnUnusableConfigurationGoesOnSignedOutWithoutAReport) {
    // With the key cleared, backendConfig() throws the BackendNotConfiguredError that runStartup
    // treats as a signed-out start, not as a failure.
    Harness h([]() -> QCoro::Task<std::shared_ptr<BackendClient>> {
        AppConfig config = configured();
        config.anonKey.clear();
        (void)config.backendConfig();
        // Not reached, but a co_return makes the lambda a coroutine, so the error travels in its
        // task.
        co_return std::shared_ptr<BackendClient>{};
    });
    h.root = h.app.start();
    ASSERT_TRUE(dadav::test::processEventsUntil([&] { return h.app.state() != StartupState::Starting; }, 5s));
    EXPECT_EQ(h.app.state(), StartupState::Running);
    EXPECT_FALSE(h.app.backendConfigured());
    EXPECT_EQ(h.app.backend(), nullptr);
    // The container is made even without a client, since the view that explains the problem needs
    // it.
    EXPECT_NE(h.app.container(), nullptr);
    EXPECT_TRUE(h.showsBackendNotConfigured());
    // A report would go out in a detached task, so pending events run before `sent` is expected to
    // be empty.
    dadav::test::drainEvents();
    EXPECT_TRUE(h.sent->empty());
}

TEST(AppInstance, AnyOtherBackendFailureShowsOneLineAndIsReported) {
    Harness h([]() -> QCoro::Task<std::shared_ptr<BackendClient>> {
        // The line break tests that the error view keeps to one line, and the address that the
        // report is filtered.
        throw std::runtime_error("secret store locked\nfor member alice@example.com");
        co_return std::shared_ptr<BackendClient>{};
    });
    h.root = h.app.start();
    ASSERT_TRUE(dadav::test::processEventsUntil([&] { return h.app.state() != StartupState::Starting; }, 5s));
    EXPECT_EQ(h.app.state(), StartupState::Failed);
    // Start-up ended before makeContainer(), so there is nothing to read from.
    EXPECT_EQ(h.app.container(), nullptr);
    const auto* error = h.root->findChild<QLabel*>(QStringLiteral("startupError"));
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->text().startsWith(QStringLiteral("DADAV could not start: ")));
    EXPECT_FALSE(error->text().contains(QLatin1Char('\n')));
    EXPECT_EQ(h.root->findChild<QWidget*>(QStringLiteral("dadavApp")), nullptr);

    // fail() sends the report only after it has changed the state, so its arrival is waited for
    // separately.
    ASSERT_TRUE(dadav::test::processEventsUntil([&] { return !h.sent->empty(); }, 5s));
    // One failure makes one envelope: runStartup hands it to fail() and then returns normally, so
    // the handler for detached failures does not see it as well.
    ASSERT_EQ(h.sent->size(), 1u);
    // The report passed the privacy filter: the member's address never leaves.
    for (const auto& item : h.sent->front().items)
        EXPECT_FALSE(item.payload.contains("alice@example.com"));
}

TEST(AppInstance, AFailureThatIsNoExceptionEndsTheSentenceInLowerCase) {
    Harness h([]() -> QCoro::Task<std::shared_ptr<BackendClient>> {
        // An int is no std::exception and has no message to show, so the text falls back to the
        // `unknown error` that fail() passes along.
        throw 42;
        co_return std::shared_ptr<BackendClient>{};
    });
    h.root = h.app.start();
    ASSERT_TRUE(dadav::test::processEventsUntil([&] { return h.app.state() != StartupState::Starting; }, 5s));
    const auto* error = h.root->findChild<QLabel*>(QStringLiteral("startupError"));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->text(), QStringLiteral("DADAV could not start: unknown error"));
}

TEST(AppInstance, TheCloseHandlerAsksThisWindowsScreens) {
    // A null client will do, because the close handler is registered in start() before the backend
    // is asked for.
    Harness h(
        []() -> QCoro::Task<std::shared_ptr<BackendClient>> { co_return std::shared_ptr<BackendClient>{}; });
    h.root = h.app.start();
    const auto ask = [&] {
        // Shared with the callback, so that a reply arriving after the two seconds still has a
        // place to be written to.
        auto answer = std::make_shared<std::optional<bool>>();
        engine::MethodChannel(h.engine.link.host(), kDesktopCloseChannel)
            .invokeMethod(QStringLiteral("requestClose"), {},
                          [answer](const engine::MethodResponse& response) {
                              // A reply that holds no bool gives null here and counts as a
                              // refusal.
                              const bool* value = response.value.get<bool>();
                              *answer = value && *value;
                          });
        EXPECT_TRUE(dadav::test::processEventsUntil([&] { return answer->has_value(); }, 2s));
        return answer->value_or(false);
    };
    EXPECT_TRUE(ask());
    {
        // The registration lasts as long as `unsaved`. Inside the block its `false` refuses the
        // close; after the block the registry is empty again and the answer returns to true.
        const auto unsaved = h.app.closeVetoes().add([]() -> QCoro::Task<bool> { co_return false; });
        EXPECT_FALSE(ask());
    }
    EXPECT_TRUE(ask());
}

TEST(AppInstance, OnlySignInCallbacksAmongTheLinksReachTheBackendClient) {
    dadav::test::ScriptedBackend backend({.member = {}});
    auto& server = backend.server;
    // Asking for the code succeeds, which leaves a sign-in pending on this client. The exchange is
    // refused with 400, which is enough, because the test only looks at whether the request was
    // made.
    server.on("POST", QStringLiteral("/auth/v1/otp"), dadav::test::ScriptedResponse::json(200, "{}"));
    server.on("POST", QStringLiteral("/auth/v1/token"),
              dadav::test::ScriptedResponse::json(400, R"({"error":"invalid_grant"})"));
    Harness h([&]() -> QCoro::Task<std::shared_ptr<BackendClient>> {
        // A sign-in this device started, so that its callback may be exchanged.
        // Named first: GCC 12 mishandles temporaries inside a co_await expression.
        const QString email = QStringLiteral("collector@example.com");
        const EmailOtpOptions options;
        // Runs inside initBackend, before the root view is built, so the sign-in is pending by the
        // time the first link is read.
        co_await backend.client->auth().signInWithEmailOtp(email, options);
        co_return backend.client;
    });
    // Plays the host's side of the link channel and is set before start(), so that it is there
    // when the app asks for the initial link. Later links go the other way, as `onLink` calls from
    // the host.
    engine::MethodChannel(h.engine.link.host(), QStringLiteral("dadav.plugins/deep_link"))
        .setMethodCallHandler([](const engine::MethodCall& call,
                                 std::unique_ptr<engine::MethodResult> result) {
            if (call.method == QLatin1String("getInitialLink"))
                result->success(engine::EncodableValue(QStringLiteral("dadav://login-callback?code=first")));
            else
                result->notImplemented();
        });
    h.root = h.app.start();
    // The root view takes the links over once its first frame is drawn.
    h.root->resize(1280, 800);
    h.root->show();
    ASSERT_TRUE(dadav::test::processEventsUntil(
        [&] { return !server.requestsTo(QStringLiteral("/auth/v1/token")).isEmpty(); }, 5s));
    // `first` is the code in the initial link, so finding it in the body ties the request to that
    // link.
    EXPECT_NE(server.requestsTo(QStringLiteral("/auth/v1/token")).front().body.indexOf("first"), -1);

    // A link handed over later that is not a sign-in callback is not the client's.
    engine::MethodChannel(h.engine.link.host(), QStringLiteral("dadav.plugins/deep_link"))
        .invokeMethod(QStringLiteral("onLink"), engine::EncodableValue(QStringLiteral("dadav://k/abc")));
    // Lets a request made by mistake reach the scripted server before the count is compared; it
    // has to stay at the one from the initial link.
    dadav::test::drainEvents();
    EXPECT_EQ(server.requestsTo(QStringLiteral("/auth/v1/token")).size(), 1);
}

TEST(AppInstance, AFailureNobodyAwaitsAfterStartUpIsReportedThroughThePrivacyFilter) {
    dadav::test::ScriptedBackend backend({.member = {}});
    Harness h([&]() -> QCoro::Task<std::shared_ptr<BackendClient>> { co_return backend.client; });
    h.root = h.app.start();
    ASSERT_TRUE(dadav::test::processEventsUntil([&] { return h.app.state() == StartupState::Running; }, 5s));
    // Start-up is over, so this error does not pass through fail(): runDetached gives it to the
    // handler that start() installed.
    runDetached(
        []() -> QCoro::Task<void> {
            // The address in the message is what the filter has to remove before the envelope
            // reaches the transport.
            throw StateError("lost the vault of bob@example.com");
            co_return;
        }(),
        QStringLiteral("a background step"));
    ASSERT_TRUE(dadav::test::processEventsUntil([&] { return !h.sent->empty(); }, 5s));
    for (const auto& item : h.sent->front().items)
        EXPECT_FALSE(item.payload.contains("bob@example.com"));
}

TEST(AppInstance, APresentationRootStartsNothingOfTheMainWindow) {
    const QStringList arguments{QStringLiteral("tiers"), QStringLiteral("show_token-0123456789"), QString()};
    // Takes no engine, messenger or start-up steps, so the root depends on the arguments and the
    // configuration alone.
    const auto root = createPresentationRoot(arguments, configured());
    ASSERT_NE(root, nullptr);
    const auto* app = dynamic_cast<const DesktopPresentationApp*>(root.get());
    ASSERT_NE(app, nullptr);
    // A view exists only when the arguments were accepted; its labels then show the view's name
    // and the token, and the empty third argument adds none.
    ASSERT_NE(app->view(), nullptr);
    QStringList texts;
    for (const QLabel* label : app->view()->findChildren<QLabel*>())
        texts.append(label->text());
    EXPECT_EQ(texts, (QStringList{QStringLiteral("tiers"), QStringLiteral("show_token-0123456789")}));

    AppConfig unusable = configured();
    // The arguments stay the good ones from above, so the fallback line below is due to the
    // backend address alone.
    unusable.backendUrl = QStringLiteral("not an address");
    const auto fallback = createPresentationRoot(arguments, unusable);
    ASSERT_EQ(fallback->findChildren<QLabel*>().size(), 1);
    EXPECT_EQ(fallback->findChildren<QLabel*>().front()->text(),
              QStringLiteral("Open this presentation from On Air in DADAV."));
}
