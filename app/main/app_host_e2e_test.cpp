// SPDX-License-Identifier: GPL-3.0-or-later
// The real host program's start-up with the real app library, on a virtual X display, against the
// running local backend with its demo data, inside a private keyring: members sign in by code on the
// sign-in screen and go through the entry gates into the vault, all by the controls' object names.
#include "core/backend/backend_client.h"
#include "core/backend/session_store.h"
#include "core/theme/theme.h"
#include "features/profile/profile_records.h"
#include "host/linux_host.h"
#include "testing/built_file.h"
#include "testing/devstack_members.h"
#include "testing/gallery.h"
#include "testing/run_task.h"
#include "testing/temp_dir.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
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

// The visible, enabled widget named `key` once it shows; none when it does not within `limit`, or
// when `giveUp` holds first.
template <typename W>
W* waitForWidget(const QString& key, std::chrono::milliseconds limit = 20s,
                 const std::function<bool()>& giveUp = {}) {
    W* found = nullptr;
    (void)test::processEventsUntil(
        [&] {
            found = qobject_cast<W*>(visibleWidget(key));
            return (found && found->isEnabled()) || (giveUp && giveUp());
        },
        limit);
    return found && found->isEnabled() ? found : nullptr;
}

bool showsText(const QString& text) {
    for (QWidget* widget : QApplication::allWidgets()) {
        const auto* label = qobject_cast<QLabel*>(widget);
        if (label && label->isVisible() && label->text() == text)
            return true;
    }
    return false;
}

// The vault grid's model while the grid is shown, or none.
QAbstractItemModel* gridModel() {
    const auto* grid = qobject_cast<QAbstractItemView*>(visibleWidget(u"vaultGrid"_s));
    return grid ? grid->model() : nullptr;
}

// The titles of the vault grid's cards, in order; empty while the grid is not shown.
QStringList gridTitles() {
    QStringList titles;
    if (QAbstractItemModel* model = gridModel()) {
        for (int row = 0; row < model->rowCount(); ++row)
            titles.append(model->index(row, 0).data().toString());
    }
    return titles;
}

// Whether every card of the grid has its cover, as the cards asked for them. The app library holds
// its own copy of the grid's classes, so the test knows them only through Qt's interfaces.
bool gridCoversIn() {
    QAbstractItemModel* model = gridModel();
    if (!model || model->rowCount() == 0)
        return false;
    const int cover = model->roleNames().key("cover", -1);
    if (cover < 0)
        return false;
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->index(row, 0).data(cover).value<QImage>().isNull())
            return false;
    }
    return true;
}

// The window the member sees, as the screen shows it, into the gallery.
void saveWindowShot(QWidget& inside, const QString& name) {
    test::drainEvents();
    QWidget* window = inside.window();
    const QPixmap shot = window->screen()->grabWindow(window->winId());
    const QString file = test::galleryFile(name);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
    EXPECT_TRUE(shot.save(file, "PNG")) << file.toStdString();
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

    // Types `email` on the sign-in screen, asks for a code, and types the one the local backend
    // sent, as the member would copy it from the mail.
    void signInOnScreen(const QString& email) {
        auto* contact = waitForWidget<QLineEdit>(u"login_contact"_s);
        ASSERT_NE(contact, nullptr) << "the sign-in screen did not open";
        contact->selectAll();
        QTest::keyClicks(contact, email);
        auto* send = waitForWidget<QPushButton>(u"login_send"_s);
        ASSERT_NE(send, nullptr);
        QTest::mouseClick(send, Qt::LeftButton);

        // The code stage, or the line saying why there is none.
        QLabel* error = nullptr;
        auto* codeField = waitForWidget<QLineEdit>(u"login_code"_s, 20s, [&] {
            error = qobject_cast<QLabel*>(visibleWidget(u"login_error"_s));
            return error != nullptr;
        });
        ASSERT_NE(codeField, nullptr)
            << "no code was asked for" << (error ? ": " + error->text().toStdString() : std::string());
        QTest::keyClicks(codeField, test::DevstackMembers::latestCode(mailbox(), u"email"_s, email));
        auto* verify = waitForWidget<QPushButton>(u"login_verify"_s);
        ASSERT_NE(verify, nullptr);
        QTest::mouseClick(verify, Qt::LeftButton);
    }

    // Signs out through the account menu of the desktop frame.
    void signOutFromTheMenu() {
        auto* account = waitForWidget<QPushButton>(u"desktopAccount"_s);
        ASSERT_NE(account, nullptr) << "no account button";
        QTest::mouseClick(account, Qt::LeftButton);
        auto* menu = waitForWidget<QMenu>(u"desktopAccountMenu"_s);
        ASSERT_NE(menu, nullptr) << "the account menu did not open";
        QAction* signOut = menu->findChild<QAction*>(u"desktopSignOut"_s);
        ASSERT_NE(signOut, nullptr);
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(signOut).center());
    }

    // A signed-out client of the local backend, to read its code mailbox with.
    BackendClient& mailbox() {
        if (!m_mailbox)
            m_mailbox = std::make_unique<BackendClient>(members.config(), m_mailboxStore);
        return *m_mailbox;
    }

    test::DevstackMembers members;
    TempDir dir;

