// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/host_window.h"

#include "host/link_rules.h"
#include "host/testing/host_fakes.h"
#include "plugins/deep_link_plugin.h"
#include "testing/built_file.h"
#include "testing/run_task.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace dadav::host {
namespace {

using dadav::test::drainEvents;
using dadav::test::processEventsUntil;
using engine::EncodableMap;
using engine::EncodableValue;
using engine::MethodChannel;
using engine::MethodResponse;

// The registry key under the current user where KeepRunning is stored. Tests seed this key before
// create() and read it back after a change, so it must match the key the window itself uses, or a
// seeded value would go unseen.
const QString kSettingsKey = QStringLiteral("Software\\Dunmarrow\\DADAV Desktop Preview");
// Long enough for the token rule: RefusesInvalidPresentationRequests shows 15 and 257 characters
// refused, and this one has 21. The audience token below keeps to the same rule with 19.
const QString kToken = QStringLiteral("show-token-0123456789");
const QString kAudience = QStringLiteral("audience-0123456789");

// Gives the text stored under a key, or an empty string when the key is missing or holds another
// type. A success reply without a code can therefore be compared with "" like any other.
QString text(const EncodableMap& map, const char* key) {
    const auto it = map.find(QString::fromLatin1(key));
    const QString* value = it == map.end() ? nullptr : it->second.get<QString>();
    return value ? *value : QString();
}

// What the app saw when it called the host: kind, value, code and message.
struct AppSaw {
    // One of "success", "error" or "notImplemented". It stays empty when no reply came in time,
    // which matches none of them.
    QString kind;
    // Null for an error, for an unknown method and for a success that carries nothing.
    EncodableValue value;
    QString code;
    QString message;
};

// Runs a real HostWindow against faked Windows services and a stub app. The tests talk to the stub
// over its "dadav.stub" channels: it can be told to call the host, to list what it saw, and to
// choose its answers to close questions. Replies and posted messages arrive through the event
// loop, so a test must drain or wait for events before it looks at a result.
class HostWindowTest : public ::testing::Test {
protected:
    // The window goes first, then the events its destruction left behind run while the fakes still
    // exist. The environment variables belong to the whole process and are cleared here as well,
    // because a failed ASSERT leaves a test before its own clean-up and the next test's stub would
    // still obey them.
    void TearDown() override {
        window.reset();
        drainEvents();
        qunsetenv("DADAV_STUB_FAIL_ENTRY");
        qunsetenv("DADAV_STUB_NO_READY");
    }

    // Builds the window and its native part, and passes on whether creation succeeded. The
    // arguments become the app's launch arguments, where a link may be among them. On success the
    // window is still hidden; it appears once events have run and the app has drawn.
    bool create(QStringList arguments = {}) {
        engine::EngineProject project(dadav::test::builtFile(QStringLiteral("../host_stub/data")));
        project.arguments = std::move(arguments);
        // The assignment constructs the new HostWindow before it destroys the old one. A test that
        // creates several windows and changes the fakes in between should reset the old window
        // first.
        window = std::make_unique<HostWindow>(fx.services, project);
        return window->createNativeWindow(QStringLiteral("DADAV"), {10, 10}, {1280, 720}, false);
    }

    // Needs a live app view. After destroyNativeWindow() viewController() is null, so appCalls(),
    // appLog() and the close helpers can't be used from then on.
    engine::BinaryMessenger& hostMessenger() { return window->viewController()->engine()->hostMessenger(); }

    // Has the stub app call `method` on `channel` and waits for the host's reply to reach it.
    AppSaw appCalls(const QString& channel, const QString& method, EncodableValue arguments = {}) {
        // Stays empty until the reply callback fills it, which tells "no reply yet" apart from a
        // reply with empty fields.
        std::optional<AppSaw> saw;
        // The call makes a round trip: this side asks the stub over its control channel, the stub
        // calls the host on the named channel, and the host's reply comes back wrapped in a map.
        // The host's handlers are thus reached the way the app reaches them.
        MethodChannel(hostMessenger(), QStringLiteral("dadav.stub/control"))
            .invokeMethod(QStringLiteral("invoke"),
                          EncodableMap{{QStringLiteral("channel"), EncodableValue(channel)},
                                       {QStringLiteral("method"), EncodableValue(method)},
                                       {QStringLiteral("arguments"), std::move(arguments)}},
                          [&saw](const MethodResponse& response) {
                              // An error from the host arrives here as data inside the map,
                              // because the control call itself succeeded. That is why the outer
                              // response's own error fields are not looked at.
                              const auto* map = response.value.get<EncodableMap>();
                              // In a lambda this returns from the lambda alone. `saw` then stays
                              // empty and the wait below runs out and fails too.
                              ASSERT_NE(map, nullptr);
                              saw = AppSaw{text(*map, "kind"), map->at(QStringLiteral("value")),
                                           text(*map, "code"), text(*map, "message")};
                          });
        // Events are pumped while waiting, since the host, the stub and the queued presentation
        // calls all need the loop to get on. After five seconds the caller gets an empty AppSaw,
        // whose empty kind fails its next check as well.
        EXPECT_TRUE(processEventsUntil([&] { return saw.has_value(); }, std::chrono::seconds(5)));
        return saw.value_or(AppSaw{});
    }

    // Fetches the lines the stub has written since it started. The log grows and is not cleared by
    // reading, so the counts taken from it are totals for the current window.
    QStringList appLog() {
        std::optional<QStringList> lines;
        MethodChannel(hostMessenger(), QStringLiteral("dadav.stub/control"))
            .invokeMethod(QStringLiteral("log"), {}, [&lines](const MethodResponse& response) {
                QStringList out;
                // A reply that is no list still sets `lines`, to an empty list, so the wait ends
                // instead of running its full time.
                if (const auto* list = response.value.get<engine::EncodableList>()) {
                    for (const auto& line : *list)
                        out.append(*line.get<QString>());
                }
                lines = out;
            });
        // The result of the wait is not checked here: after a time-out the caller gets an empty
        // list.
        processEventsUntil([&] { return lines.has_value(); }, std::chrono::seconds(5));
        return lines.value_or(QStringList());
    }

    // Tells the stub app how to answer requestClose, or answers a held one.
    void stubClose(const QString& method, EncodableMap arguments) {
        // Waiting for the stub's acknowledgement makes the order certain: the new answer is in
        // force before the test goes on to close the window.
        bool done = false;
        MethodChannel(hostMessenger(), QStringLiteral("dadav.stub/close"))
            .invokeMethod(method, arguments, [&done](const MethodResponse&) { done = true; });
        EXPECT_TRUE(processEventsUntil([&] { return done; }, std::chrono::seconds(5)));
    }
    // The tests use "yes", "no", "error" and "hold"; the last leaves a question open until
    // release() answers it. The choice stays in force until the next call. A stub that was told
    // nothing says yes, on which several tests rely when they close the window without calling
    // this first.
    void closeAnswers(const QString& answer) {
        stubClose(QStringLiteral("closeAnswer"), {{QStringLiteral("answer"), EncodableValue(answer)}});
    }
    // Answers a held question. The index counts held questions alone, from 0, and is not reused:
    // if two questions were answered at once and the third and fourth were held, those two have
    // the indexes 0 and 1. It is sent as text.
    void release(int index, const QString& answer) {
        stubClose(QStringLiteral("release"),
                  {{QStringLiteral("index"), EncodableValue(QString::number(index))},
                   {QStringLiteral("answer"), EncodableValue(answer)}});
    }
    // A running total for the current window, so a test that expects no new question compares with
    // the count it had before.
    int closeQuestions() {
        return static_cast<int>(appLog().count(QStringLiteral("host called requestClose")));
    }

