// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/http/reply_watch.h"

#include "core/http/http_errors.h"

#include <QNetworkAccessManager>

namespace dadav {

void ReplyDeleter::operator()(QNetworkReply* reply) const {
    if (!reply)
        return;
    // Only the connections of this module (to the reply itself; a watch's timers are gone by now):
    // the reply's own link to the network thread must stay, or abort() never reaches the
    // connection and the exchange goes on, holding one of the host's few connections.
    QObject::disconnect(reply, nullptr, reply, nullptr);
    if (reply->isRunning())
        reply->abort();
    reply->deleteLater();
}

ReplyWatch::ReplyWatch(QNetworkReply* reply, std::chrono::milliseconds connectTimeout,
                       std::chrono::milliseconds receiveTimeout, qint64 maxAnswerBytes, CancelToken cancel)
    : m_reply(reply)
    , m_receiveTimeout(receiveTimeout)
    , m_maxAnswerBytes(maxAnswerBytes)
    , m_cancel(std::move(cancel)) {
    m_connectTimer.setSingleShot(true);
    m_receiveTimer.setSingleShot(true);
    QObject::connect(&m_connectTimer, &QTimer::timeout, reply,
                     [this] { interrupt(Interruption::ConnectTimeout); });
    QObject::connect(&m_receiveTimer, &QTimer::timeout, reply, [this] {
        const qint64 left = m_receiveTimeout.count() - m_sinceData.elapsed();
        if (left > 0)
            m_receiveTimer.start(std::chrono::milliseconds(left));
        else
            interrupt(Interruption::ReceiveTimeout);
    });
    // The connect phase ends once the request is on its way; from then on only silence counts.
    QObject::connect(reply, &QNetworkReply::requestSent, &m_connectTimer, [this] { dataMoved(); });
    QObject::connect(reply, &QNetworkReply::uploadProgress, &m_connectTimer, [this](qint64 sent, qint64) {
        if (sent > 0)
            dataMoved();
    });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &m_connectTimer, [this] {
        dataMoved();
        checkAnnouncedSize();
    });
    // As the body arrives, not once it is all buffered: an answer past the cap ends at the cap. Each
    // arrival is counted, not the progress signal, which Qt sends at most every 100 ms: on a fast
    // link that is tens of megabytes late.
    QObject::connect(reply, &QNetworkReply::readyRead, &m_connectTimer, [this] {
        dataMoved();
        if (m_maxAnswerBytes > 0 && m_reply && m_consumed + m_reply->bytesAvailable() > m_maxAnswerBytes)
            interrupt(Interruption::TooLarge);
    });
    QObject::connect(reply, &QNetworkReply::finished, &m_connectTimer, [this] {
        m_connectTimer.stop();
        m_receiveTimer.stop();
    });
    if (connectTimeout.count() > 0)
        m_connectTimer.start(connectTimeout);
    m_cancelId = m_cancel.listen([this](const QString&) { interrupt(Interruption::Cancelled); });
}

ReplyWatch::~ReplyWatch() {
    m_cancel.unlisten(m_cancelId);
}

void ReplyWatch::dataMoved() {
    m_connectTimer.stop();
    if (m_receiveTimeout.count() <= 0 || !m_reply || !m_reply->isRunning())
        return;
    m_sinceData.start();
    if (!m_receiveTimer.isActive())
        m_receiveTimer.start(m_receiveTimeout);
}

void ReplyWatch::checkAnnouncedSize() {
    if (m_maxAnswerBytes <= 0 || !m_reply || m_reply->operation() == QNetworkAccessManager::HeadOperation ||
        m_reply->request().attribute(QNetworkRequest::CustomVerbAttribute).toByteArray() == "HEAD")
        return;
    bool ok = false;
    const qint64 announced = m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
    if (ok && announced > m_maxAnswerBytes)
        interrupt(Interruption::TooLarge);
}

void ReplyWatch::interrupt(Interruption why) {
    if (m_interruption != Interruption::None || !m_reply || m_reply->isFinished())
        return;
    m_interruption = why;
    m_connectTimer.stop();
    m_receiveTimer.stop();
    m_reply->abort();
}

void ReplyWatch::throwIfInterrupted() const {
    switch (m_interruption) {
    case Interruption::None:
        return;
    case Interruption::ConnectTimeout:
        throw HttpTimeoutException(HttpTimeoutException::Phase::Connect);
    case Interruption::ReceiveTimeout:
        throw HttpTimeoutException(HttpTimeoutException::Phase::Receive);
    case Interruption::TooLarge:
        throw HttpAnswerTooLargeException(m_maxAnswerBytes);
    case Interruption::Cancelled:
        throw HttpCancelledException(m_cancel.reason());
    }
}

void ReplyWatch::throwIfNoAnswer(QNetworkReply* reply) {
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && reply->error() != QNetworkReply::OperationCanceledError)
        return;
    if (reply->error() == QNetworkReply::OperationCanceledError)
        throw HttpCancelledException(QStringLiteral("aborted"));
    // The transport wanted to send a request that is not idempotent again (http_client.cpp).
    if (reply->error() == QNetworkReply::ContentReSendError)
        throw HttpSocketException(int(QNetworkReply::RemoteHostClosedError),
                                  QStringLiteral("The connection closed before an answer arrived; the "
                                                 "request was not sent again"));
    throw HttpSocketException(int(reply->error()), reply->errorString());
}

HttpResponse ReplyWatch::head(QNetworkReply* reply) {
    HttpResponse response;
    response.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    for (const auto& [name, value] : reply->rawHeaderPairs())
        response.headers.add(name, value);
    response.url = reply->url();
    return response;
}

} // namespace dadav
