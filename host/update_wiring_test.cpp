// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/update_wiring.h"

#include "host/desktop_system.h"
#include "host/host_window.h"
#include "host/testing/host_fakes.h"
#include "host/winsparkle_shim/winsparkle_shim_test_control.h"
#include "testing/run_task.h"

#include <QWidget>

#include <gtest/gtest.h>

namespace dadav::host {
namespace {

using dadav::test::drainEvents;
using dadav::test::processEventsUntil;

const QString kSite = QStringLiteral("https://updates.dadav.example");
// 44 characters of base64: 43 letters and one '=', the length that 32 bytes take. The refusal
// cases below are cut from this value and count on that length.
const QString kKey = QStringLiteral("PGezS0qzhnnZEOgfIj4XnfavQ/76BG6AcJ5O2FBbsLg=");
const QString kBasePath = QStringLiteral("Software\\Dunmarrow, LLC\\DADAV\\WinSparkle");
// 32 lower-case hexadecimal digits. The letters matter: toUpper() has to give a different string
// for the upper-case case.
const QString kRehearsal = QStringLiteral("0123456789abcdef0123456789abcdef");

// A null from the framework's record becomes <unset>, so a test can tell a setting that was never
// made from one set to an empty string.
QString setting(const char* name) {
    const char* value = winsparkle_shim_test_setting(name);
    return value ? QString::fromUtf8(value) : QStringLiteral("<unset>");
}

TEST(UpdateConfig, FeedAddressesMustBePlainHttpsOnARealHost) {
    // Two refusals are easy to miss: the scheme is compared with its case, so HTTPS is refused,
    // and a bare slash does not count as a path. An explicit port is allowed.
    const std::pair<const char*, bool> cases[] = {
        {"https://dadav.example/desktop/windows/appcast.xml", true},
        {"https://dadav.example:8443/a", true},
        {"http://dadav.example/a", false},
        {"HTTPS://dadav.example/a", false},
        {"https://dadav.example/a?x=1", false},
        {"https://dadav.example/a#top", false},
        {"https://dadav.example/a b", false},
        {"https://dadav.example/a\\b", false},
        {"https://dadav.example", false},
        {"https://dadav.example/", false},
        {"https:///a", false},
        {"https://user@dadav.example/a", false},
        {"https://localhost/a", false},
        {"https://.dadav.example/a", false},
        {"https://dadav.example./a", false},
        {"https://dadav.invalid/a", false},
        {"https://a.invalid/a", false},
    };
    for (const auto& [address, usable] : cases)
        EXPECT_EQ(isUsableFeedUrl(QString::fromLatin1(address)), usable) << address;

    EXPECT_TRUE(isUsableUpdateConfig({kSite, kKey}));
    EXPECT_FALSE(isUsableUpdateConfig({QStringLiteral("http://127.0.0.1:54330"), kKey}));
    EXPECT_FALSE(isUsableUpdateConfig({kSite, QString(43, QLatin1Char('A')) + QLatin1Char('=')}));
    // Without its '=' the key has 43 characters and is refused; the padding is not optional.
    EXPECT_FALSE(isUsableUpdateConfig({kSite, kKey.chopped(1)}));
    // Still 44 characters, so length alone does not decide: 42 letters and two '=' decode to 31
    // bytes, one short.
    EXPECT_FALSE(isUsableUpdateConfig({kSite, kKey.left(42) + QStringLiteral("==")}));
    // '-' belongs to the URL-safe base64 alphabet; the key must use the standard one, with '+' and
    // '/'.
    EXPECT_FALSE(isUsableUpdateConfig({kSite, QStringLiteral("-") + kKey.mid(1)}));
    EXPECT_FALSE(isUsableUpdateConfig(builtInUpdateConfig())) << "the local build runs without updates";
}

// Stands in for the main window: records the updater's messages and answers its asks.
class UpdaterWindow final : public QWidget {
public:
    // Records the message before answering, so received shows the ask even when the answer is not
    // taken. The answer is given inside the handler, with the generation that came in wParam.
    bool event(QEvent* event) override {
        if (event->type() != HostMessageEvent::eventType())
            return QWidget::event(event);
        const auto* message = static_cast<HostMessageEvent*>(event);
        received.emplace_back(message->message, message->wParam);
        if (message->message == HostWindow::kUpdateCloseAskMessage && answer)
            taken.push_back(answerUpdateShutdown(message->wParam, *answer));
        return true;
    }
    // Empty means silence, which differs from false: false refuses at once, silence lets the
    // waiting callback use up answerWait.
    std::optional<bool> answer;
    // What answerUpdateShutdown returned for the answers given; true means the answer was accepted
    // for that generation.
    std::vector<bool> taken;
    std::vector<std::pair<WindowMessageId, std::uint64_t>> received;
};

class UpdateWiringTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A value left in the surrounding environment would switch the feed or turn updates off.
        qunsetenv("DADAV_UPDATE_REHEARSAL_ID");
        winsparkle_shim_test_reset();
        // The time-out case waits this long for real; the default would hold it for 120 seconds.
        services.answerWait = std::chrono::milliseconds(200);
        services.shutdownSendWait = std::chrono::seconds(5);
    }
    void TearDown() override {
        // Shut down while the fakes still exist, then deliver what is queued while the window
        // does.
        shutdownUpdates();
        drainEvents();
        qunsetenv("DADAV_UPDATE_REHEARSAL_ID");
    }

