// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up of the real host program to its first painted frame: with the real app, a signed-in
// session and a cached 5,000-item collection, to the first frame of the home shell (its frame, made
// with its vault branch); with the host's stub app, to its empty window. Both in one run, so that the
// ratio says what the app adds to the host's own cost.
// Then the same from process start, the dynamic loader included, each program started as a process of
// its own, in pairs started in turn: a bare Qt window (the floor) beside the host to the sign-in
// screen a member without a session sees, and the host with its stub app beside the home shell.
#include "bench/bench_tasks.h"
#include "core/backend/backend_client.h"
#include "core/backend/keychain_session_store.h"
#include "core/config/app_config.h"
#include "core/offline/offline_cache_store.h"
#include "core/prefs/preferences.h"
#include "features/profile/profile_records.h"
#include "host/linux_host.h"
#include "testing/built_file.h"
#include "testing/devstack_members.h"
#include "testing/run_task.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using namespace dadav;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

// Notes the moment the first widget at or under `key` is painted.
class FirstPaint final : public QObject {
public:
    FirstPaint(QString key, QElapsedTimer& timer)
        : m_key(std::move(key))
        , m_timer(timer) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (m_ms < 0 && event->type() == QEvent::Paint) {
            for (auto* widget = qobject_cast<QWidget*>(watched); widget; widget = widget->parentWidget()) {
                if (widget->objectName() == m_key) {
                    m_ms = double(m_timer.nsecsElapsed()) / 1e6;
                    break;
                }
            }
        }
        return false;
    }
    [[nodiscard]] double ms() const { return m_ms; }

private:
    QString m_key;
    QElapsedTimer& m_timer;
    double m_ms = -1;
};

// Milliseconds from the host's start to the first paint of `key`; -1 when it never came.
double startToFirstPaint(const QString& dataFolder, const QString& key) {
    using namespace host;
    QElapsedTimer timer;
    FirstPaint painted(key, timer);
    qApp->installEventFilter(&painted);
    timer.start();
    LinuxHost program;
    (void)program.run(
        {},
        [&painted] {
            (void)test::processEventsUntil([&] { return painted.ms() >= 0; }, 30s);
            return 0;
        },
        dataFolder);
    qApp->removeEventFilter(&painted);
    test::drainEvents();
    return painted.ms();
}

// A member of the local backend with this app's terms accepted, whose session the app finds in the
// secret store, and whose collection of 5,000 items is in the offline cache.
bool prepareSignedInMember() {
    test::DevstackMembers members;
    if (!members.available()) {
        std::fprintf(stderr, "%s\n", test::DevstackMembers::missingText());
        return false;
    }
    const QString email = test::DevstackMembers::newEmail("bench");
    const auto client = members.signInAs(email);
    const auto session = client->auth().currentSession();
    if (!session)
        return false;
    const QString member = session->user.id;
    test::DevstackMembers::runAsSuperuser(
        "update public.profiles set terms_version = $2, terms_accepted_at = now() where id = $1::uuid",
        {member.toUtf8(), kCurrentTermsVersion.toUtf8()});

    auto preferences = std::make_shared<JsonFilePreferences>(JsonFilePreferences::defaultFile());
    preferences->setBool(offlineAccessPreferenceKeyFor(member), true);
    KeychainSessionStore store(*preferences);
    const QString key = AppConfig::current().backendConfig().sessionKey();
    try {
        test::runTask(store.write(key, QByteArray::fromStdString(session->toJson().dump())));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "no secret store (run under scripts/with-private-keyring): %s\n", error.what());
        return false;
    }

    OfflineCacheStore cache(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation).toStdString(),
                            OfflineCacheHooks{.isCurrentUser = [](const QString&) { return true; },
                                              .isOfflineAccessEnabled = [](const QString&) { return true; },
                                              .notifyChanged = [] {}});
    Json rows = Json::array();
    for (int i = 0; i < 5'000; ++i) {
        // The member's own rows: a row without its owner is no record, and the vault refuses the list.
        Json row = bench::knifeRow(i);
        row["user_id"] = member.toStdString();
        rows.push_back(std::move(row));
    }
    return test::runTask(cache.writeJson(member, u"vault:list:archived=0:sold=0"_s, std::move(rows)));
}

double g_emptyMs = -1;
double g_shellMs = -1;

// Medians from process start to first paint.
double g_floorProcessMs = -1;
double g_signInProcessMs = -1;
double g_emptyProcessMs = -1;
double g_shellProcessMs = -1;

bool signedInMemberReady() {
    static const bool ready = prepareSignedInMember();
    return ready;
}

