// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/auth/login_controller.h"

#include "core/platform/haptics.h"
#include "features/auth/auth_repository.h"
#include "features/auth/auth_test_harness.h"
#include "features/auth/sign_in_error_text.h"
#include "testing/run_task.h"
#include "testing/scripted_backend.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace std::chrono_literals;
using test::processEventsUntil;
using test::ScriptedResponse;
using Feedback = HapticFeedback;

// Drives the sign-in controller against a scripted HTTP backend and checks the state it shows, the
// requests that reach the server and the haptics it plays. The fixture scripts a success for both
// paths, and a test scripts its own answer before the call it should affect. After an action the
// tests pump the event loop until the busy state ends; a check made before that wait sees the
// action still running. The last test does without the fixture and gives the controller no
// repository.
const QString kSendPath = QStringLiteral("/auth/v1/otp");
const QString kVerifyPath = QStringLiteral("/auth/v1/verify");

// A controller over a repository of a signed-out scripted backend, with haptics on its clock.
class LoginControllerTest : public ::testing::Test {
protected:
    LoginControllerTest()
        : backend({.member = {}})
        , auth(backend.client, backend.clock)
        , haptics(auth.haptics())
        , controller(std::make_unique<LoginController>(auth.repository(), haptics)) {
        // Both paths succeed by default, and the verify answer carries a session, so a test
        // scripts only the answer it wants to differ.
        backend.server.on("POST", kSendPath, ScriptedResponse::json(200, "{}"));
        backend.server.on("POST", kVerifyPath, ScriptedResponse::json(200, backend.sessionJson()));
    }

    [[nodiscard]] const LoginState& state() const { return controller->state(); }
    // Gives up after five seconds, so callers wrap it in ASSERT_TRUE. It reads the controller on
    // each pass and must not be called once the controller has been reset.
    [[nodiscard]] bool settles() const {
        return processEventsUntil([this] { return !state().busy; }, 5s);
    }

    // The order of these members matters: auth is built from the backend's client and clock, and
    // the controller from auth's repository and haptics. Destruction runs the other way, so the
    // controller goes before what it uses.
    test::ScriptedBackend backend;
    test::AuthHarness auth;
    std::shared_ptr<Haptics> haptics;
    // Held by pointer so that a test can destroy the controller while a request is still running.
    std::unique_ptr<LoginController> controller;
};

TEST_F(LoginControllerTest, APhoneSignInKeepsTheTypedTextAndSendsOneNumber) {
    controller->setChannel(SignInChannel::Sms);
    controller->setContact(QStringLiteral("(555) 123-4567"));
    controller->sendCode();
    // The busy state is set before sendCode returns, so no event needs to be processed first.
    EXPECT_TRUE(state().busy);
    ASSERT_TRUE(settles());
    EXPECT_TRUE(state().codeSent);
    EXPECT_EQ(state().contact, QStringLiteral("(555) 123-4567")); // shown as typed
    EXPECT_FALSE(state().error);

    controller->setCode(QStringLiteral(" 123456 "));
    controller->verify();
    ASSERT_TRUE(settles());
    EXPECT_EQ(backend.member(), test::kScriptedMember);
    const Json sent = backend.server.requestsTo(kSendPath).at(0).jsonBody();
    const Json verified = backend.server.requestsTo(kVerifyPath).at(0).jsonBody();
    // The ten typed digits 5551234567 go out with +1 in front and without the punctuation. Send
    // and verify must name the same number, although the state keeps only the typed form.
    EXPECT_EQ(sent.at("phone"), "+15551234567");
    EXPECT_EQ(verified.at("phone"), "+15551234567");
    // In order: the channel choice, the start of the send, the code sent, the start of the verify,
    // the sign-in. Typing the contact and the code adds nothing.
    EXPECT_EQ(haptics->feedbacks(), (std::vector<Feedback>{Feedback::SelectionClick, Feedback::SelectionClick,
                                                           Feedback::MediumImpact, Feedback::SelectionClick,
                                                           Feedback::HeavyImpact}));
}