    void configure(UpdateConfig config = {kSite, kKey}) {
        configureUpdates(&window, false, services, config);
    }

    // Asks by way of ProcessUpdates, so the answer follows the hand-over's live state: direct or
    // manual for getUpdateStatus, checking or manual for checkForUpdates.
    QString status(const char* method) {
        DesktopSystemServices system{&packages, nullptr, nullptr, &updates};
        return queryUpdateStatus(system, QString::fromLatin1(method));
    }

    // Has the framework's thread call `callback` while this thread serves the window.
    int frameworkCalls(const char* callback) {
        // Posting returns a ticket at once; the callback may then block on its own thread, waiting
        // for the window.
        const long ticket = winsparkle_shim_test_post(callback);
        EXPECT_GT(ticket, 0) << callback;
        // -2 stands for "not finished yet", so it must not be a result of a callback; the tests
        // expect 0 or 1.
        int result = -2;
        EXPECT_TRUE(processEventsUntil(
            [&] {
                // A wait of 0 just polls. Blocking here would stop the event loop that delivers
                // the close question, and can_shutdown would time out instead of getting an
                // answer.
                result = winsparkle_shim_test_wait(ticket, 0);
                return result != -2;
            },
            std::chrono::seconds(5)))
            << callback;
        // Lets messages still queued when the callback finished reach received before the test
        // looks at it.
        drainEvents();
        return result;
    }

    std::vector<WindowMessageId> messages() const {
        std::vector<WindowMessageId> out;
        for (const auto& [message, generation] : window.received)
            out.push_back(message);
        return out;
    }

    test::InMemoryRegistry registry;
    test::FakeDebugOutput debug;
    test::FakeProcessInfo process;
    test::FakeInstanceFinder finder;
    test::FakePackages packages;
    ProcessUpdates updates;
    // Filled in the order of the struct's fields with addresses of the fakes above; the waits keep
    // their defaults until SetUp.
    UpdateServices services{&registry, &debug, &process, &finder};
    UpdaterWindow window;
};