    // Sends an "open" request through the app. The host queues it and answers after working it
    // off, so when this returns the window has been opened, changed or refused.
    AppSaw open(const QString& kind, const QString& title,
                std::optional<EncodableValue> audience = std::nullopt, const QString& token = kToken) {
        EncodableMap arguments{{QStringLiteral("kind"), EncodableValue(kind)},
                               {QStringLiteral("token"), EncodableValue(token)},
                               {QStringLiteral("title"), EncodableValue(title)}};
        // Without an audience the key is left out altogether. That differs from sending null,
        // which the host refuses as an invalid request.
        if (audience)
            arguments.emplace(QStringLiteral("audienceToken"), *audience);
        return appCalls(QStringLiteral("app.dadav/presentation_windows"), QStringLiteral("open"), arguments);
    }

    // Hands the window a copy-data message as a second copy of the program would. The payload is
    // sent as it is, so a test adds the closing NUL itself and it counts towards the size. The
    // reply is 1 for a link taken and 0 for one refused.
    MessageResult copyData(const QByteArray& payload, quintptr dwData = kLinkCopyDataId) {
        // An empty payload becomes a null pointer with size 0, so the host has to look at the size
        // before it reads a byte.
        const engine::CopyData data{dwData, static_cast<std::uint32_t>(payload.size()),
                                    payload.isEmpty() ? nullptr : payload.constData()};
        // The dispatch is synchronous, and both the structure and the payload may be gone once it
        // returns. The host must copy a link that it wants to keep.
        return window->dispatch(kWmCopyData, 0, reinterpret_cast<LParam>(&data));
    }

