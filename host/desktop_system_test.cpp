// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/desktop_system.h"

#include "host/host_window.h"
#include "host/platform/xdg_autostart.h"
#include "host/testing/host_fakes.h"
#include "testing/run_task.h"
#include "testing/temp_dir.h"

#include <QFile>

#include <gtest/gtest.h>

#include <condition_variable>

namespace dadav::host {
namespace {

using dadav::test::drainEvents;
using dadav::test::processEventsUntil;
using platform::PackageServices;
using State = PackageServices::StartupTaskState;
using Availability = PackageServices::UpdateAvailability;

TEST(StartupTaskStateText, NamesEveryState) {
    const std::pair<State, const char*> cases[] = {
        {State::Disabled, "disabled"},
        {State::DisabledByUser, "requiresApproval"},
        {State::Enabled, "enabled"},
        {State::EnabledByPolicy, "enabled"},
        {State::DisabledByPolicy, "unavailable"},
        {State::Other, "disabled"},
    };
    for (const auto& [state, text] : cases)
        EXPECT_EQ(startupTaskStateText(state), QString::fromLatin1(text)) << text;
}

class DesktopSystemTest : public ::testing::Test {
protected:
    DesktopSystemServices services() { return {&packages, &runAtLogin, &process, &updates}; }
    QString launch(const char* method, bool enable = false) {
        return applyLaunchAtLogin(services(), QString::fromLatin1(method), enable);
    }
    QString status(const char* method) { return queryUpdateStatus(services(), QString::fromLatin1(method)); }

