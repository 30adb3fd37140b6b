// SPDX-License-Identifier: GPL-3.0-or-later
// Sign-in through the screen's controls against the running local backend.
#include "features/auth/ui/login_screen.h"

#include "features/auth/auth_test_harness.h"
#include "testing/devstack_members.h"
#include "testing/run_task.h"
#include "testing/widget_test.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QRandomGenerator>

namespace dadav {
namespace {

using test::DevstackMembers;

// Compared character for character with what the error label shows, so a change to the screen's
// wording has to be made here as well.
const QString kCodeRefused = QStringLiteral("That code isn't valid — double-check it, or request a new one.");

// A signed-out client of the local backend and the sign-in screen over it.
class LoginScreenE2eTest : public test::WidgetTest {
protected:
    // A failed ASSERT in SetUp makes gtest skip the test body, so no test touches auth while it is
    // still null. Without a running backend the tests therefore fail rather than pass by being
    // skipped.
    void SetUp() override {
        ASSERT_TRUE(members.available()) << DevstackMembers::missingText();
        auth = std::make_unique<test::AuthHarness>(members.config().url, members.config().anonKey);
        show(std::make_unique<LoginScreen>(auth->repository(), auth->haptics()));
    }

    [[nodiscard]] QString member() const { return auth->member(); }
    [[nodiscard]] bool shows(const QString& key) const { return find(key).isVisible(); }
    // A hidden label reads as empty even if it still holds text, so an empty result means that the
    // member sees no error.
    [[nodiscard]] QString errorText() const {
        const auto& error = find<QLabel>(QStringLiteral("login_error"));
        return error.isVisible() ? error.text() : QString();
    }
    // Sends from the contact stage and waits for the code stage.
    void sendCodeTo(const QString& contact) {
        type(QStringLiteral("login_contact"), contact);
        click(QStringLiteral("login_send"));
        // A failed ASSERT returns from this helper only, and the calling test runs on. The error
        // on the screen is therefore put in the message, where it explains the failures that
        // follow.
        ASSERT_TRUE(waitFor([this] { return shows(QStringLiteral("login_code")); }))
            << errorText().toStdString();
    }
    // Types the code, verifies, and waits until the verify button takes input again.
    void verifyWith(const QString& code) {
        type(QStringLiteral("login_code"), code);
        click(QStringLiteral("login_verify"));
        EXPECT_FALSE(find(QStringLiteral("login_verify")).isEnabled()); // busy while the backend answers
        ASSERT_TRUE(waitFor([this] { return find(QStringLiteral("login_verify")).isEnabled(); }));
    }
    // The upper bounds are exclusive, so the parts run from 100 to 999 and from 1000 to 9999 and
    // keep three and four digits, as in (555) 482-1093. A random number makes it unlikely that an
    // earlier run has used it.
    [[nodiscard]] static QString newPhone() {
        return QStringLiteral("(555) %1-%2")
            .arg(QRandomGenerator::global()->bounded(100, 1000))
            .arg(QRandomGenerator::global()->bounded(1000, 10000));
    }

    DevstackMembers members;
    std::unique_ptr<test::AuthHarness> auth;
};

TEST_F(LoginScreenE2eTest, SignsInWithTheEmailedCode) {
    const QString email = DevstackMembers::newEmail("login");
    sendCodeTo(email);
    verifyWith(DevstackMembers::latestCode(auth->client(), QStringLiteral("email"), email));
    // The verify button also takes input again after a refusal, so its return proves nothing; the
    // member's id is what shows the sign-in.
    ASSERT_TRUE(waitFor([this] { return !member().isEmpty(); }));
    EXPECT_EQ(auth->user()->email, email.toLower());
    EXPECT_TRUE(errorText().isEmpty());
}

TEST_F(LoginScreenE2eTest, SignsInWithTheTextedCodeForTheNumberAsTyped) {
    click(QStringLiteral("login_channel_phone"));
    const QString typed = newPhone();
    type(QStringLiteral("login_contact"), typed);
    press(QStringLiteral("login_contact"), Qt::Key_Return);
    ASSERT_TRUE(waitFor([this] { return shows(QStringLiteral("login_code")); })) << errorText().toStdString();
    EXPECT_EQ(find<QLabel>(QStringLiteral("login_sent_to")).text(),
              QStringLiteral("We sent a 6-digit code to\n") + typed);

    // The code is looked up under the E.164 form, since that is what the send passes on; the typed
    // form lives only on the screen.
    type(QStringLiteral("login_code"),
         DevstackMembers::latestCode(auth->client(), QStringLiteral("phone"), toE164(typed)));
    press(QStringLiteral("login_code"), Qt::Key_Return);
    ASSERT_TRUE(waitFor([this] { return !member().isEmpty(); })) << errorText().toStdString();
    // The account's phone has no leading plus: (555) 482-1093 becomes +15554821093, and mid(1)
    // leaves 15554821093.
    EXPECT_EQ(auth->user()->phone, toE164(typed).mid(1));
}

TEST_F(LoginScreenE2eTest, ARefusedAndAnExpiredCodeReadAsNotValid) {
    const QString email = DevstackMembers::newEmail("refused");
    sendCodeTo(email);
    const QString code = DevstackMembers::latestCode(auth->client(), QStringLiteral("email"), email);
    // The wrong code must differ from the real one, which could by chance be 000000; in that case
    // 000001 is typed.
    verifyWith(code == u"000000" ? QStringLiteral("000001") : QStringLiteral("000000"));
    EXPECT_EQ(errorText(), kCodeRefused);
    EXPECT_TRUE(member().isEmpty());

    // From here on the right code is typed, so its age is the only reason left to refuse it.
    DevstackMembers::expireCode(auth->client(), QStringLiteral("email"), email);
    // Emptied first so that the right code is verified alone, whatever the refused attempt left in
    // the field.
    find<QLineEdit>(QStringLiteral("login_code")).clear();
    verifyWith(code);
    EXPECT_EQ(errorText(), kCodeRefused);
    EXPECT_TRUE(member().isEmpty());
    EXPECT_TRUE(shows(QStringLiteral("login_code"))); // the member stays where they can try again
}

TEST_F(LoginScreenE2eTest, TooManySendsReadAsTooManyAttempts) {
    const QString email = DevstackMembers::newEmail("limited");
    // The local backend takes five codes to one address a minute.
    for (int i = 0; i < 5; ++i)
        test::runTask(auth->repository()->sendEmailOtp(email));
    // The five sends above have used up this address's minute, so the sixth, made through the
    // screen, is the one refused.
    type(QStringLiteral("login_contact"), email);
    click(QStringLiteral("login_send"));
    // A refused send does not change the stage, so there is no code field to wait for; the send
    // button coming back marks the end of the attempt.
    ASSERT_TRUE(waitFor([this] { return find(QStringLiteral("login_send")).isEnabled(); }));
    EXPECT_EQ(errorText(), QStringLiteral("Too many attempts — wait a minute and try again."));
    EXPECT_TRUE(shows(QStringLiteral("login_contact")));
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("login_contact")).text(), email);
}

} // namespace
} // namespace dadav