TEST_F(LoginControllerTest, AFailureShowsItsWordsWithTheErrorHapticAndEndsTheBusyState) {
    backend.server.on("POST", kSendPath,
                      ScriptedResponse::json(429,
                                             R"({"code":429,"error_code":"over_email_send_rate_limit",)"
                                             R"("msg":"For security purposes, you can only request this )"
                                             R"(after 60 seconds."})"));
    controller->setContact(QStringLiteral("collector@example.com"));
    controller->sendCode();
    ASSERT_TRUE(settles());
    EXPECT_FALSE(state().codeSent);
    // The message alone matches no rule. The words come from the status 429 and from "rate" in the
    // error code, which are read together with the message.
    EXPECT_EQ(state().error, QStringLiteral("Too many attempts — wait a minute and try again."));
    EXPECT_EQ(haptics->feedbacks(), (std::vector<Feedback>{Feedback::SelectionClick, Feedback::HeavyImpact}));
    // The error haptic has two beats. The second waits for kErrorPause on the backend's clock, so
    // it comes only when the test advances that clock, raising the count from two to three.
    backend.clock.advance(Haptics::kErrorPause);
    EXPECT_EQ(haptics->feedbacks().size(), 3u);

    // Switching the channel keeps the contact and the error; the next send clears the error.
    controller->setChannel(SignInChannel::Sms);
    EXPECT_EQ(state().contact, QStringLiteral("collector@example.com"));
    EXPECT_TRUE(state().error);
    backend.server.on("POST", kSendPath, ScriptedResponse{.status = 200, .body = "{}", .delay = 100ms});
    controller->sendCode();
    EXPECT_TRUE(state().busy);
    // Checked before the request settles: the start of a send clears the old error, not its
    // success.
    EXPECT_FALSE(state().error);
    ASSERT_TRUE(settles());
}

TEST_F(LoginControllerTest, WhileBusySendAndVerifyAndGoingBackDoNothing) {
    backend.server.on("POST", kSendPath, ScriptedResponse{.status = 200, .body = "{}", .delay = 100ms});
    controller->setContact(QStringLiteral("collector@example.com"));
    controller->sendCode();
    // This call and the verify after it find the first send running, so the server must have seen
    // just one request in the end.
    controller->sendCode();
    controller->verify();
    ASSERT_TRUE(settles());
    EXPECT_EQ(backend.server.requests().size(), 1);

    controller->setCode(QStringLiteral("12"));
    backend.server.on("POST", kVerifyPath, ScriptedResponse{.status = 200, .body = "{}", .delay = 100ms});
    controller->verify();
    // The verify is still running, so this must leave the code stage showing. The same call below,
    // made once the verify has settled, does go back.
    controller->useDifferentContact();
    EXPECT_TRUE(state().codeSent);
    ASSERT_TRUE(settles());

    controller->useDifferentContact();
    EXPECT_FALSE(state().codeSent);
    EXPECT_TRUE(state().code.isEmpty());
    EXPECT_EQ(state().contact, QStringLiteral("collector@example.com"));
    // The verify answer held no session: its words stay after going back.
    EXPECT_TRUE(state().error);
}

TEST_F(LoginControllerTest, AResultThatArrivesAfterTheControllerIsGoneIsDropped) {
    backend.server.on("POST", kSendPath, ScriptedResponse{.status = 200, .body = "{}", .delay = 100ms});
    controller->setContact(QStringLiteral("collector@example.com"));
    controller->sendCode();
    // The send has started, but its answer has not been handled yet, so it can only arrive after
    // the controller is gone.
    controller.reset();
    ASSERT_TRUE(processEventsUntil([this] { return backend.server.requests().size() == 1; }, 5s));
    test::drainEvents();
    // The condition never holds, so this pumps events for the full 300 ms, well past the 100 ms
    // delay of the answer.
    processEventsUntil([] { return false; }, 300ms);
    // Only the click from the start of the send. A medium impact here would mean that the late
    // success was still acted on.
    EXPECT_EQ(haptics->feedbacks(), std::vector<Feedback>{Feedback::SelectionClick});
}

TEST(LoginControllerWithoutBackend, SaysSoAtOnceAndOnEveryAttempt) {
    auto haptics = std::make_shared<Haptics>();
    LoginController controller(nullptr, haptics);
    ASSERT_TRUE(controller.state().error);
    // Compared by its start, because the text made from a failure goes on with a hint about the
    // cmake definitions.
    EXPECT_TRUE(controller.state().error->startsWith(kBackendNotConfiguredText));
    controller.setContact(QStringLiteral("collector@example.com"));
    controller.sendCode();
    ASSERT_TRUE(processEventsUntil([&] { return !controller.state().busy; }, 5s));
    ASSERT_TRUE(controller.state().error);
    EXPECT_TRUE(controller.state().error->startsWith(kBackendNotConfiguredText));
    EXPECT_FALSE(controller.state().codeSent);
}

} // namespace
} // namespace dadav