    // Declared before the window so that it is destroyed after it: the window holds on to these
    // services and still uses them during its teardown.
    test::FakeWindowServices fx;
    std::unique_ptr<HostWindow> window;
};

// The window is created hidden and is shown by an event that follows the app's first frame, so
// visibility is checked on both sides of drainEvents().
TEST_F(HostWindowTest, ShowsTheAppAfterItsFirstFrameWithTheLaunchArguments) {
    ASSERT_TRUE(create({QStringLiteral("a"), QStringLiteral("b")}));
    QWidget* native = window->nativeHandle();
    EXPECT_FALSE(native->isVisible()) << "hidden until the app has drawn";
    drainEvents();
    EXPECT_TRUE(native->isVisible());
    EXPECT_EQ(native->windowTitle(), QStringLiteral("DADAV"));
    EXPECT_EQ(native->minimumSize(), QSize(960, 640));
    ASSERT_NE(native->findChild<QLabel*>(QStringLiteral("stub-root")), nullptr);
    // The stub joins its launch arguments with a bar, so this line shows both their number and
    // their order.
    EXPECT_TRUE(appLog().contains(QStringLiteral("args a|b")));
    // This property is set during creation and marks the window so that a second copy of the
    // program can find it.
    EXPECT_EQ(fx.properties.get(deepLinkPropertyName()), 1u);
}

// Compares the whole list, so a plug-in that is added, dropped or moved fails the test. Whoever
// changes the registration has to change this list with it.
TEST_F(HostWindowTest, RegistersTheFourteenPlugInsInOrder) {
    ASSERT_TRUE(create());
    const QStringList plugins = window->viewController()->engine()->plugins().registeredPlugins();
    EXPECT_EQ(plugins,
              (QStringList{QStringLiteral("dadav.deep_link"), QStringLiteral("dadav.camera"),
                           QStringLiteral("dadav.connectivity"), QStringLiteral("dadav.file_drop"),
                           QStringLiteral("dadav.file_dialogs"), QStringLiteral("dadav.backend_core"),
                           QStringLiteral("dadav.web_view"), QStringLiteral("dadav.secure_storage"),
                           QStringLiteral("dadav.biometric"), QStringLiteral("dadav.printing"),
                           QStringLiteral("dadav.screen_capture"), QStringLiteral("dadav.share"),
                           QStringLiteral("dadav.speech"), QStringLiteral("dadav.url_launcher")}));
}

TEST_F(HostWindowTest, CreationFailsWithoutAnEngineOrTheLinkProperty) {
    // Makes the stub refuse to start the entry point "main", the one the main window runs.
    qputenv("DADAV_STUB_FAIL_ENTRY", "main");
    EXPECT_FALSE(create());
    // Must be cleared before the second attempt, which would otherwise fail for the first reason
    // and prove nothing about the property.
    qunsetenv("DADAV_STUB_FAIL_ENTRY");
    // Now the engine starts but the window property cannot be set. Creation has to fail as a
    // whole, since a window without it could not be found by a second copy.
    fx.properties.failing.insert(deepLinkPropertyName());
    EXPECT_FALSE(create());
}

// A link on the command line reaches the app as its initial link, which the app asks for, not as a
// link message. When the app then says "ready", the host sets the property that shows it takes
// links.
TEST_F(HostWindowTest, TheLaunchLinkIsTheInitialLinkAndReadyOpensTheHandOff) {
    ASSERT_TRUE(create({QStringLiteral("dadav://vault/item/7")}));
    drainEvents();
    const QStringList log = appLog();
    EXPECT_TRUE(log.contains(QStringLiteral("initial link dadav://vault/item/7")));
    EXPECT_TRUE(log.contains(QStringLiteral("ready success")));
    EXPECT_EQ(fx.properties.get(kDeepLinkReadyProperty), 1u);

    // A second "ready" sets the property again rather than taking it as done, so it can fail
    // although the first succeeded, and the app is told so.
    fx.properties.failing.insert(kDeepLinkReadyProperty);
    const AppSaw again = appCalls(QStringLiteral("app.dadav/deep_links"), QStringLiteral("ready"));
    EXPECT_EQ(again.kind, QStringLiteral("error"));
    EXPECT_EQ(again.code, QStringLiteral("registration_failed"));
    EXPECT_EQ(again.message, QStringLiteral("Could not prepare Windows link handling."));
}

TEST_F(HostWindowTest, AcceptsOnlyWellFormedLinksByCopyData) {
    ASSERT_TRUE(create());
    drainEvents();
    // Ready is required first. Before it, accepted links would be held, and the checks of the
    // app's log further down would not find them.
    ASSERT_TRUE(appLog().contains(QStringLiteral("ready success")));

    struct Case {
        QByteArray payload;
        MessageResult reply;
    };
    const Case cases[] = {
        {QByteArray("dadav://") + '\0', 0},
        {QByteArray("DADAV://x") + '\0', 1},
        {QByteArray("dadav://a b") + '\0', 0},
        {QByteArray("dadav://a\tb") + '\0', 0},
        {QByteArray("dadav://a\x7f") + '\0', 0},
        {QByteArray("dadav://caf\xc3\xa9") + '\0', 1},
        {QByteArray("dadav://") + QByteArray(16384 - 8, 'a') + '\0', 1},
        {QByteArray("dadav://") + QByteArray(16385 - 8, 'a') + '\0', 0},
        {QByteArray("dadav://no-terminator"), 0},
        {QByteArray(), 0},
    };
    int accepted = 0;
    for (const auto& c : cases) {
        EXPECT_EQ(copyData(c.payload), c.reply) << c.payload.left(30).constData();
        // Adds 1 for a row that expects acceptance. With these rows the sum is 3: the capital
        // scheme, "café" and the link of exactly 16384 bytes.
        accepted += c.reply == 1;
    }
    // The property counts accepted links, so the refused rows must leave it alone and it ends at
    // 3.
    EXPECT_EQ(fx.properties.get(kDeepLinkReceivedProperty), static_cast<std::uint64_t>(accepted));
    // The link itself is well formed; the identifier 7 alone makes the host refuse it.
    EXPECT_EQ(copyData(QByteArray("dadav://x/1") + '\0', 7), 0) << "other copy-data is not a link";

    drainEvents();
    const QStringList log = appLog();
    EXPECT_TRUE(log.contains(QStringLiteral("link DADAV://x")));
    EXPECT_TRUE(log.contains(QStringLiteral("link dadav://café")));
    EXPECT_FALSE(log.contains(QStringLiteral("link dadav://x/1")));

    // Either number being non-zero counts as an update in progress. Here the session is set and
    // the ask is 0; PresentationFailuresAreAnswered sets them the other way round.
    window->setUpdateGenerations(3, 0);
    EXPECT_EQ(copyData(QByteArray("dadav://x/2") + '\0'), 0) << "ignored during an update hand-over";
}

TEST_F(HostWindowTest, LinksThatComeBeforeTheAppListensAreAnsweredAtOnceAndKeptUntilReady) {
    // The app is still starting, or shows why it cannot start, and has not said "ready".
    qputenv("DADAV_STUB_NO_READY", "1");
    ASSERT_TRUE(create());
    drainEvents();
    QWidget* native = window->nativeHandle();
    // Hidden on purpose, so that being visible after the next link can come from nothing but the
    // link.
    native->hide();
    EXPECT_EQ(copyData(QByteArray("dadav://x/1") + '\0'), 1);
    EXPECT_TRUE(native->isVisible()) << "brought forward for the link";
    EXPECT_EQ(copyData(QByteArray("dadav://x/2") + '\0'), 1);
    EXPECT_EQ(copyData(QByteArray("dadav://a b") + '\0'), 0) << "checked as when the app listens";
    // Held links count as received at once, although the app has not seen them. The refused one in
    // between does not count.
    EXPECT_EQ(fx.properties.get(kDeepLinkReceivedProperty), 2u);
    drainEvents();
    EXPECT_TRUE(appLog().filter(QStringLiteral("link dadav://")).isEmpty()) << "nothing reaches the app yet";

    // "ready" is what releases the held links. The third link, sent just afterwards, goes the
    // direct way and must still arrive behind them.
    EXPECT_EQ(appCalls(QStringLiteral("app.dadav/deep_links"), QStringLiteral("ready")).kind,
              QStringLiteral("success"));
    EXPECT_EQ(copyData(QByteArray("dadav://x/3") + '\0'), 1);
    drainEvents();
    EXPECT_EQ(appLog().filter(QStringLiteral("link dadav://")),
              (QStringList{QStringLiteral("link dadav://x/1"), QStringLiteral("link dadav://x/2"),
                           QStringLiteral("link dadav://x/3")}))
        << "the kept links first, in their order, each once";
    EXPECT_EQ(appCalls(QStringLiteral("app.dadav/deep_links"), QStringLiteral("ready")).kind,
              QStringLiteral("success"));
    drainEvents();
    // The hold is emptied when it is handed over, so a repeated "ready" finds nothing to send and
    // the total stays at 3.
    EXPECT_EQ(appLog().filter(QStringLiteral("link dadav://")).size(), 3) << "a second ready repeats none";
}

TEST_F(HostWindowTest, AnAppThatNeverListensGetsNoLinksAndAFullHoldRefusesMore) {
    qputenv("DADAV_STUB_NO_READY", "1");
    ASSERT_TRUE(create());
    drainEvents();
    // Fills the hold to its limit: numbers 0 to 31 make 32 links, and all of them are accepted.
    // The next one is refused and leaves the counter at 32.
    for (std::size_t i = 0; i < HostWindow::kMaxHeldLinks; ++i)
        ASSERT_EQ(copyData("dadav://x/" + QByteArray::number(static_cast<qulonglong>(i)) + '\0'), 1) << i;
    EXPECT_EQ(copyData(QByteArray("dadav://x/more") + '\0'), 0);
    EXPECT_EQ(fx.properties.get(kDeepLinkReceivedProperty), HostWindow::kMaxHeldLinks);

    // Destroys the native window while the HostWindow object lives on, so messages can still be
    // dispatched to it and must be turned down.
    window->destroyNativeWindow();
    EXPECT_EQ(copyData(QByteArray("dadav://x/late") + '\0'), 0) << "a closing window takes none";
    // Teardown removes the property altogether, so get() gives nothing rather than 0.
    EXPECT_FALSE(fx.properties.get(kDeepLinkReceivedProperty));
}

// Follows presentation windows through their life. The map key is the kind, a colon and the token;
// the audience token is not part of it. A request with a known key therefore keeps or replaces
// that window, while another kind gets an entry of its own.
TEST_F(HostWindowTest, OpensRetitlesReplacesAndClosesPresentationWindows) {
    ASSERT_TRUE(create({QStringLiteral("ignored-by-presentations")}));
    drainEvents();
    const AppSaw opened = open(QStringLiteral("wheel"), QStringLiteral("Giveaway wheel"));
    EXPECT_EQ(opened.kind, QStringLiteral("success"));
    EXPECT_TRUE(opened.value.isNull());
    ASSERT_EQ(window->presentationWindows().size(), 1u);
    // A plain pointer kept for comparing identity: the same address after a later request means
    // that the window was kept. It dangles once the window is replaced.
    PresentationWindow* first = window->presentationWindows().begin()->second.get();
    EXPECT_EQ(window->presentationWindows().begin()->first, QByteArray("wheel:") + kToken.toUtf8());
    EXPECT_EQ(first->project().entryPoint, QStringLiteral("desktopPresentationMain"));
    // The arguments are kind, token and audience token, the last empty when there is none. The
    // main window's own launch arguments are not passed on.
    EXPECT_EQ(first->project().arguments, (QStringList{QStringLiteral("wheel"), kToken, QString()}));
    EXPECT_EQ(first->nativeHandle()->windowTitle(), QStringLiteral("DADAV \u2014 Giveaway wheel"));
    EXPECT_EQ(first->nativeHandle()->minimumSize(), QSize(320, 180));
    drainEvents();
    EXPECT_TRUE(first->shown());
    // A presentation runs an engine of its own, and that engine gets none of the main window's
    // plug-ins.
    EXPECT_NE(first->viewController()->engine(), window->viewController()->engine());
    EXPECT_TRUE(first->viewController()->engine()->plugins().registeredPlugins().isEmpty());

    // Same kind, token and audience: retitled in place.
    EXPECT_EQ(open(QStringLiteral("wheel"), QStringLiteral(" Second title")).kind, QStringLiteral("success"));
    ASSERT_EQ(window->presentationWindows().size(), 1u);
    EXPECT_EQ(window->presentationWindows().begin()->second.get(), first);
    // Two spaces after the dash: the title is used as sent, without trimming its leading space.
    EXPECT_EQ(first->nativeHandle()->windowTitle(), QStringLiteral("DADAV \u2014  Second title"));

    // An empty audience token is no audience token; another one replaces the window.
    EXPECT_EQ(open(QStringLiteral("wheel"), QStringLiteral("t"), EncodableValue(QString())).kind,
              QStringLiteral("success"));
    EXPECT_EQ(window->presentationWindows().begin()->second.get(), first);
    // The key is the same but the audience differs, so the old window gives way to a new one and
    // the map still has one entry. An audience goes in as a launch argument, which a running app
    // could not be given anew. `first` must not be used after this.
    EXPECT_EQ(open(QStringLiteral("wheel"), QStringLiteral("t"), EncodableValue(kAudience)).kind,
              QStringLiteral("success"));
    ASSERT_EQ(window->presentationWindows().size(), 1u);
    PresentationWindow* replaced = window->presentationWindows().begin()->second.get();
    EXPECT_EQ(replaced->audienceToken(), kAudience);
    EXPECT_EQ(replaced->project().arguments, (QStringList{QStringLiteral("wheel"), kToken, kAudience}));

    EXPECT_EQ(open(QStringLiteral("tiers"), QStringLiteral("Tier board")).kind, QStringLiteral("success"));
    EXPECT_EQ(window->presentationWindows().size(), 2u);

    // A window the user closed is pruned and opened anew.
    QPointer<QWidget> closedNative = replaced->nativeHandle();
    closedNative->close();
    drainEvents();
    // Closing takes away the native part alone. The PresentationWindow object stays in the map, so
    // `replaced` can still be read here; the next open request clears it out.
    EXPECT_EQ(replaced->nativeHandle(), nullptr);
    EXPECT_TRUE(window->nativeHandle()->isVisible()) << "closing a presentation leaves the main window";
    EXPECT_EQ(open(QStringLiteral("wheel"), QStringLiteral("t"), EncodableValue(kAudience)).kind,
              QStringLiteral("success"));
    EXPECT_NE(window->presentationWindows().begin()->second->nativeHandle(), nullptr);

    const AppSaw closed =
        appCalls(QStringLiteral("app.dadav/presentation_windows"), QStringLiteral("closeAll"));
    EXPECT_EQ(closed.kind, QStringLiteral("success"));
    EXPECT_TRUE(window->presentationWindows().empty());
    // With nothing open, closeAll is still a success, so the app may call it without asking first.
    EXPECT_EQ(appCalls(QStringLiteral("app.dadav/presentation_windows"), QStringLiteral("closeAll")).kind,
              QStringLiteral("success"));
}

// Sends requests that each break a rule and expects the same error for all of them. Checking that
// the map is still empty afterwards shows that a refused request opens nothing.
TEST_F(HostWindowTest, RefusesInvalidPresentationRequests) {
    ASSERT_TRUE(create());
    drainEvents();
    struct Case {
        const char* name;
        EncodableValue arguments;
    };
    auto request = [](QString kind, QString token, QString title) {
        return EncodableMap{{QStringLiteral("kind"), EncodableValue(kind)},
                            {QStringLiteral("token"), EncodableValue(token)},
                            {QStringLiteral("title"), EncodableValue(title)}};
    };
    // Adds an audience token, even a null one, to a request with otherwise ordinary values, so
    // that the token is what gets it refused.
    auto withAudience = [&](EncodableValue audience) {
        auto map = request(QStringLiteral("draw"), kToken, QStringLiteral("Draw"));
        map.emplace(QStringLiteral("audienceToken"), std::move(audience));
        return map;
    };
    // The rows sit just outside the limits: a token of 15 or 257 characters, a title of 121. The
    // token with the dot has 16 characters, so its length is fine and the dot alone spoils it. A
    // title of nothing but spaces is refused although a leading space is allowed.
    const Case cases[] = {
        {"kind in capitals", request(QStringLiteral("Wheel"), kToken, QStringLiteral("t"))},
        {"kind with underscore", request(QStringLiteral("wheel_overlay"), kToken, QStringLiteral("t"))},
        {"short token", request(QStringLiteral("wheel"), QString(15, QLatin1Char('a')), QStringLiteral("t"))},
        {"long token", request(QStringLiteral("wheel"), QString(257, QLatin1Char('a')), QStringLiteral("t"))},
        {"token with a dot",
         request(QStringLiteral("wheel"), QStringLiteral("abcdefghijklmno."), QStringLiteral("t"))},
        {"title of spaces", request(QStringLiteral("wheel"), kToken, QStringLiteral("   "))},
        {"title with a tab", request(QStringLiteral("wheel"), kToken, QStringLiteral("a\tb"))},
        {"title of 121 units", request(QStringLiteral("wheel"), kToken, QString(121, QLatin1Char('a')))},
        {"audience null", withAudience(EncodableValue())},
        {"audience a number", withAudience(EncodableValue(std::int32_t{1}))},
        {"audience breaks the token rule", withAudience(EncodableValue(QStringLiteral("short")))},
        {"not a map", EncodableValue(engine::EncodableList{EncodableValue(QStringLiteral("wheel"))})},
        {"a text", EncodableValue(QStringLiteral("wheel"))},
    };
    for (const auto& c : cases) {
        const AppSaw saw =
            appCalls(QStringLiteral("app.dadav/presentation_windows"), QStringLiteral("open"), c.arguments);
        EXPECT_EQ(saw.code, QStringLiteral("invalid_arguments")) << c.name;
        EXPECT_EQ(saw.message, QStringLiteral("Invalid presentation request.")) << c.name;
    }
    EXPECT_TRUE(window->presentationWindows().empty());
    // Method names are matched with their letter case, so "Open" is an unknown method and not a
    // bad request.
    EXPECT_EQ(appCalls(QStringLiteral("app.dadav/presentation_windows"), QStringLiteral("Open")).kind,
              QStringLiteral("notImplemented"));
}

TEST_F(HostWindowTest, PresentationFailuresAreAnswered) {
    ASSERT_TRUE(create());
    drainEvents();
    // Set after create(), and naming the entry point of presentations, so the main window is
    // already running and only the new engine fails to start.
    qputenv("DADAV_STUB_FAIL_ENTRY", "desktopPresentationMain");
    AppSaw saw = open(QStringLiteral("chat"), QStringLiteral("Chat"));
    EXPECT_EQ(saw.code, QStringLiteral("open_failed"));
    EXPECT_EQ(saw.message, QStringLiteral("The presentation engine could not start."));
    EXPECT_TRUE(window->presentationWindows().empty());
    qunsetenv("DADAV_STUB_FAIL_ENTRY");

    // Now the call cannot even get its turn, because the message that would process it cannot be
    // posted. The host answers at once and takes the call out of the queue again; left there it
    // would be answered a second time later.
    fx.poster.failing.insert(HostWindow::kPresentationCallMessage);
    saw = open(QStringLiteral("chat"), QStringLiteral("Chat"));
    EXPECT_EQ(saw.code, QStringLiteral("window_unavailable"));
    EXPECT_EQ(saw.message, QStringLiteral("The presentation request could not be queued."));
    EXPECT_EQ(window->queuedPresentationCalls(), 0u);
    fx.poster.failing.clear();

    // Here the ask alone is set. The update blocks the whole channel, so even closeAll gets this
    // answer.
    window->setUpdateGenerations(0, 9);
    saw = appCalls(QStringLiteral("app.dadav/presentation_windows"), QStringLiteral("closeAll"));
    EXPECT_EQ(saw.code, QStringLiteral("update_pending"));
    EXPECT_EQ(saw.message, QStringLiteral("Finish or cancel the update before opening another view."));
}

TEST_F(HostWindowTest, TeardownAnswersQueuedCallsAndReleasesEverything) {
    ASSERT_TRUE(create());
    drainEvents();
    ASSERT_EQ(open(QStringLiteral("numbers"), QStringLiteral("Numbers")).kind, QStringLiteral("success"));
    // A QPointer turns null when its widget is deleted, which lets the last line tell a deleted
    // widget from a hidden one.
    QPointer<QWidget> presentation = window->presentationWindows().begin()->second->nativeHandle();

    // A call queued on the host but not yet processed.
    std::optional<MethodResponse> late;
    // Queued directly on the host and not through the stub, and no events run before the teardown.
    // The call is therefore certain to be still waiting when the window goes.
    window->queuePresentationCall({QStringLiteral("closeAll"), {}},
                                  std::make_unique<engine::MethodResult>([&late](const QByteArray& bytes) {
                                      // A result hands over its reply as encoded bytes, which have
                                      // to be decoded to see the error code and message.
                                      late = engine::StandardMethodCodec::decodeEnvelope(bytes);
                                  }));
    ASSERT_EQ(window->queuedPresentationCalls(), 1u);
    // Teardown has to answer the waiting call itself, since its message will find no window any
    // more. The reply is there as soon as this returns, without running events.
    window->destroyNativeWindow();
    ASSERT_TRUE(late);
    EXPECT_EQ(late->errorCode, QStringLiteral("window_unavailable"));
    EXPECT_EQ(late->errorMessage, QStringLiteral("The studio window is closing."));
    EXPECT_TRUE(window->closing());
    EXPECT_TRUE(window->presentationWindows().empty());
    EXPECT_TRUE(fx.properties.properties.isEmpty());
    EXPECT_EQ(window->viewController(), nullptr);
    EXPECT_EQ(fx.webView.shutdowns, 1);
    // Qt deletes such widgets through a posted DeferredDelete event. Sending those events here
    // makes the deletion happen now instead of when control returns to an event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(presentation);
}

// Start-up reads the setting strictly: a DWORD of exactly 1 turns keep-running on, while 2, the
// text "1" and a missing value leave it off. Without a tray even 1 is off, because a hidden window
// could not be brought back.
TEST_F(HostWindowTest, KeepRunningFollowsTheRegistryOnlyWithATray) {
    struct Case {
        const char* name;
        std::optional<std::uint32_t> dword;
        bool text;
        bool trayAvailable;
        bool keepRunning;
    };
    const Case cases[] = {
        {"value 1", 1u, false, true, true},
        {"value 2", 2u, false, true, false},
        {"a text value", std::nullopt, true, true, false},
        {"absent", std::nullopt, false, true, false},
        {"no tray", 1u, false, false, false},
    };
    for (const auto& c : cases) {
        fx.registry.values.clear();
        // Reset first and set `available` afterwards, as the reset puts back the fake's defaults.
        fx.tray = {};
        fx.tray.available = c.trayAvailable;
        if (c.dword)
            (void)fx.registry.setDword(platform::RegistryHive::CurrentUser, kSettingsKey,
                                       QStringLiteral("KeepRunning"), *c.dword);
        if (c.text)
            fx.registry.setText(kSettingsKey, QStringLiteral("KeepRunning"), QStringLiteral("1"));
        ASSERT_TRUE(create()) << c.name;
        EXPECT_EQ(window->keepRunning(), c.keepRunning) << c.name;
        EXPECT_EQ(fx.tray.present, c.keepRunning) << c.name;
        if (c.keepRunning) {
            EXPECT_EQ(fx.tray.tip, QStringLiteral("DADAV is running"));
        }
        // The window must be gone before the next round changes the registry and the tray, or its
        // teardown would run against fakes already prepared for the next case.
        window.reset();
        drainEvents();
    }
}

TEST_F(HostWindowTest, SetKeepRunningWritesTheRegistryOrChangesNothing) {
    ASSERT_TRUE(create());
    drainEvents();
    fx.registry.failWrites = true;
    // The return value is the state now in force, not whether the call worked. The icon goes up
    // before the registry is written, so a failed write has to take it down again and leave the
    // setting off.
    EXPECT_FALSE(window->setKeepRunning(true));
    EXPECT_FALSE(fx.tray.present) << "the icon added for the change goes again";
    fx.registry.failWrites = false;
    EXPECT_TRUE(window->setKeepRunning(true));
    EXPECT_EQ(
        fx.registry.getDword(platform::RegistryHive::CurrentUser, kSettingsKey, QStringLiteral("KeepRunning"))
            .value,
        1u);

    // With keep-running on, an approved close hides the window; turning it off shows it again.
    window->nativeHandle()->close();
    // The stub's yes and the decision that follows it both come through the event loop, so hiding
    // has to be waited for.
    EXPECT_TRUE(
        processEventsUntil([&] { return !window->nativeHandle()->isVisible(); }, std::chrono::seconds(5)));
    // False is the expected answer here, as keep-running is now off. The window must show again
    // because its tray icon, the way back to it, is being removed.
    EXPECT_FALSE(window->setKeepRunning(false));
    EXPECT_TRUE(window->nativeHandle()->isVisible());
    EXPECT_FALSE(fx.tray.present);
    // Turning it off stores 0 and does not delete the value.
    EXPECT_EQ(
        fx.registry.getDword(platform::RegistryHive::CurrentUser, kSettingsKey, QStringLiteral("KeepRunning"))
            .value,
        0u);
}

TEST_F(HostWindowTest, TheTrayMenuQuitsAndTheIconReturnsAfterTheTrayHostRestarts) {
    (void)fx.registry.setDword(platform::RegistryHive::CurrentUser, kSettingsKey,
                               QStringLiteral("KeepRunning"), 1);
    ASSERT_TRUE(create());
    drainEvents();
    ASSERT_TRUE(window->keepRunning());

    // The tray host restarts and the icon cannot come back: keep-running ends and the window shows.
    window->nativeHandle()->hide();
    fx.tray.available = false;
    // Windows broadcasts this message when the taskbar has been created anew, and the icons in it
    // are lost. The window reacts by adding its icon again, which fails here because the tray is
    // not available.
    window->dispatch(window->taskbarCreatedMessage(), 0, 0);
    EXPECT_FALSE(window->keepRunning());
    EXPECT_TRUE(window->nativeHandle()->isVisible());

    fx.tray.available = true;
    ASSERT_TRUE(window->setKeepRunning(true));
    window->nativeHandle()->hide();
    // Selecting the icon brings the hidden window back.
    window->dispatch(HostWindow::kTrayIconMessage, 1, kNinSelect);
    EXPECT_TRUE(window->nativeHandle()->isVisible());

    // Decides beforehand what the fake menu returns, as the menu is shown and answered within the
    // dispatch below.
    fx.tray.menuChoice = HostWindow::kTrayQuitCommand;
    window->dispatch(HostWindow::kTrayIconMessage, 1, kWmContextMenu);
    EXPECT_EQ(fx.tray.menuItems,
              (QStringList{QStringLiteral("Open DADAV"), QStringLiteral("-"), QStringLiteral("Quit DADAV")}));
    // Still in time after the menu choice: the app is asked first, and the window is not destroyed
    // until its yes comes in while events run.
    window->setQuitWhenDestroyed(true);
    drainEvents();
    EXPECT_EQ(window->nativeHandle(), nullptr) << "Quit closes even with keep-running on";
    // Exactly one quit, with exit code 0.
    EXPECT_EQ(fx.poster.quits, std::vector<int>{0});
}

TEST_F(HostWindowTest, EveryChannelMethodAnswersAsTheAppExpects) {
    // The path of the running program, which the login entry has to point at to be known as our
    // own.
    fx.process.self = QStringLiteral("/opt/dadav/dadav_desktop_preview");
    ASSERT_TRUE(create());
    drainEvents();
    const QString bg = QStringLiteral("app.dadav/desktop_background");
    const QString win = QStringLiteral("app.dadav/desktop_window");
    const EncodableValue none;
    const EncodableValue yes(true);
    const EncodableValue no(false);
    struct Case {
        QString channel;
        const char* method;
        EncodableValue arguments;
        const char* kind;
        EncodableValue value;
        // Empty unless a row gives them, as a success and an unknown method carry neither a code
        // nor a message.
        const char* code = "";
        const char* message = "";
    };
    const char* invalid = "invalid_arguments";
    // The rows run in order on one window and build on each other: "getEnabled" says no, then yes
    // after "setEnabled" has turned it on. "setEnabled" answers the new state, but
    // "setVazezShortcutEnabled" answers whether the wish was met, so turning it off gives yes. The
    // getters ignore whatever argument they are sent.
    const Case cases[] = {
        {bg, "getEnabled", none, "success", no},
        {bg, "setEnabled", EncodableValue(std::int32_t{1}), "error", none, invalid, "Expected a boolean."},
        {bg, "getEnabled", EncodableValue(QStringLiteral("any")), "success", no},
        {bg, "setEnabled", yes, "success", yes},
        {bg, "getEnabled", none, "success", yes},
        {bg, "setEnabled", no, "success", no},
        {bg, "setLaunchAtLogin", none, "error", none, invalid, "Expected a boolean."},
        {bg, "setLaunchAtLogin", EncodableValue(std::int32_t{1}), "error", none, invalid,
         "Expected a boolean."},
        {bg, "getLaunchAtLogin", EncodableValue(QStringLiteral("any")), "success",
         EncodableValue(QStringLiteral("disabled"))},
        {bg, "setLaunchAtLogin", yes, "success", EncodableValue(QStringLiteral("registered"))},
        {bg, "getLaunchAtLogin", none, "success", EncodableValue(QStringLiteral("registered"))},
        {bg, "setLaunchAtLogin", no, "success", EncodableValue(QStringLiteral("disabled"))},
        {bg, "getLaunchAtLogin", none, "success", EncodableValue(QStringLiteral("disabled"))},
        {bg, "getUpdateStatus", none, "success", EncodableValue(QStringLiteral("manual"))},
        {bg, "checkForUpdates", none, "success", EncodableValue(QStringLiteral("manual"))},
        {bg, "openLoginSettings", none, "success", none},
        {bg, "GetEnabled", none, "notImplemented", none},
        {win, "setVazezShortcutEnabled", EncodableValue(QStringLiteral("on")), "error", none, invalid,
         "Expected a shortcut enabled flag."},
        {win, "setVazezShortcutEnabled", yes, "success", yes},
        {win, "setVazezShortcutEnabled", no, "success", yes},
        {win, "activate", none, "success", none},
        {win, "startCapture", none, "success", none},
        {win, "captureStatus", none, "success", EncodableValue(QStringLiteral("waiting"))},
        {win, "setCaptureHidden", EncodableValue(QStringLiteral("true")), "notImplemented", none},
        {win, "setCaptureHidden", yes, "success", none},
        {win, "setCaptureHidden", no, "success", none},
        {win, "Activate", none, "notImplemented", none},
        {QStringLiteral("app.dadav/vazez_live"), "isActive", none, "notImplemented", none},
        {QStringLiteral("app.dadav/deep_links"), "Ready", none, "notImplemented", none},
    };
    for (const auto& c : cases) {
        const AppSaw saw = appCalls(c.channel, QString::fromLatin1(c.method), c.arguments);
        const std::string name = c.channel.toStdString() + " " + c.method;
        EXPECT_EQ(saw.kind, QString::fromLatin1(c.kind)) << name;
        EXPECT_EQ(saw.value, c.value) << name;
        EXPECT_EQ(saw.code, QString::fromLatin1(c.code)) << name;
        EXPECT_EQ(saw.message, QString::fromLatin1(c.message)) << name;
    }
    // Two openings in this order, from "openLoginSettings" and "startCapture". The update rows
    // answer "manual" and open nothing.
    EXPECT_EQ(fx.shell.opened, (QStringList{QStringLiteral("ms-settings:startupapps"),
                                            QStringLiteral("ms-screenclip://?clippingMode=Rectangle")}));
    EXPECT_FALSE(fx.runAtLogin.stored()) << "our own entry was removed";
    // "setCaptureHidden" was sent with yes and then with no, and must not leave the window
    // minimised.
    EXPECT_FALSE(window->nativeHandle()->isMinimized());
}

TEST_F(HostWindowTest, SystemFailuresAreAnsweredWithTheirErrors) {
    ASSERT_TRUE(create());
    drainEvents();
    const QString bg = QStringLiteral("app.dadav/desktop_background");
    const QString win = QStringLiteral("app.dadav/desktop_window");

    // Windows' ShellExecute reports success with values above 32, so 32 is the highest failure and
    // tests the edge.
    fx.shell.openResult = 32;
    AppSaw saw = appCalls(bg, QStringLiteral("openLoginSettings"));
    EXPECT_EQ(saw.code, QStringLiteral("settings_unavailable"));
    EXPECT_EQ(saw.message, QStringLiteral("Could not open Windows Startup settings."));
    // The code goes into the message as a signed decimal number: "(code 2)." and "(code -5).".
    for (const std::int64_t code : {std::int64_t{2}, std::int64_t{-5}}) {
        fx.shell.openResult = code;
        saw = appCalls(win, QStringLiteral("startCapture"));
        EXPECT_EQ(saw.code, QStringLiteral("launch_failed"));
        EXPECT_EQ(saw.message, QStringLiteral("Windows screen clipping could not start (code ") +
                                   QString::number(code) + QStringLiteral(")."));
    }

    // The clipboard changed since the capture started and holds a bitmap: captured.
    fx.shell.bitmap = true;
    fx.shell.toolInForeground = true;
    // A bitmap already on the clipboard is not taken for a capture while the clipboard's sequence
    // number has not moved. With the clipping tool in front, the answer is "selecting".
    EXPECT_EQ(*appCalls(win, QStringLiteral("captureStatus")).value.get<QString>(),
              QStringLiteral("selecting"));
    // The number has moved and a bitmap is there, so the capture is done, even with the tool still
    // in front.
    fx.shell.sequence = 2;
    EXPECT_EQ(*appCalls(win, QStringLiteral("captureStatus")).value.get<QString>(),
              QStringLiteral("captured"));
    // A changed clipboard without a bitmap, such as copied text, does not count, and the tool in
    // front decides again.
    fx.shell.bitmap = false;
    EXPECT_EQ(*appCalls(win, QStringLiteral("captureStatus")).value.get<QString>(),
              QStringLiteral("selecting"));

    fx.hotKeys.available = false;
    EXPECT_EQ(appCalls(win, QStringLiteral("setVazezShortcutEnabled"), EncodableValue(true)).value,
              EncodableValue(false))
        << "another program holds the keys";
    // Turning the shortcut off is met even when it was never registered, so this is true though
    // the keys belong to another program.
    EXPECT_EQ(appCalls(win, QStringLiteral("setVazezShortcutEnabled"), EncodableValue(false)).value,
              EncodableValue(true));

    // A failing login entry or package lookup is the one system error; the keep-running write
    // that fails answers the old value.
    const QString failed = QStringLiteral("Windows could not complete this request. Try again.");
    fx.runAtLogin.failWrites(true);
    saw = appCalls(bg, QStringLiteral("setLaunchAtLogin"), EncodableValue(true));
    EXPECT_EQ(saw.code, QStringLiteral("system_settings_failed"));
    EXPECT_EQ(saw.message, failed);
    fx.runAtLogin.failReads(true);
    EXPECT_EQ(appCalls(bg, QStringLiteral("getLaunchAtLogin")).code,
              QStringLiteral("system_settings_failed"));
    // A non-zero result stands for a failed package lookup, and both update methods depend on that
    // lookup.
    fx.packages.packageResult = 5;
    EXPECT_EQ(appCalls(bg, QStringLiteral("getUpdateStatus")).message, failed);
    EXPECT_EQ(appCalls(bg, QStringLiteral("checkForUpdates")).message, failed);
    // This is the store for KeepRunning, separate from the login entry. Its failure is no error to
    // the app: the reply is a success that carries the unchanged value.
    fx.registry.failWrites = true;
    EXPECT_EQ(appCalls(bg, QStringLiteral("setEnabled"), EncodableValue(true)).value, EncodableValue(false));
    EXPECT_EQ(appCalls(bg, QStringLiteral("getEnabled")).value, EncodableValue(false));
}

TEST_F(HostWindowTest, DuringTeardownTheChannelsAnswerThatTheWindowIsClosing) {
    ASSERT_TRUE(create());
    drainEvents();
    // From here on there is no app to call from, so the handlers are called directly below.
    window->destroyNativeWindow();
    struct Case {
        bool background;
        const char* method;
        const char* message;
    };
    // The wording differs by channel: the background one names the program, the window one the
    // studio window.
    const Case cases[] = {
        {true, "getEnabled", "DADAV is closing."},
        {true, "setLaunchAtLogin", "DADAV is closing."},
        {false, "activate", "The studio window is closing."},
        {false, "setCaptureHidden", "The studio window is closing."},
    };
    for (const auto& c : cases) {
        std::optional<MethodResponse> reply;
        auto result = std::make_unique<engine::MethodResult>([&reply](const QByteArray& bytes) {
            reply = engine::StandardMethodCodec::decodeEnvelope(bytes);
        });
        // The text "x" would be a wrong argument for two of these methods. That they still answer
        // "closing" shows that this check comes before the one on arguments.
        const engine::MethodCall call{QString::fromLatin1(c.method), EncodableValue(QStringLiteral("x"))};
        if (c.background)
            window->handleBackgroundCall(call, std::move(result));
        else
            window->handleWindowCall(call, std::move(result));
        // The reply has to be there without running events.
        ASSERT_TRUE(reply) << c.method;
        EXPECT_EQ(reply->errorCode, QStringLiteral("window_unavailable")) << c.method;
        EXPECT_EQ(reply->errorMessage, QString::fromLatin1(c.message)) << c.method;
    }
}

// The gate lets one question be open at a time, and anything but a plain yes leaves the window as
// it was. Close attempts come in both through the widget and as a window message, and both must
// end at the same gate.
TEST_F(HostWindowTest, TheAppIsAskedOnceAndOnlyItsYesCloses) {
    ASSERT_TRUE(create());
    drainEvents();
    window->setQuitWhenDestroyed(true);
    closeAnswers(QStringLiteral("hold"));
    window->nativeHandle()->close();
    window->nativeHandle()->close();
    drainEvents();
    window->dispatch(kWmClose, 0, 0);
    drainEvents();
    EXPECT_EQ(closeQuestions(), 1) << "one question however often the window is closed";

    // An answer of the wrong type, and an error, are a no.
    release(0, QStringLiteral("text"));
    drainEvents();
    EXPECT_NE(window->nativeHandle(), nullptr);
    closeAnswers(QStringLiteral("error"));
    window->nativeHandle()->close();
    drainEvents();
    // The earlier question has been settled, so a new close attempt asks anew instead of being
    // swallowed.
    EXPECT_EQ(closeQuestions(), 2);
    EXPECT_NE(window->nativeHandle(), nullptr);

    // Read before the closing, because the window lets go of its gate in the teardown and
    // closeGate() is null afterwards.
    const std::uint64_t before = window->closeGate()->requestNumber;
    closeAnswers(QStringLiteral("yes"));
    window->nativeHandle()->close();
    drainEvents();
    EXPECT_EQ(window->closeGate(), nullptr) << "torn down";
    EXPECT_EQ(window->nativeHandle(), nullptr);
    EXPECT_EQ(fx.poster.quits, std::vector<int>{0});
    EXPECT_GT(before, 0u);
}

// With keep-running on, the app's yes hides the window; with a quit requested from the tray it
// destroys it. The request can be made while a question is already open, and then decides what
// that question's yes will do.
TEST_F(HostWindowTest, KeepRunningHidesOnYesAndQuitDuringAQuestionEndsTheProgram) {
    (void)fx.registry.setDword(platform::RegistryHive::CurrentUser, kSettingsKey,
                               QStringLiteral("KeepRunning"), 1);
    ASSERT_TRUE(create());
    drainEvents();
    ASSERT_TRUE(window->keepRunning());
    window->setQuitWhenDestroyed(true);

    window->nativeHandle()->close();
    EXPECT_TRUE(
        processEventsUntil([&] { return !window->nativeHandle()->isVisible(); }, std::chrono::seconds(5)));
    EXPECT_EQ(window->closeGate()->requestNumber, 1u);
    window->setUpdateGenerations(4, 0);
    window->dispatch(kWmCommand, HostWindow::kTrayOpenCommand, 0);
    window->dispatch(kWmCommand, HostWindow::kTrayQuitCommand, 0);
    // Gives a quit that slipped through time to take effect before the checks below.
    drainEvents();
    EXPECT_FALSE(window->nativeHandle()->isVisible()) << "the tray menu waits out an update hand-over";
    EXPECT_FALSE(window->closeGate()->quitRequested);
    window->setUpdateGenerations(0, 0);
    window->dispatch(kWmCommand, HostWindow::kTrayOpenCommand, 0);
    EXPECT_TRUE(window->nativeHandle()->isVisible());
    // Question number 2, and the stub still says yes by default, so the window is hidden again and
    // has to be reopened for the next part.
    window->nativeHandle()->close();
    drainEvents();
    EXPECT_EQ(window->closeGate()->requestNumber, 2u) << "asked again with a new number";
    window->dispatch(kWmCommand, HostWindow::kTrayOpenCommand, 0);

    // A no to a question from Quit leaves the window and forgets the quit.
    closeAnswers(QStringLiteral("hold"));
    window->nativeHandle()->close();
    drainEvents();
    window->dispatch(kWmCommand, HostWindow::kTrayQuitCommand, 0);
    drainEvents();
    // The quit is noted in the gate and no further question is asked.
    EXPECT_EQ(closeQuestions(), 3) << "Quit joins the pending question";
    EXPECT_TRUE(window->closeGate()->quitRequested);
    release(0, QStringLiteral("no"));
    drainEvents();
    EXPECT_TRUE(window->nativeHandle()->isVisible());
    // If the mark stayed, a later ordinary close would end the program instead of hiding the
    // window.
    EXPECT_FALSE(window->closeGate()->quitRequested);

    // The updater cannot ask beside a pending close question.
    window->nativeHandle()->close();
    drainEvents();
    EXPECT_EQ(closeQuestions(), 4);
    EXPECT_EQ(window->closeGate()->requestNumber, 4u);
    fx.updates.asking = 7;
    window->dispatch(HostWindow::kUpdateCloseAskMessage, 7, 0);
    // The updater is told no at once, without asking the app, because one yes could otherwise be
    // taken for two different questions.
    EXPECT_EQ(fx.updates.answers, (std::vector<std::pair<std::uint64_t, bool>>{{7, false}}));
    EXPECT_EQ(window->updateSession(), 0u);

    // Quit while that question is pending: its yes destroys the window despite keep-running.
    window->dispatch(kWmCommand, HostWindow::kTrayQuitCommand, 0);
    drainEvents();
    EXPECT_EQ(closeQuestions(), 4);
    // The first two questions were answered at once, the third was held as index 0, so the fourth
    // is index 1.
    release(1, QStringLiteral("yes"));
    drainEvents();
    EXPECT_EQ(window->nativeHandle(), nullptr);
    EXPECT_EQ(fx.poster.quits, std::vector<int>{0});
}

TEST_F(HostWindowTest, LateAnswersAndFailedPostsChangeNothing) {
    ASSERT_TRUE(create());
    drainEvents();
    closeAnswers(QStringLiteral("hold"));

    // The decision cannot be posted: the gate is idle again and the next close asks anew.
    fx.poster.failing.insert(HostWindow::kCloseDecisionMessage);
    window->nativeHandle()->close();
    drainEvents();
    // The app did say yes, but the message that would carry out the decision fails. The window
    // stays, and the gate must not be left pending, or no later close could ask again.
    release(0, QStringLiteral("yes"));
    drainEvents();
    EXPECT_NE(window->nativeHandle(), nullptr);
    EXPECT_FALSE(window->closeGate()->requestPending);
    fx.poster.failing.clear();

    // A destroy request that cannot be posted leaves the window with the debug line.
    fx.poster.failing.insert(Win32Window::kDestroyWindowMessage);
    closeAnswers(QStringLiteral("yes"));
    window->nativeHandle()->close();
    drainEvents();
    EXPECT_NE(window->nativeHandle(), nullptr);
    EXPECT_TRUE(fx.debug.lines.contains(QStringLiteral("DADAV could not queue window shutdown.\n")));
    // The approval is withdrawn with the failed attempt, so the yes given for this attempt does
    // not carry over to the next.
    EXPECT_FALSE(window->closeGate()->closeApproved);
    fx.poster.failing.clear();

    // A question still open at teardown: its answer is dropped.
    closeAnswers(QStringLiteral("hold"));
    window->nativeHandle()->close();
    drainEvents();
    // A copy of the shared pointer keeps the gate alive after the window drops its own, so its
    // state can still be read after the teardown.
    const auto gate = window->closeGate();
    EXPECT_TRUE(gate->requestPending);
    // Taken as a starting value, so the test does not depend on how often the updater was stopped
    // before.
    const int stops = fx.updates.stops;
    window->destroyNativeWindow();
    EXPECT_FALSE(gate->active);
    EXPECT_FALSE(gate->takeAnswer(gate->requestNumber - 1, true));
    EXPECT_EQ(fx.updates.stops, stops + 1) << "teardown stops the updater's wait";
}

// Goes through the update hand-over. The updater asks with a generation number, the host asks the
// app and passes the answer back, and a yes that the updater takes keeps the window disabled until
// the updater either gives up or closes the program. Messages are checked against the number the
// updater itself names, so late ones do nothing.
TEST_F(HostWindowTest, AnUpdateAsksTheAppDisablesTheWindowAndClosesForTheInstall) {
    ASSERT_TRUE(create());
    drainEvents();
    window->setQuitWhenDestroyed(true);

    // An ask for a generation the updater no longer asks about is ignored.
    window->dispatch(HostWindow::kUpdateCloseAskMessage, 4, 0);
    EXPECT_TRUE(fx.updates.answers.empty());

    // A window disabled by something else is not asked for, nor brought forward.
    window->nativeHandle()->hide();
    window->nativeHandle()->setEnabled(false);
    fx.updates.asking = 3;
    window->dispatch(HostWindow::kUpdateCloseAskMessage, 3, 0);
    // The answer is no straight away. The window stays hidden and the app gets no question.
    EXPECT_EQ(fx.updates.answers, (std::vector<std::pair<std::uint64_t, bool>>{{3, false}}));
    EXPECT_FALSE(window->nativeHandle()->isVisible());
    EXPECT_EQ(closeQuestions(), 0);
    window->nativeHandle()->setEnabled(true);

    // The app agrees but the updater has given up meanwhile: the window comes back.
    fx.updates.asking = 5;
    // The updater will not take the answer, as when it has stopped waiting. The app's yes must
    // then be undone, or the window would stay disabled with nobody left to enable it.
    fx.updates.takesAnswers = false;
    window->dispatch(HostWindow::kUpdateCloseAskMessage, 5, 0);
    // The session number is set as soon as the ask is dispatched, before the app has answered, and
    // from then on it blocks other close attempts.
    EXPECT_EQ(window->updateSession(), 5u);
    EXPECT_TRUE(window->nativeHandle()->isVisible()) << "brought forward for the question";
    window->dispatch(kWmClose, 0, 0);
    drainEvents();
    EXPECT_EQ(closeQuestions(), 1) << "a close attempt during the hand-over asks nothing";
    EXPECT_EQ(window->updateSession(), 0u);
    EXPECT_TRUE(window->nativeHandle()->isEnabled());
    // The answer was offered even though the updater did not take it.
    EXPECT_EQ(fx.updates.answers.back(), (std::pair<std::uint64_t, bool>{5, true}));

    // Agreed, then the updater gives up: enabled again.
    fx.updates.takesAnswers = true;
    fx.updates.asking = 6;
    window->dispatch(HostWindow::kUpdateCloseAskMessage, 6, 0);
    drainEvents();
    // This time the yes was taken, so the window stays disabled while the updater prepares.
    EXPECT_FALSE(window->nativeHandle()->isEnabled());
    EXPECT_TRUE(window->disabledForUpdate());
    // The generation is right, but the updater does not report that it is closing for it, so the
    // message is ignored.
    window->dispatch(HostWindow::kUpdateShutdownMessage, 6, 0);
    EXPECT_NE(window->nativeHandle(), nullptr) << "no install without the updater closing";
    // The updater gave up before installing: the window is enabled and the session is cleared,
    // which makes room for the next ask.
    window->dispatch(HostWindow::kUpdateEndedMessage, 6, 0);
    EXPECT_TRUE(window->nativeHandle()->isEnabled());
    EXPECT_EQ(window->updateSession(), 0u);

    // The app says no: the updater is told so.
    closeAnswers(QStringLiteral("no"));
    fx.updates.asking = 8;
    window->dispatch(HostWindow::kUpdateCloseAskMessage, 8, 0);
    drainEvents();
    EXPECT_EQ(fx.updates.answers.back(), (std::pair<std::uint64_t, bool>{8, false}));
    EXPECT_EQ(window->updateSession(), 0u);

    // Agreed and installing: an older generation is ignored, the current one closes without asking.
    closeAnswers(QStringLiteral("yes"));
    fx.updates.asking = 9;
    window->dispatch(HostWindow::kUpdateCloseAskMessage, 9, 0);
    drainEvents();
    // Counted now, because the stub and its log go away with the window.
    const int questions = closeQuestions();
    fx.updates.closing = 9;
    window->dispatch(HostWindow::kUpdateShutdownMessage, 8, 0);
    EXPECT_NE(window->nativeHandle(), nullptr);
    // The generation matches, but the updater already reports that it is closing for 9. Enabling
    // the window now would let the user work in a program about to be replaced.
    window->dispatch(HostWindow::kUpdateEndedMessage, 9, 0);
    EXPECT_FALSE(window->nativeHandle()->isEnabled()) << "the install has begun";
    window->dispatch(HostWindow::kUpdateShutdownMessage, 9, 0);
    drainEvents();
    EXPECT_EQ(window->nativeHandle(), nullptr);
    // One question each for the generations 5, 6, 8 and 9. Generation 4 was ignored and 3 was
    // refused without asking.
    EXPECT_EQ(questions, 4);
}

} // namespace
} // namespace dadav::host

