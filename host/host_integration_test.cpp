// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the real program twice against the stub app, each test in its own runtime, config and
// registry folders, and checks what the copies did to each other.
#include "testing/built_file.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

class HostProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_root.isValid());
        for (const char* folder : {"rt", "cfg", "reg"})
            ASSERT_TRUE(QDir(m_root.path()).mkpath(QString::fromLatin1(folder)));
        ::chmod(QFile::encodeName(path(QStringLiteral("rt"))).constData(), 0700);
        m_program = install(QStringLiteral("one"));
    }

    void TearDown() override {
        for (auto& process : m_running) {
            process->kill();
            process->waitForFinished(5000);
        }
    }

    QString path(const QString& relative) const { return m_root.filePath(relative); }

    // A copy of the program with the stub app in its data folder.
    QString install(const QString& folder) {
        const QString bin = path(folder);
        EXPECT_TRUE(QDir().mkpath(bin + QStringLiteral("/data")));
        const QString program = bin + QStringLiteral("/dadav_desktop_preview");
        EXPECT_TRUE(QFile::copy(dadav::test::builtFile(QStringLiteral("dadav_desktop_preview")), program));
        EXPECT_TRUE(QFile::copy(dadav::test::builtFile(QStringLiteral("../host_stub/data/app.so")),
                                bin + QStringLiteral("/data/app.so")));
        return program;
    }

    QProcessEnvironment environment(const QString& log) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(QStringLiteral("rt")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("cfg")));
        env.insert(QStringLiteral("DADAV_REGISTRY_ROOT"), path(QStringLiteral("reg")));
        if (m_boxesToStderr)
            env.insert(QStringLiteral("DADAV_MESSAGE_BOXES_TO_STDERR"), QStringLiteral("1"));
        else
            env.remove(QStringLiteral("DADAV_MESSAGE_BOXES_TO_STDERR"));
        env.insert(QStringLiteral("DADAV_STUB_LOG"), path(log));
        for (auto it = m_extraEnvironment.cbegin(); it != m_extraEnvironment.cend(); ++it)
            env.insert(it.key(), it.value());
        return env;
    }

    QProcess* start(const QStringList& arguments, const QString& log, QString program = {}) {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(environment(log));
        process->start(program.isEmpty() ? m_program : program, arguments);
        EXPECT_TRUE(process->waitForStarted(5000));
        m_running.push_back(std::move(process));
        return m_running.back().get();
    }

    struct Finished {
        int exitCode = -1;
        QString errors;
        qint64 elapsedMs = 0;
    };
    Finished run(const QStringList& arguments, const QString& log, QString program = {}) {
        QElapsedTimer timer;
        timer.start();
        QProcess process;
        process.setProcessEnvironment(environment(log));
        process.start(program.isEmpty() ? m_program : program, arguments);
        EXPECT_TRUE(process.waitForFinished(20000)) << "the copy must end by itself";
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardError()), timer.elapsed()};
    }

    QString logOf(const QString& log) const {
        QFile file(path(log));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    bool waitForLog(const QString& log, const QString& line, std::chrono::milliseconds limit = 10s) const {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < limit.count()) {
            if (logOf(log).contains(line))
                return true;
            QThread::msleep(20);
        }
        return false;
    }

    QTemporaryDir m_root;
    QString m_program;
    QMap<QString, QString> m_extraEnvironment;
    bool m_boxesToStderr = true;
    std::vector<std::unique_ptr<QProcess>> m_running;
};

TEST_F(HostProgramTest, ALinkIsHandedToTheRunningCopyOnceItIsReady) {
    start({}, QStringLiteral("first.log"));
    ASSERT_TRUE(waitForLog(QStringLiteral("first.log"), QStringLiteral("main: ready success")));

    const Finished second = run({QStringLiteral("dadav://vault/item/42")}, QStringLiteral("second.log"));
    EXPECT_EQ(second.exitCode, 0) << second.errors.toStdString();
    EXPECT_TRUE(waitForLog(QStringLiteral("first.log"), QStringLiteral("main: link dadav://vault/item/42")));
    EXPECT_TRUE(logOf(QStringLiteral("second.log")).isEmpty()) << "a forwarding copy opens no window";

    const Finished drawing =
        run({QStringLiteral("--open-drawing"), QStringLiteral("3F2504E0-4F89-41D3-9A0C-0305E82C3301")},
            QStringLiteral("second.log"));
    EXPECT_EQ(drawing.exitCode, 0);
    EXPECT_TRUE(waitForLog(
        QStringLiteral("first.log"),
        QStringLiteral("main: link dadav://desktop/cad/drawings/3f2504e0-4f89-41d3-9a0c-0305e82c3301")));
}

