// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/crash/crash_transport.h"

#include "core/crash/privacy_filter.h"
#include "core/http/http_errors.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace dadav::crash {

namespace {

constexpr int kTransferTimeoutMs = 30'000;

} // namespace

HttpCrashTransport::HttpCrashTransport(QNetworkAccessManager& network, CrashReportDsn dsn, QString client)
    : m_network(&network)
    , m_dsn(std::move(dsn))
    , m_client(std::move(client)) {}

QCoro::Task<QString> HttpCrashTransport::send(Envelope envelope) {
    if (!m_network)
        throw HttpCancelledException(QStringLiteral("network access is gone"));
    QNetworkRequest request(m_dsn.envelopeUrl());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-sentry-envelope"));
    request.setRawHeader("X-Sentry-Auth", m_dsn.authHeader(m_client));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setTransferTimeout(kTransferTimeoutMs);

    std::unique_ptr<QNetworkReply> reply(co_await m_network->post(request, envelope.serialize()));
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray body = reply->readAll();
    if (status == 0) {
        if (reply->error() == QNetworkReply::OperationCanceledError ||
            reply->error() == QNetworkReply::TimeoutError)
            throw HttpTimeoutException(HttpTimeoutException::Phase::Receive);
        throw HttpSocketException(int(reply->error()), reply->errorString());
    }
    if (status < 200 || status > 299)
        throw HttpStatusException(status, body, m_dsn.envelopeUrl());

    // The service answers {"id": "..."}; an empty or odd answer still means it took the event.
    try {
        const Json answer = parseJson(body);
        if (answer.is_object())
            if (const auto id = answer.find("id"); id != answer.end() && id->is_string())
                co_return QString::fromStdString(id->get_ref<const std::string&>());
    } catch (const JsonFormatError&) {
    }
    const auto id = envelope.header.find("event_id");
    co_return id != envelope.header.end() && id->is_string()
        ? QString::fromStdString(id->get_ref<const std::string&>())
        : QString::fromLatin1(kEmptyEventId);
}

PrivateDiagnosticTransport::PrivateDiagnosticTransport(std::unique_ptr<CrashTransport> inner, Json sdk)
    : m_inner(std::move(inner))
    , m_sdk(std::move(sdk)) {}

QCoro::Task<QString> PrivateDiagnosticTransport::send(Envelope envelope) {
    QString lastId = QString::fromLatin1(kEmptyEventId);
    for (const EnvelopeItem& item : envelope.items) {
        if (item.type() != u"event")
            continue;
        const Json event = privateDiagnosticEvent(parseJson(item.payload));
        lastId = co_await m_inner->send(Envelope::forEvent(event, m_sdk));
    }
    co_return lastId;
}

} // namespace dadav::crash