namespace dadav::host {
namespace {

TEST_F(HostWindowTest, TheHotKeyReachesTheAppOnlyWhileRegistered) {
    ASSERT_TRUE(create());
    drainEvents();
    // Dispatched without a registration, so the window has to check its own state and cannot rely
    // on Windows sending the message for registered keys alone.
    window->dispatch(kWmHotKey, HostWindow::kVazezHotKeyId, 0);
    drainEvents();
    EXPECT_FALSE(appLog().contains(QStringLiteral("host called vazezShortcut"))) << "not enabled by the app";
    fx.hotKeys.available = false;
    EXPECT_FALSE(window->setVazezShortcutEnabled(true)) << "another program holds the keys";
    // Turning it off succeeds although nothing was registered, since the result tells whether the
    // wished state holds.
    EXPECT_TRUE(window->setVazezShortcutEnabled(false));

    fx.hotKeys.available = true;
    EXPECT_TRUE(window->setVazezShortcutEnabled(true));
    // The fake keeps the identifier of the registered key, and 0 when there is none.
    EXPECT_EQ(fx.hotKeys.registered, HostWindow::kVazezHotKeyId);
    window->dispatch(kWmHotKey, HostWindow::kVazezHotKeyId, 0);
    drainEvents();
    EXPECT_EQ(appLog().count(QStringLiteral("host called vazezShortcut")), 1);

    // The keys stay registered during the hand-over, but pressing them does not reach the app: the
    // count below remains at 1.
    window->setUpdateGenerations(1, 0);
    window->dispatch(kWmHotKey, HostWindow::kVazezHotKeyId, 0);
    drainEvents();
    EXPECT_EQ(appLog().count(QStringLiteral("host called vazezShortcut")), 1)
        << "not during an update hand-over";

    window->destroyNativeWindow();
    // A key left registered would stay taken from other programs, so teardown gives it back even
    // though the app never turned it off.
    EXPECT_EQ(fx.hotKeys.registered, 0) << "teardown releases the keys";
}

} // namespace
} // namespace dadav::host