TEST_F(HostProgramTest, MalformedLinksEndWithCodeOneAndShowNothing) {
    for (const char* link : {"dadav:/vault", "dadav://", "dadav-staging://x", "dadav://a b"}) {
        const Finished finished = run({QString::fromUtf8(link)}, QStringLiteral("bad.log"));
        EXPECT_EQ(finished.exitCode, 1) << link;
        EXPECT_FALSE(finished.errors.contains(QStringLiteral("DADAV:"))) << link;
    }
    EXPECT_TRUE(logOf(QStringLiteral("bad.log")).isEmpty());
}

TEST_F(HostProgramTest, WithoutARunningCopyTheLinkOpensANewOne) {
    start({QStringLiteral("dadav://vault/item/7")}, QStringLiteral("first.log"));
    EXPECT_TRUE(
        waitForLog(QStringLiteral("first.log"), QStringLiteral("main: initial link dadav://vault/item/7")));
    EXPECT_TRUE(
        logOf(QStringLiteral("first.log")).contains(QStringLiteral("main: args dadav://vault/item/7")));
}

TEST_F(HostProgramTest, APlainSecondStartRunsBesideTheFirst) {
    start({QStringLiteral("a")}, QStringLiteral("first.log"));
    ASSERT_TRUE(waitForLog(QStringLiteral("first.log"), QStringLiteral("main: ready success")));
    QProcess* second = start({QStringLiteral("b")}, QStringLiteral("second.log"));
    EXPECT_TRUE(waitForLog(QStringLiteral("second.log"), QStringLiteral("main: ready success")));
    EXPECT_EQ(second->state(), QProcess::Running);
}

TEST_F(HostProgramTest, ACopyInAnotherFolderIsNotTheTarget) {
    start({}, QStringLiteral("first.log"));
    ASSERT_TRUE(waitForLog(QStringLiteral("first.log"), QStringLiteral("main: ready success")));
    const QString other = install(QStringLiteral("two"));
    start({QStringLiteral("dadav://x/1")}, QStringLiteral("other.log"), other);
    EXPECT_TRUE(waitForLog(QStringLiteral("other.log"), QStringLiteral("main: initial link dadav://x/1")));
    EXPECT_FALSE(logOf(QStringLiteral("first.log")).contains(QStringLiteral("link dadav://x/1")));
}