// Milliseconds from starting `program` (one of the copies built with the first-paint exit) to its
// "first paint" line for `key`; -1 when it ended or hung without one. `dataHome`, when given, is
// the child's data folder instead of this process's.
double processToFirstPaint(const QString& program, const QString& key, const QString& dataHome = {}) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"DADAV_BENCH_FIRST_PAINT"_s, key);
    if (!dataHome.isEmpty())
        environment.insert(u"XDG_DATA_HOME"_s, dataHome);
    QProcess child;
    child.setProcessEnvironment(environment);
    QByteArray out;
    QElapsedTimer timer;
    timer.start();
    child.start(program, {});
    while (!out.contains("first paint") && child.waitForReadyRead(30'000))
        out += child.readAllStandardOutput();
    const double ms = out.contains("first paint") ? double(timer.nsecsElapsed()) / 1e6 : -1;
    if (!child.waitForFinished(10'000)) {
        child.kill();
        child.waitForFinished();
    }
    if (ms < 0)
        std::fprintf(stderr, "%s never painted %s:\n%s\n", qPrintable(program), qPrintable(key),
                     child.readAllStandardError().constData());
    return ms;
}

// A program started to its first paint: which copy, the widget whose paint ends it, and whether it
// starts with a data folder of its own.
struct Start {
    QString program;
    QString key;
    bool freshDataHome = false;
};

double startOnce(const Start& start) {
    QTemporaryDir dataHome;
    return processToFirstPaint(start.program, start.key, start.freshDataHome ? dataHome.path() : QString());
}

double median(std::vector<double> runs) {
    std::sort(runs.begin(), runs.end());
    return runs.empty() ? -1 : runs[runs.size() / 2];
}

// Starts `floor` and `program` in turn, `state.iterations()` times each, each start a process of its
// own, which of the two goes first alternating: both then meet the machine as it is at the same
// moments, and a busier second skews neither. Each iteration's time is the program's; gives the
// two medians, or -1 for both when either was never painted.
std::pair<double, double> medianPairedRuns(benchmark::State& state, const Start& floor,
                                           const Start& program) {
    std::vector<double> floorRuns;
    std::vector<double> programRuns;
    bool floorFirst = true;
    for (auto _ : state) {
        const double first = startOnce(floorFirst ? floor : program);
        const double second = first < 0 ? -1 : startOnce(floorFirst ? program : floor);
        if (second < 0) {
            state.SkipWithError("the program was never painted");
            return {-1, -1};
        }
        floorRuns.push_back(floorFirst ? first : second);
        programRuns.push_back(floorFirst ? second : first);
        state.SetIterationTime(programRuns.back() / 1000.0);
        floorFirst = !floorFirst;
    }
    const double floorMs = median(floorRuns);
    state.counters["floor_ms"] = floorMs;
    return {floorMs, median(programRuns)};
}

void BM_HostEmptyWindow(benchmark::State& state) {
    for (auto _ : state) {
        g_emptyMs = startToFirstPaint(test::builtFile(u"../host_stub/data"_s), u"stub-root"_s);
        state.SetIterationTime(g_emptyMs / 1000.0);
    }
    if (g_emptyMs < 0)
        state.SkipWithError("the empty window was never painted");
}

void BM_AppHomeShell(benchmark::State& state) {
    if (!signedInMemberReady()) {
        state.SkipWithError("no signed-in member could be prepared");
        return;
    }
    for (auto _ : state) {
        g_shellMs = startToFirstPaint(test::builtFile(u"data"_s), u"homeShellFrame"_s);
        state.SetIterationTime(g_shellMs / 1000.0);
    }
    if (g_shellMs < 0)
        state.SkipWithError("the home shell was never painted");
}

// A member without a session: the host's first window is the sign-in screen, beside a bare window.
void BM_ProcessHostSignIn(benchmark::State& state) {
    std::tie(g_floorProcessMs, g_signInProcessMs) =
        medianPairedRuns(state, {test::builtFile(u"dadav_bench_bare_window"_s), u"bareWindow"_s, false},
                         {test::builtFile(u"dadav_bench_host_first_paint"_s), u"login_screen"_s, true});
}

// The member BM_AppHomeShell signs in, with this process's data folder, beside the host with its stub
// app.
void BM_ProcessAppHomeShell(benchmark::State& state) {
    if (!signedInMemberReady()) {
        state.SkipWithError("no signed-in member could be prepared");
        return;
    }
    std::tie(g_emptyProcessMs, g_shellProcessMs) = medianPairedRuns(
        state, {test::builtFile(u"../host_stub/dadav_bench_stub_host_first_paint"_s), u"stub-root"_s, true},
        {test::builtFile(u"dadav_bench_host_first_paint"_s), u"homeShellFrame"_s, false});
}

BENCHMARK(BM_HostEmptyWindow)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppHomeShell)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProcessHostSignIn)->Iterations(21)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProcessAppHomeShell)->Iterations(21)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir root;
    for (const char* folder : {"rt", "cfg", "reg"})
        QDir(root.path()).mkpath(QString::fromLatin1(folder));
    QFile::setPermissions(root.path() + u"/rt"_s,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The host's start-up lock, instance records and registry stay in this run's folders.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(root.path() + u"/rt"_s));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root.path() + u"/cfg"_s));
    qputenv("DADAV_REGISTRY_ROOT", QFile::encodeName(root.path() + u"/reg"_s));
    qputenv("DADAV_MESSAGE_BOXES_TO_STDERR", "1");

    QApplication app(argc, argv);
    // The names the host program gives itself, so that the app's files are where it looks.
    QApplication::setApplicationName(u"DADAV Desktop Preview"_s);
    QApplication::setOrganizationName(u"Dunmarrow, LLC"_s);
    QApplication::setQuitOnLastWindowClosed(false);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_emptyMs > 0 && g_shellMs > 0)
        std::printf("empty window %.1f ms, home shell %.1f ms, ratio %.2f\n", g_emptyMs, g_shellMs,
                    g_shellMs / g_emptyMs);
    // Medians from process start.
    if (g_floorProcessMs > 0 && g_signInProcessMs > 0)
        std::printf("from process start: bare window %.1f ms, host to sign-in %.1f ms, ratio %.2f\n",
                    g_floorProcessMs, g_signInProcessMs, g_signInProcessMs / g_floorProcessMs);
    if (g_emptyProcessMs > 0 && g_shellProcessMs > 0)
        std::printf("from process start: empty host window %.1f ms, home shell %.1f ms, ratio %.2f\n",
                    g_emptyProcessMs, g_shellProcessMs, g_shellProcessMs / g_emptyProcessMs);
    return 0;
}
