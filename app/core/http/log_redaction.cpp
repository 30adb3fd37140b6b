// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/http/log_redaction.h"

#include <QRegularExpression>

#include <atomic>

Q_LOGGING_CATEGORY(lcHttp, "dadav.http")

namespace dadav {

namespace {

const QString kRedacted = QStringLiteral("[redacted]");

struct Rule {
    QRegularExpression pattern;
    QString replacement;
};

const std::vector<Rule>& rules() {
    static const QString names =
        QStringLiteral("access_token|refresh_token|provider_token|provider_refresh_token|apikey|api_key|"
                       "token|code|auth_code|"
                       "code_verifier|code_challenge|password|email|phone|token_hash|secret|state");
    static const std::vector<Rule> all = {
        // "name":"value" in JSON texts.
        {QRegularExpression(QStringLiteral("(\"(?:%1)\"\\s*:\\s*)\"(?:[^\"\\\\]|\\\\.)*\"").arg(names),
                            QRegularExpression::CaseInsensitiveOption),
         QStringLiteral("\\1\"[redacted]\"")},
        // name=value in queries and forms.
        {QRegularExpression(QStringLiteral("(^|[?&;\\s])(%1)=[^&\\s]*").arg(names),
                            QRegularExpression::CaseInsensitiveOption),
         QStringLiteral("\\1\\2=[redacted]")},
        {QRegularExpression(QStringLiteral("\\b(Bearer|Basic)\\s+[^\\s\"',;]+"),
                            QRegularExpression::CaseInsensitiveOption),
         QStringLiteral("\\1 [redacted]")},
        // Hand-off links "/p/<token>" (also "dadav://p/<token>" and an encoded "next" value).
        {QRegularExpression(QStringLiteral("(/p/|%2Fp%2F)[^/?#&\\s\"',;]+"),
                            QRegularExpression::CaseInsensitiveOption),
         QStringLiteral("\\1[redacted]")},
        // Signed web tokens, wherever they stand.
        {QRegularExpression(QStringLiteral("eyJ[A-Za-z0-9_-]*\\.[A-Za-z0-9_-]+\\.[A-Za-z0-9_-]*")),
         kRedacted},
        {QRegularExpression(QStringLiteral("[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,}")), kRedacted},
        // International numbers, and ten-digit national ones written with or without separators.
        {QRegularExpression(QStringLiteral("\\+[0-9][0-9 ().-]{5,}[0-9]")), kRedacted},
        {QRegularExpression(
             QStringLiteral("(?<![0-9A-Za-z-])\\(?[0-9]{3}\\)?[ .-]?[0-9]{3}[ .-]?[0-9]{4}(?![0-9A-Za-z])")),
         kRedacted},
    };
    return all;
}

QtMessageHandler g_previous = nullptr;
std::atomic<bool> g_installed{false};

void redactingHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (g_previous)
        g_previous(type, context, redactForLog(message));
}

} // namespace

QString redactForLog(const QString& text) {
    QString out = text;
    for (const auto& rule : rules())
        out.replace(rule.pattern, rule.replacement);
    return out;
}

QString redactUrlForLog(const QUrl& url) {
    // Fully decoded first, so that an encoded "@" or "+" cannot hide an address or a number.
    return redactForLog(
        QUrl::fromPercentEncoding(url.toEncoded(QUrl::RemoveUserInfo | QUrl::RemoveFragment)));
}

QString redactPageAddressForLog(const QUrl& url) {
    return redactUrlForLog(url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo));
}

void installRedactingMessageHandler() {
    if (g_installed.exchange(true))
        return;
    g_previous = qInstallMessageHandler(redactingHandler);
}

} // namespace dadav