TEST_F(HostProgramTest, TheRunningCopyTakesALinkInEveryStateOfItsApp) {
    struct Case {
        const char* state;
        const char* stub; // how far the first copy's app gets
        bool readyLater;
    };
    const Case cases[] = {
        {"ready", nullptr, false},
        {"starting", "DADAV_STUB_READY_WHEN", true},
        {"no backend configured: the app never says ready", "DADAV_STUB_NO_READY", false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        const QString first = QStringLiteral("first%1.log").arg(++n);
        const QString link = QStringLiteral("dadav://vault/item/%1").arg(n);
        const QString trigger = path(QStringLiteral("ready%1").arg(n));
        m_extraEnvironment.clear();
        if (c.stub)
            m_extraEnvironment.insert(QString::fromLatin1(c.stub), trigger);
        QProcess* running = start({}, first);
        ASSERT_TRUE(waitForLog(first, QStringLiteral("main: initial link none")));
        if (!c.stub) {
            ASSERT_TRUE(waitForLog(first, QStringLiteral("main: ready success")));
        }

        const Finished second = run({link}, QStringLiteral("second.log"));
        EXPECT_EQ(second.exitCode, 0) << second.errors.toStdString();
        EXPECT_FALSE(second.errors.contains(QStringLiteral("DADAV:"))) << second.errors.toStdString();
        if (c.stub) {
            EXPECT_FALSE(logOf(first).contains(link)) << "kept while the app does not listen";
        }
        if (c.readyLater) {
            QFile(trigger).open(QIODevice::WriteOnly);
            EXPECT_TRUE(waitForLog(first, QStringLiteral("main: ready success")));
        }
        if (!c.stub || c.readyLater) {
            EXPECT_TRUE(waitForLog(first, QStringLiteral("main: link ") + link));
        }
        EXPECT_EQ(running->state(), QProcess::Running);
        running->kill();
        running->waitForFinished(5000);
    }
}

TEST_F(HostProgramTest, ACopyThatGivesNoAnswerMakesTheLinkGiveUpWithItsMessage) {
    QProcess* first = start({}, QStringLiteral("first.log"));
    ASSERT_TRUE(waitForLog(QStringLiteral("first.log"), QStringLiteral("main: ready success")));
    // Stopped, it still takes the connection but never answers.
    ASSERT_EQ(::kill(static_cast<pid_t>(first->processId()), SIGSTOP), 0);
    // No one could close a box on this platform: it is written out instead of waited for.
    m_boxesToStderr = false;
    const Finished second = run({QStringLiteral("dadav://x/1")}, QStringLiteral("second.log"));
    ::kill(static_cast<pid_t>(first->processId()), SIGCONT);
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_GE(second.elapsedMs, 3000) << "the hand-off's limit is waited out";
    EXPECT_TRUE(second.errors.contains(
        QStringLiteral("DADAV: DADAV is still starting or is busy. Try opening the link again.")))
        << second.errors.toStdString();
    EXPECT_FALSE(logOf(QStringLiteral("first.log")).contains(QStringLiteral("link dadav://x/1")));
}

TEST_F(HostProgramTest, AHeldStartupLockMakesTheNextStartGiveUpAfterTenSeconds) {
    // The lock is named after the lower-cased executable path, as the program names it.
    std::uint64_t hash = 14695981039346656037ull;
    for (QChar unit : m_program.toLower()) {
        hash ^= unit.unicode();
        hash *= 1099511628211ull;
    }
    const QByteArray lockFile = QFile::encodeName(
        path(QStringLiteral("rt/DADAV.Startup.dadav.") + QString::number(hash) + QStringLiteral(".lock")));
    const int fd = ::open(lockFile.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    const Finished blocked = run({}, QStringLiteral("blocked.log"));
    ::close(fd);
    EXPECT_EQ(blocked.exitCode, 1);
    EXPECT_GE(blocked.elapsedMs, 10000);
    EXPECT_TRUE(
        blocked.errors.contains(QStringLiteral("DADAV: DADAV is still starting. Try opening it again.")));
    EXPECT_TRUE(logOf(QStringLiteral("blocked.log")).isEmpty());
}

TEST_F(HostProgramTest, LaunchAtLoginIsAnAutostartEntryOfTheQuotedProgram) {
    const QString entry = path(QStringLiteral("cfg/autostart/DADAV.desktop"));
    m_extraEnvironment.insert(QStringLiteral("DADAV_STUB_CALLS"),
                              QStringLiteral("setLaunchAtLogin:true;getLaunchAtLogin;getUpdateStatus"));
    start({}, QStringLiteral("first.log"));
    ASSERT_TRUE(
        waitForLog(QStringLiteral("first.log"), QStringLiteral("main: background getUpdateStatus manual")));
    const QString log = logOf(QStringLiteral("first.log"));
    EXPECT_TRUE(log.contains(QStringLiteral("main: background setLaunchAtLogin registered")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("main: background getLaunchAtLogin registered")));
    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(file.readAll())
                    .contains(QStringLiteral("\nExec=\"") + m_program + QStringLiteral("\"\n")));
    file.close();

    // A copy in another folder finds the entry not its own and leaves it.
    const QString other = install(QStringLiteral("two"));
    m_extraEnvironment.insert(QStringLiteral("DADAV_STUB_CALLS"),
                              QStringLiteral("getLaunchAtLogin;setLaunchAtLogin:false"));
    start({}, QStringLiteral("other.log"), other);
    ASSERT_TRUE(waitForLog(QStringLiteral("other.log"),
                           QStringLiteral("main: background setLaunchAtLogin disabled")));
    EXPECT_TRUE(logOf(QStringLiteral("other.log"))
                    .contains(QStringLiteral("main: background getLaunchAtLogin disabled")));
    EXPECT_TRUE(QFile::exists(entry));

    m_extraEnvironment.insert(QStringLiteral("DADAV_STUB_CALLS"), QStringLiteral("setLaunchAtLogin:false"));
    start({}, QStringLiteral("third.log"));
    ASSERT_TRUE(waitForLog(QStringLiteral("third.log"),
                           QStringLiteral("main: background setLaunchAtLogin disabled")));
    EXPECT_FALSE(QFile::exists(entry)) << "its own entry is removed";
}

} // namespace