    test::FakePackages packages;
    test::FakeRunAtLogin runAtLogin;
    test::FakeProcessInfo process;
    test::FakeUpdates updates;
};

TEST_F(DesktopSystemTest, PackagedCallsReadTheStartupTaskAndTheInstaller) {
    packages.packageResult = 122;
    packages.state = State::DisabledByUser;
    EXPECT_EQ(launch("getLaunchAtLogin"), QStringLiteral("requiresApproval"));
    packages.afterEnable = State::DisabledByPolicy;
    EXPECT_EQ(launch("setLaunchAtLogin", true), QStringLiteral("unavailable")) << "whatever the system says";
    packages.state = State::Enabled;
    EXPECT_EQ(launch("setLaunchAtLogin", false), QStringLiteral("disabled"));

    struct Case {
        bool appInstaller;
        Availability availability;
        bool store;
        const char* status;
        const char* check;
    };
    const Case cases[] = {
        {true, Availability::NoUpdates, false, "appInstaller", "upToDate"},
        {true, Availability::Available, false, "appInstaller", "available"},
        {true, Availability::Required, false, "appInstaller", "available"},
        {true, Availability::Unknown, false, "appInstaller", "unavailable"},
        {true, Availability::Error, true, "appInstaller", "unavailable"},
        {false, Availability::NoUpdates, true, "store", "store"},
        {false, Availability::Available, false, "manual", "manual"},
    };
    for (const auto& c : cases) {
        packages.appInstaller = c.appInstaller;
        packages.availability = c.availability;
        packages.store = c.store;
        EXPECT_EQ(status("getUpdateStatus"), QString::fromLatin1(c.status)) << c.check;
        EXPECT_EQ(status("checkForUpdates"), QString::fromLatin1(c.check)) << c.check;
    }
    packages.failTask = true;
    EXPECT_THROW((void)launch("getLaunchAtLogin"), std::runtime_error);
}

TEST_F(DesktopSystemTest, UnpackagedCallsUseTheLoginEntryAndTheUpdater) {
    EXPECT_EQ(launch("getLaunchAtLogin"), QStringLiteral("disabled"));
    EXPECT_EQ(launch("setLaunchAtLogin", true), QStringLiteral("registered"));
    EXPECT_EQ(runAtLogin.stored(), QStringLiteral("\"/opt/dadav/dadav_desktop_preview\""));
    EXPECT_EQ(launch("getLaunchAtLogin"), QStringLiteral("registered"));

    // The program's folder moved: the entry of the old place is not ours to remove.
    process.self = QStringLiteral("/home/m/dadav/dadav_desktop_preview");
    EXPECT_EQ(launch("getLaunchAtLogin"), QStringLiteral("disabled"));
    EXPECT_EQ(launch("setLaunchAtLogin", false), QStringLiteral("disabled"));
    EXPECT_EQ(runAtLogin.stored(), QStringLiteral("\"/opt/dadav/dadav_desktop_preview\""));

    EXPECT_EQ(status("getUpdateStatus"), QStringLiteral("manual"));
    EXPECT_EQ(status("checkForUpdates"), QStringLiteral("manual"));
    EXPECT_EQ(updates.checks, 0);
    updates.isActive = true;
    EXPECT_EQ(status("getUpdateStatus"), QStringLiteral("direct"));
    EXPECT_EQ(status("checkForUpdates"), QStringLiteral("checking"));
    EXPECT_EQ(updates.checks, 1) << "the updater's own check dialog opens";

    process.self.reset();
    EXPECT_THROW((void)launch("getLaunchAtLogin"), std::runtime_error);
    packages.packageResult = 5;
    EXPECT_THROW((void)status("getUpdateStatus"), std::runtime_error);
}

// Stands in for the main window: drains the results when their message arrives.
class ResultWindow final : public QObject {
public:
    bool event(QEvent* event) override {
        if (event->type() != HostMessageEvent::eventType())
            return QObject::event(event);
        if (system &&
            static_cast<HostMessageEvent*>(event)->message == HostWindow::kDesktopSystemResultMessage)
            system->drainCompletions();
        return true;
    }
    DesktopSystem* system = nullptr;
};

// Package lookups that wait until the test lets them go.
class HeldPackages final : public PackageServices {
public:
    std::int32_t currentPackageFullNameResult() override {
        std::unique_lock lock(mutex);
        ++waiting;
        wake.notify_all();
        wake.wait(lock, [this] { return released; });
        return 15700;
    }
    StartupTaskState startupTaskState(const QString&) override { return StartupTaskState::Other; }
    StartupTaskState requestEnableStartupTask(const QString&) override { return StartupTaskState::Other; }
    void disableStartupTask(const QString&) override {}
    bool hasAppInstallerInfo() override { return false; }
    UpdateAvailability checkUpdateAvailability() override { return UpdateAvailability::Unknown; }
    bool signedByStore() override { return false; }
    void release() {
        std::lock_guard lock(mutex);
        released = true;
        wake.notify_all();
    }
    std::mutex mutex;
    std::condition_variable wake;
    int waiting = 0;
    bool released = false;
};

std::unique_ptr<engine::MethodResult> recorder(std::vector<engine::MethodResponse>& into) {
    return std::make_unique<engine::MethodResult>([&into](const QByteArray& bytes) {
        into.push_back(engine::StandardMethodCodec::decodeEnvelope(bytes));
    });
}

bool expired(const std::weak_ptr<DesktopSystem::State>& state) {
    return processEventsUntil([&state] { return state.expired(); }, std::chrono::seconds(5));
}

TEST_F(DesktopSystemTest, WorkersAnswerOnTheUiThreadAndNeverAfterStop) {
    ResultWindow window;
    test::FakePoster poster;
    std::vector<engine::MethodResponse> answers;
    {
        DesktopSystem system(&window, poster, services());
        window.system = &system;
        runAtLogin.failWrites(true);
        system.submit(QStringLiteral("setLaunchAtLogin"), true, recorder(answers));
        system.submit(QStringLiteral("getUpdateStatus"), false, recorder(answers));
        EXPECT_TRUE(answers.empty()) << "nothing is answered inside the call";
        ASSERT_TRUE(processEventsUntil([&] { return answers.size() == 2; }, std::chrono::seconds(5)));
        window.system = nullptr;
        const auto failed =
            std::ranges::find_if(answers, [](const auto& a) { return !a.errorCode.isEmpty(); });
        ASSERT_NE(failed, answers.end());
        EXPECT_EQ(failed->errorCode, QStringLiteral("system_settings_failed"));
        EXPECT_EQ(failed->errorMessage,
                  QStringLiteral("Windows could not complete this request. Try again."));
        EXPECT_TRUE(failed->errorDetails.isNull());
    }

    // A result whose message cannot be posted stays unanswered.
    answers.clear();
    poster.failing.insert(HostWindow::kDesktopSystemResultMessage);
    auto system = std::make_unique<DesktopSystem>(&window, poster, services());
    window.system = system.get();
    system->submit(QStringLiteral("getLaunchAtLogin"), false, recorder(answers));
    const auto state = system->stateForTesting();
    system.reset();
    window.system = nullptr;
    ASSERT_TRUE(expired(state));
    drainEvents();
    EXPECT_TRUE(answers.empty() || answers.front().kind == engine::MethodResponse::Kind::NotImplemented);
}

TEST_F(DesktopSystemTest, AResultThatFinishesAfterStopIsDropped) {
    ResultWindow window;
    test::FakePoster poster;
    HeldPackages held;
    std::vector<engine::MethodResponse> answers;
    DesktopSystem system(&window, poster, {&held, &runAtLogin, &process, &updates});
    window.system = &system;
    system.submit(QStringLiteral("getLaunchAtLogin"), false, recorder(answers));
    {
        std::unique_lock lock(held.mutex);
        held.wake.wait(lock, [&held] { return held.waiting == 1; });
    }
    const auto state = system.stateForTesting();
    system.stop();
    held.release();
    ASSERT_TRUE(expired(state)) << "the last worker frees the state";
    drainEvents();
    EXPECT_TRUE(poster.posted().empty());
    for (const auto& answer : answers)
        EXPECT_NE(answer.kind, engine::MethodResponse::Kind::Success);
}

} // namespace
} // namespace dadav::host
