// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop's local authentication against a scripted polkit authority and fprintd on a private
// bus, and once against the real polkitd.
#include "plugins/desktop_local_authentication.h"

#include "testing/manual_clock.h"
#include "testing/private_bus.h"
#include "testing/run_task.h"
#include "testing/scripted_system_bus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <optional>
#include <vector>

namespace dadav {
namespace {

using namespace std::chrono_literals;
using test::processEventsUntil;
using test::runTask;

using test::kPolkitChallenge;
using test::kPolkitNotRegistered;
using test::PolkitCall;
using test::PolkitResult;

// The system bus of a test, and the authentication that the app builds over it.
class Desktop : public test::ScriptedSystemBus {
public:
    // The result keeps a reference to `clock`, so it must not outlive this Desktop. Time for the
    // fingerprint limit moves only when a test advances that clock.
    [[nodiscard]] DesktopLocalAuthentication authentication() {
        return DesktopLocalAuthentication(app, clock);
    }

    test::ManualClock clock;
};

// A macro rather than a function, because GTEST_SKIP returns from the function it stands in. Used
// inside a loop over cases it therefore ends the whole test, not just the current case.
#define SKIP_WITHOUT_BUS(desktop)                                                                            \
    if (!(desktop).bus.isUp())                                                                               \
    GTEST_SKIP() << "dbus-daemon is not installed (scripts/setup installs it)"

TEST(DesktopLocalAuthentication, IsAvailableWithAPasswordPromptOrAnEnrolledFingerAndNeverPromptsToFindOut) {
    struct Case {
        const char* name;
        // Here and in `fingers`, nullopt leaves the service off the bus altogether. An empty
        // finger list is a different case: fprintd is there and has a reader, but nothing is
        // enrolled.
        std::optional<PolkitResult> authority;
        std::optional<QStringList> fingers;
        bool available;
    };
    const std::vector<Case> cases = {
        {"polkit would prompt", kPolkitChallenge, std::nullopt, true},
        {"polkit already grants it", PolkitResult{.authorized = true}, std::nullopt, true},
        {"no policy, a finger enrolled", kPolkitNotRegistered, QStringList{QStringLiteral("left-thumb")},
         true},
        {"no policy, a reader without fingers", kPolkitNotRegistered, QStringList{}, false},
        {"polkit refuses outright, no fprintd", PolkitResult{}, std::nullopt, false},
        {"neither service", std::nullopt, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new bus for each case, so that services and recorded calls do not carry over from the
        // one before.
        Desktop desktop;
        SKIP_WITHOUT_BUS(desktop);
        if (c.authority) {
            desktop.authority.check = *c.authority;
            ASSERT_TRUE(desktop.serveAuthority());
        }
        if (c.fingers) {
            desktop.fprint.fingers = *c.fingers;
            ASSERT_TRUE(desktop.serveFprint());
        }
        auto authentication = desktop.authentication();
        EXPECT_EQ(runTask(authentication.isDeviceSupported()), c.available);
        // Flags of 0 mean the interaction bit was left out. The loop passes trivially where no
        // authority was served, as no calls were recorded.
        for (const PolkitCall& call : desktop.authority.calls)
            EXPECT_EQ(call.flags, 0u) << "the availability check must not open a prompt";
        EXPECT_FALSE(desktop.fprint.calls.contains(QStringLiteral("Claim ")));
    }

    // No connection was ever registered under this name, so it is not connected and both methods
    // stop at their first check: one answers false, the other throws.
    DesktopLocalAuthentication noBus(QDBusConnection(QStringLiteral("no-such-bus")), Clock::system());
    EXPECT_FALSE(runTask(noBus.isDeviceSupported()));
    EXPECT_THROW((void)runTask(noBus.authenticate(QStringLiteral("Unlock DADAV"))), LocalAuthenticationError);
}

TEST(DesktopLocalAuthentication, PromptsThroughTheSessionAgentForThisProcessAndAction) {
    struct Case {
        const char* name;
        PolkitResult answer;
        bool confirmed;
    };
    const std::vector<Case> cases = {
        {"password given", PolkitResult{.authorized = true}, true},
        {"dialog dismissed", PolkitResult{.dismissed = true}, false},
        {"wrong password", PolkitResult{}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Desktop desktop;
        SKIP_WITHOUT_BUS(desktop);
        // authenticate() asks with the interaction flag, so the answer is scripted as `prompt`,
        // while the availability test above scripts `check`.
        desktop.authority.prompt = c.answer;
        ASSERT_TRUE(desktop.serveAuthority());
        // The reader is served with nothing wrong with it, so that the empty call list at the end
        // shows it was left alone by choice and not because it was absent.
        ASSERT_TRUE(desktop.serveFprint());
        auto authentication = desktop.authentication();
        EXPECT_EQ(runTask(authentication.authenticate(QStringLiteral("Unlock DADAV"))), c.confirmed);

        // Exactly one call: authenticate() prompts directly, with no silent check before it. The
        // assertion also has to stop the test here, since front() on an empty list is undefined.
        ASSERT_EQ(desktop.authority.calls.size(), 1u);
        const PolkitCall& call = desktop.authority.calls.front();
        EXPECT_EQ(call.action, kUnlockAction);
        EXPECT_EQ(call.flags, 1u);
        EXPECT_EQ(call.subjectKind, QStringLiteral("system-bus-name"));
        EXPECT_EQ(call.subjectName, desktop.app.baseService());
        // A refusal is the member's answer: the reader is not asked behind it.
        EXPECT_TRUE(desktop.fprint.calls.isEmpty())
            << desktop.fprint.calls.join(QStringLiteral(", ")).toStdString();
    }
}

TEST(DesktopLocalAuthentication, WithoutAnAgentTheEnrolledFingerAnswersAndTheReaderIsLetGo) {
    using Statuses = std::vector<std::pair<QString, bool>>;
    struct Case {
        const char* name;
        PolkitResult authority;
        Statuses statuses;
        std::optional<bool> confirmed; // none: a platform error
    };
    // The first two cases reach the reader by different answers, NoPrompt and Unusable. In the
    // retried scan the first status carries false, so it must not end the wait; the match that
    // follows does. A disconnected reader is neither yes nor no and has to throw.
    const std::vector<Case> cases = {
        {"match, no agent", kPolkitChallenge, {{QStringLiteral("verify-match"), true}}, true},
        {"match, no policy", kPolkitNotRegistered, {{QStringLiteral("verify-match"), true}}, true},
        {"a retried scan, then a match",
         kPolkitChallenge,
         {{QStringLiteral("verify-swipe-too-short"), false}, {QStringLiteral("verify-match"), true}},
         true},
        {"no match", kPolkitChallenge, {{QStringLiteral("verify-no-match"), true}}, false},
        {"reader unplugged", kPolkitChallenge, {{QStringLiteral("verify-disconnected"), true}}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Desktop desktop;
        SKIP_WITHOUT_BUS(desktop);
        desktop.authority.prompt = c.authority;
        desktop.fprint.statuses = c.statuses;
        ASSERT_TRUE(desktop.serveAuthority());
        ASSERT_TRUE(desktop.serveFprint());
        auto authentication = desktop.authentication();
        if (c.confirmed) {
            EXPECT_EQ(runTask(authentication.authenticate(QStringLiteral("Unlock DADAV"))), *c.confirmed);
        } else {
            EXPECT_THROW((void)runTask(authentication.authenticate(QStringLiteral("Unlock DADAV"))),
                         LocalAuthenticationError);
        }
        // The whole list is compared, so the order counts and an extra call fails as well. It
        // holds for the throwing case too: the reader is stopped and released before the error
        // reaches the caller.
        EXPECT_EQ(desktop.fprint.calls,
                  (QStringList{QStringLiteral("GetDefaultDevice "), QStringLiteral("ListEnrolledFingers "),
                               QStringLiteral("Claim "), QStringLiteral("VerifyStart any"),
                               QStringLiteral("VerifyStop "), QStringLiteral("Release ")}));
    }
}

TEST(DesktopLocalAuthentication, AFingerThatNeverComesIsNotConfirmedAndABusyReaderIsAPlatformError) {
    Desktop desktop;
    SKIP_WITHOUT_BUS(desktop);
    desktop.authority.prompt = kPolkitChallenge;
    // With no status scripted the reader stays silent, and only the time limit can end the scan.
    desktop.fprint.statuses = {};
    ASSERT_TRUE(desktop.serveAuthority());
    ASSERT_TRUE(desktop.serveFprint());
    auto authentication = desktop.authentication();
    // Kept as a handle instead of being run to its end, because it cannot finish until the clock
    // is advanced below.
    auto prompt = share(authentication.authenticate(QStringLiteral("Unlock DADAV")));
    // The limit counts from the moment the sleep is registered, which comes only after several bus
    // replies. Advancing the clock before that would not shorten the wait.
    ASSERT_TRUE(processEventsUntil([&] { return desktop.clock.pendingSleeps() == 1; }, 5s));
    // The default limit is 30 seconds: at 29 the prompt must still be open, and one more second
    // ends it as not confirmed.
    desktop.clock.advance(29s);
    // Gives a prompt that ended too early the chance to show it before the check below.
    test::drainEvents();
    EXPECT_FALSE(prompt.isReady());
    desktop.clock.advance(1s);
    EXPECT_FALSE(runTask(test::awaited(prompt)));
    // After the timeout the last two calls must still be the stop and the release, or the next
    // attempt would find the reader taken.
    EXPECT_EQ(desktop.fprint.calls.mid(desktop.fprint.calls.size() - 2),
              (QStringList{QStringLiteral("VerifyStop "), QStringLiteral("Release ")}));

    // The first attempt recorded a VerifyStart of its own, which would make the last check of this
    // test fail.
    desktop.fprint.calls.clear();
    // Claim now answers an error, so the attempt must throw before any scan is started.
    desktop.fprint.claimError = QStringLiteral("net.reactivated.Fprint.Error.AlreadyInUse");
    EXPECT_THROW((void)runTask(authentication.authenticate(QStringLiteral("Unlock DADAV"))),
                 LocalAuthenticationError);
    EXPECT_FALSE(desktop.fprint.calls.contains(QStringLiteral("VerifyStart any")));
}

TEST(DesktopLocalAuthentication, WithNothingToAskThePromptIsThePlatformsNotAvailable) {
    Desktop desktop;
    SKIP_WITHOUT_BUS(desktop);
    desktop.authority.prompt = kPolkitChallenge;
    // fprintd still answers, but without an enrolled finger, so both ways of asking are closed: no
    // agent and no usable reader.
    desktop.fprint.fingers = {};
    ASSERT_TRUE(desktop.serveAuthority());
    ASSERT_TRUE(desktop.serveFprint());
    auto authentication = desktop.authentication();
    // Caught by hand because the message matters as well as the type: a busy or broken reader
    // throws the same type with other text.
    try {
        (void)runTask(authentication.authenticate(QStringLiteral("Unlock DADAV")));
        ADD_FAILURE() << "a prompt with nothing to ask answered";
    } catch (const LocalAuthenticationError& error) {
        EXPECT_EQ(QString::fromStdString(error.what()), kNoLocalAuthentication);
    }
    EXPECT_FALSE(desktop.fprint.calls.contains(QStringLiteral("Claim ")));
}

// The installed policy is what polkit knows the action by: an id that differs from the code's, or a
// default other than the member's own password every time, would lock or open App Lock wrongly.
TEST(DesktopLocalAuthentication, ThePolicyDeclaresTheActionWithTheMembersOwnPasswordEveryTime) {
    QFile policy(QStringLiteral(DADAV_POLICY_FILE));
    ASSERT_TRUE(policy.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&policy);
    QStringList actions;
    QStringList defaults;
    // True only between the start and end tags of `defaults`, so that other elements of the
    // action, such as its message, are not collected.
    bool inDefaults = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("action"))
            actions << xml.attributes().value(QLatin1String("id")).toString();
        else if (xml.isStartElement() && xml.name() == QLatin1String("defaults"))
            inDefaults = true;
        else if (xml.isEndElement() && xml.name() == QLatin1String("defaults"))
            inDefaults = false;
        else if (xml.isStartElement() && inDefaults)
            defaults << xml.name().toString() + QLatin1Char('=') + xml.readElementText();
    }
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_EQ(actions, QStringList{kUnlockAction});
    // Compared as exact text and in file order. A value such as auth_self_keep, which lets polkit
    // remember the password for a while, fails here, and so does an added or missing entry.
    EXPECT_EQ(defaults,
              (QStringList{QStringLiteral("allow_any=auth_self"), QStringLiteral("allow_inactive=auth_self"),
                           QStringLiteral("allow_active=auth_self")}));
}

// The real polkitd on a private system bus: it reads what this client sends (the subject, the
// details, the flags) as the desktop's would. Actions come from the system's own policy folder, so
// one that every polkit ships stands for ours, which scripts/setup installs.
QString polkitd() {
    // Distributions install the daemon in different folders. The first executable one is taken,
    // and an empty result makes the test skip.
    for (const char* path :
         {"/usr/lib/polkit-1/polkitd", "/usr/libexec/polkitd", "/usr/libexec/polkit-1/polkitd"}) {
        if (QFileInfo(QString::fromLatin1(path)).isExecutable())
            return QString::fromLatin1(path);
    }
    return {};
}

TEST(RealPolkit, AnswersForARegisteredActionAndNotForAnUnknownOne) {
    if (polkitd().isEmpty())
        GTEST_SKIP() << "polkitd is not installed (scripts/setup installs it)";
    // The daemon drops to its own user, so the bus must admit more than the user who runs the
    // test.
    test::PrivateBus bus(test::PrivateBus::Access::EveryUser);
    if (!bus.isUp())
        GTEST_SKIP() << "dbus-daemon is not installed (scripts/setup installs it)";
    QProcess daemon;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Points the daemon's idea of the system bus at the private one. The environment is a copy
    // handed to the child, so this process keeps its own.
    environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), bus.address());
    daemon.setProcessEnvironment(environment);
    daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    daemon.start(polkitd(), {QStringLiteral("--no-debug")});
    ASSERT_TRUE(daemon.waitForStarted());
    QDBusConnection app = bus.connect(QStringLiteral("real-polkit-app"));
    // Ends as soon as the daemon exits too, so a machine where it cannot run is not kept waiting
    // the full 10 seconds. That is why its state is tested again below.
    const bool up = processEventsUntil(
        [&] {
            return daemon.state() != QProcess::Running ||
                   app.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.PolicyKit1")).value();
        },
        10s);
    if (!up || daemon.state() != QProcess::Running)
        GTEST_SKIP() << "polkitd does not run here (it starts as root and drops to its own user)";

