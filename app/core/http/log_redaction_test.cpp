// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/http/log_redaction.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

struct RedactionCase {
    const char* input;
    const char* expected;
};

class RedactForLog : public ::testing::TestWithParam<RedactionCase> {};

TEST_P(RedactForLog, ReplacesSecretsAndKeepsTheRest) {
    EXPECT_EQ(redactForLog(QString::fromUtf8(GetParam().input)).toStdString(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RedactForLog,
    ::testing::Values(
        RedactionCase{"POST /auth/v1/token?grant_type=refresh_token 200",
                      "POST /auth/v1/token?grant_type=refresh_token 200"},
        RedactionCase{"GET /x?apikey=abc.def&vsn=1.0.0", "GET /x?apikey=[redacted]&vsn=1.0.0"},
        RedactionCase{"auth code=ab12 failed", "auth code=[redacted] failed"},
        // A sign-in's callback: its code and its state both prove the sign-in.
        RedactionCase{"GET /api/ebay/callback?code=c1&state=s1 302",
                      "GET /api/ebay/callback?code=[redacted]&state=[redacted] 302"},
        RedactionCase{R"({"access_token":"a\"b","expires_in":3600})",
                      R"({"access_token":"[redacted]","expires_in":3600})"},
        RedactionCase{"Authorization: Bearer abc123", "Authorization: Bearer [redacted]"},
        RedactionCase{"token eyJhbGciOi.eyJzdWIi.c2ln end", "token [redacted] end"},
        RedactionCase{"mail collector.one+edc@example.co.uk now", "mail [redacted] now"},
        RedactionCase{"sms to +1 (555) 123-4567.", "sms to [redacted]."},
        RedactionCase{"call 555-123-4567", "call [redacted]"},
        // Hand-off links, as a path, an app link and an encoded "next" value.
        RedactionCase{"open https://site.example/p/ab12cd?x=1", "open https://site.example/p/[redacted]?x=1"},
        RedactionCase{"route dadav://p/ab12cd", "route dadav://p/[redacted]"},
        RedactionCase{"GET /login?next=%2Fp%2Fab12cd 200", "GET /login?next=%2Fp%2F[redacted] 200"},
        RedactionCase{"POST /rest/v1/rpc/provenance_chain 200", "POST /rest/v1/rpc/provenance_chain 200"},
        // Dates, ids and counts are not phone numbers.
        RedactionCase{"row 3f2a1c9e-1234-4cde-8f00-123456789abc at 2026-01-01T12:00:00Z, 42 rows",
                      "row 3f2a1c9e-1234-4cde-8f00-123456789abc at 2026-01-01T12:00:00Z, 42 rows"}));

TEST(RedactUrlForLog, DecodesBeforeRedacting) {
    const QUrl url(
        QStringLiteral("http://h/rest/v1/profiles?email=eq.a%40b.com&phone=eq.%2B15551234567&id=eq.7"));
    const QString text = redactUrlForLog(url);
    EXPECT_FALSE(text.contains(QStringLiteral("a@b.com")));
    EXPECT_FALSE(text.contains(QStringLiteral("5551234567")));
    EXPECT_TRUE(text.contains(QStringLiteral("id=eq.7")));
}

TEST(RedactPageAddressForLog, KeepsNoQueryFragmentOrUser) {
    const QUrl url(QStringLiteral("https://u:pw@h.example/api/ebay/callback?code=c1&state=s1#f"));
    EXPECT_EQ(redactPageAddressForLog(url), QStringLiteral("https://h.example/api/ebay/callback"));
}

} // namespace
} // namespace dadav
