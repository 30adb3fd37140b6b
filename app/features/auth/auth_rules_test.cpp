// SPDX-License-Identifier: GPL-3.0-or-later
// The pure rules of sign-in: the phone number sent, and the words shown for a failure.
#include "core/backend/backend_errors.h"
#include "core/http/http_errors.h"
#include "features/auth/auth_repository.h"
#include "features/auth/sign_in_error_text.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace dadav {
namespace {

const QString kInvalidCode = QStringLiteral("That code isn't valid — double-check it, or request a new one.");
const QString kTooMany = QStringLiteral("Too many attempts — wait a minute and try again.");
const QString kBadEmail = QStringLiteral("Enter a valid email address.");
const QString kBadPhone = QStringLiteral("Enter a valid phone number, e.g. +1 555 123 4567.");
const QString kUnreachable =
    QStringLiteral("Couldn't reach the code service just now — check the number and try again in a moment.");

TEST(ToE164, TurnsWhatWasTypedIntoAnInternationalNumber) {
    const struct {
        const char* typed;
        const char* e164;
    } cases[] = {
        {"(555) 123-4567", "+15551234567"},      // ten digits: a North American number
        {"  555.123.4567 ", "+15551234567"},     // trimmed, any separators
        {"+44 (20) 7946-0958", "+442079460958"}, // a plus keeps its digits, loses the rest
        {"+1 555 123 4567", "+15551234567"},
        {"15551234567", "+15551234567"}, // eleven digits keep their leading 1
        {"5551234", "+5551234"},         // any other count: a bare plus
        {"", "+"},
        {"   ", "+"},
        {"+", "+"},
        {"+4+4 12", "+4412"},                    // only the first plus counts
        {"phone: 555 123 4567", "+15551234567"}, // letters go
    };
    for (const auto& c : cases)
        EXPECT_EQ(toE164(QString::fromUtf8(c.typed)), QString::fromUtf8(c.e164)) << c.typed;
}

TEST(SignInErrorText, TheFirstMatchingRuleGivesTheWords) {
    const struct {
        const char* error;
        QString shown;
    } cases[] = {
        {"Token has expired or is invalid", kInvalidCode},
        {"OTP_EXPIRED", kInvalidCode},
        {"the code expired", kInvalidCode},
        {"Too many requests", kTooMany},
        {"Rate limit reached", kTooMany},
        {"Request failed (429).", kTooMany},
        // Ordered: a rate limit that names the e-mail is still a rate limit.
        {"Email rate limit exceeded", kTooMany},
        {"Unable to validate email address: invalid format", kBadEmail},
        {"Invalid phone number format (E.164 required)", kBadPhone},
        {"Error running hook URI", kUnreachable},
        {"unexpected_failure", kUnreachable},
        {"Request failed (502).", kUnreachable},
        {"Request failed (500).", kUnreachable},
        {"Request failed (503).", kUnreachable},
        // No rule: the text as it is, without its first "Exception: ".
        {"Exception: Something Odd", QStringLiteral("Something Odd")},
        {"Exception: Exception: twice", QStringLiteral("Exception: twice")},
        {"Connection refused", QStringLiteral("Connection refused")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(signInErrorText(QString::fromUtf8(c.error)), c.shown) << c.error;

    const QString notConfigured = signInErrorText(QStringLiteral("The backend is not configured"));
    EXPECT_TRUE(notConfigured.startsWith(kBackendNotConfiguredText + u' ')) << notConfigured.toStdString();
    // The second sentence names the build settings and the option they come in by.
    EXPECT_TRUE(notConfigured.contains(u"DADAV_ANON_KEY") && notConfigured.contains(u"cmake as -D"))
        << notConfigured.toStdString();
}

TEST(SignInErrorText, ReadsTheStatusAndCodeOfTheBackendsRefusals) {
    auto shown = [](auto error) { return signInErrorText(std::make_exception_ptr(error)); };
    // The hosted service's per-address limit names neither a rate nor too many in its message.
    EXPECT_EQ(shown(AuthException(QStringLiteral("For security purposes, you can only request this after 58 "
                                                 "seconds."),
                                  429, QStringLiteral("over_email_send_rate_limit"))),
              kTooMany);
    EXPECT_EQ(shown(AuthException(QStringLiteral("Email address \"a@b\" is invalid"), 400,
                                  QStringLiteral("email_address_invalid"))),
              kBadEmail);
    EXPECT_EQ(
        shown(AuthException(QStringLiteral("Something broke"), 500, QStringLiteral("unexpected_failure"))),
        kUnreachable);
    // Without a matching rule the member reads the message alone, not the status and code.
    EXPECT_EQ(shown(AuthException(QStringLiteral("Exception: Signups not allowed"), 422,
                                  QStringLiteral("signup_disabled"))),
              QStringLiteral("Signups not allowed"));
    EXPECT_EQ(shown(BackendNotConfiguredError()).left(kBackendNotConfiguredText.size()),
              kBackendNotConfiguredText);
    EXPECT_EQ(shown(std::runtime_error("Exception: disk full")), QStringLiteral("disk full"));
}

} // namespace
} // namespace dadav