    DesktopLocalAuthentication registered(app, Clock::system(),
                                          {.action = QStringLiteral("org.freedesktop.policykit.exec")});
    // Holds for any user: root is authorized outright, and for others polkit reports that it would
    // have to ask, which counts as available.
    EXPECT_TRUE(runTask(registered.isDeviceSupported()));
    DesktopLocalAuthentication unknown(app, Clock::system(),
                                       {.action = QStringLiteral("app.dadav.desktop.no-such-action")});
    // This test starts no fprintd, so an action polkit does not know leaves nothing to fall back
    // on: unavailable here, and an error from authenticate().
    EXPECT_FALSE(runTask(unknown.isDeviceSupported()));
    EXPECT_THROW((void)runTask(unknown.authenticate(QStringLiteral("Unlock DADAV"))),
                 LocalAuthenticationError);
    // The subject is this process, found through its bus name, so the expected answer depends on
    // who runs the test.
    if (::geteuid() == 0) {
        // polkit grants root everything without asking.
        EXPECT_TRUE(runTask(registered.authenticate(QStringLiteral("Unlock DADAV"))));
    } else {
        // No agent in this private session: nobody can be asked.
        EXPECT_THROW((void)runTask(registered.authenticate(QStringLiteral("Unlock DADAV"))),
                     LocalAuthenticationError);
    }
    // Checked only where the policy is installed, since polkit knows an action by the files in
    // that folder.
    if (QFileInfo::exists(QStringLiteral("/usr/share/polkit-1/actions/app.dadav.desktop.policy"))) {
        DesktopLocalAuthentication ours(app, Clock::system());
        EXPECT_TRUE(runTask(ours.isDeviceSupported()));
    }

    // Stopped and waited for while the private bus is still up; destroying a QProcess that is
    // still running would kill it instead.
    daemon.terminate();
    daemon.waitForFinished();
}

} // namespace
} // namespace dadav