TEST_F(UpdateWiringTest, ConfiguresTheFrameworkAndAnswersDirect) {
    configure();
    ASSERT_TRUE(updatesActive());
    EXPECT_EQ(setting("eddsa_public_key"), kKey);
    EXPECT_EQ(setting("appcast_url"), kSite + QStringLiteral("/desktop/windows/appcast.xml"));
    EXPECT_EQ(setting("company_name"), QStringLiteral("Dunmarrow, LLC"));
    EXPECT_EQ(setting("app_name"), QStringLiteral("DADAV"));
    EXPECT_EQ(setting("app_version"), QStringLiteral("1.0.172"));
    EXPECT_EQ(setting("build_version"), QStringLiteral("222"));
    EXPECT_EQ(setting("check_interval"), QStringLiteral("86400"));
    EXPECT_EQ(setting("registry_path"), kBasePath);
    // On, because the fake registry holds no CheckForUpdates value; a later test stores one and
    // finds this setting untouched.
    EXPECT_EQ(setting("automatic_check"), QStringLiteral("1"));
    EXPECT_EQ(winsparkle_shim_test_count("init"), 1);
    EXPECT_EQ(updateState(), UpdateState::Idle);

    configure();
    EXPECT_EQ(winsparkle_shim_test_count("init"), 1) << "configured once";
    EXPECT_EQ(status("getUpdateStatus"), QStringLiteral("direct"));
    EXPECT_EQ(status("checkForUpdates"), QStringLiteral("checking"));
    EXPECT_EQ(winsparkle_shim_test_count("check_update_with_ui"), 1);

    // After shutdown a check is answered with manual and not passed on, so the count of checks
    // stays at 1.
    shutdownUpdates();
    EXPECT_FALSE(updatesActive());
    EXPECT_EQ(winsparkle_shim_test_count("cleanup"), 1);
    EXPECT_EQ(updateState(), UpdateState::Stopped);
    EXPECT_EQ(status("checkForUpdates"), QStringLiteral("manual"));
    EXPECT_EQ(winsparkle_shim_test_count("check_update_with_ui"), 1);
}

TEST_F(UpdateWiringTest, TheRehearsalVariableSelectsTheFeedOrTurnsUpdatesOff) {
    struct Case {
        const char* name;
        std::optional<QString> value;
        bool active;
    };
    // nullopt removes the variable, while an optional holding an empty QString still goes through
    // qputenv.
    const Case cases[] = {
        {"unset", std::nullopt, true},
        {"32 lower-case digits", kRehearsal, true},
        {"upper case", kRehearsal.toUpper(), false},
        {"31 characters", kRehearsal.left(31), false},
        {"33 characters", kRehearsal + QLatin1Char('0'), false},
        {"set but empty", QString(), false},
    };
    for (const auto& c : cases) {
        // Settings and counts persist in the framework's record, so without a reset a case could
        // pass on its predecessor's values.
        winsparkle_shim_test_reset();
        debug.lines.clear();
        if (c.value)
            qputenv("DADAV_UPDATE_REHEARSAL_ID", c.value->toUtf8());
        else
            qunsetenv("DADAV_UPDATE_REHEARSAL_ID");
        configure();
        EXPECT_EQ(updatesActive(), c.active) << c.name;
        EXPECT_EQ(status("getUpdateStatus"), c.active ? QStringLiteral("direct") : QStringLiteral("manual"))
            << c.name;
        if (c.active && c.value) {
            // The id goes into both the feed address and the registry path, so a rehearsal shares
            // neither with the normal feed.
            EXPECT_EQ(setting("appcast_url"), kSite + QStringLiteral("/desktop/windows/rehearsals/") +
                                                  kRehearsal + QStringLiteral("/appcast.xml"));
            EXPECT_EQ(setting("registry_path"), kBasePath + QStringLiteral("\\Rehearsal\\") + kRehearsal);
            EXPECT_EQ(setting("automatic_check"), QStringLiteral("<unset>")) << "a rehearsal checks by hand";
        }
        if (!c.active) {
            EXPECT_EQ(debug.lines,
                      QStringList{QStringLiteral(
                          "DADAV update rehearsal selection is invalid; updates are disabled.\n")})
                << c.name;
            EXPECT_EQ(winsparkle_shim_test_count("init"), 0) << c.name;
        }
        // Needed before the next case: configure() does not start the framework again while
        // updates are active.
        shutdownUpdates();
    }
}