private:
    InMemorySessionStore m_mailboxStore;
    std::unique_ptr<BackendClient> m_mailbox;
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
        ASSERT_NO_FATAL_FAILURE(signInOnScreen(email));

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
        saveWindowShot(*shell, u"host_vault_shell"_s);
    });
    EXPECT_EQ(code, 0);
}

// A newcomer's first hour: someone the demo data does not hold signs up by code, accepts the terms
// on the welcome screen and finds an empty vault; signing out and in as a demo member shows hers.
TEST_F(AppHostE2eTest, ANewcomerPassesTheWelcomeIntoAnEmptyVaultAndADemoMemberSeesHerItems) {
    if (!test::DevstackMembers::demoMembersPresent())
        GTEST_FAIL() << "the demo members are missing";
    const QString newcomer = test::DevstackMembers::newEmail("newcomer");
    const int code = runHostWith([&] {
        ASSERT_NO_FATAL_FAILURE(signInOnScreen(newcomer));

        auto* accept = waitForWidget<QPushButton>(u"welcome_accept_button"_s);
        ASSERT_NE(accept, nullptr) << "the welcome screen did not open";
        EXPECT_TRUE(showsText(u"Before you enter the vault"_s));
        ASSERT_NO_FATAL_FAILURE(saveWindowShot(*accept, u"host_welcome"_s));
        QTest::mouseClick(accept, Qt::LeftButton);

        ASSERT_TRUE(test::processEventsUntil(
            [&] { return visibleWidget(u"vaultEmpty"_s) && visibleWidget(u"vaultGrid"_s); }, 20s))
            << "the vault's empty state did not show";
        EXPECT_TRUE(gridTitles().isEmpty());
        EXPECT_EQ(visibleWidget(u"welcome_accept_button"_s), nullptr);

        ASSERT_NO_FATAL_FAILURE(signOutFromTheMenu());
        ASSERT_NO_FATAL_FAILURE(signInOnScreen(test::DevstackMembers::kDemoAva));
        ASSERT_TRUE(test::processEventsUntil(gridCoversIn, 30s))
            << "the demo member's cards did not show with their covers: "
            << gridTitles().join(u", "_s).toStdString();
        const QStringList titles = gridTitles();
        for (const QString& item : {u"Spyderco Paramilitary 2"_s, u"Chris Reeve Sebenza 31"_s})
            EXPECT_TRUE(titles.contains(item))
                << item.toStdString() << " in " << titles.join(u", "_s).toStdString();
        EXPECT_EQ(visibleWidget(u"vaultEmpty"_s), nullptr);
        auto* grid = qobject_cast<QAbstractItemView*>(visibleWidget(u"vaultGrid"_s));
        QWidget* header = visibleWidget(u"vaultHeader"_s);
        ASSERT_TRUE(grid && header);
        ASSERT_NO_FATAL_FAILURE(saveWindowShot(*grid, u"host_vault_demo"_s));
        // Scrolled down to the cards.
        grid->verticalScrollBar()->setValue(header->height() - theme::spacing::md);
        ASSERT_NO_FATAL_FAILURE(saveWindowShot(*grid, u"host_vault_demo_cards"_s));
    });
    EXPECT_EQ(code, 0);
}

TEST_F(AppHostE2eTest, ASuspendedMemberSeesTheSuspensionWithItsTwoWaysOut) {
    const QString email = test::DevstackMembers::newEmail("suspended");
    const auto earlier = members.signInAs(email);
    test::DevstackMembers::runAsSuperuser("update public.profiles set role = 'banned' where id = $1::uuid",
                                          {earlier->auth().currentSession()->user.id.toUtf8()});

    const int code = runHostWith([&] {
        ASSERT_NO_FATAL_FAILURE(signInOnScreen(email));
        auto* signOut = waitForWidget<QPushButton>(u"banned_sign_out_button"_s);
        ASSERT_NE(signOut, nullptr) << "the banned screen did not open";
        EXPECT_NE(waitForWidget<QPushButton>(u"banned_message_button"_s), nullptr);
        EXPECT_TRUE(showsText(u"Account suspended"_s));
        EXPECT_EQ(visibleWidget(u"vaultGrid"_s), nullptr);
    });
    EXPECT_EQ(code, 0);
}

} // namespace
} // namespace dadav
