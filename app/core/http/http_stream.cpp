// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/http/http_stream.h"

#include "core/http/http_errors.h"

namespace dadav {

HttpStream::HttpStream(ReplyPtr reply, std::unique_ptr<ReplyWatch> watch)
    : m_reply(std::move(reply))
    , m_watch(std::move(watch)) {
    QNetworkReply* r = m_reply.get();
    QObject::connect(r, &QNetworkReply::metaDataChanged, r, [this] {
        m_headSeen = true;
        wake();
    });
    QObject::connect(r, &QNetworkReply::readyRead, r, [this] { wake(); });
    QObject::connect(r, &QNetworkReply::finished, r, [this] { wake(); });
}

HttpStream::~HttpStream() = default;

void HttpStream::wake() {
    if (!m_waker)
        return;
    auto waker = std::move(*m_waker);
    m_waker.reset();
    waker.complete();
}

QCoro::Task<void> HttpStream::waitForSignal() {
    m_waker.emplace();
    co_await m_waker->future();
}

QCoro::Task<void> HttpStream::waitForHead() {
    while (!m_headSeen && !m_reply->isFinished())
        co_await waitForSignal();
    m_watch->throwIfInterrupted();
    ReplyWatch::throwIfNoAnswer(m_reply.get());
    m_head = ReplyWatch::head(m_reply.get());
}

QCoro::Task<std::optional<QByteArray>> HttpStream::nextChunk() {
    for (;;) {
        // What is there, in one buffer of its size: readAll() grows a buffer in steps of its own
        // chunk size and reads once more to find the end, a fresh allocation for every chunk.
        if (const qint64 available = m_reply->bytesAvailable(); available > 0) {
            m_watch->consumed(available);
            co_return m_reply->read(available);
        }
        if (m_reply->isFinished()) {
            m_watch->throwIfInterrupted();
            ReplyWatch::throwIfNoAnswer(m_reply.get());
            // A body cut off by the connection (or broken in its framing) is a failure, not its
            // end; an error status was judged with the head already.
            const QNetworkReply::NetworkError error = m_reply->error();
            if ((error > QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied) ||
                error == QNetworkReply::ProtocolFailure)
                throw HttpSocketException(int(error), m_reply->errorString());
            co_return std::nullopt;
        }
        co_await waitForSignal();
    }
}

QCoro::Task<QByteArray> HttpStream::readRest() {
    QByteArray all;
    while (auto chunk = co_await nextChunk())
        all += *chunk;
    co_return all;
}

} // namespace dadav