TEST_F(UpdateWiringTest, AUserOrMachineChoiceKeepsTheFrameworksOwnSetting) {
    // The machine's value is seeded straight into the map as hive, path and name; the user's goes
    // through setDword below. Either one keeps configure() from setting automatic_check.
    registry.values[QStringLiteral("HKLM\\") + kBasePath + QStringLiteral("\\CheckForUpdates")] =
        QStringLiteral("0");
    configure();
    ASSERT_TRUE(updatesActive());
    EXPECT_EQ(setting("automatic_check"), QStringLiteral("<unset>"));
    shutdownUpdates();

    // The machine's value and the recorded settings must go first, or the second half would not
    // show that the user's value is enough by itself.
    winsparkle_shim_test_reset();
    registry.values.clear();
    (void)registry.setDword(platform::RegistryHive::CurrentUser, kBasePath, QStringLiteral("CheckForUpdates"),
                            0);
    configure();
    EXPECT_EQ(setting("automatic_check"), QStringLiteral("<unset>"));
}

// The key case in numbers: 43 base64 letters hold 258 bits and 32 bytes need 256, so the last
// letter must end in two zero bits. The key's g is 32, binary 100000; the h put in its place is
// 33, binary 100001, with a stray low bit.
TEST_F(UpdateWiringTest, StaysOffWhenPackagedWithoutAWindowOrWithARefusedKey) {
    configureUpdates(&window, true, services, {kSite, kKey});
    EXPECT_FALSE(updatesActive());
    configureUpdates(nullptr, false, services, {kSite, kKey});
    EXPECT_FALSE(updatesActive());
    // Passes our check, but its last letter carries bits that 32 bytes do not have.
    configure({kSite, kKey.left(42) + QStringLiteral("h=")});
    EXPECT_FALSE(updatesActive());
    EXPECT_EQ(winsparkle_shim_test_count("init"), 0);
    EXPECT_TRUE(debug.lines.isEmpty()) << "silently";
}

TEST_F(UpdateWiringTest, AnAgreedCloseIsInstalledAndLateCancelsChangeNothing) {
    configure();
    window.answer = true;
    EXPECT_EQ(frameworkCalls("can_shutdown"), 1);
    EXPECT_EQ(updateState(), UpdateState::MayClose);
    ASSERT_EQ(window.received.size(), 1u);
    // The ask carries the question's generation; the shutdown message and isUpdateClosing must
    // agree with it.
    const std::uint64_t g = window.received[0].second;
    EXPECT_EQ(window.received[0].first, HostWindow::kUpdateCloseAskMessage);
    EXPECT_EQ(window.taken, std::vector<bool>{true});

    EXPECT_EQ(frameworkCalls("shutdown_request"), 0);
    EXPECT_EQ(updateState(), UpdateState::Closing);
    EXPECT_TRUE(isUpdateClosing(g));
    EXPECT_EQ(window.received.back(),
              (std::pair<WindowMessageId, std::uint64_t>{HostWindow::kUpdateShutdownMessage, g}));

    // In Closing, a cancel or dismissal neither changes the state nor sends a message, so the
    // count stays at 2: the ask and the shutdown.
    EXPECT_EQ(frameworkCalls("update_cancelled"), 0);
    EXPECT_EQ(frameworkCalls("update_dismissed"), 0);
    EXPECT_EQ(frameworkCalls("can_shutdown"), 0) << "not idle";
    EXPECT_EQ(updateState(), UpdateState::Closing);
    EXPECT_EQ(window.received.size(), 2u);

    markUpdatesStopped();
    // Once stopped, a further request sends no third message and does not lead back to Closing.
    EXPECT_EQ(frameworkCalls("shutdown_request"), 0);
    EXPECT_EQ(updateState(), UpdateState::Stopped);
    EXPECT_EQ(window.received.size(), 2u);
}

