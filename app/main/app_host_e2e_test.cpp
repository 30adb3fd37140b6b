// SPDX-License-Identifier: GPL-3.0-or-later
// The real host program's start-up with the real app library, on a virtual X display, against the
// running local backend: a member signs in by code on the sign-in screen and lands in the vault.
#include "core/backend/backend_client.h"
#include "features/profile/profile_records.h"
#include "host/linux_host.h"
#include "testing/built_file.h"
#include "testing/devstack_members.h"
#include "testing/gallery.h"
#include "testing/run_task.h"
#include "testing/temp_dir.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

// The one visible widget named `key` in any window of the process (the app's screens live in the
// engine's view inside the host's window).
QWidget* visibleWidget(const QString& key) {
    for (QWidget* widget : QApplication::allWidgets()) {
        if (widget->objectName() == key && widget->isVisible())
            return widget;
    }
    return nullptr;
}

template <typename W>
W* waitForWidget(const QString& key, std::chrono::milliseconds limit = 20s) {
    W* found = nullptr;
    (void)test::processEventsUntil(
        [&] {
            found = qobject_cast<W*>(visibleWidget(key));
            return found && found->isEnabled();
        },
        limit);
    return found;
}

class AppHostE2eTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!members.available())
            GTEST_FAIL() << test::DevstackMembers::missingText();
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X display (ctest runs this under xvfb-run)";
        // The app keeps the session in the desktop secret store: never the keyring of whoever runs
        // this, whose prompt nobody here answers.
        if (!qEnvironmentVariableIsSet("DADAV_PRIVATE_KEYRING"))
            GTEST_FAIL() << "run inside scripts/with-private-keyring (ctest does)";
        // The host's start-up lock, instance records, registry and the app's own files stay here.
        for (const char* folder : {"rt", "cfg", "data", "reg"})
            ASSERT_TRUE(QDir(dir.qpath()).mkpath(QString::fromLatin1(folder)));
        QFile::setPermissions(dir.qpath() + u"/rt"_s,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir.qpath() + u"/rt"_s));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.qpath() + u"/cfg"_s));
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir.qpath() + u"/data"_s));
        qputenv("DADAV_REGISTRY_ROOT", QFile::encodeName(dir.qpath() + u"/reg"_s));
        qputenv("DADAV_MESSAGE_BOXES_TO_STDERR", "1");
    }

    // Runs the host as its program does, with `scenario` in place of the message loop.
    int runHostWith(const std::function<void()>& scenario) {
        host::LinuxHost program;
        return program.run(
            {},
            [&scenario] {
                scenario();
                return 0;
            },
            test::builtFile(u"data"_s));
    }

    test::DevstackMembers members;
    TempDir dir;
};

TEST_F(AppHostE2eTest, AMemberSignsInByCodeAndLandsInTheVaultBranchOfTheHomeShell) {
    // A member who has signed up before and accepted this app's terms.
    const QString email = test::DevstackMembers::newEmail("host");
    const auto earlier = members.signInAs(email);
    const QString member = earlier->auth().currentSession()->user.id;
    test::DevstackMembers::runAsSuperuser(
        "update public.profiles set terms_version = $2, terms_accepted_at = now() where id = $1::uuid",
        {member.toUtf8(), kCurrentTermsVersion.toUtf8()});

    const int code = runHostWith([&] {
        auto* contact = waitForWidget<QLineEdit>(u"login_contact"_s);
        ASSERT_NE(contact, nullptr) << "the sign-in screen did not open";
        QTest::keyClicks(contact, email);
        auto* send = waitForWidget<QPushButton>(u"login_send"_s);
        ASSERT_NE(send, nullptr);
        QTest::mouseClick(send, Qt::LeftButton);

        auto* codeField = waitForWidget<QLineEdit>(u"login_code"_s);
        ASSERT_NE(codeField, nullptr) << "no code was asked for";
        QTest::keyClicks(codeField, test::DevstackMembers::latestCode(*earlier, u"email"_s, email));
        auto* verify = waitForWidget<QPushButton>(u"login_verify"_s);
        ASSERT_NE(verify, nullptr);
        QTest::mouseClick(verify, Qt::LeftButton);

        QStackedWidget* shell = nullptr;
        ASSERT_TRUE(test::processEventsUntil(
            [&] {
                shell = qobject_cast<QStackedWidget*>(visibleWidget(u"homeShell"_s));
                return shell && shell->currentWidget() &&
                       shell->currentWidget()->objectName() == u"shellBranch0"_s &&
                       !visibleWidget(u"login_screen"_s);
            },
            20s))
            << "the vault branch of the home shell did not open";
        test::drainEvents();
        QWidget* window = shell->window();
        const QPixmap shot = window->screen()->grabWindow(window->winId());
        const QString file = test::galleryFile(u"host_vault_shell"_s);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
        EXPECT_TRUE(shot.save(file, "PNG")) << file.toStdString();
    });
    EXPECT_EQ(code, 0);
}

} // namespace
} // namespace dadav