TEST_F(UpdateWiringTest, RefusalsTimeOutsAndCancelsEndTheQuestion) {
    configure();

    // Nothing to close: a shutdown request without an agreement does nothing.
    EXPECT_EQ(frameworkCalls("shutdown_request"), 0);
    EXPECT_TRUE(window.received.empty());

    // Cancelled while idle: a new generation and the end of the old one.
    const std::uint64_t before = updateGeneration();
    // The ended message names the generation that is over: with before at n, the counter becomes n
    // + 1 and the window gets n.
    EXPECT_EQ(frameworkCalls("update_dismissed"), 0);
    EXPECT_EQ(updateGeneration(), before + 1);
    EXPECT_EQ(window.received.back(),
              (std::pair<WindowMessageId, std::uint64_t>{HostWindow::kUpdateEndedMessage, before}));

    // The app says no.
    window.received.clear();
    window.answer = false;
    EXPECT_EQ(frameworkCalls("can_shutdown"), 0);
    EXPECT_EQ(messages(), (std::vector<WindowMessageId>{HostWindow::kUpdateCloseAskMessage,
                                                        HostWindow::kUpdateEndedMessage}));
    EXPECT_EQ(window.received[0].second, window.received[1].second);
    EXPECT_EQ(updateState(), UpdateState::Idle);

    // No answer in time: a refusal; the late answer is not taken.
    window.received.clear();
    window.answer.reset();
    // The callback gives up after the 200 ms from SetUp and returns 0, the same result as a
    // refusal.
    EXPECT_EQ(frameworkCalls("can_shutdown"), 0);
    ASSERT_EQ(messages(), (std::vector<WindowMessageId>{HostWindow::kUpdateCloseAskMessage,
                                                        HostWindow::kUpdateEndedMessage}));
    EXPECT_FALSE(answerUpdateShutdown(window.received[0].second, true));
    EXPECT_EQ(updateState(), UpdateState::Idle);

    // Agreed, then cancelled in the framework's dialog: idle again, and the window hears of it.
    window.received.clear();
    window.answer = true;
    EXPECT_EQ(frameworkCalls("can_shutdown"), 1);
    // Unlike in Closing, a cancel in MayClose takes the agreement back, so the shutdown request
    // below finds nothing to act on.
    EXPECT_EQ(frameworkCalls("update_cancelled"), 0);
    EXPECT_EQ(updateState(), UpdateState::Idle);
    EXPECT_EQ(messages(), (std::vector<WindowMessageId>{HostWindow::kUpdateCloseAskMessage,
                                                        HostWindow::kUpdateEndedMessage}));
    EXPECT_EQ(frameworkCalls("shutdown_request"), 0);
    EXPECT_EQ(updateState(), UpdateState::Idle) << "the agreement went with the cancel";
}

TEST_F(UpdateWiringTest, AnotherCopyOfTheProgramKeepsTheAppFromBeingAsked) {
    configure();
    // The window would agree if asked, so the zeros below come from the check for other copies;
    // received staying empty shows that no ask went out.
    window.answer = true;
    platform::InstanceRecord other;
    other.pid = 2000;
    other.properties.insert(QStringLiteral("DADAV.DeepLink.dadav-staging"), 1);
    finder.records = {other};
    process.images.insert(2000, QStringLiteral("/OPT/dadav/dadav_desktop_preview"));
    EXPECT_EQ(frameworkCalls("can_shutdown"), 0);
    process.images.insert(2000, QString()); // cannot be examined: counts as running
    EXPECT_EQ(frameworkCalls("can_shutdown"), 0);
    EXPECT_TRUE(window.received.empty());

    // The same file name in another directory is another program, so pid 2000 no longer counts and
    // the ask goes out.
    process.images.insert(2000, QStringLiteral("/opt/other/dadav_desktop_preview"));
    finder.records.push_back({1000, {{QStringLiteral("DADAV.DeepLink.dadav"), 1}}, QString()}); // ourselves
    EXPECT_EQ(frameworkCalls("can_shutdown"), 1);
}

} // namespace
} // namespace dadav::host
